#pragma once

// How soon the main window shows a dongle plugged in: the real window, offscreen, over a bench
// directory of its own with the default timing (3000 ms detection pause), each transfer taking
// 1 ms, and a programmed HID dongle plugged by another process (quil-bench, found beside this
// program) at random moments of the pass cycle; its password dialog is answered at once. Prints
// the median and longest time from the plug (the plugging process's exit) to the window's first
// transfer with the dongle and to the content shown, and that time less the window's own transfers
// at 1 ms each, with the watch on plugs and pulls and without it; and once more with no link time,
// which leaves the bench's own file work. Needs no QApplication of the caller's; "--quick" in
// `argv` plugs fewer dongles.
namespace PlugPerf {

// False when a dongle was not shown in time, or the target (under 0.5 s beyond the transfers,
// with the watch) was missed.
bool PrintPlugToShown(int argc, char** argv);

} // namespace PlugPerf
