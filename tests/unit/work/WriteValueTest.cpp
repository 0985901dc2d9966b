#include "WorkStation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Outcome = ValueWrite::Outcome;

const DongleValue AllValues[] = {DongleValue::Counter, DongleValue::Timer, DongleValue::SpecifiedNetworkUsers,
                                 DongleValue::ExeCounter};

const char* Name(DongleValue value) {
    switch (value) {
    case DongleValue::Counter:
        return "Counter";
    case DongleValue::Timer:
        return "Timer";
    case DongleValue::SpecifiedNetworkUsers:
        return "SpecifiedNetworkUsers";
    case DongleValue::ExeCounter:
        return "ExeCounter";
    }
    return "?";
}

const char* Name(Outcome outcome) {
    switch (outcome) {
    case Outcome::Written:
        return "Written";
    case Outcome::AboveMaxNetworkUsers:
        return "AboveMaxNetworkUsers";
    case Outcome::NotWritten:
        return "NotWritten";
    case Outcome::LockChanged:
        return "LockChanged";
    case Outcome::NoAnswer:
        return "NoAnswer";
    }
    return "?";
}

// The four values by DongleValue, as a fresh manager shows them.
using Values = std::array<uint16_t, 4>;

uint16_t& At(Values& values, DongleValue value) {
    return values[static_cast<std::size_t>(value)];
}

uint16_t At(const Values& values, DongleValue value) {
    return values[static_cast<std::size_t>(value)];
}

const Values OldValues{11, 22, 2, 33};

// What a fresh manager makes of a dongle plugged in anew.
struct Shown {
    bool Found = false;
    bool Damaged = false;
    Values Held{};
};

Values Held(const DongleContent& content) {
    return {content.Counter, static_cast<uint16_t>(content.Timer), content.SpecifiedNetworkUsers,
            content.ExeCounter};
}

Shown Read(Model model, const std::string& state) {
    Replugged after(model, state);
    return {after.Found, after.Damaged(), Held(after.Content())};
}

// A dongle of the model holding the old values, written as the window writes them.
std::string Prepared(const ModelCase& m, uint16_t identity = IdentityA) {
    Station station(m.Kind, Formatted(m.Kind, identity, m.MaxUsers));
    for (const DongleValue value : AllValues) {
        const ValueWrite write = station.Write(value, At(OldValues, value));
        EXPECT_EQ(write.Result, Outcome::Written) << Name(value);
    }
    return station.State();
}

class WriteValueTest : public ::testing::TestWithParam<ModelCase> {};

// A written value reads back, and a fresh manager finds it in its own field and nothing else
// changed.
TEST_P(WriteValueTest, AWrittenValueReadsBackInItsOwnField) {
    const ModelCase& m = GetParam();
    const std::string before = Prepared(m);
    ASSERT_FALSE(Read(m.Kind, before).Damaged);
    for (const DongleValue value : AllValues) {
        for (const uint16_t number :
             {value == DongleValue::SpecifiedNetworkUsers ? m.MaxUsers : uint16_t{40000}, uint16_t{0}}) {
            SCOPED_TRACE(testing::Message() << Name(value) << " " << number);
            Station station(m.Kind, before);
            const ValueWrite write = station.Write(value, number);
            EXPECT_EQ(write.Result, Outcome::Written) << Name(write.Result);
            EXPECT_EQ(write.ReadBack, number);

            Values expected = OldValues;
            At(expected, value) = number;
            const Shown after = Read(m.Kind, station.State());
            EXPECT_TRUE(after.Found);
            EXPECT_FALSE(after.Damaged);
            EXPECT_EQ(after.Held, expected);
        }
    }
}

