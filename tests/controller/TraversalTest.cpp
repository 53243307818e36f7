// The traversal states: every transition's animation end and every way of
// leaving a transition by jumping, which side takes those decisions, and
// input frames that take a spy up a ladder and along a ledge.

#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/FenceClimbing.h"
#include "pawn/movement/LedgeHanging.h"

#include <fstream>
#include <set>
#include <vector>
#include <sstream>
#include <string>

namespace
{
std::string Narrow(const std::u16string& Text)
{
    return std::string(Text.begin(), Text.end());
}

class TraversalTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The hold states of the element families not built here are known
        // to the state table, so that transitions can enter them.
        static const FStateBodyRow Holds[] = {
            {u"SpyOnPipeHFire", EStateEvent::Tick, &Idle},   {u"SpyOnPipeH4PFire", EStateEvent::Tick, &Idle},
            {u"GrabFromLedgeF_Wait", EStateEvent::Tick, &Idle}, {u"MercHookFall", EStateEvent::Tick, &Idle},
        };
        RegisterStateBodies(Holds, int32_t(sizeof(Holds) / sizeof(Holds[0])));
    }
    static bool Idle(AController*, const FStateEventArgs&) { return false; }

    // The pawn's sequence names of a state's row: "<state>#<slot>".
    static FName SequenceOf(const char16_t* State, int32_t Slot)
    {
        return FName((std::u16string(State) + u"#" + FTraceRecorder::ToText(Slot)).c_str());
    }
    static void NameSequences(APawn* Pawn)
    {
        int32_t Count = 0;
        const Traversal::FAnimEndRow* Rows = Traversal::AnimEndRows(Count);
        for (int32_t R = 0; R < Count; ++R)
            for (int32_t S = 0; S < APawn::TraversalAnimsPerRow; ++S)
                Pawn->TraversalAnims[R][S] = SequenceOf(Rows[R].State, S);
    }
    void Enter(APawn* Pawn, const char16_t* State)
    {
        Pawn->Controller->EnterStateAtLabel(FName(State), FName(), 0);
        ASSERT_EQ(StateOf(Pawn), FName(State));
        Recorder.Trace.clear();
    }
    static void EndSequence(APawn* Pawn, FName Sequence, int32_t Channel = 0)
    {
        FStateEventArgs Args;
        Args.Channel = Channel;
        Args.SeqName = Sequence;
        RaiseStateEvent(Pawn->Controller, EStateEvent::CtrlSeqAnimEnd, Args);
    }
    static void PlayerTick(APawn* Pawn)
    {
        FStateEventArgs Args;
        Args.DeltaTime = 0.05f;
        RaiseStateEvent(Pawn->Controller, EStateEvent::PlayerTick, Args);
    }
    int32_t AddElement(int32_t Kind, const FVector& A, const FVector& B, const FVector& C)
    {
        FGeometrySet& Set = Level->GeometrySet;
        Set.Elements.AddItem(CreateGeometryElement(Kind, A, B, C));
        Set.RebuildPartition();
        return Set.Elements.Num() - 1;
    }
};

// Every state's sequences in order and the state each leads to ("=": no change).
struct FAnimEndCase
{
    const char16_t* State;
    std::vector<const char16_t*> Next;
};

