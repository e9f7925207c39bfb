#include "kit/ring.h"

#include <gtest/gtest.h>

using kestrova::ReceiveRing;

TEST(ReceiveRing, HoldsAtMost2047BytesAndFreesOneSlotPerRead)
{
    ReceiveRing ring;
    for (int i = 0; i < 2047; ++i)
        ASSERT_TRUE(ring.put(uint8_t(i))) << i;
    EXPECT_TRUE(ring.full());
    EXPECT_FALSE(ring.put(0xAA));   // the 2048th is lost
    EXPECT_EQ(ring.get(), 0);
    EXPECT_TRUE(ring.put(0xBB));    // one read makes room for one more
    EXPECT_FALSE(ring.put(0xCC));
    for (int i = 1; i < 2047; ++i)
        ASSERT_EQ(ring.get(), uint8_t(i));
    EXPECT_EQ(ring.get(), 0xBB);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.get(), 0);        // empty reads as 0, like a received NUL
}

TEST(ReceiveRing, WrapsAroundManyTimes)
{
    ReceiveRing ring;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(ring.put(uint8_t(i % 250 + 1)));
        ASSERT_EQ(ring.get(), uint8_t(i % 250 + 1));
    }
    ring.put(7);
    ring.clear();
    EXPECT_TRUE(ring.empty());
}
