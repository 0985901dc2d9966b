/*
 * Keeps a bench as files in one directory that several processes can share. Each plugged device is
 * "<slot>.dev": a header line, a "kind" line and a "plug" line, then the device's saved state.
 * "<slot>.lock" serializes work on one slot, "bench.lock" serializes Plug and SetLatency,
 * "plug-ids" holds the last plug id given, and "latency" holds the latency last set. Where both
 * locks are taken, bench.lock comes first. An empty directory path makes every operation fail or
 * list nothing.
 */
#include "DirectoryBench.h"

#include "BenchFiles.h"
#include "DeviceMutex.h"
#include "NamedMutex.h"
#include "RuntimeDirectory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using BenchFiles::FileLock;

namespace {

constexpr const char* DeviceExtension = ".dev";
constexpr const char* LockExtension = ".lock";
constexpr const char* SlotHeader = "quil-bench-slot 1";
constexpr const char* BenchLock = "bench.lock";
constexpr const char* PlugIds = "plug-ids";
constexpr const char* LatencyFile = "latency";

struct SlotFile {
    std::string Kind;
    uint64_t PlugId = 0;
    std::string State;
};

std::string FormatSlotFile(const SlotFile& file) {
    // E.g. kind "hid", plug 7 and state S give "quil-bench-slot 1\nkind hid\nplug 7\n" followed by
    // S. The state is everything after the third line, newlines included.
    return std::string(SlotHeader) + "\nkind " + file.Kind + "\nplug " + std::to_string(file.PlugId) + "\n" +
           file.State;
}

// Splits off the next line of `content` from `at`; false when there is none.
bool NextLine(const std::string& content, std::size_t& at, std::string& line) {
    const std::size_t end = content.find('\n', at);
    // A last line without '\n' is not returned, so a slot file cut off before the end of its plug
    // line fails to parse.
    if (end == std::string::npos)
        return false;
    line = content.substr(at, end - at);
    at = end + 1;
    return true;
}

// Decimal digits only, nothing around them.
bool ParseNumber(std::string_view text, uint64_t& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseSlotFile(const std::string& content, SlotFile& file) {
    std::size_t at = 0;
    std::string header, kind, plug;
    if (!NextLine(content, at, header) || !NextLine(content, at, kind) || !NextLine(content, at, plug) ||
        header != SlotHeader || kind.rfind("kind ", 0) != 0 || plug.rfind("plug ", 0) != 0)
        return false;
    file.Kind = kind.substr(5);
    file.State = content.substr(at);
    // Plug id 0 is rejected because NextPlugId uses 0 to mean failure. The kind is not checked
    // here; callers compare it with the kind in the slot name.
    return ParseNumber(plug.substr(5), file.PlugId) && file.PlugId != 0;
}

// Whatever is at `path`, a link or a FIFO included, takes the name.
bool Taken(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

DirectoryBench::DirectoryBench(std::string directory) : FDirectory(std::move(directory)) {
    // When QUIL_BENCH_JOURNAL is set, each transfer appends a line to the file it names.
    if (const char* journal = std::getenv("QUIL_BENCH_JOURNAL"))
        FJournal = journal;
}

void DirectoryBench::Journal(const std::string& slot) const {
    if (FJournal.empty())
        return;
    // E.g. "812 hid-1 1": the process id, the slot, and whether this process holds the
    // DeviceMutexName mutex. Open and write failures are ignored.
    const std::string line = std::to_string(::getpid()) + " " + slot + " " +
                             (NamedMutex::OwnedInThisProcess(DeviceMutexName) ? "1" : "0") + "\n";
    // One write of a short line to a file opened for appending lands whole, whoever else appends.
    const int fd = ::open(FJournal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

std::string DirectoryBench::DefaultDirectory() {
    const std::string runtime = RuntimeDirectory();
    // No runtime directory gives an empty directory path, which every method treats as no bench.
    return runtime.empty() ? runtime : runtime + "/quil-bench";
}

std::string DirectoryBench::PathOf(const std::string& file) const {
    return FDirectory + "/" + file;
}

bool DirectoryBench::Fail(const std::string& file, const std::string& reason) {
    FLastFailure = file + ": " + reason;
    return false;
}

bool DirectoryBench::Fail(const std::string& file, int error) {
    return Fail(file, BenchFiles::ErrorText(error));
}

bool DirectoryBench::MakeDirectory() {
    if (::mkdir(FDirectory.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    return Fail("making the directory", errno);
}

std::vector<BenchSlot> DirectoryBench::Slots() {
    std::vector<BenchSlot> slots;
    if (FDirectory.empty())
        return slots;
    std::error_code error;
    // No lock is taken here: each .dev file is read as it stands. An iteration error ends the
    // listing with the slots found so far.
    for (fs::directory_iterator entry(FDirectory, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path& path = entry->path();
        std::string kind, content;
        unsigned number = 0;
        SlotFile file;
        // A file that is no device is no slot, whatever put it there.
        if (path.extension() != DeviceExtension || !ParseSlotName(path.stem().string(), kind, number) ||
            BenchFiles::Read(path.string(), content) != 0 || !ParseSlotFile(content, file) ||
            file.Kind != kind)
            continue;
        slots.push_back({path.stem().string(), kind, file.PlugId});
    }
    SortSlots(slots);
    return slots;
}

// Under bench.lock: the plug id after the last one given on this bench; 0 on failure.
uint64_t DirectoryBench::NextPlugId() {
    std::string content;
    uint64_t last = 0;
    // Starting again from 1 would give old plug ids again: only a bench without plugs starts there.
    const int read = BenchFiles::Read(PathOf(PlugIds), content);
    if (read != 0 && read != ENOENT) {
        Fail(PlugIds, read);
        return 0;
    }
    // With no file, last stays 0 and the first plug id is 1. A file holding "41" is rewritten as
    // "42" and 42 is returned.
    if (read == 0 && !ParseNumber(content, last)) {
        Fail(PlugIds, "not a plug id");
        return 0;
    }
    // The count would wrap to 0 and start again from 1.
    if (last == std::numeric_limits<uint64_t>::max()) {
        Fail(PlugIds, "no plug id left");
        return 0;
    }
    if (const int error = BenchFiles::Replace(PathOf(PlugIds), std::to_string(last + 1))) {
        Fail(PlugIds, error);
        return 0;
    }
    return last + 1;
}

std::string DirectoryBench::Plug(std::unique_ptr<BenchDevice> device) {
    if (!device || !IsValidKind(device->Kind()) || FDirectory.empty() || !MakeDirectory())
        return {};
    // Held until Plug returns, so no two processes get the same plug id or choose the same slot
    // name.
    const FileLock benchLock(PathOf(BenchLock));
    if (benchLock.Error() != 0) {
        Fail(BenchLock, benchLock.Error());
        return {};
    }
    const uint64_t plugId = NextPlugId();
    if (plugId == 0)
        return {};
    std::string name;
    // Takes the lowest number whose .dev name is free: with hid-1 and hid-3 present this gives
    // hid-2.
    for (unsigned number = 1; name.empty() || Taken(PathOf(name + DeviceExtension)); ++number)
        name = SlotName(device->Kind(), number);
    // Taken in bench-then-slot order, so the write cannot overlap a Transfer or Unplug holding
    // this slot's lock.
    const FileLock slotLock(PathOf(name + LockExtension));
    if (slotLock.Error() != 0) {
        Fail(name + LockExtension, slotLock.Error());
        return {};
    }
    const std::string file = name + DeviceExtension;
    if (const int error =
            BenchFiles::Replace(PathOf(file), FormatSlotFile({device->Kind(), plugId, device->Save()}))) {
        Fail(file, error);
        return {};
    }
    return name;
}

bool DirectoryBench::Unplug(const std::string& slot) {
    std::string kind;
    unsigned number = 0;
    if (FDirectory.empty() || !ParseSlotName(slot, kind, number))
        return false;
    const FileLock lock(PathOf(slot + LockExtension));
    if (lock.Error() != 0)
        return Fail(slot + LockExtension, lock.Error());
    // Only the .dev file is removed; the .lock file is left in place. An already empty slot makes
    // unlink fail, and the result is false without a failure text.
    return ::unlink(PathOf(slot + DeviceExtension).c_str()) == 0;
}

bool DirectoryBench::Transfer(const std::string& slot, uint64_t plugId,
                              const std::function<bool(BenchDevice&)>& transfer) {
    std::string kind, content;
    unsigned number = 0;
    if (FDirectory.empty() || !ParseSlotName(slot, kind, number))
        return false;
    const FileLock lock(PathOf(slot + LockExtension));
    if (lock.Error() != 0)
        return Fail(slot + LockExtension, lock.Error());
    const std::string file = slot + DeviceExtension;
    const std::string path = PathOf(file);
    SlotFile saved;
    if (BenchFiles::Read(path, content) != 0 || !ParseSlotFile(content, saved) || saved.Kind != kind ||
        saved.PlugId != plugId)
        return false;
    const std::unique_ptr<BenchDevice> device = LoadBenchDevice(saved.Kind, saved.State);
    if (!device)
        return false;
    Journal(slot);
    const bool changed = transfer(*device);
    // Checked before `changed`: a device that unplugged itself loses its file even when the
    // callback reported a change.
    if (device->Unplugged())
        return ::unlink(path.c_str()) == 0 ? true : Fail(file, errno);
    if (!changed)
        return true;
    if (const int error = BenchFiles::Replace(path, FormatSlotFile({saved.Kind, plugId, device->Save()})))
        return Fail(file, error);
    return true;
}

std::chrono::microseconds DirectoryBench::Latency() {
    std::string content;
    uint64_t microseconds = 0;
    // Only what SetLatency writes: the digits and a line end.
    std::string_view text;
    if (BenchFiles::Read(PathOf(LatencyFile), content) == 0)
        text = content;
    // E.g. "2500\n" and "2500" both give 2500 microseconds. A missing file, any other text, or a
    // value above MaxBenchLatency gives 0.
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    if (!ParseNumber(text, microseconds) || microseconds > static_cast<uint64_t>(MaxBenchLatency.count()))
        return {};
    return std::chrono::microseconds(microseconds);
}

bool DirectoryBench::SetLatency(std::chrono::microseconds latency) {
    if (FDirectory.empty() || latency.count() < 0 || latency > MaxBenchLatency || !MakeDirectory())
        return false;
    // One setting at a time, so that the file and the devices end with the same latency.
    const FileLock benchLock(PathOf(BenchLock));
    if (benchLock.Error() != 0)
        return Fail(BenchLock, benchLock.Error());
    if (const int error = BenchFiles::Replace(PathOf(LatencyFile), std::to_string(latency.count()) + "\n"))
        return Fail(LatencyFile, error);
    // Each plugged device gets the new latency through its own transfer. Their results are not
    // checked, and SetLatency still returns true.
    for (const BenchSlot& slot : Slots())
        Transfer(slot.Name, slot.PlugId, [&](BenchDevice& device) {
            device.SetLatency(latency);
            return true;
        });
    return true;
}
