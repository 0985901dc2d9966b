#pragma once

#include <string>

class HidServices;
class LegacyPort;
class RandomSource;

// What the main window's dongle facades are built on: the machine's HID devices, the legacy
// driver's port and a random source. The program passes the real ones (and the default bench's
// virtual dongles); tests pass a bench of their own.
struct DongleServices {
    HidServices& Hid;
    LegacyPort& Legacy;
    RandomSource& Random;
    // The bench directory whose virtual dongles Hid and Legacy serve, watched for plugs and pulls
    // so that they are seen at once; "" when none is watched (the detection pause finds them).
    std::string BenchDirectory = {};
};
