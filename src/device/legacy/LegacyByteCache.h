#pragma once

#include "LegacyProtocol.h"
#include "NamedMutex.h"

#include <array>
#include <cstdint>
#include <optional>

// The bytes of the open legacy dongle known within one hold of the device mutex: what a transfer
// read from it. While the calling thread holds the mutex no other program talks to the dongle, so
// such a byte need not be read again; a new hold (or none) starts from nothing. A byte written is
// not known until the dongle reads it back: that read is the write's verification.
class TLegacyByteCache {
public:
    TLegacyByteCache();

    std::optional<uint8_t> Data(uint8_t physical) { return Find(physical); }
    std::optional<uint8_t> Info(uint16_t address);
    void ReadData(uint8_t physical, uint8_t value) { Store(physical, value); }
    void ReadInfo(uint16_t address, uint8_t value);
    void Wrote(uint8_t physical) { FBytes[physical].reset(); }
    void Clear() { FBytes.fill(std::nullopt); }

private:
    // Data bytes by physical address, then the information area.
    static constexpr std::size_t InfoKey = LegacyProtocol::DataSize;

    // True while the caller holds the device mutex; a hold other than the one the bytes were
    // known under clears them first.
    bool Current();
    std::optional<uint8_t> Find(std::size_t key);
    void Store(std::size_t key, uint8_t value);

    NamedMutexHoldWatch FDeviceHold;
    std::array<std::optional<uint8_t>, LegacyProtocol::DataSize + LegacyProtocol::InfoSize> FBytes{};
};
