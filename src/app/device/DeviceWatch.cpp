#include "DeviceWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <libudev.h>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>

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
class DeviceWatch::BenchWatch {
public:
    BenchWatch(const std::string& directory, std::function<void()> changed) : FChanged(std::move(changed)) {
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
        // What is there at the start is the first pass's to find.
        FWake = false;
        FNotifier = std::make_unique<QSocketNotifier>(FInotify, QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { ReadEvents(); });
    }

    ~BenchWatch() {
        FNotifier.reset();
        if (FInotify >= 0)
            ::close(FInotify);
    }

    BenchWatch(const BenchWatch&) = delete;
    BenchWatch& operator=(const BenchWatch&) = delete;

    bool Active() const { return FInotify >= 0; }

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

    // Watches the directory and takes what it holds now; true when the dongles known changed.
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

    void ReadEvents() {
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
        if (FWake) {
            FWake = false;
            FChanged();
        }
    }

    std::function<void()> FChanged;
    std::string FDirectory, FParent, FName;
    int FInotify = -1;
    int FDirectoryWatch = -1;
    int FParentWatch = -1;
    std::set<std::string> FSlots;
    bool FWake = false;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

// hidraw devices as udev announces them, once its rules have run (the device node is then usable).
class DeviceWatch::HidrawWatch {
public:
    explicit HidrawWatch(std::function<void()> changed) : FChanged(std::move(changed)) {
        FUdev = ::udev_new();
        if (FUdev == nullptr)
            return;
        FMonitor = ::udev_monitor_new_from_netlink(FUdev, "udev");
        if (FMonitor == nullptr ||
            ::udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "hidraw", nullptr) < 0 ||
            ::udev_monitor_enable_receiving(FMonitor) < 0) {
            Release();
            return;
        }
        FNotifier = std::make_unique<QSocketNotifier>(::udev_monitor_get_fd(FMonitor), QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { ReadEvents(); });
    }

    ~HidrawWatch() {
        FNotifier.reset();
        Release();
    }

    HidrawWatch(const HidrawWatch&) = delete;
    HidrawWatch& operator=(const HidrawWatch&) = delete;

    bool Active() const { return FMonitor != nullptr; }

private:
    void Release() {
        if (FMonitor != nullptr)
            ::udev_monitor_unref(FMonitor);
        if (FUdev != nullptr)
            ::udev_unref(FUdev);
        FMonitor = nullptr;
        FUdev = nullptr;
    }

    void ReadEvents() {
        bool wake = false;
        // The monitor's socket does not block: it gives nothing once the queue is empty.
        while (udev_device* device = ::udev_monitor_receive_device(FMonitor)) {
            const char* action = ::udev_device_get_action(device);
            if (action != nullptr && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
                wake = true;
            ::udev_device_unref(device);
        }
        if (wake)
            FChanged();
    }

    std::function<void()> FChanged;
    udev* FUdev = nullptr;
    udev_monitor* FMonitor = nullptr;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

DeviceWatch::DeviceWatch(const std::string& benchDirectory, QObject* parent) : QObject(parent) {
    const auto changed = [this] { emit DevicesChanged(); };
    if (!benchDirectory.empty())
        FBench = std::make_unique<BenchWatch>(benchDirectory, changed);
    FHidraw = std::make_unique<HidrawWatch>(changed);
}

DeviceWatch::~DeviceWatch() = default;

bool DeviceWatch::WatchesBench() const {
    return FBench && FBench->Active();
}

bool DeviceWatch::WatchesHidraw() const {
    return FHidraw && FHidraw->Active();
}