// Another dongle in place of the logged-in one, whether the facade still holds the old one's
// connection or has found the new one: nothing is written to it.
TEST_P(WriteValueTest, AChangedLockWritesNothing) {
    const ModelCase& m = GetParam();
    const std::string original = Prepared(m, IdentityA);
    const std::string other = Prepared(m, IdentityB);
    for (const bool reopen : {false, true}) {
        for (const DongleValue value : AllValues) {
            SCOPED_TRACE(testing::Message() << Name(value) << (reopen ? ", found anew" : ""));
            Station station(m.Kind, original);
            station.Swap(other, reopen);
            const std::string otherMemory = station.Memory();

            EXPECT_EQ(station.Write(value, 7).Result, Outcome::LockChanged);
            EXPECT_EQ(station.Memory(), otherMemory);
            EXPECT_EQ(Read(m.Kind, station.State()).Held, OldValues);
        }
    }
}

// Specified Network Users above Max. Network Users: refused without a byte written, the old
// value read back. Model 202 and the 2.0.1 dongle keep one byte: a number above 255 is always
// above their maximum, even where its low byte is not.
TEST_P(WriteValueTest, SpecifiedNetworkUsersAboveTheMaximumAreRefused) {
    const ModelCase& m = GetParam();
    struct Case {
        uint16_t Max;
        uint16_t Number;
    };
    const bool oneByte = m.Kind == Model::Legacy202 || m.Kind == Model::Legacy201;
    const std::vector<Case> cases =
        oneByte ? std::vector<Case>{{10, 11}, {255, 256}, {255, 300}, {255, 0x0105}, {255, 0xFFFF}}
                : std::vector<Case>{{10, 11}, {0x0200, 0x0201}, {0x01FF, 0x0200}, {0x0200, 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.Max << ", number " << c.Number);
        const std::string formatted = Formatted(m.Kind, IdentityA, c.Max);
        Station station(m.Kind, formatted);
        ASSERT_EQ(station.Write(DongleValue::SpecifiedNetworkUsers, 2).Result, Outcome::Written);
        const std::string memory = station.Memory();

        const ValueWrite refused = station.Write(DongleValue::SpecifiedNetworkUsers, c.Number);
        EXPECT_EQ(refused.Result, Outcome::AboveMaxNetworkUsers) << Name(refused.Result);
        EXPECT_EQ(refused.ReadBack, 2);
        EXPECT_EQ(station.Memory(), memory);

        const ValueWrite atMax = station.Write(DongleValue::SpecifiedNetworkUsers, c.Max);
        EXPECT_EQ(atMax.Result, Outcome::Written) << Name(atMax.Result);
        EXPECT_EQ(atMax.ReadBack, c.Max);
        EXPECT_EQ(At(Read(m.Kind, station.State()).Held, DongleValue::SpecifiedNetworkUsers), c.Max);
    }
}

// The new values of the cut writes: each differs from the old one in every byte the model keeps.
Values NewValues(const ModelCase& m) {
    return {0xA5A5, 0x5A5A, m.MaxUsers, 0xFFFF};
}

// A write cut short, judged by what a fresh manager finds on the dongle plugged in anew: the old
// or the new value, or a damaged dongle; only the legacy values that no checksum covers may hold
// anything else (of them only the Counter is summed into checksum A; the Specified Network Users
// share its word but not its sum). The other values stay as they were unless the dongle reads as
// damaged. Written means the new value on a sound dongle; a read-back is reported only where it
// is what the dongle holds. Returns "old", "new", "damaged" or "mixed".
std::string Judge(const ModelCase& m, DongleValue value, const ValueWrite& write, const Shown& after) {
    EXPECT_TRUE(after.Found);
    const uint16_t number = At(NewValues(m), value);
    const uint16_t now = At(after.Held, value);
    const std::string kind = after.Damaged                 ? "damaged"
                             : now == number               ? "new"
                             : now == At(OldValues, value) ? "old"
                                                           : "mixed";
    if (kind == "mixed") {
        EXPECT_TRUE(!IsHid(m.Kind) && value != DongleValue::Counter)
            << "a wrong value that reads as sound: " << now;
    }
    if (!after.Damaged) {
        Values others = after.Held;
        At(others, value) = At(OldValues, value);
        EXPECT_EQ(others, OldValues) << "a value the write does not touch";
    }
    switch (write.Result) {
    case Outcome::Written:
        EXPECT_EQ(kind, "new");
        EXPECT_EQ(write.ReadBack, number);
        break;
    case Outcome::NotWritten:
        EXPECT_NE(kind, "new");
        EXPECT_EQ(write.ReadBack, now);
        break;
    case Outcome::LockChanged:
        EXPECT_EQ(kind, "old") << "written after a failed lock check";
        break;
    case Outcome::NoAnswer:
        break;
    case Outcome::AboveMaxNetworkUsers:
        ADD_FAILURE() << "refused below the maximum";
        break;
    }
    return kind;
}

