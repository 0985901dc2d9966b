// The legacy host stack against a simulated legacy dongle whose one-byte answers the input spoils:
// unanswered, lost, flipped, replaced, repeated, short, or missing while the device object is
// briefly gone. TLockManager opens the dongle, reads its content, checks passwords and writes one
// value; all of it must end without a crash, an overrun or a hang, and what it reads must keep the
// shapes the windows rely on.
//
// Input: a model byte (202, 230 or 2.0.1 by its value modulo 3), a byte choosing the value
// written, the value (16 bits), then the spoils (Spoils.h), one answer per transfer.
#include "BenchLegacyPort.h"
#include "ContentShapes.h"
#include "FuzzSupport.h"
#include "LegacyDongleFactory.h"
#include "MemoryBench.h"
#include "RandomSource.h"
#include "Spoils.h"
#include "untLockManager.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace {

using How = LegacySpoil;

const std::string Password = "Owner-password16";
std::array<std::string, 3> States;

// Passes every call on to another port; spoils the answer of each transfer as the script says.
class SpoilingLegacyPort final : public LegacyPort {
public:
    SpoilingLegacyPort(LegacyPort& inner, SpoilScript& script) : FInner(inner), FScript(script) {}

    // The driver opens the device object for every transfer: each open starts the next one.
    LegacyHandle Open(const std::string& deviceName) override {
        FSpoils.clear();
        FScript.NextAnswer([&](const Spoil& spoil) {
            if (static_cast<How>(spoil.How) == How::Gone)
                FGoneFor = 1 + spoil.Value % 32u;
            else
                FSpoils.push_back(spoil);
        });
        if (FGoneFor > 0) {
            --FGoneFor;
            return InvalidLegacyHandle;
        }
        return FInner.Open(deviceName);
    }

    bool DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                       std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                       uint32_t& bytesReturned) override {
        bool asked = true;
        bool answered = true;
        bool stale = false;
        for (const Spoil& spoil : FSpoils) {
            const auto how = static_cast<How>(spoil.How);
            asked = asked && how != How::Unanswered && how != How::Stale;
            answered = answered && how != How::Unanswered && how != How::Lost;
            stale = stale || how == How::Stale;
        }
        bytesReturned = 0;
        if (output == nullptr || outputLength == 0)
            return asked && FInner.DeviceControl(handle, controlCode, input, inputLength, output,
                                                 outputLength, bytesReturned);
        const uint8_t preset = output[0];
        bool done = stale;
        if (stale) {
            output[0] = FLast;
            bytesReturned = 1;
        } else if (asked) {
            done = FInner.DeviceControl(handle, controlCode, input, inputLength, output, outputLength,
                                        bytesReturned);
        }
        if (!answered) {
            output[0] = preset;
            bytesReturned = 0;
            return false;
        }
        for (const Spoil& spoil : FSpoils) {
            switch (static_cast<How>(spoil.How)) {
            case How::Flipped:
                output[0] ^= static_cast<uint8_t>(spoil.Value | 1);
                break;
            case How::Replaced:
                output[0] = spoil.Value;
                bytesReturned = 1;
                break;
            case How::Short:
                output[0] = spoil.Value;
                bytesReturned = 0;
                break;
            default:
                break;
            }
        }
        FLast = output[0];
        return done;
    }

    void Close(LegacyHandle handle) override { FInner.Close(handle); }

private:
    LegacyPort& FInner;
    SpoilScript& FScript;
    std::vector<Spoil> FSpoils;
    uint8_t FLast = 0;
    uint32_t FGoneFor = 0;
};

void Write(TLockManager& manager, uint8_t which, uint16_t value) {
    switch (which % 5) {
    case 0:
        manager.WriteCounter(value);
        break;
    case 1:
        manager.WriteTimer(value);
        break;
    case 2:
        manager.WriteExeCounter(value);
        break;
    case 3:
        manager.WriteSpecifiedNetUsers(value);
        break;
    default:
        manager.WriteData("DATA " + std::to_string(value));
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::UseScratchAsRuntimeDirectory();
    const LegacyDeviceModel models[] = {LegacyDeviceModel::Model202, LegacyDeviceModel::Model230,
                                        LegacyDeviceModel::Model201};
    for (std::size_t i = 0; i < States.size(); ++i) {
        LegacyProfile profile;
        profile.Model = models[i];
        // A dongle in use: a password and content of its own.
        MemoryBench bench;
        bench.Plug(LegacyDongleFactory::Format(profile));
        BenchLegacyPort port(bench);
        RandomSource random(i);
        TLockManager manager(port, random);
        if (!manager.OpenLegacyDongle() || !manager.StorePassword(Password) || !manager.WriteCounter(1200) ||
            !manager.WriteData("Licence 4711 for the fuzzer"))
            Fuzz::Finding("a legacy dongle could not be prepared");
        bench.Transfer(bench.Slots().front().Name, bench.Slots().front().PlugId, [&](BenchDevice& device) {
            States[i] = device.Save();
            return false;
        });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    const uint8_t model = input.Byte();
    const uint8_t which = input.Byte();
    const uint16_t value = input.Word();
    SpoilScript script = SpoilScript::Read<How>(input);

    MemoryBench bench;
    bench.Plug(LoadBenchDevice("legacy", States[model % States.size()]));
    BenchLegacyPort port(bench);
    SpoilingLegacyPort spoiling(port, script);
    RandomSource random(model);
    TLockManager manager(spoiling, random);

    manager.OpenLegacyDongle();
    DongleContent content;
    manager.ReadContent(content);
    Fuzz::RequireShapes(content, LegacyProtocol::Data1Length + LegacyProtocol::Data2Length,
                        LegacyProtocol::SpecialIdLength);
    const std::string& shown = content.VersionText;
    Fuzz::Require(shown.empty() || shown == "202" || shown == "230" || shown == "0", "a model text");
    manager.IsDamaged();
    manager.CheckPassword(Password);
    manager.CheckPassword("wrong");
    manager.HasPassword();
    Write(manager, which, value);
    manager.OpenLegacyDongle();
    return 0;
}
