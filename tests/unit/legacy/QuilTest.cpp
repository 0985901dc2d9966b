/*
 * Tests TQuil, the driver for the legacy dongle, against simulated dongles that
 * LegacyDongleFactory formats from a LegacyProfile and that TestLegacyPort connects to. Each test
 * calls Connect to format a dongle, plug it in and run Initialize, then drives TQuil's read and
 * write calls. It checks the results against the simulated memory, read through Peek, and against
 * the packets recorded in FPort.Sent. Damage flips a stored byte at the same rotated address TQuil
 * uses, so the checksum and marker coverage can be probed.
 */
#include "LegacyDongleFactory.h"
#include "LegacyTestPort.h"
#include "RandomSource.h"
#include "UntQuil.h"

#include <gtest/gtest.h>

using namespace LegacyProtocol;

namespace {

class QuilTest : public ::testing::Test {
protected:
    // Plugs a freshly formatted dongle and connects to it; true when it is recognised.
    bool Connect(const LegacyProfile& profile = {}) {
        // Assigning FDongle destroys any previous simulated dongle, so each Connect starts from
        // fresh memory; Initialize must run again so TQuil learns the new model and rotation.
        FDongle = LegacyDongleFactory::Format(profile);
        FPort.Dongle = FDongle.get();
        FRotation = profile.Rotation;
        FQuil.Initialize();
        return FQuil.IsValidDongle();
    }
    // Mirrors the mapping that MapAddress is expected to apply, so the test can find a logical
    // field in raw memory; with rotation 37, logical 91 gives (91+37)%128 = 0, and 200 stays 200.
    uint8_t Physical(uint8_t address) const {
        return static_cast<uint8_t>(address < 128 ? (address + FRotation) % 128 : address);
    }
    // Changes a stored byte behind the program's back.
    void Damage(uint8_t address) {
        // XOR with 0x10 always changes the byte, so any checksum or marker covering it should stop
        // matching.
        FDongle->Poke(Physical(address), FDongle->Peek(Physical(address)) ^ 0x10);
    }

    // The fixed seed makes the random values TQuil draws the same on every run.
    RandomSource FRandom{7};
    TestLegacyPort FPort;
    // Members are constructed in declaration order, so FRandom and FPort already exist when they
    // are handed to FQuil.
    TQuil FQuil{FPort, FRandom};
    std::unique_ptr<SimLegacyDongle> FDongle;
    uint8_t FRotation = 0;
};

// Builds a default profile that differs only in its model.
LegacyProfile Model(LegacyDeviceModel model) {
    LegacyProfile profile;
    profile.Model = model;
    return profile;
}

const LegacyDeviceModel AllModels[] = {LegacyDeviceModel::Model202, LegacyDeviceModel::Model230,
                                       LegacyDeviceModel::Model201};

} // namespace

TEST_F(QuilTest, RecognisesEachModelByItsVersionByte) {
    struct Case {
        LegacyDeviceModel Model;
        uint8_t Version;
        uint8_t Rotation;
        uint16_t State;
        uint16_t ExpectedModel;
        bool Valid;
        uint8_t ReadCode;
    };
    // Version, rotation and state are set independently of the model. This shows that the version
    // byte and state word decide recognition, while ReadCode is the first byte of the last packet
    // ReadCounter sent.
    const Case cases[] = {
        {LegacyDeviceModel::Model202, 139, 37, 60373, 202, true, 232},
        {LegacyDeviceModel::Model202, 0x1B, 0, 60374, 202, true, 232}, // any low nibble B is model 202
        {LegacyDeviceModel::Model202, 139, 127, 60375, 202, true, 232},
        {LegacyDeviceModel::Model230, 187, 90, 60373, 230, true, 232},
        {LegacyDeviceModel::Model230, 187, 1, 60374, 230, true, 232},
        {LegacyDeviceModel::Model201, 229, 37, 0, 202, true, 163},       // the 2.0.1 set, model 202 writes
        {LegacyDeviceModel::Model202, 0x35, 37, 60373, 202, false, 163}, // low nibble 5 but not 229
        {LegacyDeviceModel::Model202, 139, 37, 0x1234, 202, false, 232}, // not one of the state values
    };
    // The same fixture is reconnected for every case, so nothing carries over except what Connect
    // replaces.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.Version) << " rotation " << int(c.Rotation));
        LegacyProfile profile = Model(c.Model);
        profile.Version = c.Version;
        profile.Rotation = c.Rotation;
        profile.State = c.State;
        EXPECT_EQ(Connect(profile), c.Valid);
        EXPECT_EQ(FQuil.ReadModel(), c.ExpectedModel);
        FQuil.ReadCounter();
        EXPECT_EQ(FPort.Sent.back()[0], c.ReadCode);
        // IsDamaged is only meaningful for a recognised dongle, so invalid cases skip it.
        if (c.Valid) {
            EXPECT_FALSE(FQuil.IsDamaged());
        }
    }
}