const std::vector<FAnimEndCase>& AnimEndCases()
{
    static const std::vector<FAnimEndCase> Cases = {
        {u"SpyGrabFence_FromWalk", {u"SpyOnFence", u"SpyOnFence"}},
        {u"SpyGrabFence_FromFall", {u"SpyOnFence", u"SpyOnFence"}},
        {u"SpyOnFenceHalfTurn", {u"SpyInTheAir"}},
        {u"SpyOnFence_To_Ledge", {u"SpyHangingOnLedge"}},
        {u"SpyLedge_To_Fence", {u"SpyOnFence"}},
        {u"SpyGrabLedge", {u"SpyHangingOnLedge", u"SpyHangingOnLedge"}},
        {u"SpyHangingOnLedge", {u"=", u"="}},
        {u"SpyLedgeCorner", {u"SpyHangingOnLedge", u"SpyHangingOnLedge", u"SpyHangingOnLedge", u"SpyHangingOnLedge"}},
        // The fifth climb ends standing here: the spy has floor below it.
        {u"SpyTopLedgeTr", {u"SpyWalking", u"SpyWalking", u"SpyWalking", u"SpyWalking", u"SpyWalking"}},
        {u"SpyMidLedgeTr", {u"SpyWalking", u"SpyInTheAir", u"SpyInTheAir"}},
        {u"FeetLedgeTr", {u"SpyWalking", u"SpyWalking", u"SpyWalking", u"SpyWalking"}},
        {u"SpyLedgeToPipeV", {u"SpyOnPipeV", u"SpyOnPipeV", u"SpyOnPipeV", u"SpyOnPipeV", u"SpyOnPipeV"}},
        {u"SpyLedgeToPipeH", {u"SpyOnPipeH", u"SpyOnPipeH"}},
        {u"SpyRailJump", {u"SpyInTheAir", u"SpyInTheAir", u"SpyHangingOnLedge", u"SpyHangingOnLedge"}},
        {u"SpyRailEscape", {u"SpyWalking", u"SpyWalking", u"SpyInTheAir", u"SpyInTheAir"}},
        {u"GrabLadder_FromWalk", {u"OnLadder", u"OnLadder"}},
        {u"GrabLadder_FromFall", {u"OnLadder", u"OnLadder", u"OnLadder", u"OnLadder"}},
        {u"GrabLadder_FromTop",
         {u"OnLadder", u"OnLadder", u"OnLadder", u"OnLadder", u"OnLadder", u"OnLadder", u"OnLadder", u"OnLadder"}},
        {u"OnLadder_HalfTurn", {u"OnLadder", u"OnLadder"}},
        {u"OnLadder_ToPlateform", {u"SpyWalking", u"SpyWalking", u"SpyWalking", u"SpyWalking"}},
        {u"OnLadder_ToWalk_Dn", {u"SpyWalking", u"SpyWalking"}},
        {u"SpyGrabPipeH", {u"SpyOnPipeH"}},
        {u"SpyOnPipeH_HalfTurn", {u"SpyOnPipeH"}},
        {u"SpyOnPipeH_Crossing", {u"SpyOnPipeH"}},
        {u"SpyOnPipeH_ToPipeH_Ortho", {u"SpyOnPipeH", u"SpyOnPipeH"}},
        {u"SpyOnPipeH_ToLedge", {u"SpyHangingOnLedge", u"SpyHangingOnLedge"}},
        {u"SpyOnPipeH_To_ZipLine", {u"OnZipLine", u"OnZipLine"}},
        {u"SpyOutFromPipeHToPipeV", {u"SpyOnPipeV", u"SpyOnPipeV"}},
        {u"SpyOnPipeH_To_PipeH4P", {u"SpyOnPipeH4P"}},
        {u"SpyOnPipeH4P_To_PipeH", {u"SpyOnPipeH"}},
        {u"SpyOnPipeH4P_To_Fall", {u"SpyInTheAir"}},
        {u"SpyOnPipeH_To_PipeHFire", {u"SpyOnPipeHFire"}},
        {u"SpyOnPipeHFire_To_PipeH", {u"SpyOnPipeH"}},
        {u"SpyOnPipeH4P_To_PipeH4PFire", {u"SpyOnPipeH4PFire"}},
        {u"SpyOnPipeH4PFire_To_PipeH4P", {u"SpyOnPipeH4P"}},
        {u"SpyOnPipeH4PFire_To_Fall", {u"SpyInTheAir"}},
        {u"SpyGrabPipeV", {u"SpyOnPipeV", u"SpyOnPipeV", u"SpyOnPipeV"}},
        {u"SpyGrabPipeV_FromTop", std::vector<const char16_t*>(8, u"SpyOnPipeV")},
        {u"SpyOutTopPipeV", std::vector<const char16_t*>(8, u"SpyWalking")},
        {u"SpyOutLedgePipeV", std::vector<const char16_t*>(10, u"SpyHangingOnLedge")},
        {u"SpyOutFromPipeVToPipeH", std::vector<const char16_t*>(8, u"SpyOnPipeH")},
        {u"SpyOutFromPipeVToZipLine", {u"OnZipLine", u"OnZipLine"}},
        {u"GrabZipLine_FromFall", {u"OnZipLine", u"SpyInTheAir"}},
        {u"OnZipLine", {u"SpyInTheAir"}},
        {u"OnZipLine_To_PipeH", {u"SpyOnPipeH", u"SpyOnPipeH"}},
        {u"OnZipLine_To_PipeV", {u"SpyOnPipeV"}},
    };
    return Cases;
}

TEST_F(TraversalTest, EveryTransitionEndsInItsNextStateOnEachOfItsSequences)
{
    APawn* Pawn = SpawnPlayer(true, -1500, 0);
    NameSequences(Pawn);
    int32_t TableCount = 0;
    Traversal::AnimEndRows(TableCount);
    // The table holds every case above, and the falling and interaction rows of their own families.
    EXPECT_EQ(TableCount, int32_t(AnimEndCases().size()) + 5);
    for (const FAnimEndCase& Case : AnimEndCases())
    {
        ASSERT_NE(Traversal::FindAnimEndRow(FName(Case.State)), nullptr) << Narrow(Case.State);
        const int32_t Count = int32_t(Case.Next.size());
        for (int32_t S = 0; S < Count; ++S)
        {
            Enter(Pawn, Case.State);
            Pawn->TargetElementId = 7;
            // Another channel, a sequence past the state's own and one of
            // another state change nothing.
            EndSequence(Pawn, SequenceOf(Case.State, S), 1);
            EndSequence(Pawn, SequenceOf(Case.State, Count));
            EndSequence(Pawn, SequenceOf(Case.State == std::u16string(u"OnZipLine") ? u"OnLadder_HalfTurn"
                                                                                    : u"OnZipLine",
                                         0));
            ASSERT_EQ(StateOf(Pawn), FName(Case.State));
            EndSequence(Pawn, SequenceOf(Case.State, S));
            const std::u16string Expected = Case.Next[S] == std::u16string(u"=") ? Case.State : Case.Next[S];
            const std::u16string Where = std::u16string(Case.State) + u"#" + FTraceRecorder::ToText(S);
            EXPECT_EQ(StateOf(Pawn), FName(Expected.c_str())) << Narrow(Where);
        }
    }
}

