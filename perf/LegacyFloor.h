#pragma once

#include "SimLegacyDongle.h"

#include <cstdint>
#include <vector>

// The protocol's floor of a legacy operation, from the bytes the dongle's access log shows it
// touched: what no program can do without. A byte read again, written again or read back again adds
// nothing, so the floor never grows with a program's waste.
struct LegacyFloor {
    // Distinct information bytes read, and distinct data bytes read before any write of them.
    uint64_t Reads = 0;
    // Distinct data bytes written, at WriteCost transfers each.
    uint64_t Writes = 0;
    unsigned WriteCost = 1;
    // Distinct written bytes read after a write of them: each write's verification.
    uint64_t ReadBacks = 0;
    // The identity word asked again, two transfers each.
    uint64_t IdentityChecks = 0;

    uint64_t Transfers() const { return Reads + Writes * WriteCost + ReadBacks + 2 * IdentityChecks; }
};

// `identityChecks`: how often the operation asks the dongle again who it is after it first read the
// identity word. A log cannot tell such a check from a wasted read, so the operation names them.
LegacyFloor LegacyFloorOf(const std::vector<SimLegacyAccess>& log, LegacyDeviceModel model,
                          unsigned identityChecks);

// The rule in one line, for the legend of a table.
extern const char* const LegacyFloorRule;
