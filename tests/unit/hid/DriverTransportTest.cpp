/*
 * Tests the driver's transport against simulated and scripted HID services: the check byte of a
 * report, the mode byte of each handshake, how many handshake exchanges each command takes, when a
 * write is sent again, how the effective address wraps, recovery from a lost answer, a fixed wire
 * trace, and failure when the transfer mutex cannot be had. Most tests plug a simulated dongle
 * into HidBench and let the driver talk through bench.Recorder, which records each set and get, so
 * tests can count report IDs. FixedRandom pins every random value to its lowest or highest, which
 * makes session lengths exact.
 */
#include "BenchTestSupport.h"
#include "HidTestSupport.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace QuilProtocol;

namespace {

// CRC-8, polynomial 0x8D, most significant bit first, over bytes 1 and 3; then XOR byte 4.
uint8_t ReferenceCheck(const TQuilHIDDriver::TReport& r) {
    // A bitwise implementation kept apart from the driver's, so the two can be compared. Worked
    // example: bytes 1 and 3 of 0 and 0x01 give crc 0 after byte 1; byte 3 makes it 1, seven
    // shifts bring it to 0x80, and the eighth gives (0x100 ^ 0x8D) cut to 8 bits, 0x8D.
    uint8_t crc = 0;
    for (const uint8_t b : {r[1], r[3]}) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint8_t>(crc & 0x80 ? crc << 1 ^ 0x8D : crc << 1);
    }
    // Byte 4 enters only after the CRC, so a byte 4 equal to the CRC cancels it: 0x8D with 0x8D
    // gives 0x00, as in the known reports.
    return crc ^ r[4];
}

