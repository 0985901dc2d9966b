#pragma once

// Which answers of a simulated dongle a fuzz input spoils, and how. After the target's header
// bytes the input is a list of records of five bytes: the distance (16 bits, little-endian) from
// the answer the previous record spoiled, the kind of spoiling, and two parameters. Several
// records may spoil the same answer, one after the other.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How a feature-report answer of an HID or Plus dongle is spoiled.
enum class HidSpoil : uint8_t {
    Unanswered,     // the dongle never sees the get, which fails
    Lost,           // the dongle answers, the answer is lost
    Flipped,        // a byte of the answer changes, the check byte then fails
    FlippedSealed,  // a byte changes and the check byte is made to fit
    CompletionFlip, // the completion flag turns over, the check byte fits
    Replaced,       // made-up bytes, with a fitting check byte when the value is odd
    Stale,          // the previous answer again; the dongle is not asked
    OtherReportId,  // byte 0 names another report
    Gone,           // this and the next Value % 32 transfers fail, sets included
    Count
};

// How the one-byte answer of a legacy dongle's transfer is spoiled.
enum class LegacySpoil : uint8_t {
    Unanswered, // the dongle never sees the request, the transfer fails
    Lost,       // the dongle takes the request, its answer is lost
    Flipped,    // bits of the answer change
    Replaced,   // another answer byte
    Stale,      // the previous answer again; the dongle is not asked
    Short,      // an answer byte, but no byte counted as returned
    Gone,       // the device object cannot be opened for this and the next Value % 32 transfers
    Count
};

struct Spoil {
    uint64_t At = 0;
    uint8_t How = 0; // a HidSpoil or LegacySpoil
    uint8_t Index = 0;
    uint8_t Value = 0;
};

class SpoilScript {
public:
    template <class Kind> static SpoilScript Read(Fuzz::Input& input) {
        return SpoilScript(input, static_cast<uint8_t>(Kind::Count));
    }

    SpoilScript(Fuzz::Input& input, uint8_t kinds) {
        uint64_t at = 0;
        while (!input.Empty()) {
            at += input.Word();
            Spoil spoil;
            spoil.At = at;
            spoil.How = static_cast<uint8_t>(input.Byte() % kinds);
            spoil.Index = input.Byte();
            spoil.Value = input.Byte();
            FSpoils.push_back(spoil);
        }
    }

    // Hands each spoil of the next answer to `apply`, in the input's order.
    template <class Apply> void NextAnswer(Apply&& apply) {
        while (FNext < FSpoils.size() && FSpoils[FNext].At == FAnswer)
            apply(FSpoils[FNext++]);
        ++FAnswer;
    }

private:
    std::vector<Spoil> FSpoils;
    std::size_t FNext = 0;
    uint64_t FAnswer = 0;
};

// Bytes of a made-up answer, the same for the same seed.
class AnswerBytes {
public:
    explicit AnswerBytes(uint16_t seed) : FState(seed * 2654435761u + 1) {}
    uint8_t Next() {
        FState ^= FState << 13;
        FState ^= FState >> 17;
        FState ^= FState << 5;
        return static_cast<uint8_t>(FState >> 24);
    }

private:
    uint32_t FState;
};
