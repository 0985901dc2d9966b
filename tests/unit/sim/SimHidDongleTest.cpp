/*
 * Tests the simulated dongle from the host's side. Small helpers build feature reports with a
 * check byte, send them through SetFeature and read answers through GetFeature; the tests judge
 * each answer by its check byte and by the completion flag in byte 4. Parameterised cases drive
 * sequences of handshake modes on one dongle. HostSession does a renewal handshake, builds the key
 * and masks from its own bytes and the answer, and masks commands with them, so that reads and
 * writes can be checked area by area against the layout in AreaOf. Other tests cover word byte
 * order, identity, saved and damaged states, and the fault counters.
 */
#include "SimHidDongle.h"
#include "SimHidDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace QuilProtocol;

namespace {

using Report = std::array<uint8_t, ReportLength>;

// The check byte is a bitwise CRC over bytes 1 and 3 only, eight left shifts per byte with 0x8D
// xored in whenever the top bit falls out, then xored with byte 4; bytes 2, 5 and 6 are not
// covered. With bytes 1 and 3 both zero the CRC stays 0, so the check byte is simply byte 4.
uint8_t Check(const Report& r) {
    uint8_t crc = 0;
    for (const uint8_t b : {r[1], r[3]}) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint8_t>(crc & 0x80 ? crc << 1 ^ 0x8D : crc << 1);
    }
    return crc ^ r[4];
}

// Byte 2 is left zero until Check fills it, and Check never reads it, so the order is safe; byte 6
// stays zero.
Report Request(uint8_t id, uint8_t p1, uint8_t p3, uint8_t p4, uint8_t p5) {
    Report r{id, p1, 0, p3, p4, p5, 0};
    r[2] = Check(r);
    return r;
}

bool Send(SimHidDongle& dongle, const Report& report) {
    return dongle.SetFeature(report.data(), report.size());
}

// Byte 0 names the answer wanted. A refused get gives nullopt, which the fault tests read as a
// dropped answer or an unplugged dongle.
std::optional<Report> Get(SimHidDongle& dongle, uint8_t id) {
    Report r{id};
    if (!dongle.GetFeature(r.data(), r.size()))
        return std::nullopt;
    return r;
}

// Handshake answers travel unmasked, so their completion flag can be read directly.
bool Completes(const Report& answer) {
    return (answer[4] & CompletionFlag) != 0;
}

// The mode travels in byte 4 between fixed bytes. Send's result is ignored, so a refused request
// shows only through the answer that follows.
std::optional<Report> Handshake(SimHidDongle& dongle, uint8_t mode) {
    Send(dongle, Request(HandshakeRequest, 0x21, 0x43, mode, 0x65));
    return Get(dongle, HandshakeAnswer);
}

// The steps run on one dongle in order, so each answer depends on the state the earlier steps
// left.
struct HandshakeCase {
    const char* Name;
    std::vector<std::pair<uint8_t, bool>> Steps; // mode byte, whether its answer completes
};

// Lets gtest print a failing case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const HandshakeCase& c) {
    return out << c.Name;
}

class Handshakes : public testing::TestWithParam<HandshakeCase> {};