// Pinned values show which bytes enter the check; the rows differing only in bytes 0, 2, 5 or 6
// must keep the same check.
TEST(ComputeCheckByte, KnownReports) {
    struct Case {
        TQuilHIDDriver::TReport Report;
        uint8_t Check;
    } cases[] = {
        {{0, 0x61, 0, 0x62, 0x63, 0x00, 0}, 0xB8},
        {{0, 0x61, 0, 0x62, 0x63, 0xFF, 0}, 0xB8},          // byte 5 does not enter
        {{0x13, 0x61, 0x77, 0x62, 0x63, 0x5A, 0x99}, 0xB8}, // nor do bytes 0, 2 and 6
        {{0, 0, 0, 0, 0, 0, 0}, 0x00},
        {{0, 0, 0, 0, 0, 0xAB, 0}, 0x00},
        {{0, 0, 0, 0, 0x10, 0, 0}, 0x10},
        {{0, 0, 0, 0x01, 0, 0, 0}, 0x8D}, // a lowest bit in the last byte gives the polynomial
        {{0, 0, 0, 0x01, 0x8D, 0, 0}, 0x00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQuilHIDDriver::ComputeCheckByte(c.Report), c.Check);
}

// Seed 11 keeps the 5000 random reports the same on every run; ASSERT stops at the first mismatch
// instead of printing thousands.
TEST(ComputeCheckByte, EqualsTheCrcOfBytesOneAndThreeXorByteFour) {
    RandomSource random(11);
    for (int i = 0; i < 5000; ++i) {
        TQuilHIDDriver::TReport report;
        for (uint8_t& b : report)
            b = static_cast<uint8_t>(random.Random(256));
        ASSERT_EQ(TQuilHIDDriver::ComputeCheckByte(report), ReferenceCheck(report));
    }
}

// Each mode paired with a random byte must give the pinned byte; the mode is printed on failure
// because the table holds several rows per mode.
TEST(ModeByte, EachModeFormsItsByte) {
    using D = TQuilHIDDriver;
    struct Case {
        D::THandshakeMode Mode;
        uint8_t Random;
        uint8_t Byte;
    } cases[] = {
        {D::Renew, 0x37, 0xB7}, {D::Renew, 0xFE, 0xBE},  {D::Open, 0x37, 0x5C},   {D::Key, 0x41, 0xF1},
        {D::Key, 0x00, 0xB0},   {D::Filler, 0xFE, 0x70}, {D::Finish, 0x12, 0xC6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D::ModeByte(c.Mode, c.Random), c.Byte) << int(c.Mode);
}

// Handshake requests per command, split at each command's first command request.
std::vector<std::size_t> HandshakesPerCommand(const RecordingHidServices& recorder) {
    // Handshakes counted since the last split; a command request with no handshake before it adds
    // no entry. For sets H×7, C, W, H, C the result is {7, 1}; handshakes after the last command
    // request are dropped.
    std::vector<std::size_t> counts;
    std::size_t handshakes = 0;
    for (const auto& t : recorder.Transfers) {
        if (t.Set && t.ReportId == HandshakeRequest) {
            ++handshakes;
        } else if (t.Set && t.ReportId == CommandRequest && handshakes > 0) {
            counts.push_back(handshakes);
            handshakes = 0;
        }
    }
    return counts;
}

// Highest picks the FixedRandom extreme; Handshakes holds the expected count for each command in
// turn.
struct SessionCase {
    bool Highest;
    std::vector<std::size_t> Handshakes;
};

std::ostream& operator<<(std::ostream& out, const SessionCase& c) {
    return out << (c.Highest ? "highest" : "lowest") << " random values";
}

class Sessions : public testing::TestWithParam<SessionCase> {};

TEST_P(Sessions, FullSessionThenRenewalsUntilTheLimit) {
    HidBench bench;
    SimHidDongle& dongle = bench.PlugDongle();
    FixedRandom random(GetParam().Highest);
    TQuilHIDDriver driver(bench.Recorder, random);
    bool opened = false;
    driver.ScanDevices(1, opened);
    ASSERT_TRUE(opened);
    for (std::size_t i = 0; i < GetParam().Handshakes.size(); ++i) {
        // A different word before each read (0x0000, 0x0101, ...), so an answer left over from an
        // earlier command would fail the read.
        dongle.SetMemoryWord(0x12, static_cast<uint16_t>(0x0101 * i));
        ASSERT_EQ(driver.ReadWord(MainArea, 0, 0x12), 0x0101 * i) << "command " << i;
    }
    EXPECT_EQ(HandshakesPerCommand(bench.Recorder), GetParam().Handshakes);
}

// Limit 5 and 2 fillers on each side; limit 19 and 4 fillers.
INSTANTIATE_TEST_SUITE_P(FixedRandom, Sessions,
                         testing::Values(SessionCase{false, {7, 1, 1, 1, 1, 1, 7, 1}},
                                         SessionCase{true, [] {
                                                         // 11 handshakes are 4 fillers, Open, Key, 4 fillers
                                                         // and Finish; 21 commands are the full session, 19
                                                         // renewals, then the next full session.
                                                         std::vector<std::size_t> counts(21, 1);
                                                         counts.front() = counts.back() = 11;
                                                         return counts;
                                                     }()}));

// Over 20 seeds the first command runs a full session of 7 to 11 exchanges and the write that
// follows renews with one.
TEST(Sessions, FirstCommandTakesSevenToElevenExchangesAndTheNextOne) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        HidBench bench;
        bench.PlugDongle(seed);
        RandomSource random(seed);
        TQuilHIDDriver driver(bench.Recorder, random);
        bool opened = false;
        driver.ScanDevices(1, opened);
        driver.ReadInfoWord(0);
        driver.WriteWord(MainArea, 0, 0x1234, 0x20);
        const auto counts = HandshakesPerCommand(bench.Recorder);
        // Both commands send a command request after their handshakes, so exactly two splits are
        // expected.
        ASSERT_EQ(counts.size(), 2u);
        EXPECT_GE(counts[0], 7u);
        EXPECT_LE(counts[0], 11u);
        EXPECT_EQ(counts[1], 1u);
        // Every handshake request is answered by one get.
        EXPECT_EQ(bench.Recorder.Count(false, HandshakeAnswer), bench.Recorder.Count(true, HandshakeRequest));
    }
}

// ScanDevices is never called here, so no device is open: reads give 0, the write does nothing,
// and no recorded transfer carries a path.
TEST(Transport, WithoutADeviceReadsGiveZero) {
    HidBench bench;
    bench.PlugDongle().SetMemoryWord(0x12, 0xBEEF);
    RandomSource random(5);
    TQuilHIDDriver driver(bench.Recorder, random);
    EXPECT_EQ(driver.ReadWord(MainArea, 0, 0x12), 0);
    EXPECT_EQ(driver.ReadInfoWord(0), 0);
    driver.WriteWord(MainArea, 0, 0x0102, 0x12);
    // Starting from true shows that ScanDevices itself clears the flag.
    bool opened = true;
    driver.ScanDevices(2, opened); // no second dongle: nothing stays open
    EXPECT_FALSE(opened);
    EXPECT_EQ(driver.ReadWord(MainArea, 0, 0x12), 0);
    for (const auto& t : bench.Recorder.Transfers)
        EXPECT_EQ(t.Path, "");
}

