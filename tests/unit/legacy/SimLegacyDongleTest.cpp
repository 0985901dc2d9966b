#include "Encrypt.h"
#include "LegacyDongleFactory.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace LegacyProtocol;

namespace {

// Speaks to the device directly, as the driver would, without the program's command set.
class SimLegacyDongleTest : public ::testing::Test {
protected:
    void Make(LegacyDeviceModel model) {
        LegacyProfile profile;
        profile.Model = model;
        FDongle = LegacyDongleFactory::Format(profile);
    }
    // Sends one request; the reply byte, or -1 when the device did not answer.
    int Send(uint8_t code, uint16_t addressWord, uint16_t dataWord) {
        const uint8_t request[RequestLength] = {
            code, static_cast<uint8_t>(dataWord), static_cast<uint8_t>(dataWord >> 8),
            static_cast<uint8_t>(addressWord), static_cast<uint8_t>(addressWord >> 8)};
        uint8_t reply = 0;
        uint32_t returned = 0;
        const bool ok = FDongle->DeviceControl(ControlCode, request, sizeof request, &reply, 1, returned);
        return ok && returned == 1 ? reply : -1;
    }
    static uint8_t Scrambled(uint8_t value, uint8_t nonce) {
        Encrypt::TBaseEncrypt::ScrambleByteA(value, nonce);
        return value;
    }
    // Sub-transfer k of a model 230 write, with the mask and check value optionally spoilt.
    void SubWrite(std::size_t k, uint8_t physical, uint8_t value, uint8_t nonce, uint8_t maskError = 0,
                  uint8_t checkError = 0) {
        const uint8_t masked = Scrambled(physical, nonce) ^ SubWriteMasks[k] ^ maskError;
        uint8_t checked = nonce;
        Encrypt::TBaseEncrypt::CheckNibble(checked, masked, CheckPolynomial);
        Send(SubWriteCodes[k], static_cast<uint16_t>((checked ^ checkError) << 8 | masked),
             Scrambled(value, nonce) ^ SubWriteMasks[k]);
    }
    int Read(uint8_t physical, uint8_t nonce = 1) {
        const int reply =
            Send(Set202.ReadCode, static_cast<uint16_t>(nonce << 8 | Scrambled(physical, nonce)), 0);
        if (reply < 0)
            return reply;
        uint8_t stored = static_cast<uint8_t>(reply);
        Encrypt::TBaseEncrypt::ScrambleByteB(stored, nonce);
        return stored;
    }

    std::unique_ptr<SimLegacyDongle> FDongle;
};

} // namespace

TEST_F(SimLegacyDongleTest, AnswersReadsThroughTheScramblersForEveryNonce) {
    Make(LegacyDeviceModel::Model202);
    FDongle->Poke(77, 0xC4);
    for (uint8_t nonce = 0; nonce < NonceRange; ++nonce)
        EXPECT_EQ(Read(77, nonce), 0xC4);
    EXPECT_EQ(Send(Set202.ReadCode, 3 << 8 | 77, 0), -1); // no such nonce
    EXPECT_EQ(Send(Set202.InfoCode, 1, 0), FDongle->Info()[1]);
    EXPECT_EQ(Send(Set202.InfoCode, 12, 0), 0); // past the information area
}

