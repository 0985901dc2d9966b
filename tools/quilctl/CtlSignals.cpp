#include "CtlSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace CtlSignals {

namespace {

// Lock-free atomics, which a signal handler may use.
std::atomic<int> HeldDepth = 0;
std::atomic<int> Kept = 0;
static_assert(std::atomic<int>::is_always_lock_free);
volatile std::sig_atomic_t EchoIsOff = 0;
termios Saved{};
std::string UndoneText = "the dongle's write had ended, nothing else was begun";

constexpr int Stopping[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Written to by the handler when it keeps a stop: a wait that polls its other end sees the stop
// even when it came just before the wait began.
int WakePipe[2] = {-1, -1};

void Say(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    // Nothing to be done in a signal handler when standard error is gone.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, length);
}

// Only async-signal-safe calls: write, tcsetattr, _exit.
void OnStop(int signal) {
    const int error = errno;
    // Once a stop is kept, quilctl is on its way out: it still says what was left undone.
    if (HeldDepth > 0 || Kept != 0) {
        if (Kept == 0) {
            Kept = signal;
            if (WakePipe[1] >= 0) {
                [[maybe_unused]] const ssize_t woken = ::write(WakePipe[1], "!", 1);
            }
            Say("\nquilctl: stopping once the dongle's write has ended\n");
        } else {
            Say("\nquilctl: finishing the dongle's write first: it ends in a moment\n");
        }
        errno = error;
        return;
    }
    if (EchoIsOff != 0)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &Saved);
    Say(signal == SIGINT    ? "\nquilctl: stopped by SIGINT: nothing was being written to a dongle\n"
        : signal == SIGTERM ? "\nquilctl: stopped by SIGTERM: nothing was being written to a dongle\n"
        : signal == SIGHUP  ? "\nquilctl: stopped by SIGHUP: nothing was being written to a dongle\n"
                            : "\nquilctl: stopped by SIGQUIT: nothing was being written to a dongle\n");
    ::_exit(ExitCode(signal));
}

} // namespace

void Install() {
    if (::pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        WakePipe[0] = WakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : Stopping)
        sigaddset(&action.sa_mask, signal);
    // Reads and writes of the dongles go on where a signal met them; waits end early by their own
    // means (poll is never restarted).
    action.sa_flags = SA_RESTART;
    for (const int signal : Stopping)
        ::sigaction(signal, &action, nullptr);
}

Held::Held() {
    ++HeldDepth;
}

Held::~Held() {
    --HeldDepth;
}

int Pending() {
    return Kept;
}

int WakeDescriptor() {
    return WakePipe[0];
}

void SetUndone(std::string text) {
    UndoneText = std::move(text);
}

const std::string& Undone() {
    return UndoneText;
}

int ExitCode(int signal) {
    return 128 + signal;
}

std::string Name(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    default:
        return "signal " + std::to_string(signal);
    }
}

void EchoOff(const termios& saved) {
    Saved = saved;
    // The handler must see the settings whole before it sees the echo off.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    EchoIsOff = 1;
}

void EchoOn() {
    EchoIsOff = 0;
}

} // namespace CtlSignals
