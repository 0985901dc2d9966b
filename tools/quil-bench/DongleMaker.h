#pragma once

#include "BenchDevice.h"
#include "DongleReader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RandomSource;

// What `quil-bench plug` was asked for, with the model's defaults for what was not given.
struct PlugRequest {
    DongleModel Model = DongleModel::Hid;
    // Chosen by the bench when not given: new for every dongle.
    std::optional<std::array<uint16_t, 3>> SerialWords;
    std::optional<uint16_t> IdentityWord;
    std::string SpecialId;
    uint16_t MaxNetworkUsers = 10;
    uint8_t Version = 0; // HID family only
    // As typed; none for a dongle without password. A Plus dongle stores its login encoding.
    std::optional<std::string> Password;
    std::string Data;
    uint16_t Counter = 0;
    uint16_t Timer = 0;
    uint16_t ExeCounter = 0;
    uint16_t SpecifiedNetworkUsers = 0;
    // A password, Data or a count was given: the dongle is programmed rather than blank.
    bool Programs = false;
};

// The options after MODEL, checked against the model's limits; throws ToolError.
PlugRequest ParsePlugRequest(DongleModel model, const std::vector<std::string>& options);

// Formats the dongle through the factories and programs it as the program would, then reads it back
// through the managers and throws ToolError unless it reads as asked. The identity word and serial
// number must be set.
std::unique_ptr<BenchDevice> MakeDongle(const PlugRequest& request, RandomSource& random);
