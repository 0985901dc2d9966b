#include "CtlCommands.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    try {
        const CtlOptions options = ParseOptions(argc, argv);
        if (options.Help) {
            std::fputs(UsageText, stdout);
            return Done;
        }
        return RunCommand(options);
    } catch (const CtlExit& exit) {
        std::fprintf(stderr, "quilctl: %s\n", exit.what());
        return exit.Code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quilctl: %s\n", error.what());
        return Refused;
    }
}
