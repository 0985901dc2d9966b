#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class PlugWatch;
class QSocketNotifier;

// Tells the event loop when a dongle is plugged or pulled (see PlugWatch), so that the detection
// pass need not wait out its pause. Each watch that cannot be had is left out; the detection pause
// then finds the dongles as before.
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
    std::unique_ptr<PlugWatch> FWatch;
    // After the watch, so that they are gone before its descriptors close.
    std::vector<std::unique_ptr<QSocketNotifier>> FNotifiers;
};