TEST_P(Handshakes, CompleteOnlyInTheirOrder) {
    SimHidDongle dongle(3);
    for (const auto& [mode, completes] : GetParam().Steps) {
        const auto answer = Handshake(dongle, mode);
        ASSERT_TRUE(answer);
        EXPECT_EQ(Completes(*answer), completes) << std::hex << int(mode);
        // Completing or not, every answer must carry a correct check byte.
        EXPECT_EQ((*answer)[2], Check(*answer));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Handshakes,
    testing::Values(
        HandshakeCase{"filler", {{0x70, true}}},
        HandshakeCase{"full", {{0x70, true}, {0x5C, true}, {0xB5, true}, {0x70, true}, {0xC6, true}}},
        HandshakeCase{"keyWithHighBits", {{0x5C, true}, {0x70, true}, {0xF3, true}, {0xC6, true}}},
        HandshakeCase{"renewal", {{0xB3, true}, {0xBF, true}}},
        HandshakeCase{"finishWithoutKey", {{0x5C, true}, {0xC6, false}}},
        HandshakeCase{"keyWithoutOpen", {{0xF3, false}}},
        HandshakeCase{"openAgainAfterKey", {{0x5C, true}, {0xB5, true}, {0x5C, true}, {0xC6, false}}},
        // An unknown mode ends the full session: the next 0xB? is a renewal.
        HandshakeCase{"unknownMode", {{0x5C, true}, {0x12, false}, {0xB5, true}, {0xC6, false}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A report with one flipped check bit still passes the transport, yet its answer does not
// complete. A wrong length is refused outright: SetFeature with 6 bytes and GetFeature with 8 both
// return false.
TEST(SimHidDongle, RefusesReportsWithAWrongCheckByteOrLength) {
    SimHidDongle dongle(3);
    Report bad = Request(HandshakeRequest, 0x61, 0x62, FillerMode, 0);
    bad[2] ^= 1;
    ASSERT_TRUE(Send(dongle, bad));
    EXPECT_FALSE(Completes(*Get(dongle, HandshakeAnswer)));
    const Report filler = Request(HandshakeRequest, 0x61, 0x62, FillerMode, 0);
    EXPECT_FALSE(dongle.SetFeature(filler.data(), 6));
    Report answer{HandshakeAnswer};
    EXPECT_FALSE(dongle.GetFeature(answer.data(), 8));
}

TEST(SimHidDongle, EveryAnswerCarriesAValidCheckByte) {
    SimHidDongle dongle(9);
    for (int i = 0; i < 2000; ++i) {
        // 37 is odd, so i * 37 runs through all 256 mode bytes in every 256 steps; 2000 steps meet
        // each mode several times, in whatever session state the earlier ones left.
        const auto mode = static_cast<uint8_t>(i * 37);
        const auto answer = Handshake(dongle, mode);
        ASSERT_TRUE(answer);
        ASSERT_EQ((*answer)[2], Check(*answer));
        // Out-of-order gets too.
        const auto refusal = Get(dongle, WordAnswer);
        ASSERT_EQ((*refusal)[2], Check(*refusal));
    }
}

// A blank dongle has key 0 and masks 0, so its refusals travel unmasked.
TEST(SimHidDongle, CommandsOutOfOrderAreRefusedAndWriteNothing) {
    SimHidDongle dongle(4);
    const SimHidDongle::TMemory before = dongle.Memory();
    // Asking for a word answer before any command gets no completion.
    const auto noSet = Get(dongle, WordAnswer);
    EXPECT_FALSE(Completes(*noSet));

    // A command without a session.
    Send(dongle, Request(CommandRequest, 0x34, 0x10, MainArea << 4, 0x12));
    EXPECT_FALSE(Completes(*Get(dongle, WordAnswer)));
    // A second write phase without a first.
    Send(dongle, Request(WriteRequest, 0x34, 0x10, MainArea << 4, 0x12));
    EXPECT_FALSE(Completes(*Get(dongle, WriteEcho)));
    // An unknown report.
    Send(dongle, Request(0x44, 0, 0, 0, 0));
    EXPECT_FALSE(Completes(*Get(dongle, WriteEcho)));
    // None of the refused commands may have changed any memory byte.
    EXPECT_EQ(dongle.Memory(), before);
}

// The host's side of one renewed session, worked out from the protocol constants: enough to send
// commands and see whether their answers carry the completion flag.
class HostSession {
public:
    // Renews with fixed bytes r1, r2 and r3. Key bit k is bit KeyBits[k].Bit of the byte that
    // KeyBits[k].Source picks from the three sent bytes and answer bytes 1, 3 and 5. Outgoing
    // bytes are masked with answer byte 5 and the key, incoming byte 4 with r2 and the key. A
    // refused answer makes value() throw, which fails the test.
    explicit HostSession(SimHidDongle& dongle) : FDongle(dongle) {
        constexpr uint8_t r1 = 0x3A, r2 = 0x5C, r3 = 0x96;
        Send(dongle, Request(HandshakeRequest, r1, r2, RenewModeBase | 0x07, r3));
        const Report answer = Get(dongle, HandshakeAnswer).value();
        // In the order of KeySource.
        const uint8_t sources[] = {r1, r2, r3, answer[1], answer[3], answer[5]};
        for (std::size_t k = 0; k < KeyBits.size(); ++k)
            FKey |= static_cast<uint8_t>((sources[static_cast<int>(KeyBits[k].Source)] >> KeyBits[k].Bit & 1)
                                         << k);
        FSendMask = answer[5];
        FReceiveMask = r2;
    }

    // A command report (first or second phase) for the word at `address` of memory area `area`.
    void Command(uint8_t id, uint8_t area, uint8_t address, uint16_t value) {
        // Area in the high nibble, 0x06 in the low one. The inner mask comes from P4 alone: copy
        // sets bit To to bit From and keeps the rest, so with From 1 and To 7 it turns 0x36 into
        // 0xB6.
        const auto p4 = static_cast<uint8_t>(area << 4 | 0x06);
        // P4 with one bit copied, complemented, and another bit copied.
        const auto copy = [](uint8_t b, BitCopy rule) {
            return static_cast<uint8_t>((b & ~(1 << rule.To)) | (b >> rule.From & 1) << rule.To);
        };
        const uint8_t mask = copy(static_cast<uint8_t>(~copy(p4, OutgoingFirst)), OutgoingSecond);
        // The value is split low byte into P1, high byte into P5. P5 is always masked; the first
        // phase also masks P3, the address, and the second masks P1. On the wire every byte, P4
        // included, is then xored with the send mask and the key.
        auto p1 = static_cast<uint8_t>(value & 0xFF);
        auto p5 = static_cast<uint8_t>(value >> 8);
        uint8_t p3 = address;
        p5 ^= mask;
        (id == CommandRequest ? p3 : p1) ^= mask;
        const auto wire = [this](uint8_t b) { return static_cast<uint8_t>(b ^ FSendMask ^ FKey); };
        Send(FDongle, Request(id, wire(p1), wire(p3), wire(p4), wire(p5)));
    }
    // A refused get counts as no completion; byte 4 is unmasked with the receive mask and the key
    // before the flag is tested.
    bool Completes(uint8_t answerId) {
        const auto answer = Get(FDongle, answerId);
        return answer && ((*answer)[4] ^ FReceiveMask ^ FKey) & CompletionFlag;
    }

private:
    // Held by reference, so the dongle must outlive the session.
    SimHidDongle& FDongle;
    // Starts at 0 so that the constructor's loop can only set bits.
    uint8_t FKey = 0;
    uint8_t FSendMask = 0;
    uint8_t FReceiveMask = 0;
};

// Each call runs a fresh renewal, so nothing carries over between calls; a read sends value 0.
bool ReadCompletes(SimHidDongle& dongle, uint8_t area, uint8_t address) {
    HostSession session(dongle);
    session.Command(CommandRequest, area, address, 0);
    return session.Completes(WordAnswer);
}

// Both phases carry the same area, address and value, and only the echo of the second phase
// decides.
bool WriteCompletes(SimHidDongle& dongle, uint8_t area, uint8_t address, uint16_t value) {
    HostSession session(dongle);
    session.Command(CommandRequest, area, address, value);
    session.Command(WriteRequest, area, address, value);
    return session.Completes(WriteEcho);
}

// The memory areas of a dongle by layout address, as the program's memory map has them.
uint8_t AreaOf(uint8_t address) {
    // Bounds are inclusive and hold for single bytes; a word takes two bytes, so a word can cross
    // a boundary.
    if (address >= 0x02 && address <= 0x11)
        return 7;
    if ((address >= 0x24 && address <= 0x5F) || (address >= 0x8C && address <= 0xE5))
        return 11;
    if (address >= 0x62 && address <= 0x71)
        return 13;
    return 3;
}

class DongleAreas : public testing::TestWithParam<uint8_t> {};

// Every word answers its own area code only; any other code gets no completion flag and writes
// nothing. The device takes its base address off first, so the areas lie at layout addresses.
TEST_P(DongleAreas, AWordAnswersOnlyTheCodeOfItsArea) {
    // Info word 8 holds the base address in its low byte, so SetInfoWord(8, base) sets the base
    // alone. The wire address wraps modulo 256: base 0xC4 and layout 0x40 give 0x04.
    const uint8_t base = GetParam();
    SimHidDongle dongle(8, SimHidDongle::Areas::Dongle);
    dongle.SetInfoWord(8, base);
    // Only even addresses here; the crossing words at odd addresses are tested separately.
    for (int address = 0; address < 0x100; address += 2) {
        const auto layout = static_cast<uint8_t>(address);
        const auto wire = static_cast<uint8_t>(base + layout);
        for (const uint8_t area : {3, 7, 11, 13}) {
            const bool own = area == AreaOf(layout);
            const SimHidDongle::TMemory before = dongle.Memory();
            // The value differs for each area and address, so a write that lands on the wrong word
            // shows: area 11 at 0x24 gives 0x0B0B ^ 0x24 = 0x0B2F.
            const auto value = static_cast<uint16_t>(0x0101 * area ^ layout);
            ASSERT_EQ(ReadCompletes(dongle, area, wire), own) << std::hex << address << " area " << int(area);
            ASSERT_EQ(WriteCompletes(dongle, area, wire, value), own)
                << std::hex << address << " area " << int(area);
            if (own) {
                ASSERT_EQ(dongle.MemoryWord(layout), value) << std::hex << address;
            } else {
                ASSERT_EQ(dongle.Memory(), before) << std::hex << address << " area " << int(area);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, DongleAreas, testing::Values(0x00, 0xC4));

TEST(SimHidDongle, AWordAcrossTwoAreasAnswersNoCode) {
    SimHidDongle dongle(8, SimHidDongle::Areas::Dongle);
    // Each address starts a word whose second byte lies in another area: 0x11 belongs to area 7,
    // but 0x12 belongs to area 3, so no code matches.
    for (const uint8_t address : {0x01, 0x11, 0x23, 0x5F, 0x61, 0x71, 0x8B, 0xE5}) {
        for (const uint8_t area : {3, 7, 11, 13}) {
            EXPECT_FALSE(ReadCompletes(dongle, area, address))
                << std::hex << int(address) << " " << int(area);
        }
    }
    // The last word wraps to the first byte: both in the main area.
    EXPECT_TRUE(ReadCompletes(dongle, 3, 0xFF));
}

TEST(SimHidDongle, ABareMemoryAnswersEveryMemoryCodeEverywhere) {
    SimHidDongle dongle(8);
    // 0xE6 lies in area 3 of the layout, yet a dongle built without areas accepts all four codes
    // there.
    for (const uint8_t address : {0x02, 0x24, 0x62, 0xE6}) {
        for (const uint8_t area : {3, 7, 11, 13}) {
            EXPECT_TRUE(WriteCompletes(dongle, area, address, 0x1234)) << std::hex << int(address);
        }
    }
    // Codes of no memory area are refused by both.
    for (const auto areas : {SimHidDongle::Areas::Open, SimHidDongle::Areas::Dongle}) {
        SimHidDongle other(8, areas);
        for (const uint8_t code : {0, 1, 9, 15}) {
            EXPECT_FALSE(ReadCompletes(other, code, 0x20)) << int(code);
        }
    }
}

TEST(SimHidDongle, WordsAreHighByteFirstAndWrapAtTheEnd) {
    SimHidDongle dongle;
    // The high byte goes to 0xFF and the low byte wraps round to 0x00.
    dongle.SetMemoryWord(0xFF, 0x1234);
    EXPECT_EQ(dongle.Memory()[0xFF], 0x12);
    EXPECT_EQ(dongle.Memory()[0x00], 0x34);
    EXPECT_EQ(dongle.MemoryWord(0xFF), 0x1234);
    // The high byte of info word 8 sits at info[8]; the low byte is the base address.
    dongle.SetInfoWord(8, 0xAB5C);
    EXPECT_EQ(dongle.Info()[8], 0xAB);
    EXPECT_EQ(dongle.BaseAddress(), 0x5C);
    EXPECT_EQ(dongle.InfoWord(8), 0xAB5C);
    // The last info word ends on the last info byte, without wrapping.
    dongle.SetInfoWord(SimHidDongle::InfoSize - 2, 0x0102);
    EXPECT_EQ(dongle.Info().back(), 0x02);
}

TEST(SimHidDongle, PresentsItselfAsADongle) {
    const HidIdentity identity = SimHidDongle().Identity();
    EXPECT_EQ(identity.VendorID, VendorID);
    EXPECT_EQ(identity.ProductID, ProductID);
    EXPECT_EQ(identity.Manufacturer, ExpectedManufacturer);
    EXPECT_EQ(identity.Product, ExpectedProduct);
    EXPECT_EQ(ExpectedProduct.substr(0, 8), "Quil HID");
    // After the eight characters, the product name may hold nothing but spaces.
    EXPECT_EQ(identity.Product.find_first_not_of(' ', 8), std::string::npos);
}

TEST(SimHidDongle, ASavedDongleGoesOnExactlyWhereItStopped) {
    SimHidDongle dongle(77, SimHidDongle::Areas::Dongle);
    // Each byte holds its own index, so no two bytes are alike and a shift or a lost byte would
    // show.
    for (uint8_t& b : dongle.Memory())
        b = static_cast<uint8_t>(&b - dongle.Memory().data());
    dongle.SetInfoWord(0, 0xCAFE);
    dongle.Faults() = {std::chrono::microseconds(250), {3, 1}, {2, 2}, {1, 0}, 50};
    Handshake(dongle, OpenMode);
    // The save is taken between a request and its answer, so the pending answer is part of the
    // state.
    Send(dongle, Request(HandshakeRequest, 1, 2, 0xB7, 3)); // the Key exchange, answer still pending

    const auto copy = SimHidDongle::Load(dongle.Save());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Save(), dongle.Save());
    EXPECT_EQ(copy->Memory(), dongle.Memory());
    EXPECT_EQ(copy->Info(), dongle.Info());
    EXPECT_EQ(copy->Transfers(), dongle.Transfers());
    EXPECT_EQ(copy->Faults().LatencyUs, std::chrono::microseconds(250));
    // Both answer the same requests with the same bytes, faults included.
    EXPECT_EQ(Get(dongle, HandshakeAnswer), Get(*copy, HandshakeAnswer));
    // Both copies get the same further requests, and their saves must still match afterwards.
    for (const uint8_t mode : {FillerMode, FinishMode, uint8_t(0xB1), FillerMode}) {
        EXPECT_EQ(Handshake(dongle, mode), Handshake(*copy, mode));
    }
    EXPECT_EQ(copy->Save(), dongle.Save());
}

TEST(SimHidDongle, DamagedStatesAreNotLoaded) {
    const std::string good = SimHidDongle(5).Save();
    ASSERT_TRUE(SimHidDongle::Load(good));
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string state = good;
        state.replace(state.find(from), from.size(), to);
        return state;
    };
    // Each entry differs from a good save in one place only, or is cut short or lengthened.
    const std::string damaged[] = {
        "",
        good.substr(0, good.size() / 2),
        replaced("quil-hid-dongle", "quil-hid-device"),
        replaced("dongle 3", "dongle 2"), // memory areas then unknown
        replaced("dongle 3", "dongle 1"), // latency then counted in milliseconds
        replaced("memory 00", "memory 0"),
        replaced("memory 00", "memory zz"),
        replaced("info 00", "info 0000"),
        good + " 1",
        replaced("state 5", "state x"),
        replaced("state 5 0 0 0 0 0 0 0 0 -1 0", "state 5 0 0 0 0 0 0 0 0 -1 3"), // no such phase
        replaced("state 5 0 0 0 0 0 0 0 0 -1", "state 5 0 0 0 0 0 0 0 0 -2"),
        replaced("state 5 0 0", "state 5 0 -1"), // negative latency
        replaced("\n", "\nextra\n"),
        good.substr(0, good.size() - 2) + "2\n", // no such memory areas
    };
    for (const std::string& state : damaged)
        EXPECT_FALSE(SimHidDongle::Load(state)) << state;
}

// Five handshakes take ten transfers, one set and one get each; the dropped answer counts too.
TEST(SimHidDongleFaults, SpoilTheAnswersTheyAreSetFor) {
    SimHidDongle dongle(6);
    dongle.Faults().Drop = {1, 1};
    dongle.Faults().CorruptCheck = {2, 1};
    dongle.Faults().NoCompletion = {3, 1};
    auto answer = Handshake(dongle, FillerMode); // untouched
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[2], Check(*answer));
    EXPECT_TRUE(Completes(*answer));
    EXPECT_FALSE(Handshake(dongle, FillerMode)); // dropped
    answer = Handshake(dongle, FillerMode);      // corrupt check byte
    EXPECT_NE((*answer)[2], Check(*answer));
    EXPECT_TRUE(Completes(*answer));
    answer = Handshake(dongle, FillerMode); // no completion flag
    EXPECT_EQ((*answer)[2], Check(*answer));
    EXPECT_FALSE(Completes(*answer));
    answer = Handshake(dongle, FillerMode); // all used up
    EXPECT_EQ((*answer)[2], Check(*answer));
    EXPECT_TRUE(Completes(*answer));
    EXPECT_EQ(dongle.Transfers(), 10u);
}

TEST(SimHidDongleFaults, UnplugsItselfAfterItsTransfers) {
    SimHidDongle dongle(6);
    // The handshake uses two transfers and the third, a set, still succeeds before the dongle
    // unplugs. The get after it fails and is not counted, so the total stays 3, and the unplugged
    // state survives a save and load.
    dongle.Faults().UnplugAfter = 3;
    EXPECT_TRUE(Handshake(dongle, FillerMode));
    EXPECT_FALSE(dongle.Unplugged());
    EXPECT_TRUE(Send(dongle, Request(HandshakeRequest, 0, 0, FillerMode, 0)));
    EXPECT_TRUE(dongle.Unplugged());
    EXPECT_FALSE(Get(dongle, HandshakeAnswer));
    EXPECT_EQ(dongle.Transfers(), 3u);
    EXPECT_TRUE(SimHidDongle::Load(dongle.Save())->Unplugged());
}

TEST(SimHidDongleFaults, LatencyDelaysEveryTransfer) {
    // Two transfers at 250 µs each must take at least 500 µs in all.
    SimHidDongle dongle(6);
    dongle.Faults().LatencyUs = std::chrono::microseconds(250);
    const auto start = std::chrono::steady_clock::now();
    Handshake(dongle, FillerMode);
    EXPECT_EQ(dongle.Transfers(), 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(500));
}

TEST(SimHidDevice, KeepsItsIdentityThroughSaveAndLoad) {
    // The explicit length of 13 keeps a newline, a 0xFF byte and a NUL in the product name, so the
    // saved form has to carry arbitrary bytes.
    const HidIdentity identity{0x16C0, 0x05DF, 0x0201, "quil.example", std::string("Quil HID\n \xFF\0x", 13)};
    const SimHidDevice device(identity);
    const auto copy = SimHidDevice::Load(device.Save());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Identity().VendorID, identity.VendorID);
    EXPECT_EQ(copy->Identity().ProductID, identity.ProductID);
    EXPECT_EQ(copy->Identity().VersionNumber, identity.VersionNumber);
    EXPECT_EQ(copy->Identity().Manufacturer, identity.Manufacturer);
    EXPECT_EQ(copy->Identity().Product, identity.Product);
    EXPECT_EQ(copy->Kind(), "hid");
    // A plain device and a dongle do not load each other's saved states.
    EXPECT_FALSE(SimHidDevice::Load(SimHidDongle().Save()));
    EXPECT_FALSE(SimHidDongle::Load(device.Save()));
    uint8_t report[ReportLength] = {HandshakeAnswer};
    // A plain device refuses feature reports both ways, and it still saves and loads.
    SimHidDevice other({0x046D, 1, 1, "", ""});
    EXPECT_FALSE(other.GetFeature(report, sizeof report));
    EXPECT_FALSE(other.SetFeature(report, sizeof report));
    EXPECT_TRUE(SimHidDevice::Load(other.Save()));
}

} // namespace
