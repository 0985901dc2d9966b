#pragma once

#include <QObject>

#include <memory>
#include <string>

// Tells when a dongle is plugged or pulled, so that the detection pass need not wait out its
// pause: virtual dongles appearing in or leaving the bench directory, and hidraw devices that udev
// adds or removes. Only plugs and pulls count: the bench rewrites a dongle's file on every
// transfer (the program's own work), which says nothing new about what is attached.
//
// Each watch that cannot be had (no bench directory nor its parent, no udev) is left out; the
// detection pause then finds the dongles as before. Events read together are told once.
class DeviceWatch final : public QObject {
    Q_OBJECT
public:
    // `benchDirectory`: the bench whose dongles are watched; "" for none. It need not exist yet.
    explicit DeviceWatch(const std::string& benchDirectory, QObject* parent = nullptr);
    ~DeviceWatch() override;

    bool WatchesBench() const;
    bool WatchesHidraw() const;

signals:
    void DevicesChanged();

private:
    class BenchWatch;
    class HidrawWatch;
    std::unique_ptr<BenchWatch> FBench;
    std::unique_ptr<HidrawWatch> FHidraw;
};
