// The HID and Plus host stack against a simulated dongle whose feature-report answers the input
// spoils: dropped, flipped (with or without a valid check byte), replaced, repeated, or missing
// while the dongle is briefly gone. TLockManagerHID finds the dongle, reads its content, checks
// passwords and writes one value; all of it must end without a crash, an overrun or a hang, and
// what it reads must keep the shapes the windows rely on.
//
// Input: a model byte (bit 0 Plus, bit 1 another dongle plugged first, bit 2 a device that is no
// dongle plugged first), a byte choosing the value written, the value (16 bits), then the spoils
// (Spoils.h).
#include "BenchHidServices.h"
#include "ContentShapes.h"
#include "ForwardingHidServices.h"
#include "FuzzSupport.h"
#include "HidDongleFactory.h"
#include "MemoryBench.h"
#include "NamedMutex.h"
#include "RandomSource.h"
#include "SimHidDevice.h"
#include "Spoils.h"
#include "UntQuilHIDDriver.h"
#include "untCoding.h"
#include "untLockManagerHID.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

namespace {

using How = HidSpoil;

// Used both to program the dongles in LLVMFuzzerInitialize and to check passwords. On the Plus
// path it goes through EncodeLoginPassword before CheckPassword.
const std::string Password = "Owner-password16";
// HidState and PlusState are built once in LLVMFuzzerInitialize. Each input loads a fresh dongle
// from one of them, so no input sees another's writes.
std::string HidState;
std::string PlusState;

using TReport = TQuilHIDDriver::TReport;

// Copies copy.size() bytes of report into a TReport, then stores the computed check byte in byte
// 2, so a spoiled answer passes the check. The caller must pass at least that many bytes.
void Seal(uint8_t* report) {
    TReport copy{};
    std::copy(report, report + copy.size(), copy.begin());
    report[2] = TQuilHIDDriver::ComputeCheckByte(copy);
}

// Forwards every call to the inner services and spoils GetFeature answers as the script says.
// FLast keeps the last answer for Stale replays, and FGoneFor counts calls left while the dongle
// is gone.
class SpoilingHidServices final : public ForwardingHidServices {
public:
    SpoilingHidServices(HidServices& inner, SpoilScript& script)
        : ForwardingHidServices(inner), FScript(script) {}

    // While the dongle is gone, requests fail without reaching the inner device.
    bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) override {
        if (FGoneFor > 0)
            return false;
        return Inner().SetFeature(handle, report, length);
    }

    // Each call takes one answer's spoils from the script. Unanswered neither asks nor answers,
    // Lost asks but fails, and Stale replays FLast without asking. Up to 8 other spoils are kept
    // in script order, and any beyond 8 are dropped.
    bool GetFeature(HidHandle handle, uint8_t* report, std::size_t length) override {
        bool answered = true;
        bool asked = true;
        bool stale = false;
        std::optional<Spoil> after[8];
        std::size_t spoils = 0;
        FScript.NextAnswer([&](const Spoil& spoil) {
            switch (static_cast<How>(spoil.How)) {
            case How::Unanswered:
                asked = false;
                answered = false;
                break;
            case How::Lost:
                answered = false;
                break;
            case How::Stale:
                asked = false;
                stale = true;
                break;
            case How::Gone:
                // Value 40 gives 1 + 40 % 32 = 9, so this call and the next 8 GetFeature calls
                // fail.
                FGoneFor = 1 + spoil.Value % 32u;
                break;
            default:
                if (spoils < std::size(after))
                    after[spoils++] = spoil;
            }
        });
        // Being gone overrides every other spoil of this call, including Stale.
        if (FGoneFor > 0) {
            --FGoneFor;
            return false;
        }
        // A report of another length skips the spoils and leaves FLast alone, so only Unanswered
        // or Stale can fail it.
        if (length != FLast.size())
            return asked && Inner().GetFeature(handle, report, length);
        if (stale) {
            std::copy(FLast.begin(), FLast.end(), report);
        } else if (asked) {
            // The inner call comes first, so a Lost answer still reaches the device before the
            // call reports failure.
            answered = Inner().GetFeature(handle, report, length) && answered;
        }
        // A failed answer leaves FLast as it was, so a later Stale replays the last answer that
        // went through.
        if (!answered)
            return false;
        // Spoils apply in script order, each seeing the bytes the earlier ones left.
        for (std::size_t k = 0; k < spoils; ++k)
            Apply(*after[k], report);
        // FLast keeps the spoiled bytes, so a Stale answer repeats what the host last saw.
        std::copy(report, report + FLast.size(), FLast.begin());
        return true;
    }

private:
    static void Apply(const Spoil& spoil, uint8_t* report) {
        // Bytes 1 to 6: byte 2 is the check byte, byte 6 is not looked at.
        const std::size_t at = 1 + spoil.Index % 6u;
        // Or-ing 1 makes the mask odd and never zero, so the chosen byte always changes. Index 7
        // with Value 0x10 gives byte 2 and mask 0x11.
        const uint8_t flip = static_cast<uint8_t>(spoil.Value | 1);
        switch (static_cast<How>(spoil.How)) {
        case How::Flipped:
            report[at] ^= flip;
            break;
        case How::FlippedSealed:
            // A flip aimed at the check byte goes to byte 1 instead, then the report is resealed,
            // so wrong content passes the check.
            report[at == 2 ? 1 : at] ^= flip;
            Seal(report);
            break;
        case How::CompletionFlip:
            report[4] ^= QuilProtocol::CompletionFlag;
            Seal(report);
            break;
        case How::Replaced: {
            // Index 0x12 with Value 0x34 seeds 0x1234 and fills bytes 1 to ReportLength-1. An odd
            // Value reseals the report, and an even one keeps the generated check byte.
            AnswerBytes bytes(static_cast<uint16_t>(spoil.Index << 8 | spoil.Value));
            for (std::size_t i = 1; i < QuilProtocol::ReportLength; ++i)
                report[i] = bytes.Next();
            if (spoil.Value & 1)
                Seal(report);
            break;
        }
        case How::OtherReportId:
            report[0] = spoil.Value;
            break;
        default:
            break;
        }
    }