// Transfers of a whole write of the new value.
uint64_t WriteLength(const ModelCase& m, const std::string& prepared, DongleValue value) {
    Station station(m.Kind, prepared);
    const uint64_t start = station.Transfers();
    EXPECT_EQ(station.Write(value, At(NewValues(m), value)).Result, Outcome::Written);
    return station.Transfers() - start;
}

// The dongle is pulled after every transfer of each write, then plugged back.
TEST_P(WriteValueTest, APullAtAnyTransferNeverPassesForAWrittenValue) {
    const ModelCase& m = GetParam();
    const std::string prepared = Prepared(m);
    for (const DongleValue value : AllValues) {
        SCOPED_TRACE(Name(value));
        const uint64_t length = WriteLength(m, prepared, value);
        std::map<std::string, int> held;
        for (uint64_t cut = 0; cut <= length; ++cut) {
            SCOPED_TRACE(testing::Message() << "pulled after " << cut << " of " << length << " transfers");
            Station station(m.Kind, prepared);
            station.PullAfter(static_cast<uint32_t>(cut));
            const ValueWrite write = station.Write(value, At(NewValues(m), value));
            ++held[Judge(m, value, write, Read(m.Kind, station.State()))];
            // Before the lock check has an answer nothing is known of the dongle; once the whole
            // write has been served, it is done.
            if (cut == 0) {
                EXPECT_EQ(write.Result, Outcome::LockChanged) << Name(write.Result);
            } else if (cut == length) {
                EXPECT_EQ(write.Result, Outcome::Written) << Name(write.Result);
            } else {
                EXPECT_TRUE(write.Result == Outcome::LockChanged || write.Result == Outcome::NoAnswer)
                    << Name(write.Result);
            }
        }
        EXPECT_GT(held["old"], 0);
        EXPECT_GT(held["new"], 0);
    }
}

// A dongle that still answers but stores no more writes after the first k of a write, for every
// k up to the whole write: the write did not complete and says what the dongle holds, or the
// dongle holds the value whole.
TEST_P(WriteValueTest, AWriteRefusedPartWayIsNotWrittenAndReadsBackWhatTheDongleHolds) {
    const ModelCase& m = GetParam();
    const std::string prepared = Prepared(m);
    for (const DongleValue value : AllValues) {
        SCOPED_TRACE(Name(value));
        std::map<std::string, int> held;
        ValueWrite write;
        for (uint32_t stored = 0; write.Result != Outcome::Written; ++stored) {
            SCOPED_TRACE(testing::Message() << "refused after " << stored << " writes");
            ASSERT_LT(stored, 100u) << "never written";
            Station station(m.Kind, prepared);
            station.RefuseWritesAfter(stored);
            write = station.Write(value, At(NewValues(m), value));
            const std::string kind = Judge(m, value, write, Read(m.Kind, station.State()));
            ++held[kind];
            if (write.Result != Outcome::Written) {
                EXPECT_EQ(write.Result, Outcome::NotWritten) << Name(write.Result);
            }
        }
        EXPECT_GT(held["old"], 0);
        // The value written, the checksum over it not.
        if (value == DongleValue::Counter && m.Kind != Model::Plus) {
            EXPECT_GT(held["damaged"], 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, WriteValueTest, ::testing::ValuesIn(Models),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
