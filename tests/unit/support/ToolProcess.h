/*
 * Starts command-line tools with posix_spawn in a chosen working directory. Stdin comes from a
 * file, and stdout and stderr go to two files named after a scratch path, which Finish reads back
 * as an Outcome. The child gets the given variables first, XDG_STATE_HOME set by default to a
 * state folder beside the scratch path, then every inherited variable not overridden. Running and
 * Finish share the pid and the stored exit code: once Running has reaped the child, Finish only
 * reads the files. JsonObject and Lines split up what the tools print.
 */
#pragma once

// Runs the command-line tools as people and scripts do, in processes of their own, and reads what
// they print.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ToolProcess {

namespace fs = std::filesystem;

struct Outcome {
    int Exit = -1; // -1: ended by a signal
    std::string Out;
    std::string Err;
};

// A file that cannot be opened gives an empty string.
inline std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program started with its output going to two files; Finish waits for it.
class Process {
public:
    // `environment` adds variables to this process's own, or replaces them ("NAME=value").
    Process(const std::string& program, std::vector<std::string> args, const fs::path& scratch,
            const fs::path& workDirectory, const std::string& input = "/dev/null",
            const std::vector<std::string>& environment = {})
        : FOut(scratch.string() + ".out"), FErr(scratch.string() + ".err") {
        // File actions run in the child in their given order, so the output files are opened,
        // created 0600 and truncated before the chdir below; relative paths resolve against this
        // process's directory.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, FErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addchdir_np(&actions, workDirectory.c_str());
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> given = environment;
        // The tools' change journal stays with the test, never in the user's own state folder.
        const std::string stateHome = "XDG_STATE_HOME=";
        if (std::none_of(given.begin(), given.end(),
                         [&](const std::string& v) { return v.starts_with(stateHome); }))
            given.push_back(stateHome + (scratch.parent_path() / "state").string());
        std::vector<std::string> variables = given;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            // The name keeps its '=', so PATH= never matches PATHX=. An entry without '=' gives an
            // empty name, which every given entry starts with, and given always has an entry, so
            // such an entry is dropped.
            const std::string name = text.substr(0, text.find('=') + 1);
            if (std::none_of(given.begin(), given.end(),
                             [&](const std::string& given) { return given.starts_with(name); }))
                variables.push_back(text);
        }
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Waits for a child still running, so none is left behind unreaped.
    ~Process() {
        if (FPid > 0)
            Finish();
    }

    pid_t Pid() const { return FPid; }
    // True while the program runs.
    bool Running() {
        int status = 0;
        // WNOHANG returns 0 while the child runs; once it has ended, its exit code is kept for
        // Finish.
        if (FPid <= 0 || ::waitpid(FPid, &status, WNOHANG) == 0)
            return FPid > 0;
        FEnded = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        FPid = -1;
        return false;
    }
    Outcome Finish() {
        if (FPid <= 0)
            return {FEnded, FileText(FOut), FileText(FErr)};
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileText(FOut), FileText(FErr)};
    }

private:
    pid_t FPid = -1;
    int FEnded = -1;
    std::string FOut, FErr;
};

// A flat JSON object as key -> value text (strings unescaped, other values as written).
inline std::map<std::string, std::string> JsonObject(const std::string& text) {
    std::map<std::string, std::string> object;
    std::size_t at = text.find('{');
    const auto readString = [&]() {
        std::string value;
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] != '\\') {
                value += text[at];
                continue;
            }
            const char escaped = text[++at];
            if (escaped == 'u') {
                value += static_cast<char>(std::stoi(text.substr(at + 1, 4), nullptr, 16));
                at += 4;
            } else {
                value += escaped;
            }
        }
        ++at;
        return value;
    };
    while (at != std::string::npos && at < text.size() && text[at] != '}') {
        at = text.find('"', at);
        if (at == std::string::npos)
            break;
        const std::string key = readString();
        at = text.find(':', at) + 1;
        if (text[at] == '"') {
            object[key] = readString();
        } else {
            const std::size_t end = text.find_first_of(",}", at);
            object[key] = text.substr(at, end - at);
            at = end;
        }
        at = text.find_first_of(",}", at);
    }
    return object;
}

// Splits on '\n'; a last line without a newline is kept, and a trailing newline adds no empty
// line.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace ToolProcess
