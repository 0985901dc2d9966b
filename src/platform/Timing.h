#pragma once

#include <chrono>

// Every pause the program makes, in one place. The product runs with the defaults; tests pass a
// scaled copy so that the same code runs fast.
struct Timing {
    using ms = std::chrono::milliseconds;

    ms SplashShown{2000};        // the splash closes itself after this
    ms SplashToMainWindow{150};  // pause between the splash closing and the main window showing
    ms DetectionPause{3000};     // at the start of every detection pass
    ms PasswordCheckPause{100};  // before the password-check worker is stopped and waited for
    ms FirstRefusalDelay{2000};  // before the second refused password's message
    ms SecondRefusalDelay{3000}; // before the third
    ms LaterRefusalDelay{30000}; // before every later one
    ms HidRefusalWait{5000};     // "Please Wait ..." after a refused HID or Plus password
    ms BatchStepPause{100};      // between the steps of programming one dongle
    ms BatchMessagePause{200};   // while a batch status message is shown
    ms BatchPollInterval{3000};  // the batch window's poll for the next dongle
    ms WorkerStopPause{500};     // after ending a worker, and between looks at a busy poll

    // Every pause multiplied by `factor` (at least 1 ms, so that waits still yield).
    Timing Scaled(double factor) const;
};

// Sleeps for the given time; the only place the device layers pause.
void Sleep(std::chrono::microseconds duration);
