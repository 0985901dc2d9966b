/*
 * Scales a copy of every pause in Timing and provides the single sleep call.
 */
#include "Timing.h"

#include <algorithm>
#include <thread>

Timing Timing::Scaled(double factor) const {
    const auto scale = [factor](ms value) {
        // The scaled value is truncated, then raised to at least 1 ms: 3000 ms at 0.001 gives 3
        // ms, while 150 ms gives 0 and becomes 1.
        return std::max(ms(1), ms(static_cast<ms::rep>(static_cast<double>(value.count()) * factor)));
    };
    Timing t = *this;
    for (ms* value : {&t.SplashShown, &t.SplashToMainWindow, &t.DetectionPause, &t.PasswordCheckPause,
                      &t.FirstRefusalDelay, &t.SecondRefusalDelay, &t.LaterRefusalDelay, &t.HidRefusalWait,
                      &t.BatchStepPause, &t.BatchMessagePause, &t.BatchPollInterval, &t.WorkerStopPause})
        *value = scale(*value);
    return t;
}

void Sleep(std::chrono::microseconds duration) {
    std::this_thread::sleep_for(duration);
}
