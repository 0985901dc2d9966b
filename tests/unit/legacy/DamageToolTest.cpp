/*
 * Runs the quil-bench tool as a child process with "damage <slot>", on a directory bench that the
 * test and the tool share, once for each legacy model. A TLockManager reaches the dongle through a
 * BenchLegacyPort, programs it, and reads its content before any damage. The dongle is damaged
 * twice, and byte snapshots are compared between the two runs. The manager then has to see the
 * dongle as damaged with all of its fields intact, and ResetDongle has to make it sound again.
 */
#include "BenchLegacyPort.h"
#include "ChildProcess.h"
#include "DirectoryBench.h"
#include "LegacyDongleFactory.h"
#include "RandomSource.h"
#include "untLockManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <unistd.h>

namespace {

// quil-bench damage on a legacy dongle, run as people run it, on a bench directory this test
// shares with the tool.
class LegacyDamage : public ::testing::TestWithParam<LegacyDeviceModel> {
protected:
    void SetUp() override {
        // The process id and the model number keep parallel runs and the three models apart.
        // Removing the directory first clears anything an earlier run left behind.
        FDirectory =
            std::filesystem::temp_directory_path() / ("quil-legacy-damage-" + std::to_string(::getpid()) +
                                                      "-" + std::to_string(static_cast<int>(GetParam())));
        std::filesystem::remove_all(FDirectory);
        std::filesystem::create_directories(FDirectory);
    }
    void TearDown() override { std::filesystem::remove_all(FDirectory); }

    int Damage(const std::string& slot) {
        // Exit gives the tool's exit code; the test expects 0 for success.
        ChildProcess tool(QUIL_BENCH, {"--dir", FDirectory.string(), "damage", slot});
        return tool.Exit();
    }
    // Copies every byte of the dongle in the slot using Peek. If the slot is not found, it records
    // a failure and returns zero-filled memory.
    static SimLegacyDongle::Memory Memory(Bench& bench, const std::string& slot) {
        SimLegacyDongle::Memory memory{};
        const auto plugged = bench.Find(slot);
        EXPECT_TRUE(plugged);
        if (!plugged)
            return memory;
        bench.Transfer(slot, plugged->PlugId, [&](BenchDevice& device) {
            const auto& dongle = dynamic_cast<const SimLegacyDongle&>(device);
            for (unsigned address = 0; address < memory.size(); ++address)
                memory[address] = dongle.Peek(static_cast<uint8_t>(address));
            return false;
        });
        return memory;
    }
    // A tuple of references, so two contents can be compared field by field in one EXPECT_EQ.
    static auto Fields(const DongleContent& c) {
        return std::tie(c.Data, c.SerialNumber, c.HasPassword, c.Timer, c.ExeCounter, c.Counter,
                        c.SpecifiedNetworkUsers, c.MaxNetworkUsers, c.SpecialId, c.VersionText);
    }

    std::filesystem::path FDirectory;
};

} // namespace

// The dongle reads as damaged with every field as it was; damaging it again changes nothing; the
// program's reset makes it sound again.
TEST_P(LegacyDamage, SpoilsAChecksumOnceAndAResetRepairsIt) {
    DirectoryBench bench(FDirectory.string());
    LegacyProfile profile;
    profile.Model = GetParam();
    const std::string slot = bench.Plug(LegacyDongleFactory::Format(profile));
    ASSERT_EQ(slot, "legacy-1");
    BenchLegacyPort port(bench);
    RandomSource random(5);
    TLockManager manager(port, random);
    ASSERT_TRUE(manager.OpenLegacyDongle());
    manager.WritePassword("owner");
    manager.WriteCounter(7);
    manager.WriteTimer(8);
    DongleContent sound;
    manager.ReadContent(sound);

    ASSERT_EQ(Damage(slot), 0);
    const SimLegacyDongle::Memory once = Memory(bench, slot);
    ASSERT_EQ(Damage(slot), 0);
    EXPECT_EQ(Memory(bench, slot), once);

    // Reopened because the tool changed the dongle behind the manager's back.
    ASSERT_TRUE(manager.OpenLegacyDongle());
    EXPECT_TRUE(manager.IsDamaged());
    DongleContent damaged;
    manager.ReadContent(damaged);
    EXPECT_EQ(Fields(damaged), Fields(sound));
    EXPECT_TRUE(manager.CheckPassword("owner"));

    // The reset clears the damage and the password.
    manager.ResetDongle();
    ASSERT_TRUE(manager.OpenLegacyDongle());
    EXPECT_FALSE(manager.IsDamaged());
    EXPECT_FALSE(manager.HasPassword());
}

INSTANTIATE_TEST_SUITE_P(Models, LegacyDamage,
                         ::testing::Values(LegacyDeviceModel::Model202, LegacyDeviceModel::Model230,
                                           LegacyDeviceModel::Model201),
                         [](const auto& info) {
                             // Names each instantiation; any value that is not 202 or 230 is named
                             // Model201.
                             switch (info.param) {
                             case LegacyDeviceModel::Model202:
                                 return "Model202";
                             case LegacyDeviceModel::Model230:
                                 return "Model230";
                             default:
                                 return "Model201";
                             }
                         });
