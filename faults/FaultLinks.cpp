/*
 * Spoils chosen answers of a simulated dongle on their way back to the lock managers. AnswerPlan
 * turns a list of answer indices into one verdict per answer while armed. Each spoiling link asks
 * it on every call, then forwards, drops, alters or strips the inner answer. The plan must be
 * armed before the run, as the count restarts at 0.
 */
#include "FaultLinks.h"

#include "QuilProtocol.h"

#include <algorithm>

// Sorting by Index lets Next walk the list once with a single cursor.
void AnswerPlan::Arm(std::vector<SpoiledAnswer> spoiled) {
    std::sort(spoiled.begin(), spoiled.end(),
              [](const SpoiledAnswer& a, const SpoiledAnswer& b) { return a.Index < b.Index; });
    FSpoiled = std::move(spoiled);
    FNext = 0;
    FCount = 0;
    FArmed = true;
}

SpoiledAnswer AnswerPlan::Next() {
    if (!FArmed)
        return {};
    // Entries below the current index are stepped over. Example: spoiled {3, 1} sorts to {1, 3};
    // answer 0 stays clean, answer 1 takes the first entry, answer 2 is clean and answer 3 takes
    // the second.
    const uint64_t index = FCount++;
    SpoiledAnswer answer{index, Spoil::None, 0};
    // Two faults drawn for one answer: the first counts.
    while (FNext < FSpoiled.size() && FSpoiled[FNext].Index <= index) {
        if (FSpoiled[FNext].Index == index && answer.Kind == Spoil::None)
            answer = FSpoiled[FNext];
        ++FNext;
    }
    return answer;
}

bool SpoilingHidServices::GetFeature(HidHandle handle, uint8_t* report, std::size_t length) {
    FDropped = false;
    const SpoiledAnswer spoil = Plan.Next();
    switch (spoil.Kind) {
    case Spoil::None:
        return Inner().GetFeature(handle, report, length);
    case Spoil::Drop:
        // Bit 0 of Detail decides whether the device served the get, so its state may move on even
        // though the caller sees a failure.
        if (spoil.Detail & 1)
            Inner().GetFeature(handle, report, length);
        FDropped = true;
        return false;
    case Spoil::Corrupt: {
        if (!Inner().GetFeature(handle, report, length))
            return false;
        // The pattern lies in 1..255, so the byte always changes; Detail 0x0300 gives pattern 1 at
        // byte 4. Reports too short to hold that byte pass unaltered.
        const auto pattern = static_cast<uint8_t>(1 + (spoil.Detail & 0xFF) % 255);
        const std::size_t at = 1 + (spoil.Detail >> 8) % 4;
        if (at < length)
            report[at] ^= pattern;
        return true;
    }
    case Spoil::NoFlag: {
        // Set only around this one get, so later answers keep their flag; without a Dongle the get
        // passes unchanged.
        if (Dongle != nullptr)
            Dongle->Faults().NoCompletion = {0, 1};
        const bool received = Inner().GetFeature(handle, report, length);
        if (Dongle != nullptr)
            Dongle->Faults().NoCompletion = {};
        return received;
    }
    }
    return false;
}

bool SpoilingLegacyPort::DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                                       std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                                       uint32_t& bytesReturned) {
    const SpoiledAnswer spoil = Plan.Next();
    switch (spoil.Kind) {
    case Spoil::None:
        return FInner.DeviceControl(handle, controlCode, input, inputLength, output, outputLength,
                                    bytesReturned);
    case Spoil::Drop:
        // The inner port is never called.
        bytesReturned = 0;
        return false;
    case Spoil::Corrupt: {
        const bool served = FInner.DeviceControl(handle, controlCode, input, inputLength, output,
                                                 outputLength, bytesReturned);
        if (bytesReturned > 0)
            output[0] ^= static_cast<uint8_t>(1 + (spoil.Detail & 0xFF) % 255);
        return served;
    }
    case Spoil::NoFlag: {
        // What the caller preset stays in place, as with a silent device.
        const uint8_t preset = outputLength > 0 ? output[0] : 0;
        const bool served = FInner.DeviceControl(handle, controlCode, input, inputLength, output,
                                                 outputLength, bytesReturned);
        if (outputLength > 0)
            output[0] = preset;
        bytesReturned = 0;
        return served;
    }
    }
    return false;
}
