#pragma once

#include "BenchHidServices.h"
#include "HidDongleFactory.h"
#include "MemoryBench.h"
#include "RandomSource.h"
#include "UntQuilHID.h"

#include <memory>
#include <string>
#include <vector>

// The dongle's memory and information area, without the device's session and fault state.
inline std::string Image(const SimHidDongle& dongle) {
    return std::string(dongle.Memory().begin(), dongle.Memory().end()) +
           std::string(dongle.Info().begin(), dongle.Info().end());
}

// A dongle on the bench that the test keeps hold of: the bench drops a device that unplugged
// itself, and the test still wants to look at what it holds. With a trace, the dongle's image is
// added to it after every transfer.
class KeptDongle final : public BenchDevice {
public:
    explicit KeptDongle(std::shared_ptr<SimHidDongle> dongle, std::vector<std::string>* trace = nullptr)
        : FDongle(std::move(dongle)), FTrace(trace) {}

    std::string Kind() const override { return FDongle->Kind(); }
    std::string Save() const override { return FDongle->Save(); }
    bool Unplugged() const override { return FDongle->Unplugged(); }
    HidIdentity Identity() const override { return FDongle->Identity(); }
    bool SetFeature(const uint8_t* report, std::size_t length) override {
        return Traced(FDongle->SetFeature(report, length));
    }
    bool GetFeature(uint8_t* report, std::size_t length) override {
        return Traced(FDongle->GetFeature(report, length));
    }

private:
    bool Traced(bool result) {
        if (FTrace != nullptr)
            FTrace->push_back(Image(*FDongle));
        return result;
    }

    std::shared_ptr<SimHidDongle> FDongle;
    std::vector<std::string>* FTrace;
};

// A memory bench with the HID services over it, and a fixed random source.
struct HidBench {
    MemoryBench Bench;
    BenchHidServices Services{Bench};
    RandomSource Random{20261212};

    std::shared_ptr<SimHidDongle> Plug(std::unique_ptr<SimHidDongle> dongle,
                                       std::vector<std::string>* trace = nullptr) {
        std::shared_ptr<SimHidDongle> kept = std::move(dongle);
        Bench.Plug(std::make_unique<KeptDongle>(kept, trace));
        return kept;
    }
};

// A copy of the dongle's whole state, faults included.
inline std::unique_ptr<SimHidDongle> Copy(const SimHidDongle& dongle) {
    return SimHidDongle::Load(dongle.Save());
}

// The stored word at a logical address, as the program addresses it.
inline uint16_t Stored(const SimHidDongle& dongle, const QuilHIDMap::Word& word) {
    return dongle.MemoryWord(word.Address);
}

inline HidProfile PlusProfile() {
    HidProfile profile;
    profile.IdentityWord = 0x7A31;
    profile.SerialWords = {0x2024, 0x1107, 0x3355};
    profile.SpecialId = "PLUS-SPECIAL";
    profile.Version = 12;
    profile.BaseAddress = 0xC4;
    profile.KeyCHigh = 0x5E;
    profile.KeyCLow = 0x81;
    profile.KeyA = 0x0F3B;
    profile.KeyB = 0x92C7;
    profile.MaxNetworkUsers = 0x0120;
    profile.Seed = 2;
    return profile;
}