TEST_F(TraversalTest, SplitAndSideDependentEndsTakeTheirOwnWay)
{
    APawn* Pawn = SpawnPlayer(true, -1500, 0);
    NameSequences(Pawn);
    AController* C = Pawn->Controller;

    // The top climb's fifth sequence: over the floor it arrives standing, in the air it falls.
    Enter(Pawn, u"SpyTopLedgeTr");
    EndSequence(Pawn, SequenceOf(u"SpyTopLedgeTr", 4));
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#20", u"#19", u"#297", u"SpyWalking"}));
    Pawn->msPosition.Location.Z += 40.0f;
    Enter(Pawn, u"SpyTopLedgeTr");
    EndSequence(Pawn, SequenceOf(u"SpyTopLedgeTr", 4));
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#20", u"SpyInTheAir"}));
    Pawn->msPosition.Location.Z -= 40.0f;

    // The hang's arrival ends only send the special-move end, on the authority.
    Enter(Pawn, u"SpyHangingOnLedge");
    EndSequence(Pawn, SequenceOf(u"SpyHangingOnLedge", 1));
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#152"}));

    // Transfers that end on another element clear the target; others keep it.
    Enter(Pawn, u"SpyOnPipeH_ToLedge");
    Pawn->TargetElementId = 3;
    EndSequence(Pawn, SequenceOf(u"SpyOnPipeH_ToLedge", 0));
    EXPECT_EQ(Pawn->TargetElementId, -1);
    Enter(Pawn, u"SpyLedgeCorner");
    Pawn->TargetElementId = 3;
    EndSequence(Pawn, SequenceOf(u"SpyLedgeCorner", 0));
    EXPECT_EQ(Pawn->TargetElementId, 3);

    // A mercenary leaves the ladder's and the ledge's foot climbs walking as one.
    C->IsSpy = 0;
    for (const char16_t* State : {u"OnLadder_ToPlateform", u"OnLadder_ToWalk_Dn", u"FeetLedgeTr"})
    {
        Enter(Pawn, State);
        EndSequence(Pawn, SequenceOf(State, 1));
        EXPECT_EQ(StateOf(Pawn), FName(u"MercWalking"));
    }
}

TEST_F(TraversalTest, OnlyTheDecidingSideEndsATransition)
{
    APawn* Pawn = SpawnPlayer(true, -1500, 0);
    NameSequences(Pawn);
    AController* C = Pawn->Controller;
    // The server's copy of a client-driven controller waits for the client's state.
    C->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    Enter(Pawn, u"GrabLadder_FromWalk");
    EndSequence(Pawn, SequenceOf(u"GrabLadder_FromWalk", 0));
    EXPECT_EQ(StateOf(Pawn), FName(u"GrabLadder_FromWalk"));
    // The owning client decides.
    C->msNetwork.Role = ROLE_AutonomousProxy;
    C->msNetwork.RemoteRole = ROLE_Authority;
    EndSequence(Pawn, SequenceOf(u"GrabLadder_FromWalk", 0));
    EXPECT_EQ(StateOf(Pawn), FName(u"OnLadder"));
    // The hang's arrival end belongs to the authority alone.
    Enter(Pawn, u"SpyHangingOnLedge");
    EndSequence(Pawn, SequenceOf(u"SpyHangingOnLedge", 0));
    EXPECT_TRUE(Recorder.Trace.empty());
}

// Every transition left by jumping: its trigger, its action, the air state.
struct FLeaveCase
{
    const char16_t* State;
    char Trigger; // '0' bit 0, '1' bit 1, 'J' RequestJump, 'P' the profile's (none loaded: never)
    int32_t Action;
    const char16_t* Air;
};

