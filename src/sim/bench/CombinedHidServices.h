#pragma once

#include "BenchHidServices.h"
#include "DirectoryBench.h"
#include "HidServices.h"
#include "HidapiServices.h"

#include <map>
#include <utility>

// The HID interfaces of two backends as one: the first backend's, then the second's.
class CombinedHidServices : public HidServices {
public:
    CombinedHidServices(HidServices& first, HidServices& second) : FBackends{&first, &second} {}

    std::vector<std::string> EnumerateInterfaces() override;
    HidHandle Open(const std::string& path) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
    bool GetManufacturerString(HidHandle handle, uint8_t* buffer, std::size_t length) override;
    bool GetProductString(HidHandle handle, uint8_t* buffer, std::size_t length) override;
    bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) override;
    bool GetFeature(HidHandle handle, uint8_t* report, std::size_t length) override;
    uint32_t LastError() const override { return FLastError; }

private:
    struct Inner {
        HidServices* Backend = nullptr;
        HidHandle Handle = InvalidHidHandle;
    };
    template <class Call> bool Forward(HidHandle handle, Call&& call);

    std::array<HidServices*, 2> FBackends;
    std::map<HidHandle, Inner> FHandles;
    HidHandle FNextHandle = 1;
    uint32_t FLastError = 0;
};

namespace Detail {
// Members that must exist before the CombinedHidServices base of DefaultHidServices is built.
struct DefaultHidBackends {
    HidapiServices Hidapi;
    DirectoryBench Bench;
    BenchHidServices BenchHid{Bench};
};
} // namespace Detail

// The program's HID services: real devices through hidapi, then the devices plugged into the
// default bench directory, if there is one.
class DefaultHidServices final : private Detail::DefaultHidBackends, public CombinedHidServices {
public:
    DefaultHidServices() : CombinedHidServices(Hidapi, BenchHid) {}
};
