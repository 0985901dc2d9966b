#pragma once

#include "SimHidDongle.h"

#include <cstdint>
#include <vector>

// The protocol's floor of an HID operation: the distinct words it touched, each once, at the
// protocol's own cost per word, handshakes included.
namespace ProtocolFloor {

// Transfers per word, handshakes included, as the transport's session schedule averages them: a
// read, a write whose bytes sum to at most 255, and one above (whose write phase goes twice).
struct HidWordCosts {
    double Read = 0;
    double Write = 0;
    double WriteSentTwice = 0;
};

// Measured over many words on a virtual dongle.
HidWordCosts MeasureHidWordCosts();

// Each distinct word read once; each distinct word written once (at the cost of the last value
// written to it); each written word that is read afterwards once more, that read-back being the
// verification; and every read of the identity word, each an identity check that must reach the
// dongle. Other reads of a word already read or written, and writes repeated, cost nothing.
double HidFloorTransfers(const std::vector<SimHidAccess>& log, const HidWordCosts& costs);

} // namespace ProtocolFloor