TEST_F(TraversalTest, EveryTransitionIsLeftByJumpingOnItsOwnTrigger)
{
    const FLeaveCase Cases[] = {
        {u"SpyOnFence_To_Ledge", '0', 118, u"SpyInTheAir"},   {u"SpyOnFenceHalfTurn", '0', 118, u"SpyInTheAir"},
        {u"GrabLadder_FromWalk", 'J', 186, u"SpyInTheAir"},   {u"GrabLadder_FromFall", 'J', 186, u"SpyInTheAir"},
        {u"OnLadder_HalfTurn", '0', 186, u"SpyInTheAir"},     {u"OnLadder_ToPlateform", 'P', 186, u"SpyInTheAir"},
        {u"SpyRailJump", 'P', 28, u"SpyInTheAir"},            {u"SpyLedgeCorner", '0', 28, u"SpyInTheAir"},
        {u"SpyLedgeToPipeH", '0', 28, u"SpyInTheAir"},        {u"SpyLedgeToPipeV", '0', 28, u"SpyInTheAir"},
        {u"SpyLedge_To_Fence", '0', 28, u"SpyInTheAir"},      {u"SpyLedgeEscape", 'P', 28, u"SpyInTheAir"},
        {u"SpyGrabPipeH", '1', 71, u"SpyInTheAir"},           {u"SpyOutFromPipeHToPipeV", '0', 71, u"SpyInTheAir"},
        {u"SpyOnPipeH_ToPipeH_Ortho", '0', 71, u"SpyInTheAir"}, {u"SpyOnPipeH_HalfTurn", '0', 71, u"SpyInTheAir"},
        {u"SpyOnPipeH_Crossing", '0', 71, u"SpyInTheAir"},    {u"SpyOnPipeH_ToLedge", '0', 71, u"SpyInTheAir"},
        {u"SpyOnPipeH_To_ZipLine", '0', 71, u"SpyInTheAir"},  {u"SpyOnPipeH_To_PipeHFire", '0', 83, u"SpyInTheAir"},
        {u"SpyOnPipeHFire_To_PipeH", '0', 83, u"SpyInTheAir"}, {u"SpyOutLedgePipeV", '0', 50, u"SpyInTheAir"},
        {u"SpyGrabPipeV", '0', 50, u"SpyInTheAir"},           {u"SpyOutTopPipeV", 'P', 50, u"SpyInTheAir"},
        {u"SpyOutFromPipeVToZipLine", '0', 71, u"SpyInTheAir"}, {u"SpyOutFromPipeVToPipeH", '0', 71, u"SpyInTheAir"},
        {u"OnZipLine_To_PipeV", '0', 201, u"SpyInTheAir"},    {u"OnZipLine_To_PipeH", '0', 201, u"SpyInTheAir"},
    };
    APawn* Pawn = SpawnPlayer(true, -1500, 0);
    AController* C = Pawn->Controller;
    const auto Press = [&](char Trigger)
    {
        C->InputStateFlags = Trigger == '0' ? 1u : (Trigger == '1' ? 2u : 0u);
        C->ActionRequests = Trigger == 'J' || Trigger == 'P' ? Request::Jump | Request::Crouch : Request::Crouch;
    };
    for (const FLeaveCase& Case : Cases)
    {
        const std::string Name = Narrow(Case.State);
        ASSERT_NE(Traversal::FindLeaveRow(FName(Case.State)), nullptr) << Name;
        // The wrong button does nothing.
        Enter(Pawn, Case.State);
        Pawn->LeaveAllowed = 1;
        Press(Case.Trigger == '0' ? '1' : '0');
        PlayerTick(Pawn);
        EXPECT_EQ(StateOf(Pawn), FName(Case.State)) << Name;
        // Its own button leaves, except a profile's while no profile is loaded.
        Enter(Pawn, Case.State);
        Pawn->LeaveAllowed = 1;
        Press(Case.Trigger);
        PlayerTick(Pawn);
        if (Case.Trigger == 'P')
        {
            EXPECT_EQ(StateOf(Pawn), FName(Case.State)) << Name;
            continue;
        }
        EXPECT_TRUE(Traced(u"#" + FTraceRecorder::ToText(Case.Action))) << Name;
        EXPECT_TRUE(Traced(Case.Air)) << Name;
    }

    // LeaveAllowed gates every row but the ladder grabs'.
    Enter(Pawn, u"SpyLedgeCorner");
    Pawn->LeaveAllowed = 0;
    Press('0');
    PlayerTick(Pawn);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyLedgeCorner"));
    Enter(Pawn, u"GrabLadder_FromWalk");
    Pawn->iCurrentGE = 5;
    Pawn->LeaveAllowed = 0;
    Press('J');
    PlayerTick(Pawn);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyInTheAir"));
    EXPECT_EQ(Pawn->ReleasedElementId, 5);
    // A leave that records the time clears the crouch requests; the ladder grab's does not.
    EXPECT_NE(C->ActionRequests & Request::Crouch, 0u);
    Enter(Pawn, u"SpyOnPipeH_HalfTurn");
    Pawn->LeaveAllowed = 1;
    Pawn->TargetElementId = 9;
    Press('0');
    PlayerTick(Pawn);
    EXPECT_EQ(C->ActionRequests & Request::Crouch, 0u);
    EXPECT_EQ(Pawn->TargetElementId, -1);
}

// A free-standing ladder 400 high at x = -1000 (climbed from +x) and a wall
// 200 high at x -1400..-1200 whose top edge along y is a ledge.
class TraversalCourseTest : public TraversalTest
{
protected:
    void SetUp() override
    {
        TraversalTest::SetUp();
        Info->LadderHangDistance = 30.0f;
        Info->LedgeHangDistance = 20.0f;
        Info->LedgeHangDrop = 90.0f;
        Info->LedgeEndMargin = 40.0f;
        Ladder = AddElement(GEK_Ladder, {-1000, 0, 0}, {-1000, 0, 400}, {-990, 0, 0});
        Hash->AddBox(FVector(-1400, -300, 0), FVector(-1200, 300, 200), 3);
        Ledge = AddElement(GEK_Ledge, {-1200, -300, 200}, {-1200, 300, 200}, {-1190, -300, 200});
    }
    int32_t Ladder = -1, Ledge = -1;
};

