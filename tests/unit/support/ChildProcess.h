#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// A helper program run in another process, its standard output read line by line; killed when
// the object goes.
class ChildProcess {
public:
    ChildProcess(const char* program, std::vector<std::string> args) {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&FPid, program, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        FOut = out[0];
    }
    ~ChildProcess() {
        if (FPid > 0)
            Kill();
        ::close(FOut);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Blocks until the child has printed a line ("" when it ended first).
    std::string Line() {
        std::string line;
        char c;
        while (::read(FOut, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Waits for the child to end; its exit code, or -1 when a signal ended it.
    int Exit() {
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Kill() {
        ::kill(FPid, SIGKILL);
        Exit();
    }

private:
    pid_t FPid = -1;
    int FOut = -1;
};
