#pragma once

// quilctl as scripts run it: a process of its own on a bench directory that quil-bench plugs,
// damages and swaps dongles in, sharing the device mutex with them through the runtime directory.
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace QuilctlFixture {

using namespace ToolProcess;
using namespace std::chrono_literals;

const std::string Password = "Quil2026Passw0rd";
const std::string OtherPassword = "Another16Chars!x";
const std::string WrongPassword = "NotThePassword16";

inline int Count(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

// Each test has its own runtime directory (the bench and the device mutex in it), a working
// directory with an empty programming report, and the password files.
class Quilctl : public testing::Test {
protected:
    void SetUp() override {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        FRoot = fs::path(runtime != nullptr ? runtime : "/tmp") /
                ("quilctl-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(FRoot);
        fs::create_directories(FRoot / "run");
        fs::create_directories(FRoot / "work");
        ::chmod((FRoot / "run").c_str(), 0700);
        std::ofstream(FRoot / "work" / "QuilReport.txt").flush();
        for (const auto& [file, text] : {std::pair{"pw", Password},
                                         {"pw2", OtherPassword},
                                         {"wrong", WrongPassword},
                                         {"short", Password.substr(0, 15)}})
            std::ofstream(FRoot / file) << text << '\n';
    }
    void TearDown() override { fs::remove_all(FRoot); }

    std::string File(const char* name) const { return (FRoot / name).string(); }
    std::vector<std::string> Environment() const { return {"XDG_RUNTIME_DIR=" + (FRoot / "run").string()}; }

    Process Start(const char* program, std::vector<std::string> args,
                  const std::string& input = "/dev/null") {
        return Process(program, std::move(args), FRoot / ("run" + std::to_string(++FRuns)), FRoot / "work",
                       input, Environment());
    }
    Outcome Ctl(std::vector<std::string> args, const std::string& input = "/dev/null") {
        return Start(QUILCTL, std::move(args), input).Finish();
    }
    Outcome Bench(std::vector<std::string> args) { return Start(QUIL_BENCH, std::move(args)).Finish(); }

    std::string Plug(std::vector<std::string> args) {
        args.insert(args.begin(), "plug");
        const Outcome outcome = Bench(args);
        EXPECT_EQ(outcome.Exit, 0) << outcome.Err;
        return Lines(outcome.Out).empty() ? std::string() : Lines(outcome.Out).front();
    }
    // What quil-bench lists for the slot: slot, model, serial number, identity word, password.
    std::vector<std::string> Listed(const std::string& slot) {
        for (const std::string& line : Lines(Bench({"list"}).Out))
            if (line.starts_with(slot + " ")) {
                std::istringstream in(line);
                std::vector<std::string> words;
                for (std::string word; in >> word;)
                    words.push_back(word);
                return words;
            }
        return std::vector<std::string>(5);
    }
    std::string Serial(const std::string& slot) { return Listed(slot)[2]; }
    bool Takes(const std::string& slot, const std::string& password) {
        return Bench({"check-password", slot, password}).Exit == 0;
    }
    std::string DeviceFile(const std::string& slot) const {
        return FileText(FRoot / "run" / "quil-bench" / (slot + ".dev"));
    }
    // The dongle's stored words, as its file keeps them: they change only when a write lands.
    std::string Memory(const std::string& slot) const {
        for (const std::string& line : Lines(DeviceFile(slot)))
            if (line.starts_with("memory ") || line.starts_with("data "))
                return line;
        return {};
    }
    std::vector<std::string> Report() const { return Lines(FileText(FRoot / "work" / "QuilReport.txt")); }

    // No password in anything a run left behind.
    void ExpectNoPassword(const Outcome& outcome) const {
        for (const std::string& secret : {Password, OtherPassword, WrongPassword})
            for (const std::string& text :
                 {outcome.Out, outcome.Err, FileText(FRoot / "work" / "QuilReport.txt"),
                  FileText(FRoot / "work" / "results.csv")})
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }

    template <typename Condition>
    static bool WaitFor(Condition condition, std::chrono::milliseconds patience = 60s) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    fs::path FRoot;
    int FRuns = 0;
};

} // namespace QuilctlFixture
