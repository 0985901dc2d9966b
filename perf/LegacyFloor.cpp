/*
 * Computes a legacy operation's protocol floor in one pass over the dongle's access log. For each
 * address it keeps bit marks of which access kinds were already counted, so a repeated access adds
 * nothing. Information bytes and data bytes are tracked in separate tables. A data byte read
 * before any write of it counts as a read; once written, its later reads count as read-backs.
 */
#include "LegacyFloor.h"

#include <array>

const char* const LegacyFloorRule =
    "legacy floor: each distinct byte read before it is written, once; each distinct byte written, once, at "
    "the model's write cost (1 transfer, 3 on model 230); each written byte read back once, its "
    "verification (on model 230 the write's own read-back); 2 transfers per identity check";

LegacyFloor LegacyFloorOf(const std::vector<SimLegacyAccess>& log, LegacyDeviceModel model,
                          unsigned identityChecks) {
    using Kind = SimLegacyAccess::Kind;
    enum Seen : uint8_t { Read = 1, Written = 2, ReadBack = 4 };
    std::array<uint8_t, LegacyProtocol::DataSize> data{};
    std::array<bool, LegacyProtocol::DataSize> info{};
    LegacyFloor floor;
    if (model == LegacyDeviceModel::Model230)
        floor.WriteCost = static_cast<unsigned>(LegacyProtocol::SubWriteCodes.size());
    floor.IdentityChecks = identityChecks;
    for (const SimLegacyAccess& access : log) {
        uint8_t& seen = data[access.Address];
        const auto first = [&seen](Seen mark) {
            const bool fresh = !(seen & mark);
            seen |= mark;
            return fresh;
        };
        switch (access.What) {
        case Kind::ReadInfo:
            floor.Reads += !info[access.Address];
            info[access.Address] = true;
            break;
        case Kind::ReadByte:
            // Example: read A, write A, read A, read A gives Reads 1, Writes 1 and ReadBacks 1;
            // the second read after the write finds the ReadBack mark already set.
            if (seen & Written)
                floor.ReadBacks += first(ReadBack);
            else
                floor.Reads += first(Read);
            break;
        case Kind::WriteByte:
            floor.Writes += first(Written);
            break;
        }
    }
    return floor;
}
