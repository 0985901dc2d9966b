#include "PlugWatch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <libudev.h>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace {

// A virtual dongle's file; the bench's temporary files and locks end otherwise.
bool IsDongleFile(const std::string& name) {
    return name.size() > 4 && name.ends_with(".dev");
}

} // namespace

// The bench directory through inotify. A transfer writes a temporary file and renames it over the
// dongle's file, so a name already known that appears again is a rewrite; a name not known that
// appears is a plug, and a known name that goes is a pull. While the directory is not there (no
// dongle was ever plugged), its parent is watched for it to appear.
class PlugWatch::BenchWatch {
public:
    explicit BenchWatch(const std::string& directory) {
        std::error_code error;
        std::string path = std::filesystem::absolute(directory, error).string();
        while (path.size() > 1 && path.ends_with('/'))
            path.pop_back();
        const std::size_t slash = path.rfind('/');
        if (path.empty() || slash == std::string::npos || slash + 1 == path.size())
            return;
        FDirectory = path;
        FParent = slash == 0 ? "/" : path.substr(0, slash);
        FName = path.substr(slash + 1);
        FInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FInotify < 0)
            return;
        if (!WatchDirectory() && !WatchParent()) {
            ::close(FInotify);
            FInotify = -1;
            return;
        }
        // What is there at the start is the first look's to find.
        FWake = false;
    }

    ~BenchWatch() {
        if (FInotify >= 0)
            ::close(FInotify);
    }

    BenchWatch(const BenchWatch&) = delete;
    BenchWatch& operator=(const BenchWatch&) = delete;

    bool Active() const { return FInotify >= 0; }
    int Descriptor() const { return FInotify; }

    // Reads every pending event; true when a dongle was plugged or pulled.
    bool ReadEvents() {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(FInotify, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                break;
            // Each event's name follows its fixed part, padded so that the next event is aligned.
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                Take(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return std::exchange(FWake, false);
    }

private:
    static constexpr uint32_t DirectoryEvents =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    static constexpr uint32_t ParentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

    // The dongle files now in the directory; false when it cannot be read.
    bool List(std::set<std::string>& names) const {
        DIR* directory = ::opendir(FDirectory.c_str());
        if (directory == nullptr)
            return false;
        while (const dirent* entry = ::readdir(directory))
            if (IsDongleFile(entry->d_name))
                names.insert(entry->d_name);
        ::closedir(directory);
        return true;
    }

    // Takes what the directory holds now; true when the dongles known changed.
    bool Relist() {
        std::set<std::string> names;
        List(names);
        const bool changed = names != FSlots;
        FSlots = std::move(names);
        return changed;
    }

    // The watch comes before the look, so nothing plugged in between goes unseen.
    bool WatchDirectory() {
        FDirectoryWatch = ::inotify_add_watch(FInotify, FDirectory.c_str(), DirectoryEvents);
        if (FDirectoryWatch < 0)
            return false;
        if (FParentWatch >= 0) {
            ::inotify_rm_watch(FInotify, FParentWatch);
            FParentWatch = -1;
        }
        if (Relist())
            FWake = true;
        return true;
    }

    bool WatchParent() {
        FParentWatch = ::inotify_add_watch(FInotify, FParent.c_str(), ParentEvents);
        if (FParentWatch < 0)
            return false;
        // The directory may have appeared before the parent's watch began.
        WatchDirectory();
        return true;
    }

    void DirectoryGone() {
        if (!FSlots.empty())
            FWake = true;
        FSlots.clear();
        ::inotify_rm_watch(FInotify, FDirectoryWatch);
        FDirectoryWatch = -1;
        if (!WatchDirectory())
            WatchParent();
    }

    void Take(const inotify_event& event) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            // Events were lost: what is there now says whether anything was plugged or pulled.
            if (FDirectoryWatch >= 0 ? Relist() : WatchDirectory())
                FWake = true;
            return;
        }
        const std::string name = event.len > 0 ? std::string(event.name) : std::string();
        if (event.wd == FParentWatch) {
            if (name == FName)
                WatchDirectory();
            return;
        }
        if (event.wd != FDirectoryWatch)
            return;
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
            DirectoryGone();
            return;
        }
        if (!IsDongleFile(name))
            return;
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && FSlots.insert(name).second)
            FWake = true;
        if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && FSlots.erase(name) > 0)
            FWake = true;
    }

    std::string FDirectory, FParent, FName;
    int FInotify = -1;
    int FDirectoryWatch = -1;
    int FParentWatch = -1;
    std::set<std::string> FSlots;
    bool FWake = false;
};

