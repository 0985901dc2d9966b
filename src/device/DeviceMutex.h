#pragma once

// The device mutex: every dongle operation of the program and of the bench tool holds it around
// all its dongle work, so that one operation at a time, across the session's processes, talks to
// a dongle. (A single HID transfer is guarded by the driver's own "MHID" as well.)
inline constexpr const char* DeviceMutexName = "HID1";