TEST_F(TraversalCourseTest, InputFramesTakeASpyUpALadderDownAgainAndOff)
{
    APawn* Pawn = SpawnPlayer(true, -970, 0);
    Pawn->msPosition.Rotation = FRotator(0, 32768, 0);
    Pawn->msPhysics.Physics = PawnPhysics::OnLadder;
    Pawn->iCurrentGE = Ladder;
    Enter(Pawn, u"OnLadder");
    const float Start = Pawn->msPosition.Location.Z;

    // The stick forward climbs (180 a second at most).
    Play(Pawn, {{{PIB_KeyForward}, 20}});
    const float Climbed = Pawn->msPosition.Location.Z - Start;
    EXPECT_GT(Climbed, 120.0f);
    EXPECT_LE(Climbed, 180.0f + 1.0f);
    EXPECT_EQ(StateOf(Pawn), FName(u"OnLadder"));

    // Back goes down again (climbing or, the stick pulled fully, sliding).
    Play(Pawn, {{{PIB_KeyBack}, 3}});
    EXPECT_LT(Pawn->msPosition.Location.Z, Start + Climbed - 10.0f);
    EXPECT_EQ(StateOf(Pawn), FName(u"OnLadder"));

    // Crouch jumps off.
    Recorder.Trace.clear();
    Play(Pawn, {{{PIB_SpyCrouch}, 1}});
    EXPECT_TRUE(Traced(u"#186"));
    EXPECT_TRUE(Traced(u"SpyInTheAir"));
}

TEST_F(TraversalCourseTest, TheClientCopyDecidesTheLadderMovesAndTheServerCopyWaits)
{
    const int32_t SecondLadder = AddElement(GEK_Ladder, {-1000, 200, 0}, {-1000, 200, 400}, {-990, 200, 0});
    const auto Climber = [&](bool bServer)
    {
        APawn* Pawn = SpawnPlayer(true, -970, bServer ? 200.0f : 0.0f);
        APlayerController* P = PlayerOf(Pawn);
        if (bServer)
        {
            static_cast<APawnTestController*>(P)->bLocal = false;
            P->msNetwork.RemoteRole = ROLE_AutonomousProxy;
            Pawn->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        }
        else
        {
            static_cast<APawnTestController*>(P)->bLocal = true;
            P->msNetwork.Role = ROLE_AutonomousProxy;
            P->msNetwork.RemoteRole = ROLE_Authority;
            Pawn->msNetwork.Role = ROLE_AutonomousProxy;
            Pawn->msNetwork.RemoteRole = ROLE_Authority;
        }
        NameSequences(Pawn);
        Pawn->msPosition.Rotation = FRotator(0, 32768, 0);
        Pawn->msPhysics.Physics = PawnPhysics::OnLadder;
        Pawn->iCurrentGE = bServer ? SecondLadder : Ladder;
        Enter(Pawn, u"GrabLadder_FromWalk");
        return Pawn;
    };
    for (const bool bServer : {false, true})
    {
        APawn* Pawn = Climber(bServer);
        // The grab's end puts the deciding side on the ladder.
        EndSequence(Pawn, SequenceOf(u"GrabLadder_FromWalk", 1));
        EXPECT_EQ(StateOf(Pawn), FName(bServer ? u"GrabLadder_FromWalk" : u"OnLadder")) << bServer;
        if (bServer)
        {
            // The client's state reaches the server's copy, which then
            // follows the client's moves and takes no jump of its own.
            Enter(Pawn, u"OnLadder");
        }
        Play(Pawn, {{{PIB_KeyForward}, 10}, {{PIB_SpyCrouch}, 1}});
        EXPECT_EQ(Traced(u"#186"), !bServer) << bServer;
        EXPECT_EQ(StateOf(Pawn), FName(bServer ? u"OnLadder" : u"SpyInTheAir")) << bServer;
    }
}

TEST_F(TraversalCourseTest, InputFramesShimmyASpyAlongALedgeAndLetGo)
{
    APawn* Pawn = SpawnPlayer(true, -1180, 0, 200.0f - 90.0f - SpyStandHalf - 0.15f);
    Pawn->msPosition.Rotation = FRotator(0, LedgeHangYaw(FVector(1, 0, 0)), 0);
    Pawn->msPhysics.Physics = PawnPhysics::OnLedge;
    Pawn->iCurrentGE = Ledge;
    Pawn->TargetElementId = -1;
    Enter(Pawn, u"SpyHangingOnLedge");

    // Settling into the hang readies the ledge moves.
    Play(Pawn, {{{}, 5}});
    EXPECT_NE(Pawn->Controller->StateFlags & ControllerState_LedgeControlReady, 0u);

    // Sideways on the stick shimmies along the ledge at 100 a second.
    const float Y0 = Pawn->msPosition.Location.Y;
    Play(Pawn, {{{PIB_KeyLeft}, 10}});
    const float MovedLeft = Pawn->msPosition.Location.Y - Y0;
    EXPECT_GT(std::fabs(MovedLeft), 30.0f);
    EXPECT_LE(std::fabs(MovedLeft), 50.0f + 1.0f);
    Play(Pawn, {{{PIB_KeyRight}, 10}});
    EXPECT_NEAR(Pawn->msPosition.Location.Y, Y0, 12.0f);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyHangingOnLedge"));

    // Crouch lets go, the leave height recorded above the hang.
    Info->LeaveHeightOffset = 10.0f;
    Recorder.Trace.clear();
    const float Z = Pawn->msPosition.Location.Z;
    Play(Pawn, {{{PIB_SpyCrouch}, 1}});
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#28", u"SpyInTheAir"}));
    EXPECT_NEAR(Pawn->Controller->LeaveHeight, Z + 10.0f, 0.5f);
}