TEST_F(SimLegacyDongleTest, Model230StoresOnlyACompleteValidTripleOfSubTransfers) {
    struct Case {
        const char* Name;
        std::vector<std::size_t> Order;
        std::size_t Spoilt; // sub-transfer with a wrong mask or check value, or 3 for none
        uint8_t MaskError;
        uint8_t CheckError;
        bool Stored;
    };
    const Case cases[] = {
        {"valid", {0, 1, 2}, 3, 0, 0, true},
        {"first two only", {0, 1}, 3, 0, 0, false},
        {"out of order", {0, 2, 1}, 3, 0, 0, false},
        {"starting late", {1, 2}, 3, 0, 0, false},
        {"wrong mask", {0, 1, 2}, 1, 0x01, 0, false},
        {"wrong check value", {0, 1, 2}, 2, 0, 0x10, false},
        {"repeated start", {0, 0, 1, 2}, 3, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Make(LegacyDeviceModel::Model230);
        for (const std::size_t k : c.Order)
            SubWrite(k, 200, 0x6E, 2, k == c.Spoilt ? c.MaskError : 0, k == c.Spoilt ? c.CheckError : 0);
        EXPECT_EQ(FDongle->Peek(200) == 0x6E, c.Stored);
    }
}

TEST_F(SimLegacyDongleTest, EachDeviceAnswersOnlyItsOwnCodes) {
    Make(LegacyDeviceModel::Model230);
    Send(Set202.WriteCode, Scrambled(200, 0), Scrambled(0x11, 0)); // a model 202 write
    EXPECT_NE(FDongle->Peek(200), 0x11);
    EXPECT_EQ(Send(Set201.InfoCode, 0, 0), -1);

    Make(LegacyDeviceModel::Model202);
    Send(Set202.WriteCode, Scrambled(200, 0), Scrambled(0x11, 0));
    EXPECT_EQ(FDongle->Peek(200), 0x11);
    for (std::size_t k = 0; k < 3; ++k)
        SubWrite(k, 201, 0x22, 0);
    EXPECT_NE(FDongle->Peek(201), 0x22);

    Make(LegacyDeviceModel::Model201);
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), -1);
    EXPECT_EQ(Send(Set201.InfoCode, 0, 0), FDongle->Info()[0]);
    Send(Set201.WriteCode, Scrambled(200, 1) | 1 << 8, Scrambled(0x33, 1));
    EXPECT_EQ(FDongle->Peek(200), 0x33);
}

TEST_F(SimLegacyDongleTest, RefusesMalformedRequests) {
    Make(LegacyDeviceModel::Model202);
    const uint8_t request[RequestLength] = {Set202.InfoCode, 0, 0, 0, 0};
    uint8_t reply = 0x77;
    uint32_t returned = 9;
    EXPECT_FALSE(FDongle->DeviceControl(0x80C, request, RequestLength, &reply, 1, returned));
    EXPECT_FALSE(FDongle->DeviceControl(ControlCode, request, RequestLength - 1, &reply, 1, returned));
    EXPECT_FALSE(FDongle->DeviceControl(ControlCode, request, RequestLength, &reply, 0, returned));
    EXPECT_EQ(reply, 0x77);
    EXPECT_EQ(returned, 0u);
}

TEST_F(SimLegacyDongleTest, InjectedFaults) {
    Make(LegacyDeviceModel::Model202);
    const int identity = Send(Set202.InfoCode, 0, 0);

    FDongle->CorruptAnswers(1);
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), identity ^ 0xFF);
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), identity);

    FDongle->DropAnswers(1);
    Send(Set202.WriteCode, Scrambled(200, 0), Scrambled(0x11, 0)); // lost: no effect
    EXPECT_NE(FDongle->Peek(200), 0x11);
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), identity);

    FDongle->RefuseWrites(1, 1);
    Send(Set202.WriteCode, Scrambled(200, 0), Scrambled(0x11, 0));
    Send(Set202.WriteCode, Scrambled(201, 0), Scrambled(0x22, 0)); // refused
    Send(Set202.WriteCode, Scrambled(202, 0), Scrambled(0x33, 0));
    EXPECT_EQ(FDongle->Peek(200), 0x11);
    EXPECT_NE(FDongle->Peek(201), 0x22);
    EXPECT_EQ(FDongle->Peek(202), 0x33);

    FDongle->SetLatency(std::chrono::microseconds(250));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), identity);
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), identity);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(500));
    FDongle->SetLatency(std::chrono::microseconds(0));

    FDongle->UnplugAfter(2);
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), identity);
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), identity);
    EXPECT_FALSE(FDongle->Unplugged());
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), -1);
    EXPECT_TRUE(FDongle->Unplugged());
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), -1);
    FDongle->Replug();
    EXPECT_EQ(Send(Set202.InfoCode, 0, 0), identity);
}

