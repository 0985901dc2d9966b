/*
 * Decorator base for HidServices: each override hands its arguments straight to the wrapped object
 * and returns its result, so a subclass replaces only the calls it watches and reaches the rest
 * unchanged.
 */
#pragma once

#include "HidServices.h"

// Passes every call on to another HidServices; a subclass overrides the calls it watches or
// changes (recording, counting or spoiling transfers).
class ForwardingHidServices : public HidServices {
public:
    // Only a reference is held; the wrapped services must outlive this object.
    explicit ForwardingHidServices(HidServices& inner) : FInner(inner) {}

    std::vector<std::string> EnumerateInterfaces() override { return FInner.EnumerateInterfaces(); }
    HidHandle Open(const std::string& path) override { return FInner.Open(path); }
    void Close(HidHandle handle) override { FInner.Close(handle); }
    bool GetAttributes(HidHandle handle, HidAttributes& attributes) override {
        return FInner.GetAttributes(handle, attributes);
    }
    bool GetManufacturerString(HidHandle handle, uint8_t* buffer, std::size_t length) override {
        return FInner.GetManufacturerString(handle, buffer, length);
    }
    bool GetProductString(HidHandle handle, uint8_t* buffer, std::size_t length) override {
        return FInner.GetProductString(handle, buffer, length);
    }
    bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) override {
        return FInner.SetFeature(handle, report, length);
    }
    bool GetFeature(HidHandle handle, uint8_t* report, std::size_t length) override {
        return FInner.GetFeature(handle, report, length);
    }
    // LastError is the inner object's, so a call a subclass fails by itself leaves the cause of
    // the inner object's last call here unless LastError is overridden too.
    uint32_t LastError() const override { return FInner.LastError(); }

protected:
    HidServices& Inner() { return FInner; }

private:
    HidServices& FInner;
};
