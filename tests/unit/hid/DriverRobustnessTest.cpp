#include "ForwardingHidServices.h"
#include "HidTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <system_error>

using namespace QuilProtocol;

namespace {

constexpr uint8_t Areas[] = {MainArea, PasswordArea, DataArea, SpecialIdArea};

// A dongle with random content and a random base address, and a driver that has opened it.
struct OpenDongle {
    explicit OpenDongle(uint64_t seed) : random(seed), dongle(bench.PlugDongle(seed)) {
        for (uint8_t& b : dongle.Memory())
            b = static_cast<uint8_t>(random.Random(256));
        for (uint8_t& b : dongle.Info())
            b = static_cast<uint8_t>(random.Random(256));
        bool opened = false;
        driver.ScanDevices(1, opened);
        EXPECT_TRUE(opened);
    }

    HidBench bench;
    RandomSource random;
    SimHidDongle& dongle;
    TQuilHIDDriver driver{bench.Recorder, random};
};

class Property : public testing::TestWithParam<uint64_t> {};

// Random reads, information reads and writes, each compared with a shadow copy of the memory.
TEST_P(Property, DriverAndDongleAgreeWithAShadowCopy) {
    OpenDongle d(GetParam());
    SimHidDongle::TMemory shadow = d.dongle.Memory();
    const SimHidDongle::TInfo info = d.dongle.Info();
    const uint8_t dongleBase = d.dongle.BaseAddress();
    const auto word = [&shadow](uint8_t at) {
        return static_cast<uint16_t>(shadow[at] << 8 | shadow[uint8_t(at + 1)]);
    };
    for (int op = 0; op < 3000; ++op) {
        const uint8_t area = Areas[d.random.Random(4)];
        const auto address = static_cast<uint8_t>(d.random.Random(256));
        // Mostly the dongle's own base, as the command set passes it; sometimes any base.
        const auto base = d.random.Random(8) == 0 ? static_cast<uint8_t>(d.random.Random(256)) : dongleBase;
        const auto at = static_cast<uint8_t>(base + address - dongleBase);
        switch (d.random.Random(5)) {
        case 0:
        case 1: {
            const auto value = static_cast<uint16_t>(d.random.Random(65536));
            d.driver.WriteWord(area, base, value, address);
            shadow[at] = static_cast<uint8_t>(value >> 8);
            shadow[uint8_t(at + 1)] = static_cast<uint8_t>(value & 0xFF);
            break;
        }
        case 2:
        case 3:
            ASSERT_EQ(d.driver.ReadWord(area, base, address), word(at)) << "operation " << op;
            break;
        default: {
            const auto index = static_cast<uint8_t>(d.random.Random(SimHidDongle::InfoSize - 1));
            ASSERT_EQ(d.driver.ReadInfoWord(index), info[index] << 8 | info[index + 1]) << "operation " << op;
        }
        }
    }
    EXPECT_EQ(d.dongle.Memory(), shadow);
    EXPECT_EQ(d.dongle.Info(), info);
    // Many full sessions took place, not just renewals.
    EXPECT_GT(d.bench.Recorder.Count(true, HandshakeRequest), 3000u + 100u * 7u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Property, testing::Values(1, 2, 3));

enum class Fault { Drop, CorruptCheck, NoCompletion };

SimAnswerFault& FaultOf(SimHidDongle& dongle, Fault fault) {
    switch (fault) {
    case Fault::Drop:
        return dongle.Faults().Drop;
    case Fault::CorruptCheck:
        return dongle.Faults().CorruptCheck;
    default:
        return dongle.Faults().NoCompletion;
    }
}

struct FaultCase {
    Fault Kind;
    bool Renewal; // the faulty command renews the session instead of running a full one
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    const char* kinds[] = {"drop", "corrupt check byte", "no completion flag"};
    return out << kinds[static_cast<int>(c.Kind)] << (c.Renewal ? " in a renewal" : " in a full session");
}

constexpr uint8_t Address = 0x40;
constexpr uint16_t NewValue = 0x1357;

class AnswerFaults : public testing::TestWithParam<FaultCase> {
protected:
    // Runs `command` (driver, the dongle's base) once for each of its answers spoilt in turn, and
    // once with the fault just past its last answer; `check` (driver, dongle, memory before) follows
    // each run. A spoilt answer makes the command run again in a fresh session.
    template <class Command, class Check> void AtEveryAnswer(Command&& command, Check&& check) {
        const std::size_t answers = GetParam().Renewal ? 2 : 8;
        for (std::size_t spoilt = 0; spoilt <= answers; ++spoilt) {
            OpenDongle d(spoilt + 1);
            FixedRandom fixed(false); // a full session of 7 exchanges, then renewals
            TQuilHIDDriver driver(d.bench.Recorder, fixed);
            bool opened = false;
            driver.ScanDevices(1, opened);
            if (GetParam().Renewal)
                driver.ReadInfoWord(0);
            const SimHidDongle::TMemory before = d.dongle.Memory();
            d.bench.Recorder.Transfers.clear();
            FaultOf(d.dongle, GetParam().Kind) = {static_cast<uint32_t>(spoilt), 1};
            command(driver, d.dongle.BaseAddress());
            const auto& r = d.bench.Recorder;
            const std::size_t got =
                r.Count(false, HandshakeAnswer) + r.Count(false, WordAnswer) + r.Count(false, WriteEcho);
            if (spoilt < answers) {
                EXPECT_GT(got, answers);
            } else {
                EXPECT_EQ(got, answers);
            }
            FaultOf(d.dongle, GetParam().Kind) = {};
            check(driver, d.dongle, before);
        }
    }
};

TEST_P(AnswerFaults, AWriteLandsAndChangesNothingElse) {
    AtEveryAnswer(
        [](TQuilHIDDriver& driver, uint8_t base) { driver.WriteWord(DataArea, base, NewValue, Address); },
        [](TQuilHIDDriver& driver, SimHidDongle& dongle, const SimHidDongle::TMemory& before) {
            const uint16_t now = dongle.MemoryWord(Address);
            EXPECT_EQ(now, NewValue) << std::hex << now;
            SimHidDongle::TMemory others = dongle.Memory();
            others[Address] = before[Address];
            others[Address + 1] = before[Address + 1];
            EXPECT_EQ(others, before);
            // The dongle goes on working.
            EXPECT_EQ(driver.ReadWord(MainArea, dongle.BaseAddress(), Address), now);
        });
}

TEST_P(AnswerFaults, AReadGivesTheStoredWordAndChangesNothing) {
    uint16_t read = 0;
    AtEveryAnswer(
        [&](TQuilHIDDriver& driver, uint8_t base) { read = driver.ReadWord(MainArea, base, Address); },
        [&](TQuilHIDDriver& driver, SimHidDongle& dongle, const SimHidDongle::TMemory& before) {
            EXPECT_EQ(dongle.Memory(), before);
            EXPECT_EQ(read, dongle.MemoryWord(Address));
            EXPECT_EQ(driver.ReadWord(MainArea, dongle.BaseAddress(), Address), dongle.MemoryWord(Address));
        });
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnswerFaults,
                         testing::Values(FaultCase{Fault::Drop, false}, FaultCase{Fault::Drop, true},
                                         FaultCase{Fault::CorruptCheck, false},
                                         FaultCase{Fault::CorruptCheck, true},
                                         FaultCase{Fault::NoCompletion, false},
                                         FaultCase{Fault::NoCompletion, true}));

// An echo that is lost, damaged or incomplete does not confirm the write: it is sent again, in a
// full session.
TEST(AnswerFaults, ASpoiltEchoMakesTheWriteRepeat) {
    for (const Fault kind : {Fault::Drop, Fault::CorruptCheck, Fault::NoCompletion}) {
        OpenDongle d(5);
        const uint8_t base = d.dongle.BaseAddress();
        d.driver.ReadWord(MainArea, base, 0);
        d.bench.Recorder.Transfers.clear();
        FaultOf(d.dongle, kind) = {1, 1}; // a renewal: its handshake answer passes, the echo is spoilt
        d.driver.WriteWord(MainArea, base, NewValue, Address);
        EXPECT_EQ(d.bench.Recorder.Count(true, WriteRequest), 2u) << int(kind);
        EXPECT_GE(d.bench.Recorder.Count(true, HandshakeRequest), 1u + 7u) << int(kind);
        EXPECT_EQ(d.dongle.MemoryWord(Address), NewValue);
    }
}

// An answer with a wrong check byte is never taken for the word: the read is run again.
TEST(AnswerFaults, ADamagedAnswerIsNeverTheValue) {
    OpenDongle d(6);
    const uint8_t base = d.dongle.BaseAddress();
    d.dongle.SetMemoryWord(Address, 0x2468);
    d.driver.ReadWord(MainArea, base, 0);
    d.bench.Recorder.Transfers.clear();
    d.dongle.Faults().CorruptCheck = {1, 1};
    EXPECT_EQ(d.driver.ReadWord(MainArea, base, Address), 0x2468);
    EXPECT_EQ(d.bench.Recorder.Count(false, WordAnswer), 2u);
}

// A dongle that never answers soundly: no attempt's bytes become a value, no command goes out in a
// session whose handshake failed, and the driver gives up with an I/O error after its attempts,
// each but the first in a full session.
TEST(AnswerFaults, NoSoundAnswerEndsInAnError) {
    for (const Fault kind : {Fault::Drop, Fault::CorruptCheck, Fault::NoCompletion}) {
        OpenDongle d(7);
        const uint8_t base = d.dongle.BaseAddress();
        d.driver.ReadWord(MainArea, base, 0);
        const SimHidDongle::TMemory before = d.dongle.Memory();
        d.bench.Recorder.Transfers.clear();
        FaultOf(d.dongle, kind) = {0, 1u << 30};
        const std::function<void()> commands[] = {
            [&] { d.driver.ReadWord(MainArea, base, Address); },
            [&] { d.driver.ReadInfoWord(0); },
            [&] { d.driver.WriteWord(MainArea, base, NewValue, Address); },
        };
        for (const auto& command : commands) {
            try {
                command();
                ADD_FAILURE() << "no error, fault " << int(kind);
            } catch (const std::system_error& error) {
                EXPECT_EQ(error.code(), std::errc::io_error);
            }
        }
        EXPECT_EQ(d.bench.Recorder.Count(true, CommandRequest), 0u) << int(kind);
        std::size_t opens = 0;
        for (const auto& t : d.bench.Recorder.Transfers)
            opens += t.Set && t.ReportId == HandshakeRequest && t.Bytes[4] == OpenMode;
        EXPECT_GE(opens, 3u * (TQuilHIDDriver::ExchangeAttempts - 1)) << int(kind);
        EXPECT_EQ(d.dongle.Memory(), before);
        // Sound answers again: the dongle goes on working.
        FaultOf(d.dongle, kind) = {};
        EXPECT_EQ(d.driver.ReadWord(MainArea, base, Address), d.dongle.MemoryWord(Address));
    }
}

// Flips one bit of one byte in every set of one report ID, keeping the check byte valid: a
// report changed on the way, as only a wrong key or a faulty link would change it.
class TamperingHidServices final : public ForwardingHidServices {
public:
    TamperingHidServices(HidServices& inner, uint8_t reportId, std::size_t byte)
        : ForwardingHidServices(inner), FReportId(reportId), FByte(byte) {}
    bool Active = false;

    bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) override {
        TQuilHIDDriver::TReport changed;
        std::copy(report, report + changed.size(), changed.begin());
        if (Active && changed[0] == FReportId) {
            changed[FByte] ^= 0x04;
            changed[2] = TQuilHIDDriver::ComputeCheckByte(changed);
        }
        return Inner().SetFeature(handle, changed.data(), length);
    }

private:
    uint8_t FReportId;
    std::size_t FByte;
};

// The two phases of a write must agree on address, command and value; a dongle writes nothing
// when they do not, so a damaged phase never puts a wrong value anywhere.
TEST(TamperedWrite, PhasesThatDisagreeWriteNothing) {
    const std::pair<uint8_t, std::size_t> cases[] = {
        {CommandRequest, 1}, {CommandRequest, 5}, {CommandRequest, 3}, {WriteRequest, 1},
        {WriteRequest, 3},   {WriteRequest, 4},   {WriteRequest, 5},
    };
    for (const auto& [reportId, byte] : cases) {
        HidBench bench;
        SimHidDongle& dongle = bench.PlugDongle(3);
        TamperingHidServices tampering(bench.Recorder, reportId, byte);
        RandomSource random(byte);
        TQuilHIDDriver driver(tampering, random);
        bool opened = false;
        driver.ScanDevices(1, opened);
        driver.ReadWord(MainArea, 0, 0);
        const SimHidDongle::TMemory before = dongle.Memory();
        tampering.Active = true;
        bench.Recorder.Transfers.clear();
        EXPECT_THROW(driver.WriteWord(MainArea, 0, NewValue, Address), std::system_error);
        EXPECT_EQ(dongle.Memory(), before) << std::hex << int(reportId) << " byte " << byte;
        // Refused every time, so sent in every attempt.
        EXPECT_EQ(bench.Recorder.Count(true, WriteRequest), std::size_t{TQuilHIDDriver::ExchangeAttempts});
    }
}

TEST(UnplugFault, AWriteCutOffAtAnyTransferLeavesTheOldOrNewValue) {
    // A renewed write: set 0x13, get 0xCF, set 0xCF, set 0x6F (stores), get 0x58 (confirms).
    constexpr int64_t StoringTransfer = 4;
    constexpr int64_t ConfirmingTransfer = 5;
    for (int64_t transfers = 0; transfers <= 7; ++transfers) {
        OpenDongle d(static_cast<uint64_t>(transfers) + 1);
        const uint8_t base = d.dongle.BaseAddress();
        d.driver.ReadWord(MainArea, base, 0);
        const SimHidDongle::TMemory before = d.dongle.Memory();
        d.dongle.Faults().UnplugAfter = transfers;
        if (transfers < ConfirmingTransfer) {
            EXPECT_THROW(d.driver.WriteWord(MainArea, base, NewValue, Address), std::system_error) << transfers;
        } else {
            d.driver.WriteWord(MainArea, base, NewValue, Address);
        }
        const uint16_t expected =
            transfers >= StoringTransfer ? NewValue : before[Address] << 8 | before[Address + 1];
        EXPECT_EQ(d.dongle.MemoryWord(Address), expected) << transfers;
        SimHidDongle::TMemory others = d.dongle.Memory();
        others[Address] = before[Address];
        others[Address + 1] = before[Address + 1];
        EXPECT_EQ(others, before);
        EXPECT_EQ(d.bench.Bench.Slots().empty(), transfers <= 5) << transfers;
        if (transfers <= 5) {
            EXPECT_THROW(d.driver.ReadWord(MainArea, base, Address), std::system_error);
        }
    }
}

} // namespace
