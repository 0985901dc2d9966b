#pragma once

#include <functional>
#include <type_traits>

class DeviceThread;
class QObject;

// How the device thread changes a window: the change runs on the user-interface thread (the
// thread of `context`) and the device thread waits for it, so a job reads and sets the window's
// state in order with the user's own clicks, and a dialog shown by a change keeps the job (and
// the device mutex it holds) waiting for the user's answer. A change not begun when the device
// thread is asked to stop never runs: the job unwinds with DeviceThread::Stopping instead. On the
// user-interface thread itself a change runs at once.
class UiBridge {
public:
    UiBridge(QObject& context, DeviceThread& thread) : FContext(context), FThread(thread) {}

    void Run(const std::function<void()>& change);

    template <typename Change> auto operator()(Change&& change) -> std::invoke_result_t<Change> {
        using Result = std::invoke_result_t<Change>;
        if constexpr (std::is_void_v<Result>) {
            Run(change);
        } else {
            Result result{};
            Run([&] { result = change(); });
            return result;
        }
    }

private:
    QObject& FContext;
    DeviceThread& FThread;
};
