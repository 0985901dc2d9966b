// Test helper: another process using a named mutex.
//   mutex_holder NAME hold   takes the mutex, prints "held", and keeps it until killed
//   mutex_holder NAME try MS exits 0 when it got the mutex within MS milliseconds, 1 otherwise
//   mutex_holder NAME busy MS holds the mutex MS milliseconds at a time with short gaps, as a
//                             program at work does, printing "held" once, until killed
#include "NamedMutex.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    NamedMutex mutex(argv[1]);
    const std::string mode = argv[2];
    if (mode == "hold") {
        if (!mutex.Wait())
            return 2;
        std::puts("held");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (mode == "busy" && argc == 4) {
        for (bool told = false;; told = true) {
            if (!mutex.Wait())
                return 2;
            if (!told) {
                std::puts("held");
                std::fflush(stdout);
            }
            ::usleep(static_cast<useconds_t>(std::atoi(argv[3])) * 1000);
            mutex.Release();
            ::usleep(2000);
        }
    }
    if (mode == "try" && argc == 4)
        return mutex.TryWait(std::chrono::milliseconds(std::atoi(argv[3]))) ? 0 : 1;
    return 2;
}
