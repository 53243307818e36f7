// A client's reports reach the server over a real connection on 127.0.0.1
// through the seeded lossy relay: the element the client's pawn took (the
// script event its pawn raises) and the grab action the client reports
// travel reliably and in order, so the server's copy runs the grab on the
// element the client took, and an element the server's level does not hold
// is refused; hostile move and action reports (NaN places, intervals of no
// or negative length, counts beyond the six entries) arrive and are refused
// without touching the server's pawn.

#include "PlayerNetTestSupport.h"

#include "controller/net/ActionReplication.h"
#include "controller/net/ClientMoves.h"
#include "controller/net/NetPlay.h"
#include "controller/net/RemoteFunctions.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryElement.h"
#include "object/objects/NativeTables.h"
#include "object/script/ScriptEvents.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace ControllerNet;

namespace
{
class GrabReplicationNetTest : public PlayerNetFixture
{
protected:
    // The sides over the lossy relay and the player's body on the server;
    // false when one is missing.
    bool Play(const FRelaySettings& Settings)
    {
        if (!Join(Settings))
            return false;
        Body = static_cast<APawn*>(
            Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(-40, 0, 50), FRotator()));
        if (!Body)
            return false;
        Body->msNetwork.Role = ROLE_Authority;
        Body->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        Body->Health = 100;
        Body->Controller = Player;
        Player->Pawn = Body;
        return true;
    }
};
} // namespace

TEST_F(GrabReplicationNetTest, TheTakenElementReachesTheServerAheadOfTheGrabThroughALossyRelay)
{
    // Reliable calls through a lossy, reordering, duplicating relay.
    ASSERT_TRUE(Play({.Seed = 55, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    // The server's level holds two pipes; the player's body is on neither.
    FGeometrySet& Set = Server.Level->GeometrySet;
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {0, 0, 0}, {0, 0, 230}, {-10, 0, 0}));
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {300, 0, 0}, {300, 0, 230}, {290, 0, 0}));
    Set.RebuildPartition();
    constexpr int32_t Pipe = 1;

    // What the client's pawn raises when it takes an element, an unknown
    // element first; then the action report of the grab.
    OnClient(
        [&]
        {
            FScriptEventCall(Mine(), FName(SendGEToServer)).Add(FScriptEventValue(int32_t(77))).Call();
            FScriptEventCall(Mine(), FName(SendGEToServer)).Add(FScriptEventValue(Pipe)).Call();
            FParamBlock Report(FindRemoteFunction(Mine(), ReplicateActionsToServer));
            ASSERT_TRUE(Report.IsValid());
            Report.SetVector(u"ActionLocation", FVector(-40, 0, 50));
            Report.SetInt(u"ActionIds0", 52);
            Report.SetByte(u"ReportedActionCount", 1);
            Report.SetFloat(u"TimeStamp", 1.0f);
            Report.CallOn(Mine());
        });
    EXPECT_EQ(Body->iCurrentGE, -1) << "nothing runs on the server before it arrives";

    int32_t ElementWhenGrabbed = -2;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            if (Body->LastQueuedAction == 52 && ElementWhenGrabbed == -2)
                ElementWhenGrabbed = Body->iCurrentGE;
            return ElementWhenGrabbed != -2;
        },
        600));
    EXPECT_EQ(ElementWhenGrabbed, Pipe) << "the element arrived before the grab that uses it";
    EXPECT_EQ(Body->iCurrentGE, Pipe);
    EXPECT_EQ(Body->iPreviousGE, -1) << "the unknown element was refused, not taken";
    EXPECT_GT(Relay->Forwarded(), 0u);
}

TEST_F(GrabReplicationNetTest, HostileReportsArriveAndAreRefusedWithoutTouchingTheServersPawn)
{
    // Move reports are unreliable: this relay delays and reorders but loses nothing.
    ASSERT_TRUE(Play({.Seed = 56, .Reorder = 0.1, .MaxDelayMs = 4}));
    Body->GroundControl = 0.5f;
    const FVector Before = Body->msPosition.Location;
    const uint8_t Physics = Body->msPhysics.Physics;
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    struct FMove
    {
        float X, DeltaTime, TimeStamp;
    };
    const FMove Moves[] = {{NaN, 0.03f, 1.0f}, {500.0f, -0.03f, 1.1f}, {500.0f, 0.0f, 1.2f}, {500.0f, 0.03f, NaN}};
    OnClient(
        [&]
        {
            for (const FMove& M : Moves)
            {
                ControllerNet::FParamBlock Report(FindRemoteFunction(Mine(), SendMoveToServer));
                Report.SetVector(u"ClientLocation", FVector(M.X, 0.0f, 50.0f));
                Report.SetFloat(u"DeltaTime", M.DeltaTime);
                Report.SetFloat(u"TimeStamp", M.TimeStamp);
                Report.SetByte(u"ClientPhysics", Physics);
                Report.CallOn(Mine());
            }
            // Actions at a broken place, and a count far beyond the six entries.
            FParamBlock Actions(FindRemoteFunction(Mine(), ReplicateActionsToServer));
            Actions.SetVector(u"ActionLocation", FVector(0.0f, NaN, 50.0f));
            Actions.SetByte(u"ReportedActionCount", 1);
            Actions.SetInt(u"ActionIds0", 52);
            Actions.CallOn(Mine());
            FParamBlock Many(FindRemoteFunction(Mine(), ReplicateActionsToServer));
            Many.SetVector(u"ActionLocation", FVector(-40.0f, 0.0f, 50.0f));
            Many.SetByte(u"ReportedActionCount", 255);
            for (const char16_t* Id : {u"ActionIds0", u"ActionIds1", u"ActionIds2", u"ActionIds3", u"ActionIds4",
                                       u"ActionIds5"})
                Many.SetInt(Id, 100000);
            Many.SetFloat(u"TimeStamp", 2.0f);
            Many.CallOn(Mine());
        });
    // The refused move reports, the refused actions, then the oversized count.
    ASSERT_TRUE(StepUntil([&] { return MoveStateOf(Player).Refused == 5 && Body->GroundControl == 0.0f; }, 600))
        << "every report arrived: " << MoveStateOf(Player).Refused << " refused";
    EXPECT_EQ(MoveStateOf(Player).Accepted, 0);
    EXPECT_EQ(Body->msPosition.Location, Before);
    EXPECT_EQ(Body->msPhysics.Physics, Physics);
    EXPECT_EQ(Body->ActionCount, 0u) << "unknown ids never run, however many were claimed";
    EXPECT_EQ(Body->iCurrentGE, -1);
}
