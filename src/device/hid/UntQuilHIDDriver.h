#pragma once

#include "HidServices.h"
#include "QuilProtocol.h"
#include "RandomSource.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Finds HID and Plus dongles among the HID interfaces and speaks the masked feature-report
// exchange with the open one. Not thread-safe: callers serialise whole dongle operations.
class TQuilHIDDriver {
public:
    enum THandshakeMode : uint8_t { Renew = 0, Open = 1, Key = 2, Filler = 3, Finish = 4 };
    using TReport = std::array<uint8_t, QuilProtocol::ReportLength>;

    // The named mutex around every single command report transfer, shared by all processes.
    static constexpr const char* TransferMutexName = "MHID";

    TQuilHIDDriver(HidServices& hid, RandomSource& random);
    ~TQuilHIDDriver();
    TQuilHIDDriver(const TQuilHIDDriver&) = delete;
    TQuilHIDDriver& operator=(const TQuilHIDDriver&) = delete;

    // Index 0 counts the dongles (opened is then always true) and leaves the last one open;
    // index n >= 1 opens the n-th.
    uint8_t ScanDevices(uint8_t index, bool& opened);
    // Opens the n-th dongle (n >= 1) of the last count again, by its place in that enumeration,
    // without opening the members before it; false, with none open, when it is no dongle now.
    bool OpenCounted(uint8_t n);
    // Whether the dongle open is the n-th of the last count.
    bool IsCountedOpen(uint8_t n) const;
    void CloseDevice();
    // A UTF-16LE text of the string queries as one byte per character.
    static std::string NarrowString(std::span<const uint8_t> buffer);

    // An exchange whose answer fails its checks (no answer, wrong check byte, no completion flag,
    // an echo that does not confirm the write) is run again after a full handshake, up to
    // ExchangeAttempts times in all. Throw std::system_error when the transfer mutex cannot be
    // taken, or with std::errc::io_error when no attempt got a sound answer.
    static constexpr int ExchangeAttempts = 4;
    uint16_t ReadWord(uint8_t command, uint8_t base, uint8_t address);
    // One attempt, nothing thrown for a bad answer: none when the answer fails its checks, as it
    // does when the dongle refuses a word outside the area named.
    std::optional<uint16_t> ProbeWord(uint8_t command, uint8_t base, uint8_t address);
    uint16_t ReadInfoWord(uint8_t index);
    void WriteWord(uint8_t command, uint8_t base, uint16_t value, uint8_t address);

    // CRC-8 (polynomial 0x8D) over bytes 1 and 3, XORed with byte 4; byte 5 does not enter.
    static uint8_t ComputeCheckByte(const TReport& report);
    static uint8_t ModeByte(THandshakeMode mode, uint8_t randomValue);

    uint32_t LastError() const { return FLastError; }

private:
    // Bytes of the last handshake request (R) and answer (A); A2 is the recomputed check byte.
    struct THandshakeRecord {
        uint8_t R1 = 0, Check = 0, R2 = 0, ModeByte = 0, R3 = 0;
        uint8_t A1 = 0, A2 = 0, A3 = 0, A4 = 0, A5 = 0;
    };
    static constexpr std::size_t StringBufferSize = 512;
    static constexpr std::size_t EnumerationBound = 1000000;

    bool OpenMember(std::size_t member, HidHandle& handle);
    bool HasSharedIds(HidHandle handle);
    bool IsDongle(HidHandle handle);
    bool TextEquals(HidHandle handle, bool manufacturer, std::string_view expected);
    void TakeDevice(HidHandle handle);
    void CloseHandle(HidHandle& handle);
    uint8_t CountDevices();
    void OpenNthDevice(uint8_t index, bool& opened);

    uint8_t RandomByte();
    // Runs `attempt` (given the session key; true when its answer was sound) in a fresh session
    // until it succeeds or the attempts are used up.
    template <class Attempt> void Exchange(Attempt&& attempt);
    // True when every handshake answer passed its checks.
    bool StartSession();
    bool ReadAttempt(uint8_t command, uint8_t base, uint8_t address, uint8_t key);
    void SendHandshake(THandshakeMode mode);
    int ReadHandshakeAnswer();
    uint8_t MakeSessionKey() const;
    uint32_t SendReport(uint8_t reportId, uint8_t key);
    int ReceiveReport(uint8_t reportId, uint8_t key);
    bool GetReport(uint8_t reportId);
    void FillCommand(uint8_t p1, uint8_t p3, uint8_t p4, uint8_t p5);
    uint16_t ReportValue() const;

    HidServices& FHid;
    RandomSource& FRandom;

    HidAttributes FAttributes;
    HidHandle FDevice = InvalidHidHandle;
    // The member of the enumeration open as FDevice, when known.
    std::optional<std::size_t> FDeviceMember;
    // The members the last count took for dongles, in order.
    std::vector<std::size_t> FCounted;
    uint32_t FLastError = 0;
    std::vector<std::string> FDeviceInfoSet;

    uint8_t SessionCounter = 0;
    TReport FReport{};
    uint8_t ReceiveMask = 0;
    uint8_t SendMask = 0;
    THandshakeRecord FHandshake;
    THandshakeRecord FSavedHandshake;
};
