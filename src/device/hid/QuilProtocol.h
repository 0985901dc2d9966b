#pragma once

// The wire format of HID and Plus dongles, shared by the driver and the device simulator. These
// values are frozen: a dongle and the program must agree on every one of them.

#include <array>
#include <cstdint>
#include <string_view>

namespace QuilProtocol {

// Discovery: a shared vendor and product ID pair, so the texts decide.
inline constexpr uint16_t VendorID = 0x16C0;
inline constexpr uint16_t ProductID = 0x05DF;
// The manufacturer text is the maker's web domain, the one the About window links to.
inline constexpr std::string_view ExpectedManufacturer = "quil.example";
inline constexpr std::string_view ExpectedProduct = "Quil HID               ";
static_assert(ExpectedManufacturer.size() == 12);
static_assert(ExpectedProduct.size() == 23);

inline constexpr std::size_t ReportLength = 7;

// Report IDs.
inline constexpr uint8_t HandshakeRequest = 0x13; // set
inline constexpr uint8_t HandshakeAnswer = 0xCF;  // get
inline constexpr uint8_t CommandRequest = 0xCF;   // set: first phase of every command
inline constexpr uint8_t WordAnswer = 0x2B;       // get
inline constexpr uint8_t InfoAnswer = 0x6F;       // get
inline constexpr uint8_t WriteRequest = 0x6F;     // set: second phase of a write
inline constexpr uint8_t WriteEcho = 0x58;        // get

// Bit 4 of an answer's byte 4: the device completed the request.
inline constexpr uint8_t CompletionFlag = 0x10;

// Mode bytes of handshake requests (byte 4). Renew and Key carry random low bits.
inline constexpr uint8_t RenewModeBase = 0xB0; // OR a random nibble
inline constexpr uint8_t OpenMode = 0x5C;
inline constexpr uint8_t KeyModeBase = 0xB0; // OR a random byte
inline constexpr uint8_t FillerMode = 0x70;
inline constexpr uint8_t FinishMode = 0xC6;

// Command codes (high nibble of byte 4 of a command request).
inline constexpr uint8_t MainArea = 3;
inline constexpr uint8_t InfoCommand = 5;
inline constexpr uint8_t PasswordArea = 7;
inline constexpr uint8_t DataArea = 11;
inline constexpr uint8_t SpecialIdArea = 13;

// An information read carries these fixed values in P1, P5 and the low nibble of P4.
inline constexpr uint8_t InfoReadP1 = 0x5A;
inline constexpr uint8_t InfoReadP5 = 0xC3;
inline constexpr uint8_t InfoReadNibble = 0x9;

// The session key: bit k of the key is bit KeyBits[k].Bit of the handshake byte KeyBits[k].Source.
enum class KeySource : uint8_t { R1, R2, R3, A1, A3, A5 };
struct KeyBit {
    KeySource Source;
    uint8_t Bit;
};
inline constexpr std::array<KeyBit, 8> KeyBits{{{KeySource::A1, 6},
                                                {KeySource::R2, 3},
                                                {KeySource::A5, 0},
                                                {KeySource::R1, 5},
                                                {KeySource::A1, 1},
                                                {KeySource::R3, 7},
                                                {KeySource::R2, 4},
                                                {KeySource::A3, 2}}};

// Value masks derived from P4. A rule replaces bit To by bit From of the same byte.
struct BitCopy {
    uint8_t To;
    uint8_t From;
};
// Host to device: copy the first rule on P4, complement, copy the second rule.
inline constexpr BitCopy OutgoingFirst{2, 6};
inline constexpr BitCopy OutgoingSecond{5, 0};
// Device to host: complement P4, then copy the two rules in turn.
inline constexpr BitCopy IncomingFirst{1, 6};
inline constexpr BitCopy IncomingSecond{7, 3};

} // namespace QuilProtocol
