/*
 * Checks queues that carry notices from producers to listeners by key. Adding a listener opens a
 * channel, Push queues an item on it, Collect takes out all queued items, and Deliver hands them
 * to the listeners still registered. Block counts before and after show that the registries and
 * the delivered lists are freed.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/objects/SndNotifications.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

// Records the key and the first word of each item in the order received, so one comparison checks
// both routing and order.
class FMarkerListener final : public SndNotificationListener<SndWaveMarkerNotice>
{
public:
    void OnNotifications(uint32_t Key, const SndNotificationList<SndWaveMarkerNotice>& List) override
    {
        for (int32_t Index = 0; Index < List.Items.Num(); ++Index)
            Seen.emplace_back(Key, List.Items[Index].Words[0]);
    }
    std::vector<std::pair<uint32_t, uint32_t>> Seen;
};

} // namespace

TEST(SndNotifications, QueuedItemsReachTheirListenersInOrderAfterCollection)
{
    const int64_t Before = SndTest::LiveBlocks();
    {
        // The inner scope destroys the registry before the blocks are counted again.
        SndWaveMarkerRegistry Registry;
        FMarkerListener First, Second;
        EXPECT_FALSE(Registry.Push(7, {{1, 0}})); // no channel: the producer reports

        ASSERT_TRUE(Registry.AddListener(7, &First));
        ASSERT_TRUE(Registry.AddListener(7, &Second));
        ASSERT_TRUE(Registry.AddListener(3, &First));
        EXPECT_TRUE(Registry.Push(7, {{10, 0}}));
        EXPECT_TRUE(Registry.Push(3, {{30, 0}}));
        EXPECT_TRUE(Registry.Push(7, {{11, 0}}));

        auto* Collected = Registry.Collect();
        ASSERT_NE(Collected, nullptr);
        EXPECT_EQ(Registry.Collect(), nullptr); // the queues are empty now
        Registry.Push(7, {{12, 0}});            // queued after the collection: next frame
        Registry.Deliver(Collected);
        // Channel 3 comes before channel 7 although 7 was pushed first; order of pushing is kept
        // only within a channel.
        EXPECT_EQ(First.Seen, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 30}, {7, 10}, {7, 11}}));
        EXPECT_EQ(Second.Seen, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 10}, {7, 11}}));

        // A channel gone before delivery gets nothing; an empty result is nothing.
        Collected = Registry.Collect();
        // The collected list holds item 12 for channel 7. Removing its last listener closes that
        // channel, so only channel 3 is left and the item reaches nobody.
        Registry.RemoveListener(7, &First);
        Registry.RemoveListener(7, &Second);
        EXPECT_EQ(Registry.NumChannels(), 1u);
        Registry.Deliver(Collected);
        EXPECT_EQ(First.Seen.size(), 3u);
        Registry.Deliver(nullptr);
    }
    EXPECT_EQ(SndTest::LiveBlocks(), Before);

    ASSERT_NE(SndGetWaveMarkerRegistry(), nullptr);
    // Both calls must give the same registry, which lives until SndDestroyNotificationRegistries.
    EXPECT_EQ(SndGetWaveMarkerRegistry(), SndGetWaveMarkerRegistry());
    ASSERT_NE(SndGetResourceNotificationRegistry(), nullptr);
    SndDestroyNotificationRegistries();
    EXPECT_EQ(SndTest::LiveBlocks(), Before);
}
