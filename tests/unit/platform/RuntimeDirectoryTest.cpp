#include "RuntimeDirectory.h"
#include "NamedMutex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

enum class Chosen { Variable, Fallback };
// Rows whose condition only some users can set up: root writes into any directory, and only root
// can give a directory away.
enum class Needs { Anyone, Root, NotRoot };

struct Case {
    const char* Name;
    // Sets up the candidate under a fresh directory; the value for XDG_RUNTIME_DIR, none for unset.
    std::optional<std::string> (*Prepare)(const fs::path& base);
    Chosen Expected;
    Needs Requires = Needs::Anyone;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.Name;
}

std::string MakeDirectory(const fs::path& path, mode_t mode) {
    fs::create_directory(path);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path.string();
}

const Case Cases[] = {
    {"Unset", [](const fs::path&) -> std::optional<std::string> { return std::nullopt; }, Chosen::Fallback},
    {"Relative", [](const fs::path&) -> std::optional<std::string> { return "relative/dir"; },
     Chosen::Fallback},
    {"Missing",
     [](const fs::path& base) -> std::optional<std::string> { return (base / "missing").string(); },
     Chosen::Fallback},
    {"File",
     [](const fs::path& base) -> std::optional<std::string> {
         std::ofstream(base / "file").flush();
         return (base / "file").string();
     },
     Chosen::Fallback},
    {"ReadOnly",
     [](const fs::path& base) -> std::optional<std::string> { return MakeDirectory(base / "ro", 0500); },
     Chosen::Fallback, Needs::NotRoot},
    {"OtherOwner",
     [](const fs::path& base) -> std::optional<std::string> {
         const std::string dir = MakeDirectory(base / "theirs", 0700);
         EXPECT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
         return dir;
     },
     Chosen::Fallback, Needs::Root},
    {"Good",
     [](const fs::path& base) -> std::optional<std::string> { return MakeDirectory(base / "good", 0700); },
     Chosen::Variable},
};

// Each case has a fresh directory and its own XDG_RUNTIME_DIR, restored afterwards.
class RuntimeDirectoryChoice : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime != nullptr)
            FOld = runtime;
        FBase = fs::path(runtime != nullptr ? runtime : "/tmp") /
                ("runtime-test-" + std::to_string(::getpid()) + "-" + GetParam().Name);
        fs::remove_all(FBase);
        fs::create_directories(FBase);
    }
    void TearDown() override {
        if (FOld)
            ::setenv("XDG_RUNTIME_DIR", FOld->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        fs::remove_all(FBase, ignored);
    }

    fs::path FBase;

private:
    std::optional<std::string> FOld;
};

TEST_P(RuntimeDirectoryChoice, FallsBackUnlessTheVariableNamesADirectoryOfOursToWriteIn) {
    const Case& c = GetParam();
    const bool root = ::geteuid() == 0;
    if (c.Requires == Needs::NotRoot && root)
        GTEST_SKIP() << "root may write into a directory of any mode";
    if (c.Requires == Needs::Root && !root)
        GTEST_SKIP() << "only root can give a directory to another user";
    const std::optional<std::string> value = c.Prepare(FBase);
    if (value)
        ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    const std::string expected =
        c.Expected == Chosen::Variable ? *value : "/tmp/quil-" + std::to_string(::getuid());

    EXPECT_EQ(RuntimeDirectory(), expected);
    // A directory passed over is named with what is wrong with it.
    if (value && c.Expected == Chosen::Fallback)
        EXPECT_THAT(RuntimeDirectoryProblem(), testing::StartsWith("XDG_RUNTIME_DIR " + *value + ": "));
    else
        EXPECT_EQ(RuntimeDirectoryProblem(), "");
    const std::string name = "runtime-" + std::to_string(::getpid()) + "-" + c.Name;
    NamedMutex mutex(name);
    ASSERT_TRUE(mutex.IsValid());
    const fs::path lock = fs::path(expected) / ("quil-" + name + ".lock");
    EXPECT_TRUE(fs::exists(lock));
    EXPECT_TRUE(mutex.Wait());
    EXPECT_TRUE(mutex.Release());
    fs::remove(lock);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeDirectoryChoice, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