TEST_F(TraversalCourseTest, AServerDrivenHangIgnoresTheLedgeRequests)
{
    APawn* Pawn = SpawnPlayer(true, -1180, 0, 200.0f - 90.0f - SpyStandHalf - 0.15f);
    Pawn->msPhysics.Physics = PawnPhysics::OnLedge;
    Pawn->iCurrentGE = Ledge;
    Enter(Pawn, u"SpyHangingOnLedge");
    AController* C = Pawn->Controller;
    C->StateFlags |= ControllerState_ControlledByServer | ControllerState_LedgeControlReady;
    C->ActionRequests = Request::Left | Request::ModeCrouchHeld;
    FStateEventArgs Args;
    Args.DeltaTime = 0.05f;
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyHangingOnLedge"));
    EXPECT_TRUE(Pawn->DesiredVelocity.IsNullVector());
    // Its own controller shimmies toward +X of the ledge when both sides are asked.
    C->StateFlags &= ~ControllerState_ControlledByServer;
    C->ActionRequests = Request::Left | Request::Right;
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    EXPECT_NEAR(Pawn->DesiredVelocity.X, 100.0f, 0.01f);
}
} // namespace

TEST_F(TraversalTest, APawnsOwnSequenceSettingsEndItsTransitions)
{
    APawn* Pawn = SpawnPlayer(true, -1500, 0);
    Pawn->LadderAnims[9] = FName(u"MountPlain");
    Pawn->LadderAnims[21] = FName(u"MountStowing");
    Pawn->LadderAnims[12] = FName(u"StepOff");
    Pawn->LedgeHangAltAnims[0] = FName(u"CatchFast");
    Pawn->LedgeHangAltAnims[1] = FName(u"CatchSlow");
    Pawn->ActionAnims[0] = FName(u"ClimbUp");
    Pawn->Action72Anim = FName(u"PipeTurnBack");
    Pawn->Action209Anim = FName(u"ZipToPipeV");
    Traversal::FillTraversalAnims(*Pawn);

    // Each listed sequence ends its own state's transition; a sequence of
    // another state's list changes nothing.
    const struct
    {
        const char16_t* State;
        const char16_t* Sequence;
        const char16_t* Next;
    } Cases[] = {
        {u"GrabLadder_FromWalk", u"MountPlain", u"OnLadder"},
        {u"GrabLadder_FromWalk", u"MountStowing", u"OnLadder"},
        {u"GrabLadder_FromWalk", u"StepOff", u"GrabLadder_FromWalk"},
        {u"OnLadder_ToWalk_Dn", u"StepOff", u"SpyWalking"},
        {u"SpyGrabLedge", u"CatchFast", u"SpyHangingOnLedge"},
        {u"SpyGrabLedge", u"CatchSlow", u"SpyHangingOnLedge"},
        {u"SpyTopLedgeTr", u"ClimbUp", u"SpyWalking"},
        {u"SpyTopLedgeTr", u"CatchSlow", u"SpyTopLedgeTr"},
        {u"SpyOnPipeH_HalfTurn", u"PipeTurnBack", u"SpyOnPipeH"},
        {u"OnZipLine_To_PipeV", u"ZipToPipeV", u"SpyOnPipeV"},
        {u"OnZipLine_To_PipeV", u"PipeTurnBack", u"OnZipLine_To_PipeV"},
    };
    for (const auto& Case : Cases)
    {
        Enter(Pawn, Case.State);
        EndSequence(Pawn, FName(Case.Sequence));
        EXPECT_EQ(StateOf(Pawn), FName(Case.Next)) << Narrow(Case.State) << " " << Narrow(Case.Sequence);
    }

    // Settings the pawn leaves unnamed stay None in every row, and an
    // empty sequence name ends nothing.
    int32_t Row = -1;
    ASSERT_NE(Traversal::FindAnimEndRow(FName(u"SpyLedgeCorner"), &Row), nullptr);
    for (const FName& Slot : Pawn->TraversalAnims[Row])
        EXPECT_TRUE(Slot.IsNone());
    Enter(Pawn, u"OnLadder_HalfTurn");
    EndSequence(Pawn, FName());
    EXPECT_EQ(StateOf(Pawn), FName(u"OnLadder_HalfTurn"));
}

// The demo spy's figure source names its sequences on "sequence <name> ..." lines.
static std::set<std::u16string> FigureSequences(const char* Path)
{
    std::set<std::u16string> Names;
    std::ifstream File(Path);
    for (std::string Line; std::getline(File, Line);)
    {
        std::istringstream Words(Line);
        std::string Keyword, Name;
        if (Words >> Keyword >> Name && Keyword == "sequence")
            Names.insert(std::u16string(Name.begin(), Name.end()));
    }
    return Names;
}

