/*
 * Serves at most one SimLegacyDongle behind a fixed handle, opened only by the protocol's device
 * name while plugged in. It forwards each well-formed request to the dongle and keeps a copy.
 * Helpers count requests by function code and recover each byte write's physical address.
 */
#pragma once

#include "Encrypt.h"
#include "LegacyPort.h"
#include "LegacyProtocol.h"
#include "SimLegacyDongle.h"

#include <array>
#include <vector>

// Stands in for the bench: serves one virtual dongle (or none) as the driver's device object and
// records every request that reaches it.
class TestLegacyPort : public LegacyPort {
public:
    SimLegacyDongle* Dongle = nullptr;
    std::vector<std::array<uint8_t, LegacyProtocol::RequestLength>> Sent;
    int Opens = 0;
    // Opens counts successful opens; OpenHandles counts those not yet closed, so zero at the end
    // means each open was closed.
    int OpenHandles = 0;

    LegacyHandle Open(const std::string& deviceName) override {
        if (Dongle == nullptr || Dongle->Unplugged() || deviceName != LegacyProtocol::DeviceName)
            return InvalidLegacyHandle;
        ++Opens;
        ++OpenHandles;
        return Handle;
    }
    bool DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                       std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                       uint32_t& bytesReturned) override {
        bytesReturned = 0;
        // A request with another handle, with nothing open, or of the wrong length is refused and
        // not recorded.
        if (handle != Handle || OpenHandles == 0 || inputLength != LegacyProtocol::RequestLength)
            return false;
        // Recorded before the dongle answers, so a request the dongle rejects still shows in Sent.
        Sent.push_back({input[0], input[1], input[2], input[3], input[4]});
        return Dongle->DeviceControl(controlCode, input, inputLength, output, outputLength, bytesReturned);
    }
    void Close(LegacyHandle handle) override {
        if (handle == Handle)
            --OpenHandles;
    }

    std::size_t CountCode(uint8_t code) const {
        std::size_t count = 0;
        for (const auto& r : Sent)
            count += r[0] == code;
        return count;
    }

    // The physical data address of every byte write sent, in order (one per model 230 attempt).
    std::vector<unsigned> WrittenAddresses() const {
        std::vector<unsigned> addresses;
        for (const auto& r : Sent) {
            const bool oneTransfer =
                r[0] == LegacyProtocol::Set202.WriteCode || r[0] == LegacyProtocol::Set201.WriteCode;
            // A model 230 write spans several requests; only the first sub-write code is counted,
            // giving one address per attempt.
            if (!oneTransfer && r[0] != LegacyProtocol::SubWriteCodes[0])
                continue;
            const uint8_t nonce = oneTransfer ? r[4] : r[4] & 0x0F;
            const uint8_t scrambled = oneTransfer ? r[3] : r[3] ^ LegacyProtocol::SubWriteMasks[0];
            // Tries every physical address with the request's nonce and keeps the first that
            // scrambles to the sent byte; if none does, nothing is added.
            for (unsigned physical = 0; physical < LegacyProtocol::DataSize; ++physical) {
                uint8_t candidate = static_cast<uint8_t>(physical);
                Encrypt::TBaseEncrypt::ScrambleByteA(candidate, nonce);
                if (candidate == scrambled) {
                    addresses.push_back(physical);
                    break;
                }
            }
        }
        return addresses;
    }

private:
    static constexpr LegacyHandle Handle = 7;
};
