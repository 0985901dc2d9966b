#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The legacy dongle's wire format: what the program and the devices agree on. The values are frozen;
// changing one makes every dongle already formatted unreadable.
namespace LegacyProtocol {

// The driver's device object (the first legacy dongle) and its one device-control request.
inline constexpr const char* DeviceName = "\\\\.\\IgorPlugUSB_0";
inline constexpr uint32_t ControlCode = 0x808;
inline constexpr std::size_t RequestLength = 5; // function code, DataWord, AddressWord (little endian)
inline constexpr std::size_t ReplyLength = 1;

// One generation of the command codes and the markers of a formatted dongle.
struct TConfigurationSet {
    uint16_t SetId;
    uint8_t ReadCode;
    uint8_t WriteCode; // model 202 one-transfer write
    uint8_t InfoCode;
    uint8_t ExpectedVersion;
    uint8_t FormatWordAddress;
    uint8_t MarkerWordAddress; // 2.0.1 set only
    uint8_t KeyBAddress;
    uint8_t KeyAAddress;
    uint8_t RotationInfoAddress;
    uint16_t FormatValue;
    uint16_t MarkerValue; // 2.0.1 set only
    std::array<uint16_t, 3> StateValues;
    std::size_t StateValueCount;
};

// The state word of a programmed dongle, whichever set is active.
inline constexpr uint16_t ProgrammedState = 60375; // EBD7

inline constexpr TConfigurationSet Set202{
    .SetId = 202,
    .ReadCode = 232,
    .WriteCode = 93,
    .InfoCode = 117,
    .ExpectedVersion = 139,
    .FormatWordAddress = 20,
    .MarkerWordAddress = 0,
    .KeyBAddress = 118,
    .KeyAAddress = 120,
    .RotationInfoAddress = 9,
    .FormatValue = 0x5AC3,
    .MarkerValue = 0,
    .StateValues = {60373, 60374, ProgrammedState},
    .StateValueCount = 3,
};

// The 2.0.1 state value is the programmed state, so a 2.0.1 dongle stays valid once programmed.
inline constexpr TConfigurationSet Set201{
    .SetId = 201,
    .ReadCode = 163,
    .WriteCode = 150,
    .InfoCode = 19,
    .ExpectedVersion = 229,
    .FormatWordAddress = 0,
    .MarkerWordAddress = 20,
    .KeyBAddress = 0,
    .KeyAAddress = 0,
    .RotationInfoAddress = 10,
    .FormatValue = 0x3E71,
    .MarkerValue = 0x6D2B,
    .StateValues = {ProgrammedState, 0, 0},
    .StateValueCount = 1,
};

// Version byte of a model 230 dongle; model 202 dongles share only its low nibble (B).
inline constexpr uint8_t Model230Version = 187;
inline constexpr uint8_t ModelFlag202 = 1;
inline constexpr uint8_t ModelFlag230 = 3;

// Model 230 writes: three sub-transfers, each with its code and a mask over address and value; the
// high nibble of the nonce byte carries a check value of polynomial 19.
inline constexpr std::array<uint8_t, 3> SubWriteCodes{115, 18, 189};
inline constexpr std::array<uint8_t, 3> SubWriteMasks{0x5C, 0xA3, 0x39};
inline constexpr uint8_t CheckPolynomial = 19;
inline constexpr int MaxWriteAttempts = 7; // read back after each but the last
inline constexpr uint8_t NonceRange = 3;

// Model 230 devices store data only while the write-enable byte holds this value.
inline constexpr uint8_t WriteEnableValue = 0xA7;

// Memory layout. Data addresses below 128 are rotated by the dongle's rotation byte.
inline constexpr unsigned AddressModulus = 128;
inline constexpr unsigned DataSize = 256;
inline constexpr unsigned InfoSize = 12;
inline constexpr uint8_t InfoSelectorBase = 64;

namespace Address {
inline constexpr uint8_t Password = 2; // 16 bytes
inline constexpr uint8_t Counter = 18;
inline constexpr uint8_t ChecksumAFirst = 2; // checksum A covers 2 .. 25
inline constexpr uint8_t ChecksumALast = 25;
inline constexpr uint8_t ChecksumAOnly = 24; // 24 .. 25: no field, covered by checksum A only
inline constexpr uint8_t NetUsers = 26;      // Specified Network Users low byte, checksum A
inline constexpr uint8_t Timer = 28;
inline constexpr uint8_t AlternativeMarker = 34;
inline constexpr uint8_t Data1 = 36; // 60 characters
inline constexpr uint8_t KeyE = 96;
inline constexpr uint8_t SpecialId = 98;      // 16 characters
inline constexpr uint8_t ChecksumBFirst = 96; // checksum B covers 96 .. 113
inline constexpr uint8_t ChecksumBLast = 113;
inline constexpr uint8_t MaxNetUsers = 114; // Max. Network Users low byte, checksum B (KeyByte)
inline constexpr uint8_t State = 116;
inline constexpr uint8_t KeyFlag = 128;
inline constexpr uint8_t WriteEnable = 129;
inline constexpr uint8_t ExeCounter = 130;
inline constexpr uint8_t ChecksumC = 134;
inline constexpr uint8_t NetUsersHigh = 138;  // both counts' high bytes (model 230)
inline constexpr uint8_t Data2 = 140;         // 90 characters (model 230)
inline constexpr uint8_t ExtendedFirst = 230; // checksum C covers 230 .. 255
inline constexpr uint8_t KeyBlock = 246;      // 10 bytes (model 230)
} // namespace Address

namespace Info {
inline constexpr uint8_t Identity = 0;
inline constexpr uint8_t Serial = 2; // three words
inline constexpr uint8_t KeyHigh = 8;
inline constexpr uint8_t Version = 10;
} // namespace Info

inline constexpr std::size_t PasswordLength = 16;
inline constexpr std::size_t Data1Length = 60;
inline constexpr std::size_t Data2Length = 90;
inline constexpr std::size_t SpecialIdLength = 16;
inline constexpr std::size_t KeyBlockLength = 10;

} // namespace LegacyProtocol
