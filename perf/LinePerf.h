#pragma once

// quilctl on a production line: `program --wait` over a bench directory of its own, each transfer
// taking 1 ms, HID dongles plugged one after another by quil-bench (found beside this program) as
// soon as the one before has its row. Prints the median and longest time from a plug to the
// dongle's row, and the same dongle's programming alone (`quilctl program` started on a dongle
// already plugged, start to end): what is over it is the wait for the plug. Needs quilctl and
// quil-bench beside this program.
namespace LinePerf {

// False when a dongle was not programmed in time or a tool failed.
bool PrintProgramWait(bool quick);

} // namespace LinePerf