TEST_F(TraversalTest, EverySequenceTheSpysTransitionsAndPipeMixWaitForIsOneItsFigureCarries)
{
    const std::set<std::u16string> Carried = FigureSequences(MG_SOURCE_DIR "/data-src/meshes/PawnSpy.txt");
    ASSERT_FALSE(Carried.empty());
    APawn* Pawn = SpawnPlayer(true, -1500, 0);
    Traversal::FillTraversalAnims(*Pawn);
    int32_t Count = 0;
    const Traversal::FAnimEndRow* Rows = Traversal::AnimEndRows(Count);
    for (int32_t R = 0; R < Count; ++R)
        for (const FName& Slot : Pawn->TraversalAnims[R])
            if (!Slot.IsNone())
            {
                EXPECT_EQ(Carried.count(Slot.GetText()), 1u) << Narrow(Rows[R].State) << " " << Narrow(Slot.GetText());
            }

    // The vertical pipe's take-holds end its grab, and every pipe and zip-line
    // state on the way up the store's pipe and along the line has its row.
    for (const char16_t* State : {u"SpyGrabPipeV", u"SpyGrabPipeV_FromTop", u"SpyOutTopPipeV", u"SpyOutLedgePipeV",
                                  u"SpyOutFromPipeVToPipeH", u"SpyOutFromPipeVToZipLine", u"SpyOutFromPipeHToPipeV",
                                  u"SpyOnPipeH_Crossing", u"SpyOnPipeH_ToLedge", u"SpyOnPipeH_To_ZipLine",
                                  u"SpyGrabPipeH", u"GrabZipLine_FromFall", u"OnZipLine_To_PipeV"})
    {
        int32_t Row = -1;
        ASSERT_NE(Traversal::FindAnimEndRow(FName(State), &Row), nullptr) << Narrow(State);
        EXPECT_FALSE(Pawn->TraversalAnims[Row][0].IsNone()) << Narrow(State);
    }
    Enter(Pawn, u"SpyGrabPipeV");
    EndSequence(Pawn, Pawn->Action52Anim);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyOnPipeV"));

    // The sets the pipe and zip-line mixing play by name.
    for (const FName& Loop :
         {Pawn->AnimPipeVClimb, Pawn->AnimPipeVIdle, Pawn->AnimPipeVIdleOtherHand, Pawn->AnimPipeVGrabClimb,
          Pawn->AnimPipeVGrabIdle, Pawn->AnimPipeVGrabIdleOtherHand, Pawn->AnimPipeVTurn, Pawn->AnimPipeVTurnOtherHand,
          Pawn->Action68Anim, Pawn->Action69Anim, Pawn->AnimPipeHIdle, Pawn->AnimPipeHMove, Pawn->AnimPipeHFireIdle,
          Pawn->AnimPipeH4PIdle, Pawn->AnimPipeH4PFireIdle, Pawn->AnimPipeHGrabIdle, Pawn->AnimPipeHGrabMove,
          Pawn->AnimPipeH4PMove, Pawn->AnimPipeH4PGrabIdle, Pawn->AnimPipeH4PGrabMove, Pawn->ZipLineMountAnim,
          Pawn->ZipLineAnims[0], Pawn->ZipLineAnims[5], Pawn->ZipLineToBarAnims[1]})
    {
        ASSERT_FALSE(Loop.IsNone());
        EXPECT_EQ(Carried.count(Loop.GetText()), 1u) << Narrow(Loop.GetText());
    }
    for (const FName& Transition : Pawn->PipeHTransitionAnims)
        EXPECT_EQ(Carried.count(Transition.GetText()), 1u) << Narrow(Transition.GetText());
}

TEST_F(TraversalTest, TheMercenarysFigureCarriesEveryZipLineSequenceItsRidePlays)
{
    const std::set<std::u16string> Carried = FigureSequences(MG_SOURCE_DIR "/data-src/meshes/PawnMerc.txt");
    ASSERT_FALSE(Carried.empty());
    APawn* Merc = SpawnPlayer(false, -1500, 0);
    std::vector<FName> Ride(std::begin(Merc->ZipLineAnims), std::end(Merc->ZipLineAnims));
    Ride.insert(Ride.end(), {Merc->Action200Anim, Merc->ZipLineMountAnim, Merc->Action203Anim, Merc->Action204Anim,
                             Merc->Action205Anim, Merc->ZipLineToBarAnims[0], Merc->ZipLineToBarAnims[1]});
    for (const FName& Sequence : Ride)
    {
        ASSERT_FALSE(Sequence.IsNone());
        EXPECT_EQ(Carried.count(Sequence.GetText()), 1u) << Narrow(Sequence.GetText());
    }
    EXPECT_TRUE(Merc->AnimPipeHIdle.IsNone()) << "the pipes are the spy's";
}

// The walk stop and the rolls wait for the end of the sequence they play: a
// pair the body leaves unnamed, or its figure lacks, holds the pawn in the
// action for good (the walk stop in root motion, so it stands still and its
// copies on other machines hear nothing more of it).
TEST_F(TraversalTest, BothFiguresCarryTheGaitPairsOfTheWalkStopAndTheRolls)
{
    for (const bool bSpy : {true, false})
    {
        const std::set<std::u16string> Carried = FigureSequences(
            bSpy ? MG_SOURCE_DIR "/data-src/meshes/PawnSpy.txt" : MG_SOURCE_DIR "/data-src/meshes/PawnMerc.txt");
        ASSERT_FALSE(Carried.empty());
        APawn* Pawn = SpawnPawn(bSpy, -1500, bSpy ? 0.0f : 300.0f);
        ASSERT_NE(Pawn, nullptr);
        for (const FName* Pair : {Pawn->Action259Anims, Pawn->Action255Anims, Pawn->Action256Anims})
            for (int32_t I = 0; I < 2; ++I)
            {
                ASSERT_FALSE(Pair[I].IsNone()) << (bSpy ? "spy" : "merc");
                EXPECT_EQ(Carried.count(Pair[I].GetText()), 1u) << Narrow(Pair[I].GetText());
            }
    }
}

