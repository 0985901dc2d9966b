#include "CtlCommands.h"
#include "CtlSignals.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/prctl.h>

int main(int argc, char** argv) {
    // Passwords pass through this process: no core dump, and no other process of the user may
    // read its memory.
    if (::prctl(PR_SET_DUMPABLE, 0) != 0)
        std::perror("quilctl: cannot keep the passwords out of core dumps");
    CtlSignals::Install();
    // A file-size limit met while writing the results or the report, and a reader of the output
    // that has gone, are failed writes, told as such rather than ending quilctl in a dongle's work.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    int code = Done;
    try {
        const CtlOptions options = ParseOptions(argc, argv);
        if (options.Help) {
            std::fputs(UsageText, stdout);
            return Done;
        }
        if (options.Version) {
            std::printf("%s\n", VersionText);
            return Done;
        }
        code = RunCommand(options);
    } catch (const CtlExit& exit) {
        // A stop that ended a wait says itself below.
        if (*exit.what() != '\0')
            std::fprintf(stderr, "quilctl: %s\n", exit.what());
        code = exit.Code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quilctl: %s\n", error.what());
        code = Refused;
    }
    // A stop kept while a dongle was written: that write has ended and been told.
    if (const int signal = CtlSignals::Pending()) {
        std::fprintf(stderr, "quilctl: stopped by %s: %s\n", CtlSignals::Name(signal).c_str(),
                     CtlSignals::Undone().c_str());
        return CtlSignals::ExitCode(signal);
    }
    return code;
}
