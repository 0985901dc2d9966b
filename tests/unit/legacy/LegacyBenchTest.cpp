#include "BenchLegacyPort.h"
#include "DirectoryBench.h"
#include "LegacyDongleFactory.h"
#include "MemoryBench.h"
#include "RandomSource.h"
#include "untLockManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// Each test gets a bench of the kind it is given; a directory bench keeps its dongles in files,
// which must hold legacy dongles as well as HID ones.
class LegacyOnTheBench : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!GetParam()) {
            FBench = std::make_unique<MemoryBench>();
            return;
        }
        FDirectory =
            std::filesystem::temp_directory_path() / ("quil-legacy-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(FDirectory);
        std::filesystem::create_directories(FDirectory);
        FBench = std::make_unique<DirectoryBench>(FDirectory.string());
    }
    void TearDown() override {
        FBench.reset();
        if (!FDirectory.empty())
            std::filesystem::remove_all(FDirectory);
    }

    std::filesystem::path FDirectory;
    std::unique_ptr<Bench> FBench;
};

} // namespace

// The program reaches the first legacy dongle plugged into the bench through the driver's device
// object, and loses it when it is unplugged.
TEST_P(LegacyOnTheBench, TheFirstPluggedLegacyDongleIsTheDeviceObject) {
    Bench& bench = *FBench;
    BenchLegacyPort port(bench);
    RandomSource random(3);
    TLockManager manager(port, random);
    EXPECT_FALSE(manager.OpenLegacyDongle());

    LegacyProfile first;
    first.Model = LegacyDeviceModel::Model230;
    first.IdentityWord = 0x1111;
    LegacyProfile second;
    second.IdentityWord = 0x2222;
    ASSERT_EQ(bench.Plug(LegacyDongleFactory::Format(first)), "legacy-1");
    ASSERT_EQ(bench.Plug(LegacyDongleFactory::Format(second)), "legacy-2");

    ASSERT_TRUE(manager.OpenLegacyDongle());
    EXPECT_EQ(manager.ReadLockId(), 0x1111);
    EXPECT_EQ(manager.ReadModel(), 230);
    manager.WritePassword("on the bench");
    EXPECT_TRUE(manager.CheckPassword("on the bench"));
    EXPECT_FALSE(manager.IsDamaged());

    ASSERT_TRUE(bench.Unplug("legacy-1"));
    ASSERT_TRUE(manager.OpenLegacyDongle());
    EXPECT_EQ(manager.ReadLockId(), 0x2222);
    EXPECT_FALSE(manager.HasPassword());

    ASSERT_TRUE(bench.Unplug("legacy-2"));
    EXPECT_FALSE(manager.OpenLegacyDongle());
}

INSTANTIATE_TEST_SUITE_P(Benches, LegacyOnTheBench, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Directory" : "Memory"; });
