#include "BenchLegacyPort.h"
#include "LegacyDongleFactory.h"
#include "MemoryBench.h"
#include "RandomSource.h"
#include "untLockManager.h"

#include <gtest/gtest.h>

// The program reaches the first legacy dongle plugged into the bench through the driver's device
// object, and loses it when it is unplugged.
TEST(LegacyOnTheBench, TheFirstPluggedLegacyDongleIsTheDeviceObject) {
    MemoryBench bench;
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