// The dongle stores every value and gives one echo get per write, but for some values the command
// and write requests go out twice; the table pins which. Each case has a fresh bench and a random
// seeded by the value.
TEST(Transport, AWriteIsRepeatedOnlyWhenItsEchoDoesNotConfirmIt) {
    struct Case {
        uint16_t Value;
        std::size_t Sends;
    } cases[] = {{0x0102, 1}, {0x0000, 1}, {0xFF00, 1}, {0x807F, 1}, {0x8080, 2}, {0x80FF, 2}, {0xFFFF, 2}};
    for (const Case& c : cases) {
        HidBench bench;
        SimHidDongle& dongle = bench.PlugDongle();
        RandomSource random(c.Value);
        TQuilHIDDriver driver(bench.Recorder, random);
        bool opened = false;
        driver.ScanDevices(1, opened);
        driver.WriteWord(DataArea, 0, c.Value, 0x30);
        EXPECT_EQ(dongle.MemoryWord(0x30), c.Value);
        EXPECT_EQ(bench.Recorder.Count(true, WriteRequest), c.Sends) << std::hex << c.Value;
        EXPECT_EQ(bench.Recorder.Count(true, CommandRequest), c.Sends) << std::hex << c.Value;
        EXPECT_EQ(bench.Recorder.Count(false, WriteEcho), 1u);
    }
}

// Base plus address wraps at 256 and the dongle's base, set through info word 8, is taken off.
// Worked example: 0x30 + 0x30 gives 0x60, less 0x30 is 0x30; 0x00 + 0x30 less 0x30 is 0x00. The
// write, the MainArea read and the PasswordArea read all reach the same layout address.
TEST(Transport, EffectiveAddressWrapsAndTheDeviceTakesItsBaseOff) {
    struct Case {
        uint8_t DongleBase, Base, Address, LayoutAddress;
    } cases[] = {
        {0x00, 0xF0, 0x20, 0x10},                           // 0x110 wraps to 0x10
        {0x00, 0xFF, 0x01, 0x00}, {0x30, 0x30, 0xE0, 0xE0}, // the dongle's own base: the layout address
        {0x30, 0x30, 0xFE, 0xFE}, // word over the end of memory: bytes 0xFE and 0xFF
        {0x30, 0x00, 0x30, 0x00},
    };
    for (const Case& c : cases) {
        HidBench bench;
        SimHidDongle& dongle = bench.PlugDongle();
        dongle.SetInfoWord(8, c.DongleBase);
        RandomSource random(9);
        TQuilHIDDriver driver(bench.Services, random);
        bool opened = false;
        driver.ScanDevices(1, opened);
        driver.WriteWord(SpecialIdArea, c.Base, 0xA55A, c.Address);
        EXPECT_EQ(dongle.MemoryWord(c.LayoutAddress), 0xA55A) << int(c.Address);
        EXPECT_EQ(driver.ReadWord(MainArea, c.Base, c.Address), 0xA55A);
        dongle.SetMemoryWord(c.LayoutAddress, 0x0F0F);
        EXPECT_EQ(driver.ReadWord(PasswordArea, c.Base, c.Address), 0x0F0F);
    }
}

TEST(Transport, ADroppedAnswerIsAskedForAgainInAFullSession) {
    HidBench bench;
    SimHidDongle& dongle = bench.PlugDongle();
    dongle.SetMemoryWord(0x12, 0x1234);
    FixedRandom random(false);
    TQuilHIDDriver driver(bench.Recorder, random);
    bool opened = false;
    driver.ScanDevices(1, opened);
    ASSERT_EQ(driver.ReadWord(MainArea, 0, 0x12), 0x1234);
    // Fault index 0 is the renewal's handshake answer and index 1 the word, so only the word is
    // lost.
    dongle.Faults().Drop = {1, 1}; // a renewal: its handshake answer passes, the word is lost
    bench.Recorder.Transfers.clear();
    EXPECT_EQ(driver.ReadWord(MainArea, 0, 0x12), 0x1234);
    // The renewal, then a full session of 7 exchanges with lowest random values.
    EXPECT_EQ(HandshakesPerCommand(bench.Recorder), (std::vector<std::size_t>{1, 7}));
    // The fresh session made by the retry serves the next read too.
    EXPECT_EQ(driver.ReadWord(MainArea, 0, 0x12), 0x1234);
}

// One dongle that answers from a script: handshake answers in turn, then one command answer.
class ScriptedHidServices final : public HidServices {
public:
    // Answers are handed out in order, one per get; Sent keeps the first seven bytes of every set.
    std::vector<TQuilHIDDriver::TReport> Answers;
    std::vector<TQuilHIDDriver::TReport> Sent;

