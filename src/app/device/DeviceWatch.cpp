/*
 * Turns PlugWatch's descriptors into a Qt signal. One read notifier per descriptor calls
 * TakeEvents(), and DevicesChanged is emitted only when TakeEvents() reports a change.
 */
#include "DeviceWatch.h"

#include "PlugWatch.h"

#include <QSocketNotifier>

DeviceWatch::DeviceWatch(const std::string& benchDirectory, QObject* parent)
    : QObject(parent), FWatch(std::make_unique<PlugWatch>(benchDirectory)) {
    for (const int descriptor : FWatch->Descriptors()) {
        auto notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this] {
            if (FWatch->TakeEvents())
                emit DevicesChanged();
        });
        FNotifiers.push_back(std::move(notifier));
    }
}

DeviceWatch::~DeviceWatch() = default;

bool DeviceWatch::WatchesBench() const {
    return FWatch->WatchesBench();
}

bool DeviceWatch::WatchesHidraw() const {
    return FWatch->WatchesHidraw();
}
