#pragma once

#include "BenchHidServices.h"
#include "HidDongleFactory.h"
#include "MemoryBench.h"
#include "RandomSource.h"
#include "UntQuilHID.h"

#include <memory>
#include <string>

// A dongle on the bench that the test keeps hold of: the bench drops a device that unplugged
// itself, and the test still wants to look at what it holds.
class KeptDongle final : public BenchDevice {
public:
    explicit KeptDongle(std::shared_ptr<SimHidDongle> dongle) : FDongle(std::move(dongle)) {}

    std::string Kind() const override { return FDongle->Kind(); }
    std::string Save() const override { return FDongle->Save(); }
    bool Unplugged() const override { return FDongle->Unplugged(); }
    HidIdentity Identity() const override { return FDongle->Identity(); }
    bool SetFeature(const uint8_t* report, std::size_t length) override {
        return FDongle->SetFeature(report, length);
    }
    bool GetFeature(uint8_t* report, std::size_t length) override {
        return FDongle->GetFeature(report, length);
    }

private:
    std::shared_ptr<SimHidDongle> FDongle;
};

// A memory bench with the HID services over it, and a fixed random source.
struct HidBench {
    MemoryBench Bench;
    BenchHidServices Services{Bench};
    RandomSource Random{20261212};

    std::shared_ptr<SimHidDongle> Plug(std::unique_ptr<SimHidDongle> dongle) {
        std::shared_ptr<SimHidDongle> kept = std::move(dongle);
        Bench.Plug(std::make_unique<KeptDongle>(kept));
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