TEST_F(QuilTest, WithoutADeviceEveryReplyIsZeroAndTheDongleIsNotValid) {
    // Before Initialize the model is 0, and WriteByte must send nothing because no command set has
    // been chosen.
    EXPECT_EQ(FQuil.ReadModel(), 0); // nothing recognised yet
    FQuil.WriteByte(3, 4);           // and so nothing is written
    FQuil.Initialize();
    EXPECT_FALSE(FQuil.IsValidDongle());
    EXPECT_EQ(FQuil.ReadInfoByte(0), 0);
    EXPECT_EQ(FQuil.ReadLockId(), 0);
    // Even without a device, each serial group is four decimal digits.
    for (const std::string& group : FQuil.ReadSerialNumber()) {
        ASSERT_EQ(group.size(), 4u);
        for (const char c : group)
            EXPECT_TRUE(c >= '0' && c <= '9') << group;
    }
    // No packet at all may reach the port when no dongle is plugged in.
    EXPECT_TRUE(FPort.Sent.empty());
}

TEST_F(QuilTest, AddressesBelow128AreRotatedAndTheDeviceKeepsThemSo) {
    LegacyProfile profile;
    profile.Rotation = 37;
    ASSERT_TRUE(Connect(profile));
    // Rotation 37: 0 maps to 37, 90 to 127, 91 wraps to 0, and addresses from 128 up are left as
    // they are.
    EXPECT_EQ(FQuil.MapAddress(0), 37);
    EXPECT_EQ(FQuil.MapAddress(90), 127);
    EXPECT_EQ(FQuil.MapAddress(91), 0);
    EXPECT_EQ(FQuil.MapAddress(127), (127 + 37) % 128);
    EXPECT_EQ(FQuil.MapAddress(128), 128);
    EXPECT_EQ(FQuil.MapAddress(255), 255);

    // Peeking at the rotated address proves WriteTimer stores the value where the rotation puts
    // it, not at the logical address.
    const uint8_t before = FDongle->Peek(Physical(Address::Timer));
    FQuil.WriteTimer(0xBEEF);
    EXPECT_NE(FDongle->Peek(Physical(Address::Timer)), before);
    EXPECT_EQ(FQuil.ReadTimer(), 0xBEEF);
}

TEST_F(QuilTest, SerialDigitsAboveNineReadAsNine) {
    LegacyProfile profile;
    // Each nibble is one digit: 0xA5F9 reads as 9,5,9,9 because A and F exceed nine and are
    // clamped.
    profile.SerialWords = {0x0123, 0xA5F9, 0x9999};
    ASSERT_TRUE(Connect(profile));
    EXPECT_EQ(FQuil.ReadSerialNumber(), (std::array<std::string, 3>{"0123", "9599", "9999"}));
    EXPECT_EQ(FQuil.ReadLockId(), profile.IdentityWord);
}

