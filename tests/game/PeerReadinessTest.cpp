// The readiness probes of a versus game's peers: made for every peer with an
// address, waiting while one answers "not yet" (1) or "busy" (5), freed at
// the round's start.

#include "game/versus/PeerReadiness.h"

#include "net/NetPlayerSlotTable.h"
#include "net/peer/NetPeer.h"
#include "net/peer/NetPeerManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace
{
TEST(PeerReadinessTest, TheRoundWaitsWhileAProbeWaits)
{
    NetPlayerSlotTable Table;
    NetPeer Peers[3];
    Peers[0].Address = htonl(0x7F000001);
    Peers[0].Port = 4100;
    Peers[1].Address = htonl(0x7F000001);
    Peers[1].Port = 4101;
    Peers[2].Address = 0; // no address yet: skipped
    Peers[2].Port = 4102;
    Peers[0].Next = &Peers[1];
    Peers[1].Next = &Peers[2];
    const sockaddr_in First = NetPeerSocketAddress(Peers[0].Address, Peers[0].Port);
    const sockaddr_in Second = NetPeerSocketAddress(Peers[1].Address, Peers[1].Port);

    EXPECT_FALSE(IsAnyPeerWaiting(Table, &Peers[0])); // no probe: ready
    CreatePeerReadinessProbes(Table, &Peers[0]);
    HeartbeatEntry* A = Table.FindEntry(First, PeerReadinessKind);
    HeartbeatEntry* B = Table.FindEntry(Second, PeerReadinessKind);
    ASSERT_TRUE(A && B);
    EXPECT_FALSE(Table.HasSlot(NetPeerSocketAddress(Peers[2].Address, Peers[2].Port)));

    struct FCase
    {
        int32_t StateA, StateB;
        bool bWaiting;
    };
    const FCase Cases[] = {{1, 1, true}, {0, 1, true}, {0, 5, true}, {0, 0, false}, {2, 3, false}};
    for (const FCase& Case : Cases)
    {
        A->RemoteState = Case.StateA;
        B->RemoteState = Case.StateB;
        EXPECT_EQ(IsAnyPeerWaiting(Table, &Peers[0]), Case.bWaiting) << Case.StateA << " " << Case.StateB;
    }

    B->RemoteState = 1;
    FreePeerReadinessProbes(Table, &Peers[0]);
    EXPECT_EQ(Table.FindEntry(First, PeerReadinessKind), nullptr);
    EXPECT_EQ(Table.FindEntry(Second, PeerReadinessKind), nullptr);
    EXPECT_FALSE(IsAnyPeerWaiting(Table, &Peers[0]));
}
} // namespace