// hidraw devices as udev announces them, once its rules have run (the device node is then usable).
class PlugWatch::HidrawWatch {
public:
    HidrawWatch() {
        FUdev = ::udev_new();
        if (FUdev == nullptr)
            return;
        FMonitor = ::udev_monitor_new_from_netlink(FUdev, "udev");
        if (FMonitor == nullptr ||
            ::udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "hidraw", nullptr) < 0 ||
            ::udev_monitor_enable_receiving(FMonitor) < 0)
            Release();
    }

    ~HidrawWatch() { Release(); }

    HidrawWatch(const HidrawWatch&) = delete;
    HidrawWatch& operator=(const HidrawWatch&) = delete;

    bool Active() const { return FMonitor != nullptr; }
    int Descriptor() const { return ::udev_monitor_get_fd(FMonitor); }

    // Reads every pending event; true when a hidraw device was added or removed.
    bool ReadEvents() {
        bool changed = false;
        // The monitor's socket does not block: it gives nothing once the queue is empty.
        while (udev_device* device = ::udev_monitor_receive_device(FMonitor)) {
            const char* action = ::udev_device_get_action(device);
            if (action != nullptr && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
                changed = true;
            ::udev_device_unref(device);
        }
        return changed;
    }

private:
    void Release() {
        if (FMonitor != nullptr)
            ::udev_monitor_unref(FMonitor);
        if (FUdev != nullptr)
            ::udev_unref(FUdev);
        FMonitor = nullptr;
        FUdev = nullptr;
    }

    udev* FUdev = nullptr;
    udev_monitor* FMonitor = nullptr;
};

PlugWatch::PlugWatch(const std::string& benchDirectory) {
    if (!benchDirectory.empty()) {
        FBench = std::make_unique<BenchWatch>(benchDirectory);
        if (!FBench->Active())
            FBench.reset();
    }
    FHidraw = std::make_unique<HidrawWatch>();
    if (!FHidraw->Active())
        FHidraw.reset();
}

PlugWatch::~PlugWatch() = default;

bool PlugWatch::WatchesBench() const {
    return FBench != nullptr;
}

bool PlugWatch::WatchesHidraw() const {
    return FHidraw != nullptr;
}

std::vector<int> PlugWatch::Descriptors() const {
    std::vector<int> descriptors;
    if (FBench)
        descriptors.push_back(FBench->Descriptor());
    if (FHidraw)
        descriptors.push_back(FHidraw->Descriptor());
    return descriptors;
}

bool PlugWatch::TakeEvents() {
    // Both are read: what is left pending would wake the next wait for nothing.
    const bool bench = FBench && FBench->ReadEvents();
    const bool hidraw = FHidraw && FHidraw->ReadEvents();
    return bench || hidraw;
}

bool PlugWatch::WaitForChange(std::chrono::milliseconds timeout, int wake) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::vector<pollfd> watched;
    for (const int descriptor : Descriptors())
        watched.push_back({descriptor, POLLIN, 0});
    if (wake >= 0)
        watched.push_back({wake, POLLIN, 0});
    for (;;) {
        // Rounded up, so that the wait never ends a little before its time and spins.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        const int ready =
            ::poll(watched.data(), watched.size(), static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            return false;
        if (ready < 0) {
            // Only a lack of kernel memory fails here: the caller's pause still holds, as without a watch.
            ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, INT_MAX)));
            return false;
        }
        if (wake >= 0 && (watched.back().revents & POLLIN) != 0)
            return false;
        if (ready > 0 && TakeEvents())
            return true;
    }
}