TEST_F(QuilTest, FieldsReadBackWhatWasWrittenOnEveryModel) {
    for (const auto model : AllModels) {
        SCOPED_TRACE(static_cast<int>(model));
        LegacyProfile profile = Model(model);
        // Model 230 supports a larger user limit than the others; the users written later stay
        // below each limit.
        profile.MaxNetworkUsers = model == LegacyDeviceModel::Model230 ? 1000 : 200;
        ASSERT_TRUE(Connect(profile));
        EXPECT_EQ(FQuil.ReadMaxNetUsers(), profile.MaxNetworkUsers);
        EXPECT_EQ(FQuil.ReadSpecialId(), "QUIL LEGACY");
        // 0xFFFF checks the full 16-bit range; 513 (0x0201) and 0x0102 catch swapped byte order.
        FQuil.WriteCounter(0xFFFF);
        FQuil.WriteTimer(0x0102);
        FQuil.WriteExeCounter(513);
        const uint16_t users = model == LegacyDeviceModel::Model230 ? 700 : 199;
        FQuil.WriteSpecifiedNetUsers(users);
        // WriteSpecifiedNetUsers keeps the stored checksum A, so it is refreshed here before
        // IsDamaged is checked.
        FQuil.UpdatePasswordChecksum(); // the users' word carries checksum A along
        EXPECT_EQ(FQuil.ReadCounter(), 0xFFFF);
        EXPECT_EQ(FQuil.ReadTimer(), 0x0102);
        EXPECT_EQ(FQuil.ReadExeCounter(), 513);
        EXPECT_EQ(FQuil.ReadSpecifiedNetUsers(), users);
        EXPECT_EQ(FQuil.ReadMaxNetUsers(), profile.MaxNetworkUsers);
        EXPECT_FALSE(FQuil.IsDamaged());
        EXPECT_TRUE(FQuil.IsValidDongle());
    }
}

TEST_F(QuilTest, DataIsStoredTrimmedAndPaddedUpToTheModelsCapacity) {
    struct Case {
        LegacyDeviceModel Model;
        std::size_t Capacity;
    };
    // Capacity is 60 bytes on model 202 and 150 on model 230.
    for (const Case c : {Case{LegacyDeviceModel::Model202, 60}, Case{LegacyDeviceModel::Model230, 150}}) {
        ASSERT_TRUE(Connect(Model(c.Model)));
        std::string full;
        for (std::size_t i = 0; i < c.Capacity; ++i)
            full += static_cast<char>('A' + i % 26);
        FQuil.WriteData(full);
        EXPECT_EQ(FQuil.ReadData(), full); // exactly full: no blanks added

        // Capacity plus one is rejected as a whole rather than truncated, so the previous content
        // survives.
        FQuil.WriteData(full + "x"); // one too many: nothing is written
        EXPECT_EQ(FQuil.ReadData(), full);

        // Leading and trailing blanks and tabs are trimmed, then the text is padded with spaces:
        // for 60, "Hello" plus 55 spaces.
        FQuil.WriteData("  Hello\t");
        EXPECT_EQ(FQuil.ReadData(), "Hello" + std::string(c.Capacity - 5, ' '));
        EXPECT_FALSE(FQuil.IsDamaged()); // no checksum covers the Data
    }
}

TEST_F(QuilTest, TrimmedPasswordsStoreTheSameImage) {
    ASSERT_TRUE(Connect());
    const auto image = FQuil.EncodePasswordImage("abc");
    ASSERT_TRUE(image);
    // Trimming happens before encoding, so surrounding whitespace yields the identical image.
    EXPECT_EQ(FQuil.EncodePasswordImage(" \tabc  "), image);
    EXPECT_EQ(FQuil.EncodePasswordImage(std::string(16, 'p')).has_value(), true);
    EXPECT_FALSE(FQuil.EncodePasswordImage(std::string(17, 'p')));
    // The limit of 16 applies after trimming: 17 characters with spaces around are still too long.
    EXPECT_FALSE(FQuil.EncodePasswordImage(" " + std::string(17, 'p') + " "));

    FQuil.WritePassword("  abc ");
    EXPECT_EQ(FQuil.ReadPasswordImage(), std::string(image->begin(), image->end()));
    EXPECT_FALSE(FQuil.IsDamaged()); // checksum A follows the new password

    // A password that is too long leaves the stored image untouched.
    FQuil.WritePassword(std::string(17, 'p'));
    EXPECT_EQ(FQuil.ReadPasswordImage(), std::string(image->begin(), image->end()));
}

