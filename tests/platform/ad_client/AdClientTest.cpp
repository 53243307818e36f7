// The advertising client stand-in: one process-wide client that records the
// calls made on it, in order, until a test forgets them.

#include "platform/ad_client/AdClient.h"

#include <gtest/gtest.h>

#include <vector>

TEST(AdClientTest, TheClientIsOneForTheProcessAndRecordsItsCallsInOrder)
{
    CMassiveClientCore& Client = CMassiveClientCore::Get();
    // The client outlives each test, so calls recorded earlier would otherwise still be in its
    // list.
    Client.ResetForTests();
    EXPECT_TRUE(Client.RecordedCalls().empty());
    Client.MPSessionLeave();
    // Made through a second Get() on purpose: both calls must land in the same list, giving a size
    // of 2.
    CMassiveClientCore::Get().MPSessionLeave();
    ASSERT_EQ(Client.RecordedCalls().size(), 2u);
    EXPECT_EQ(Client.RecordedCalls()[0], "MPSessionLeave");
    EXPECT_EQ(&Client, &CMassiveClientCore::Get());
    Client.ResetForTests();
    EXPECT_TRUE(CMassiveClientCore::Get().RecordedCalls().empty());
}

namespace
{
// Keeps a copy of each delivery, so that a test can compare the bytes after Tick has returned.
class RecordingSubscriber final : public CMassiveAdObjectSubscriber
{
public:
    using CMassiveAdObjectSubscriber::CMassiveAdObjectSubscriber;
    int32_t OnAdData(const uint8_t* Data, int32_t Size, int32_t, int32_t) override
    {
        Received.emplace_back(Data, Data + Size);
        return 1;
    }
    std::vector<std::vector<uint8_t>> Received;
};
} // namespace

TEST(AdClientTest, TheLoopbackChecksItsSettingsAndDeliversQueuedDataInAZone)
{
    CMassiveClientCore& Client = CMassiveClientCore::Get();
    Client.ResetForTests();
    const std::vector<uint8_t> Key(AdClientPublicKeyBytes, 3);
    // Sets the title and key that Initialize compares against. A wrong title or a key one byte
    // short gives null; only the matching pair returns the client.
    Client.Configure("title", Key);
    FAdClientInit Init;
    Init.TitleId = "other";
    Init.PublicKey = Key;
    EXPECT_EQ(CMassiveClientCore::Initialize(Init), nullptr);
    Init.TitleId = "title";
    Init.PublicKey.pop_back();
    EXPECT_EQ(CMassiveClientCore::Initialize(Init), nullptr);
    Init.PublicKey = Key;
    ASSERT_EQ(CMassiveClientCore::Initialize(Init), &Client);

    // Affects one creation only: the next MPSessionCreate returns null and the one after it
    // succeeds.
    Client.FailNextSession();
    EXPECT_EQ(Client.MPSessionCreate(), nullptr);
    const char* Session = Client.MPSessionCreate();
    ASSERT_NE(Session, nullptr);
    // The lowest bit of the answer tells whether the join worked: set for the session just
    // created, clear for an unknown name.
    EXPECT_EQ(Client.MPSessionJoin(Session) & 1u, 1u);
    EXPECT_EQ(Client.MPSessionJoin("somewhere") & 1u, 0u);

    RecordingSubscriber Board("Board");
    RecordingSubscriber Other("Other");
    Client.QueueAdData("Board", {1, 2, 3});
    // Outside a zone nothing is delivered; the subscribers still tick.
    Client.Tick(0);
    EXPECT_TRUE(Board.Received.empty());
    EXPECT_EQ(Board.TickCount(), 1);
    ASSERT_TRUE(Client.EnterZone("Depot"));
    // The data queued before the zone was entered is still waiting and goes out with this tick, to
    // the subscriber of the matching name only.
    Client.Tick(0);
    ASSERT_EQ(Board.Received.size(), 1u);
    EXPECT_EQ(Board.Received[0], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(Other.Received.empty());
    EXPECT_TRUE(Client.ExitZone("Depot"));
    // The zone was already left, so a second exit is refused.
    EXPECT_FALSE(Client.ExitZone("Depot"));
    Client.Shutdown(0);
    EXPECT_FALSE(Client.IsInitialized());
    Client.ResetForTests();
}
