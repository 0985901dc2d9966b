#pragma once

class RandomSource;
class TLockManager;
class TLockManagerHID;

// Whether the dongle open in the facades holds a password the program's login asks for, answered
// by the program's dongle work for the model the dongle was found through (HID, Plus or legacy).
// Kept apart from DongleReader, whose model names are the bench's own.
bool LoginAsksPassword(TLockManagerHID& hid, TLockManager& legacy, RandomSource& random, bool legacyModel,
                       bool plusModel);