TEST_F(QuilTest, SpecifiedNetUsersKeepChecksumAWhileCounterRefreshesIt) {
    ASSERT_TRUE(Connect());
    // Flipping a password byte breaks checksum A without touching the users' word.
    Damage(Address::Password + 3); // checksum A no longer matches
    EXPECT_TRUE(FQuil.IsDamaged());
    FQuil.WriteSpecifiedNetUsers(3);
    EXPECT_EQ(FQuil.ReadSpecifiedNetUsers(), 3);
    EXPECT_TRUE(FQuil.IsDamaged()); // the stored checksum was kept as it was
    // WriteCounter recomputes checksum A over the bytes now stored, including the damaged one, so
    // the dongle reads as sound again.
    FQuil.WriteCounter(5);
    EXPECT_FALSE(FQuil.IsDamaged()); // recomputed over what is stored now
    EXPECT_EQ(FQuil.ReadSpecifiedNetUsers(), 3);
}

TEST_F(QuilTest, DamageIsSeenWhereAChecksumOrMarkerCoversTheByte) {
    struct Case {
        LegacyDeviceModel Model;
        uint8_t Address;
        bool Damaged;
    };
    // Each case damages one byte on a fresh dongle: bytes covered by checksum A, B or C or by the
    // 2.0.1 format word are detected, while the Data and the area from 240 up on non-230 models
    // are not.
    const Case cases[] = {
        {LegacyDeviceModel::Model202, Address::Password, true},      // checksum A
        {LegacyDeviceModel::Model202, Address::Counter + 1, true},   // checksum A
        {LegacyDeviceModel::Model202, 24, true},                     // checksum A only
        {LegacyDeviceModel::Model202, Address::SpecialId + 5, true}, // checksum B
        {LegacyDeviceModel::Model202, Address::Data1, false},        // the Data is not covered
        {LegacyDeviceModel::Model202, 240, false},                   // no extended area on model 202
        {LegacyDeviceModel::Model230, 240, true},                    // checksum C
        {LegacyDeviceModel::Model230, Address::KeyBlock + 9, true},  // checksum C
        {LegacyDeviceModel::Model230, Address::ChecksumC, true},
        {LegacyDeviceModel::Model201, Address::Password + 15, true},
        {LegacyDeviceModel::Model201, Address::SpecialId, true},
        {LegacyDeviceModel::Model201, 0, true}, // the 2.0.1 format word
        {LegacyDeviceModel::Model201, 240, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << int(c.Model) << " address " << int(c.Address));
        ASSERT_TRUE(Connect(Model(c.Model)));
        Damage(c.Address);
        EXPECT_EQ(FQuil.IsDamaged(), c.Damaged);
    }
}

TEST_F(QuilTest, Model230WriteIsRepeatedUntilItReadsBack) {
    struct Case {
        uint32_t Refused;
        std::size_t Attempts;
        std::size_t ReadBacks;
    };
    // RefuseWrites(n) makes the dongle drop the next n writes. Each attempt sends three transfers,
    // and every attempt except the seventh is read back. Refused 1 gives two attempts and two
    // read-backs, 3*2+2 = 8 transfers; refused 6 stores on attempt seven without a read-back;
    // refused 7 or more gives up after seven attempts with the byte unchanged.
    const Case cases[] = {{0, 1, 1}, {1, 2, 2}, {6, 7, 6}, {7, 7, 6}, {100, 7, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Refused);
        ASSERT_TRUE(Connect(Model(LegacyDeviceModel::Model230)));
        FDongle->RefuseWrites(c.Refused);
        FPort.Sent.clear();
        FQuil.WriteByte(200, 0x42);
        for (const uint8_t code : SubWriteCodes)
            EXPECT_EQ(FPort.CountCode(code), c.Attempts);
        EXPECT_EQ(FPort.CountCode(Set202.ReadCode), c.ReadBacks);
        EXPECT_EQ(FPort.Sent.size(), 3 * c.Attempts + c.ReadBacks);
        // The byte holds 0x42 only if one of the seven attempts got through.
        EXPECT_EQ(FDongle->Peek(200) == 0x42, c.Refused < 7);
    }
}