    SpoilScript& FScript;
    TReport FLast{};
    uint32_t FGoneFor = 0;
};

void Write(TLockManagerHID& manager, uint8_t which, uint16_t value) {
    // Inputs of 4, 9 and so on write the data text "DATA <value>"; the rest pick one of four
    // counters.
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
        manager.WriteSpecifiedNetworkUsers(value);
        break;
    default:
        manager.WriteData("DATA " + std::to_string(value));
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::UseScratchAsRuntimeDirectory();
    // Held for the whole run, so that each transfer takes the transfer mutex without a file lock.
    static NamedMutex transferMutex(TQuilHIDDriver::TransferMutexName);
    // If the mutex cannot be taken, every input would run without it, so this is reported as a
    // finding.
    if (!transferMutex.Wait())
        Fuzz::Finding("the transfer mutex cannot be taken");

    HidProgram program;
    program.Password = Password;
    program.Data = "Licence 4711 for the fuzzer";
    program.Counter = 1200;
    program.Timer = 30;
    program.ExeCounter = 7;
    program.SpecifiedNetworkUsers = 3;
    HidState = HidDongleFactory::Programmed(HidProfile{}, program)->Save();

    HidProfile plus;
    plus.IdentityWord = 0x7A31;
    plus.SerialWords = {0x2024, 0x1107, 0x3355};
    plus.SpecialId = "PLUS-SPECIAL";
    plus.Version = 12;
    plus.BaseAddress = 0xC4;
    plus.MaxNetworkUsers = 0x0120;
    // Plus is set only after HidState is saved, so only PlusState holds a Plus programming.
    program.Plus = true;
    PlusState = HidDongleFactory::Programmed(plus, program)->Save();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    const uint8_t model = input.Byte();
    const uint8_t which = input.Byte();
    const uint16_t value = input.Word();
    SpoilScript script = SpoilScript::Read<How>(input);
    const bool plus = model & 1;

    MemoryBench bench;
    // The other dongle and the non-dongle device are plugged before the target, so finding must
    // pass over them.
    if (model & 2) {
        HidProfile other;
        other.IdentityWord = 0x1DE5;
        bench.Plug(HidDongleFactory::Format(other));
    }
    if (model & 4) {
        bench.Plug(std::make_unique<SimHidDevice>(
            HidIdentity{QuilProtocol::VendorID, QuilProtocol::ProductID, 1,
                        std::string(QuilProtocol::ExpectedManufacturer), "Quil HID"}));
    }
    bench.Plug(SimHidDongle::Load(plus ? PlusState : HidState));
    BenchHidServices services(bench);
    SpoilingHidServices spoiling(services, script);
    // Seeding with the model byte makes each input's randomness repeat exactly.
    RandomSource random(model);
    TLockManagerHID manager(spoiling, random);

    // The first search recounts, and the second, after the write, reuses the count; index 0 in
    // both.
    const auto find = [&](bool recount) {
        return plus ? manager.FindPlusDongle(recount, 0) : manager.FindHidDongle(recount, 0);
    };
    find(true);
    DongleContent content;
    manager.ReadContent(content);
    content.Version = manager.ReadVersion();
    content.IdentityWord = manager.ReadIdentityWord();
    Fuzz::RequireShapes(content, QuilHIDMap::DataLength, QuilHIDMap::SpecialIdLength);
    Fuzz::Require(content.Version <= 31, "a version above 31");
    manager.IsContentDamaged();
    manager.IsSpecialAreaBad();
    const std::string typed = plus ? EncodeLoginPassword(Password) : Password;
    manager.CheckPassword(typed);
    manager.CheckPassword(plus ? EncodeLoginPassword("wrong") : "wrong");
    manager.HasPassword();
    Write(manager, which, value);
    // The second search runs after the write, on whatever state the spoils left.
    find(false);
    manager.CloseDongle();
    return 0;
}
