#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Tells when a dongle is plugged or pulled, so that a wait for the next dongle need not sleep out
// its pause: virtual dongles appearing in or leaving the bench directory, and hidraw devices that
// udev adds or removes. Only plugs and pulls count: the bench rewrites a dongle's file on every
// transfer (the program's own work), which says nothing new about what is attached.
//
// Each watch that cannot be had (no bench directory nor its parent, no udev) is left out; a
// caller's own pause then finds the dongles as before. Events read together are told once.
class PlugWatch {
public:
    // `benchDirectory`: the bench whose dongles are watched; "" for none. It need not exist yet.
    explicit PlugWatch(const std::string& benchDirectory);
    ~PlugWatch();

    PlugWatch(const PlugWatch&) = delete;
    PlugWatch& operator=(const PlugWatch&) = delete;

    bool WatchesBench() const;
    bool WatchesHidraw() const;

    // The descriptors to wait on for reading (for an event loop); none when nothing is watched.
    std::vector<int> Descriptors() const;

    // Reads every pending event without blocking; true when a dongle was plugged or pulled since
    // the last call.
    bool TakeEvents();

    // Waits up to `timeout` for a plug or pull: true when one came. Returns false early when a
    // signal interrupts the wait, so that a flag set by the caller's signal handler is seen at
    // once, and when `wake` (a descriptor, -1 for none) has something to read: a handler that
    // writes to a pipe there is seen even when its signal came just before the wait began.
    // Without any watch, it sleeps out the timeout (still ending early on a signal or `wake`).
    bool WaitForChange(std::chrono::milliseconds timeout, int wake = -1);

private:
    class BenchWatch;
    class HidrawWatch;
    std::unique_ptr<BenchWatch> FBench;
    std::unique_ptr<HidrawWatch> FHidraw;
};