TEST_F(TraversalCourseTest, ALadderThatRefusesTheSlideIsClimbedDownInstead)
{
    const int32_t Plain = AddElement(GEK_Ladder, {-1000, 200, 0}, {-1000, 200, 400}, {-990, 200, 0});
    Level->GeometrySet.Elements[Ladder]->SetFlag(GEF_NoSlide);
    for (const int32_t Element : {Ladder, Plain})
    {
        APawn* Pawn = SpawnPlayer(true, -970, Element == Ladder ? 0.0f : 200.0f, 200.0f);
        Pawn->msPosition.Rotation = FRotator(0, 32768, 0);
        Pawn->msPhysics.Physics = PawnPhysics::OnLadder;
        Pawn->iCurrentGE = Element;
        Enter(Pawn, u"OnLadder");
        Pawn->Controller->InputStateFlags = 1u << 6;
        Pawn->Controller->ActionRequests = Request::Down;
        RaiseStateEvent(Pawn->Controller, EStateEvent::PawnMove, FStateEventArgs());
        if (Element == Ladder)
        {
            EXPECT_FALSE(Traced(u"#191"));
            EXPECT_LT(Pawn->DesiredVelocity.Z, 0.0f);
            EXPECT_GT(Pawn->DesiredVelocity.Z, -600.0f);
        }
        else
        {
            EXPECT_TRUE(Traced(u"#191"));
            EXPECT_FLOAT_EQ(Pawn->DesiredVelocity.Z, -600.0f);
        }
    }
}

// The fence's hold state turns the stick into the fence physics' request
// (Y along the fence, Z up): the first of each opposed pair wins, a diagonal
// keeps one speed, a released stick finishes the climbing cycle at the last
// speed, and the crouch button jumps off.
TEST_F(TraversalTest, TheFenceHoldTurnsTheStickIntoItsClimbRequest)
{
    APawn* Pawn = SpawnPlayer(true, -1500, 0);
    AController* C = Pawn->Controller;
    Enter(Pawn, u"SpyOnFence");
    const auto Move = [&](uint32_t Requests, bool bCycleDone)
    {
        C->ActionRequests = Requests;
        Pawn->AnimFlags = bCycleDone ? (Pawn->AnimFlags | FenceAnimFlag_CycleDone)
                                     : (Pawn->AnimFlags & ~FenceAnimFlag_CycleDone);
        FStateEventArgs Args;
        Args.DeltaTime = 0.05f;
        RaiseStateEvent(C, EStateEvent::PawnMove, Args);
        return Pawn->DesiredVelocity;
    };
    struct FCase
    {
        const char* Name;
        uint32_t Requests;
        FVector Expected;
    };
    const FCase Cases[] = {
        {"up", Request::Up, {0, 0, 127.5f}},
        {"down", Request::Down, {0, 0, -127.5f}},
        {"right", Request::Right, {0, 110.25f, 0}},
        {"left", Request::Left, {0, -110.25f, 0}},
        {"up and down: up", Request::Up | Request::Down, {0, 0, 127.5f}},
        {"right and left: right", Request::Right | Request::Left, {0, 110.25f, 0}},
        {"up and right: one diagonal speed", Request::Up | Request::Right, {0, 0, 0}},
    };
    for (const FCase& Case : Cases)
    {
        const FVector Got = Move(Case.Requests, true);
        if (Case.Expected.IsNullVector())
        {
            EXPECT_NEAR(Got.Length(), 138.6f, 0.01f) << Case.Name;
            EXPECT_GT(Got.Y, 0.0f) << Case.Name;
            EXPECT_GT(Got.Z, 0.0f) << Case.Name;
            continue;
        }
        EXPECT_NEAR((Got - Case.Expected).Length(), 0.0f, 0.01f) << Case.Name;
        // A held stick starts a new cycle.
        EXPECT_EQ(Pawn->AnimFlags & FenceAnimFlag_CycleDone, 0u) << Case.Name;
    }
    // Released mid-cycle: last tick's request goes on; once done, nothing.
    Move(Request::Up, false);
    EXPECT_NEAR(Move(0, false).Z, 127.5f, 0.01f);
    EXPECT_TRUE(Move(0, true).IsNullVector());
    // A ground control of a half halves the request.
    Pawn->GroundControl = 0.5f;
    EXPECT_NEAR(Move(Request::Down, true).Z, -63.75f, 0.01f);
    Pawn->GroundControl = 1.0f;

    // The crouch button jumps off, the request written.
    Pawn->TargetElementId = 4;
    C->InputStateFlags = 1u << 4;
    Recorder.Trace.clear();
    Move(Request::Right, true);
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#118", u"SpyInTheAir"}));
    EXPECT_EQ(Pawn->TargetElementId, -1);
    C->InputStateFlags = 0;
}
