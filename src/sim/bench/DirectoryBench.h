#pragma once

#include "Bench.h"

#include <chrono>

// A bench that several processes share: every plugged device is a file in the bench directory.
// A transfer locks the device's slot, loads the device, runs the device logic and replaces the
// file at once (a new file renamed over the old one), so a process that dies at any moment
// leaves the device as it was before or after a whole transfer.
//
// Files: <slot>.dev (the device), <slot>.lock (the slot's lock, never replaced), plug-ids (the
// last plug id given) and latency (the bench's latency) under bench.lock. Any process of the
// user can put anything at those names: the bench reads only small regular files, never follows
// a link and never blocks on opening, and skips a slot whose file it cannot use.
//
// With QUIL_BENCH_JOURNAL naming a file, every transfer appends "<pid> <slot> <owned>" to it, where
// <owned> is 1 when the process held the device mutex: a record of who talked to which dongle,
// for checking that no process talks to a dongle outside its turn.
class DirectoryBench final : public Bench {
public:
    explicit DirectoryBench(std::string directory = DefaultDirectory());

    // quil-bench in the user's runtime directory; "" when there is none (no bench then).
    static std::string DefaultDirectory();
    const std::string& Directory() const { return FDirectory; }

    std::vector<BenchSlot> Slots() override;
    std::string Plug(std::unique_ptr<BenchDevice> device) override;
    bool Unplug(const std::string& slot) override;
    bool Transfer(const std::string& slot, uint64_t plugId,
                  const std::function<bool(BenchDevice&)>& transfer) override;

    // The latency of every device on the bench, kept so that devices plugged later get it too; 0
    // when none was set or what is kept is not a latency from 0 to MaxBenchLatency.
    std::chrono::microseconds Latency();
    // Keeps `latency` (0 to MaxBenchLatency) and gives it to every plugged device; false when it
    // could not be kept. A device that could not keep it shows in LastFailure.
    bool SetLatency(std::chrono::microseconds latency);

    // Why the bench last failed to keep a change or to take a lock, as "<file>: <reason>"; "" when
    // it never did.
    const std::string& LastFailure() const { return FLastFailure; }

private:
    std::string PathOf(const std::string& file) const;
    uint64_t NextPlugId();
    // The bench directory, made private to the user when it is not there yet.
    bool MakeDirectory();
    // Keeps why `file` failed for LastFailure; always false.
    bool Fail(const std::string& file, const std::string& reason);
    bool Fail(const std::string& file, int error);

    void Journal(const std::string& slot) const;

    std::string FDirectory;
    std::string FLastFailure;
    std::string FJournal;
};
