#pragma once

// Links between the program and a simulated dongle that spoil chosen answers on the way back.

#include "ForwardingHidServices.h"
#include "LegacyPort.h"
#include "SimHidDongle.h"

#include <cstdint>
#include <vector>

// What happens to one answer of the dongle.
enum class Spoil : uint8_t {
    None,
    // HID: the get fails, the device having served it or not. Legacy: the request never reaches
    // the device, so it has no effect and no answer.
    Drop,
    // HID: one of the bytes the check byte covers (1 to 4) arrives altered; byte 5 lies outside the
    // check byte by the wire format, so altering it would be no fault a program could see.
    // Legacy: the answer byte arrives altered (the protocol has no check on it).
    Corrupt,
    // HID: the answer arrives sealed but without its completion flag. Legacy: the device serves
    // the request and no byte comes back.
    NoFlag,
};

struct SpoiledAnswer {
    // Counted from 0 since the plan was armed.
    uint64_t Index = 0;
    Spoil Kind = Spoil::None;
    // Random bits that choose the variant: the byte and the pattern of a corruption, whether a
    // dropped HID get reached the device.
    uint16_t Detail = 0;
};

// Which answers to spoil. Counts the answers that pass while armed, so a fault-free run tells how
// many answers an operation takes.
class AnswerPlan {
public:
    // Starts counting from 0 with these answers to spoil (any order).
    void Arm(std::vector<SpoiledAnswer> spoiled);
    void Disarm() { FArmed = false; }
    // What to do with the answer that comes now.
    SpoiledAnswer Next();
    uint64_t Answers() const { return FCount; }

private:
    bool FArmed = false;
    uint64_t FCount = 0;
    std::vector<SpoiledAnswer> FSpoiled;
    std::size_t FNext = 0;
};

// HID services that spoil the planned answers (gets). The completion flag is taken off by the
// device itself, which alone knows the session masks it is hidden under.
class SpoilingHidServices final : public ForwardingHidServices {
public:
    using ForwardingHidServices::ForwardingHidServices;

    AnswerPlan Plan;
    // The dongle behind the services, for flagless answers.
    SimHidDongle* Dongle = nullptr;

    bool GetFeature(HidHandle handle, uint8_t* report, std::size_t length) override;
    uint32_t LastError() const override { return FDropped ? DropError : ForwardingHidServices::LastError(); }

private:
    static constexpr uint32_t DropError = 5; // EIO
    bool FDropped = false;
};

// A legacy port that spoils the planned answers (every device-control request has one).
class SpoilingLegacyPort final : public LegacyPort {
public:
    explicit SpoilingLegacyPort(LegacyPort& inner) : FInner(inner) {}

    AnswerPlan Plan;

    LegacyHandle Open(const std::string& deviceName) override { return FInner.Open(deviceName); }
    bool DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                       std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                       uint32_t& bytesReturned) override;
    void Close(LegacyHandle handle) override { FInner.Close(handle); }

private:
    LegacyPort& FInner;
};
