#pragma once

#include "BenchHidServices.h"
#include "ForwardingHidServices.h"
#include "MemoryBench.h"
#include "RandomSource.h"
#include "SimHidDevice.h"
#include "SimHidDongle.h"
#include "UntQuilHIDDriver.h"

#include <map>
#include <string>
#include <vector>

// Always the lowest (or highest) value of every range: the shortest (or longest) sessions.
class FixedRandom : public RandomSource {
public:
    explicit FixedRandom(bool highest) : RandomSource(0), FHighest(highest) {}
    uint32_t Random(uint32_t range) override { return FHighest && range > 0 ? range - 1 : 0; }

private:
    bool FHighest;
};

// Passes every call on and notes each feature report transfer: to which device, which way, which
// report ID, and the bytes as sent or received.
class RecordingHidServices final : public ForwardingHidServices {
public:
    struct Transfer {
        std::string Path; // "" for a handle that was never opened
        bool Set = false;
        uint8_t ReportId = 0;
        TQuilHIDDriver::TReport Bytes{};
    };

    explicit RecordingHidServices(HidServices& inner) : ForwardingHidServices(inner) {}

    std::vector<Transfer> Transfers;

    std::size_t Count(bool set, uint8_t reportId) const {
        std::size_t count = 0;
        for (const Transfer& t : Transfers)
            count += t.Set == set && t.ReportId == reportId ? 1 : 0;
        return count;
    }

    HidHandle Open(const std::string& path) override {
        const HidHandle handle = Inner().Open(path);
        FPaths[handle] = path;
        return handle;
    }
    bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) override {
        Note(handle, true, report, length);
        return Inner().SetFeature(handle, report, length);
    }
    bool GetFeature(HidHandle handle, uint8_t* report, std::size_t length) override {
        const bool got = Inner().GetFeature(handle, report, length);
        Note(handle, false, report, length);
        return got;
    }

private:
    void Note(HidHandle handle, bool set, const uint8_t* report, std::size_t length) {
        Transfer t;
        const auto path = FPaths.find(handle);
        t.Path = handle == InvalidHidHandle || path == FPaths.end() ? "" : path->second;
        t.Set = set;
        t.ReportId = report[0];
        std::copy(report, report + std::min(length, t.Bytes.size()), t.Bytes.begin());
        Transfers.push_back(t);
    }

    std::map<HidHandle, std::string> FPaths;
};

// Stands on the bench for a dongle that the test keeps, so that the dongle outlives its plug.
class KeptDongle final : public BenchDevice {
public:
    explicit KeptDongle(SimHidDongle& dongle) : FDongle(dongle) {}
    std::string Kind() const override { return FDongle.Kind(); }
    std::string Save() const override { return FDongle.Save(); }
    bool Unplugged() const override { return FDongle.Unplugged(); }
    HidIdentity Identity() const override { return FDongle.Identity(); }
    bool SetFeature(const uint8_t* report, std::size_t length) override {
        return FDongle.SetFeature(report, length);
    }
    bool GetFeature(uint8_t* report, std::size_t length) override {
        return FDongle.GetFeature(report, length);
    }

private:
    SimHidDongle& FDongle;
};

// A memory bench, the services over it with a recorder, and the dongles plugged into it.
struct HidBench {
    MemoryBench Bench;
    BenchHidServices Services{Bench};
    RecordingHidServices Recorder{Services};
    std::vector<std::unique_ptr<SimHidDongle>> Dongles;

    SimHidDongle& PlugDongle(uint64_t seed = 1) {
        Dongles.push_back(std::make_unique<SimHidDongle>(seed));
        Bench.Plug(std::make_unique<KeptDongle>(*Dongles.back()));
        return *Dongles.back();
    }
    void PlugDevice(HidIdentity identity) { Bench.Plug(std::make_unique<SimHidDevice>(std::move(identity))); }
};