TEST_F(SimLegacyDongleTest, SavedStateGivesBackTheSameDeviceMidWrite) {
    Make(LegacyDeviceModel::Model230);
    FDongle->CorruptAnswers(2);
    FDongle->RefuseWrites(3, 1);
    FDongle->UnplugAfter(40);
    FDongle->SetLatency(std::chrono::microseconds(250));
    SubWrite(0, 150, 0x5D, 1); // a write in progress is part of the state
    const std::string saved = FDongle->Save();
    EXPECT_NE(saved.find("\nlatency-us 250\n"), std::string::npos);
    auto loaded = SimLegacyDongle::Load(saved);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Save(), saved);
    EXPECT_EQ(loaded->Kind(), "legacy");

    FDongle = std::move(loaded);
    FDongle->CorruptAnswers(0);
    FDongle->RefuseWrites(0);
    SubWrite(1, 150, 0x5D, 1);
    SubWrite(2, 150, 0x5D, 1);
    EXPECT_EQ(FDongle->Peek(150), 0x5D);
}

// The access log holds what the device itself read and stored, by physical address: a model 230 byte
// once its third sub-transfer completes the write (refused or not), nothing for a lost transfer or
// an incomplete write, and nothing once the recording stops.
TEST_F(SimLegacyDongleTest, RecordsEachByteItReadsOrIsGivenToStore) {
    using Kind = SimLegacyAccess::Kind;
    Make(LegacyDeviceModel::Model230);
    FDongle->Poke(77, 0xC4);
    std::vector<SimLegacyAccess> log;
    FDongle->RecordAccesses(&log);
    Read(77, 2);
    Send(Set202.InfoCode, 3, 0);
    Send(Set202.InfoCode, 12, 0); // past the information area: nothing read
    for (std::size_t k = 0; k < 2; ++k)
        SubWrite(k, 200, 0x6E, 1);
    for (std::size_t k = 0; k < 3; ++k)
        SubWrite(k, 201, 0x6F, 0);
    FDongle->Poke(Address::WriteEnable, 0);
    for (std::size_t k = 0; k < 3; ++k)
        SubWrite(k, 202, 0x70, 2); // refused: writes are disabled
    FDongle->DropAnswers(1);
    Read(78);
    FDongle->RecordAccesses(nullptr);
    Read(79);
    const std::vector<SimLegacyAccess> expected{{Kind::ReadByte, 77, 0xC4},
                                                {Kind::ReadInfo, 3, FDongle->Info()[3]},
                                                {Kind::WriteByte, 201, 0x6F},
                                                {Kind::WriteByte, 202, 0x70}};
    EXPECT_EQ(log, expected);
    EXPECT_NE(FDongle->Peek(202), 0x70);
}

TEST_F(SimLegacyDongleTest, DamagedStatesAreNotLoaded) {
    Make(LegacyDeviceModel::Model202);
    const std::string saved = FDongle->Save();
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string state = saved;
        state.replace(state.find(from), from.size(), to);
        return state;
    };
    const std::string damaged[] = {
        "",
        replaced("quil-legacy-dongle 1", "quil-legacy-dongle 2"),
        replaced("model 202", "model 203"),
        replaced("info ", "info 0"),
        replaced("data " + saved.substr(saved.find("data ") + 5, 2), "data zz"),
        replaced("pending 0", "pending 3"),
        replaced("unplug-after -1", "unplug-after -2"),
        replaced("latency-us 0", "latency-us -1"),
        replaced("latency-us", "latency-ms"), // counted in milliseconds: not this device's state
        saved.substr(0, saved.size() / 2),
        saved + "extra 1\n",
    };
    for (const std::string& state : damaged)
        EXPECT_EQ(SimLegacyDongle::Load(state), nullptr) << state.substr(0, 80);
}

// The formatted content of fixed profiles, frozen: a change here changes the wire format (command
// constants, markers, layout or cipher), and every dongle formatted before it becomes unreadable.
TEST(LegacyWireFormat, FormattedDonglesAreFrozen) {
    const auto fnv1a = [](const std::string& text) {
        uint64_t hash = 14695981039346656037ull;
        for (const char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return hash;
    };
    struct Case {
        LegacyDeviceModel Model;
        uint64_t Hash;
    };
    const Case cases[] = {{LegacyDeviceModel::Model202, 12065154812612780266ull},
                          {LegacyDeviceModel::Model230, 18350381615297277394ull},
                          {LegacyDeviceModel::Model201, 12983940928604032782ull}};
    for (const Case& c : cases) {
        LegacyProfile profile;
        profile.Model = c.Model;
        EXPECT_EQ(fnv1a(LegacyDongleFactory::Format(profile)->Save()), c.Hash) << static_cast<int>(c.Model);
    }
}