    std::vector<std::string> EnumerateInterfaces() override { return {"scripted"}; }
    HidHandle Open(const std::string&) override { return 1; }
    void Close(HidHandle) override {}
    bool GetAttributes(HidHandle, HidAttributes& attributes) override {
        attributes = {VendorID, ProductID, 1};
        return true;
    }
    bool GetManufacturerString(HidHandle, uint8_t* buffer, std::size_t length) override {
        return CopyUtf16Le(Widen(ExpectedManufacturer), buffer, length);
    }
    bool GetProductString(HidHandle, uint8_t* buffer, std::size_t length) override {
        return CopyUtf16Le(Widen(ExpectedProduct), buffer, length);
    }
    bool SetFeature(HidHandle, const uint8_t* report, std::size_t) override {
        Sent.emplace_back();
        std::copy(report, report + 7, Sent.back().begin());
        return true;
    }
    bool GetFeature(HidHandle, uint8_t* report, std::size_t) override {
        // Past the end of the script each get fails.
        if (FNext >= Answers.size())
            return false;
        std::copy(Answers[FNext].begin(), Answers[FNext].end(), report);
        ++FNext;
        return true;
    }
    uint32_t LastError() const override { return 0; }

private:
    // Each char becomes one char16_t, which suits the plain ASCII texts used here.
    static std::u16string Widen(std::string_view text) { return {text.begin(), text.end()}; }
    std::size_t FNext = 0;
};

// The wire format is frozen: with every random value 0 and these answers, a word read sends and
// decodes exactly these bytes (key 0x85 from the Key answer, send mask 0x83 from the Finish answer).
TEST(Transport, KnownAnswerOfAWordRead) {
    ScriptedHidServices hid;
    hid.Answers = {
        {0xCF, 0x91, 0xE8, 0xBE, 0x71, 0xF8, 0}, {0xCF, 0x71, 0xE7, 0xC3, 0x95, 0xE0, 0}, // fillers
        {0xCF, 0x49, 0x95, 0xCB, 0x9A, 0x67, 0},                                          // Open
        {0xCF, 0x74, 0x4E, 0x87, 0x3A, 0x6F, 0},                                          // Key
        {0xCF, 0xA5, 0xE9, 0xD0, 0xF2, 0xAE, 0}, {0xCF, 0x10, 0x6D, 0x14, 0x1F, 0x7E, 0}, // fillers
        {0xCF, 0x49, 0xB4, 0x0C, 0xB6, 0x83, 0},                                          // Finish
        {0x2B, 0xD7, 0xAC, 0x7A, 0x9E, 0xF1, 0},                                          // the word
    };
    FixedRandom random(false);
    TQuilHIDDriver driver(hid, random);
    bool opened = false;
    driver.ScanDevices(1, opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(driver.ReadWord(MainArea, 0, 0x12), 0x1234);
    // Seven handshake sets and one command set.
    ASSERT_EQ(hid.Sent.size(), 8u);
    // Byte 2 is the check byte; with bytes 1 and 3 at 0 the CRC is 0, so the check equals byte 4,
    // giving 0x70 and 0xB0 in both places.
    const TQuilHIDDriver::TReport filler{0x13, 0, 0x70, 0, 0x70, 0, 0};
    const TQuilHIDDriver::TReport key{0x13, 0, 0xB0, 0, 0xB0, 0, 0};
    const TQuilHIDDriver::TReport command{0xCF, 0x06, 0xF0, 0xFB, 0x36, 0xE9, 0};
    EXPECT_EQ(hid.Sent[0], filler);
    EXPECT_EQ(hid.Sent[3], key);
    EXPECT_EQ(hid.Sent[7], command);
}

TEST(Transport, CommandTransfersFailLoudlyWhenTheMutexCannotBeHad) {
    HidBench bench;
    bench.PlugDongle();
    RandomSource random(4);
    TQuilHIDDriver driver(bench.Services, random);
    bool opened = false;
    driver.ScanDevices(1, opened);
    // A directory where the lock file belongs: the lock cannot be opened, so the mutex is unusable.
    TestDirectory runtime;
    std::filesystem::create_directory(runtime.Path() + "/quil-" + TQuilHIDDriver::TransferMutexName +
                                      ".lock");
    const RuntimeDirectory blocked(runtime.Path());
    // Unlike reads with no device, which give 0, all three commands throw; ScanDevices ran before
    // the block, so it is not affected.
    EXPECT_THROW(driver.ReadWord(MainArea, 0, 0x12), std::system_error);
    EXPECT_THROW(driver.ReadInfoWord(0), std::system_error);
    EXPECT_THROW(driver.WriteWord(MainArea, 0, 1, 0x12), std::system_error);
}

} // namespace
