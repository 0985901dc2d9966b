#include "DirectoryBench.h"

#include "RuntimeDirectory.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* DeviceExtension = ".dev";
constexpr const char* SlotHeader = "quil-bench-slot 1";

// An open file descriptor, closed with the object.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : FFd(fd) {}
    ~UniqueFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// An exclusive lock on a file that is never replaced; the kernel drops it when the process dies.
class FileLock {
public:
    explicit FileLock(const std::string& path)
        : FFile(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (FFile.Get() < 0)
            return;
        int result;
        while ((result = ::flock(FFile.Get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        FLocked = result == 0;
    }
    bool Locked() const { return FLocked; }

private:
    UniqueFd FFile;
    bool FLocked = false;
};

bool ReadFile(const std::string& path, std::string& content) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() < 0)
        return false;
    content.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
        if (got > 0)
            content.append(buffer, static_cast<std::size_t>(got));
    }
}

// Writes a new file beside the old one and renames it over it; the caller holds the lock that
// guards `path`, so the temporary name is its own.
bool ReplaceFile(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp";
    {
        const UniqueFd file(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.Get() < 0)
            return false;
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t put = ::write(file.Get(), content.data() + done, content.size() - done);
            if (put < 0 && errno != EINTR)
                return false;
            if (put > 0)
                done += static_cast<std::size_t>(put);
        }
    }
    return ::rename(temporary.c_str(), path.c_str()) == 0;
}

struct SlotFile {
    std::string Kind;
    uint64_t PlugId = 0;
    std::string State;
};

std::string FormatSlotFile(const SlotFile& file) {
    return std::string(SlotHeader) + "\nkind " + file.Kind + "\nplug " + std::to_string(file.PlugId) + "\n" +
           file.State;
}

// Splits off the next line of `content` from `at`; false when there is none.
bool NextLine(const std::string& content, std::size_t& at, std::string& line) {
    const std::size_t end = content.find('\n', at);
    if (end == std::string::npos)
        return false;
    line = content.substr(at, end - at);
    at = end + 1;
    return true;
}

bool ParseNumber(const std::string& text, uint64_t& number) {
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
    return ParseNumber(plug.substr(5), file.PlugId) && file.PlugId != 0;
}

} // namespace

DirectoryBench::DirectoryBench(std::string directory) : FDirectory(std::move(directory)) {}

std::string DirectoryBench::DefaultDirectory() {
    const std::string runtime = RuntimeDirectory();
    return runtime.empty() ? runtime : runtime + "/quil-bench";
}

std::string DirectoryBench::PathOf(const std::string& file) const {
    return FDirectory + "/" + file;
}

std::vector<BenchSlot> DirectoryBench::Slots() {
    std::vector<BenchSlot> slots;
    std::error_code error;
    if (FDirectory.empty())
        return slots;
    for (const auto& entry : fs::directory_iterator(FDirectory, error)) {
        const fs::path& path = entry.path();
        std::string kind, content;
        unsigned number = 0;
        SlotFile file;
        if (path.extension() != DeviceExtension || !ParseSlotName(path.stem().string(), kind, number) ||
            !ReadFile(path.string(), content) || !ParseSlotFile(content, file) || file.Kind != kind)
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
    const std::string path = PathOf("plug-ids");
    if (ReadFile(path, content) && !ParseNumber(content, last))
        return 0;
    if (!ReplaceFile(path, std::to_string(last + 1)))
        return 0;
    return last + 1;
}

std::string DirectoryBench::Plug(std::unique_ptr<BenchDevice> device) {
    if (!device || !IsValidKind(device->Kind()) || FDirectory.empty())
        return {};
    std::error_code error;
    if (!fs::exists(FDirectory, error) && ::mkdir(FDirectory.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    const FileLock benchLock(PathOf("bench.lock"));
    if (!benchLock.Locked())
        return {};
    const uint64_t plugId = NextPlugId();
    if (plugId == 0)
        return {};
    std::string name;
    for (unsigned number = 1; name.empty() || fs::exists(PathOf(name + DeviceExtension), error); ++number)
        name = SlotName(device->Kind(), number);
    const FileLock slotLock(PathOf(name + ".lock"));
    if (!slotLock.Locked() || !ReplaceFile(PathOf(name + DeviceExtension),
                                           FormatSlotFile({device->Kind(), plugId, device->Save()})))
        return {};
    return name;
}

bool DirectoryBench::Unplug(const std::string& slot) {
    std::string kind;
    unsigned number = 0;
    if (FDirectory.empty() || !ParseSlotName(slot, kind, number))
        return false;
    const FileLock lock(PathOf(slot + ".lock"));
    return lock.Locked() && ::unlink(PathOf(slot + DeviceExtension).c_str()) == 0;
}

bool DirectoryBench::Transfer(const std::string& slot, uint64_t plugId,
                              const std::function<bool(BenchDevice&)>& transfer) {
    std::string kind, content;
    unsigned number = 0;
    if (FDirectory.empty() || !ParseSlotName(slot, kind, number))
        return false;
    const FileLock lock(PathOf(slot + ".lock"));
    const std::string path = PathOf(slot + DeviceExtension);
    SlotFile file;
    if (!lock.Locked() || !ReadFile(path, content) || !ParseSlotFile(content, file) || file.Kind != kind ||
        file.PlugId != plugId)
        return false;
    const std::unique_ptr<BenchDevice> device = LoadBenchDevice(file.Kind, file.State);
    if (!device)
        return false;
    const bool changed = transfer(*device);
    if (device->Unplugged())
        return ::unlink(path.c_str()) == 0;
    return !changed || ReplaceFile(path, FormatSlotFile({file.Kind, plugId, device->Save()}));
}