TEST_F(QuilTest, Model202WriteIsOneTransfer) {
    for (const auto model : {LegacyDeviceModel::Model202, LegacyDeviceModel::Model201}) {
        ASSERT_TRUE(Connect(Model(model)));
        FPort.Sent.clear();
        FQuil.WriteByte(200, 0x42);
        ASSERT_EQ(FPort.Sent.size(), 1u);
        // Model 201 writes with the 2.0.1 set's code, model 202 with the 202 set's code; neither
        // is read back.
        EXPECT_EQ(FPort.Sent[0][0],
                  model == LegacyDeviceModel::Model201 ? Set201.WriteCode : Set202.WriteCode);
        EXPECT_EQ(FDongle->Peek(200), 0x42);
    }
}

TEST_F(QuilTest, Model230StoresOnlyWhileWritesAreEnabled) {
    ASSERT_TRUE(Connect(Model(LegacyDeviceModel::Model230)));
    // Clearing the write-enable byte makes the model 230 dongle discard writes, so the timer keeps
    // its old value.
    FDongle->Poke(Address::WriteEnable, 0);
    FQuil.WriteTimer(77);
    EXPECT_EQ(FQuil.ReadTimer(), 0);
    FQuil.EnableWrite(WriteEnableValue);
    EXPECT_EQ(FDongle->Peek(Address::WriteEnable), WriteEnableValue);
    FQuil.WriteTimer(77);
    EXPECT_EQ(FQuil.ReadTimer(), 77);

    // Reconnecting as model 202 shows that EnableWrite and WriteKeyBlock are ignored there.
    ASSERT_TRUE(Connect(Model(LegacyDeviceModel::Model202)));
    FPort.Sent.clear();
    FQuil.EnableWrite(WriteEnableValue);
    FQuil.WriteKeyBlock({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_TRUE(FPort.Sent.empty()); // both are model 230 only
}

TEST_F(QuilTest, KeyBlockAndKeyFlagAreStoredWithChecksumC) {
    ASSERT_TRUE(Connect(Model(LegacyDeviceModel::Model230)));
    const uint8_t before = FDongle->Peek(Address::KeyBlock);
    FQuil.WriteKeyBlock({'k', 'e', 'y', 's', '0', '1', '2', '3', '4', '5'});
    EXPECT_NE(FDongle->Peek(Address::KeyBlock), before);
    // Writing the key block also rewrites checksum C, so the dongle stays undamaged.
    EXPECT_FALSE(FQuil.IsDamaged());
    FQuil.WriteKeyFlag(0x81);
    EXPECT_EQ(FDongle->Peek(Address::KeyFlag), 0x81);
}

TEST_F(QuilTest, ProgrammedStateKeepsEveryModelValid) {
    for (const auto model : AllModels) {
        ASSERT_TRUE(Connect(Model(model)));
        // The programmed state word must still be accepted by Initialize on every model and leave
        // every checksum consistent.
        FQuil.WriteProgrammedState();
        EXPECT_EQ(FQuil.ReadStateWord(), ProgrammedState);
        FQuil.Initialize();
        EXPECT_TRUE(FQuil.IsValidDongle());
        EXPECT_FALSE(FQuil.IsDamaged());
    }
}

TEST_F(QuilTest, AStaleConnectionIsRenewedByInitialize) {
    LegacyProfile first;
    first.Rotation = 5;
    ASSERT_TRUE(Connect(first));
    LegacyProfile second = Model(LegacyDeviceModel::Model230);
    second.Rotation = 100;
    second.IdentityWord = 0x0BAD;
    second.SerialWords = {0x1111, 0x2222, 0x3333};
    // A second Connect must replace the model, lock id, rotation and Data capacity learned from
    // the first dongle.
    ASSERT_TRUE(Connect(second));
    EXPECT_EQ(FQuil.ReadModel(), 230);
    EXPECT_EQ(FQuil.ReadLockId(), 0x0BAD);
    EXPECT_EQ(FQuil.ReadData(), std::string(150, ' '));
    ASSERT_TRUE(Connect(Model(LegacyDeviceModel::Model201)));
    ASSERT_TRUE(Connect(first));
    // Going back to the default model 202 restores the 60-byte Data area.
    EXPECT_EQ(FQuil.ReadData(), std::string(60, ' '));
}
