// A client's grab of an element reaches the server over a real connection
// on 127.0.0.1 through the seeded lossy relay: the element the client's pawn
// took (the script event its pawn raises) and the grab action the client
// reports travel reliably and in order, so the server's copy runs the grab
// on the element the client took; an element the server's level does not
// hold is refused on the way.

#include "../net/ReplicationTestSupport.h"

#include "controller/net/ActionReplication.h"
#include "controller/net/NetPlay.h"
#include "controller/net/RemoteFunctions.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryElement.h"
#include "object/objects/NativeTables.h"
#include "object/script/ScriptEvents.h"

#include <gtest/gtest.h>

using namespace ControllerNet;

namespace
{
class GrabReplicationNetTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetNetPlayNativeBodies(Count);
        RegisterNativeFunctionRows(Rows, Count);
        DeclareRemoteFunctions(APlayerController::StaticClass());
        ReplicateModuleMembers({{u"msNetwork", {u"Role", u"RemoteRole", u"bTearOff", u"bNetOwner"}}});
    }
    void TearDown() override
    {
        ReplicationTest::TearDown();
        ForgetModuleReplication();
    }

    // Runs a call on the client's copy as the client's script would.
    template <class F>
    void OnClient(F Call)
    {
        GNetDriver = Client.Driver;
        Call();
        GNetDriver = nullptr;
    }
};
} // namespace

TEST_F(GrabReplicationNetTest, TheTakenElementReachesTheServerAheadOfTheGrabThroughALossyRelay)
{
    MakeSides();
    FLossyRelay Relay({.Seed = 55, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4},
                      Server.Port->Port());
    ASSERT_TRUE(Connect(&Relay));
    auto* Player = Cast<APlayerController>(ServerPlayer);
    ASSERT_NE(Player, nullptr);

    // The server's level holds two pipes; the player's body is on neither.
    FGeometrySet& Set = Server.Level->GeometrySet;
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {0, 0, 0}, {0, 0, 230}, {-10, 0, 0}));
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {300, 0, 0}, {300, 0, 230}, {290, 0, 0}));
    Set.RebuildPartition();
    constexpr int32_t Pipe = 1;
    auto* Body =
        static_cast<APawn*>(Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(-40, 0, 50), FRotator()));
    ASSERT_NE(Body, nullptr);
    Body->msNetwork.Role = ROLE_Authority;
    Body->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    Body->Health = 100;
    Body->Controller = Player;
    Player->Pawn = Body;

    const auto Mine = [&] { return Cast<APlayerController>(ClientCopy(ServerPlayer)); };
    ASSERT_TRUE(StepUntil([&] { return Mine() && Mine()->msNetwork.Role == ROLE_AutonomousProxy; }));
    ASSERT_EQ(Mine()->msNetwork.Role, ROLE_AutonomousProxy);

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
    EXPECT_GT(Relay.Forwarded(), 0u);
}
