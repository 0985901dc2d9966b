#pragma once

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
};
