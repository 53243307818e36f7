// The advertising client stand-in: one process-wide client that records the
// calls made on it, in order, until a test forgets them.

#include "platform/ad_client/AdClient.h"

#include <gtest/gtest.h>

TEST(AdClientTest, TheClientIsOneForTheProcessAndRecordsItsCallsInOrder)
{
    CMassiveClientCore& Client = CMassiveClientCore::Get();
    Client.ResetForTests();
    EXPECT_TRUE(Client.RecordedCalls().empty());
    Client.MPSessionLeave();
    CMassiveClientCore::Get().MPSessionLeave();
    ASSERT_EQ(Client.RecordedCalls().size(), 2u);
    EXPECT_EQ(Client.RecordedCalls()[0], "MPSessionLeave");
    EXPECT_EQ(&Client, &CMassiveClientCore::Get());
    Client.ResetForTests();
    EXPECT_TRUE(CMassiveClientCore::Get().RecordedCalls().empty());
}
