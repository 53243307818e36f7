// Co-op moves: the server's check of a hoist or slide request (and its
// refusals), the walk-to answer that brings the requester under its
// partner and the immediate start on arrival, the hoist's climb to its end,
// the ledge catch's refusals, the release that frees a mate when the other
// side dies, and the cord, rappel and slide states' answers to input.

#include "../pawn/MeshPawnFixture.h"
#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/states/CoopMoves.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/StateBodies.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/actor/InfoActors.h"

#include <algorithm>
#include <string>

namespace
{
using namespace CoopMoves;

// The tests' y coordinate: the requester R stands at 1500 and the partner P at 1700, the middle of
// the fixture's ledge, which runs from y 1600 to 1800.
constexpr float Lane = 1500.0f;
constexpr float HangDistance = 25.0f;
// Subtracting 306.17 gives z 44, the height at which the hoisted spy has to arrive.
constexpr float PartnerZ = 350.17f;   // the hoist's spot lies 306.17 below, on the floor
// Yaw counts 65536 units to a full turn, so 32768 is half a turn.
constexpr int32_t FacingWall = 32768; // the hanging partner faces -x

// Cuts each char16_t to a char, which is enough for the plain ASCII state names here. The
// comparisons go through it so that a failure prints readable text.
std::string Narrow(const std::u16string& Text)
{
    return std::string(Text.begin(), Text.end());
}

// Fixture with two spies: R, who asks for a co-op move, and P, who hangs ready on a ledge. Tests
// change one of them, call Ask to put the request straight to the server's check with no network
// between, then read the states, the mate links in PawnCoop and the recorded trace. Animation ends
// and single move events are raised by hand, so most tests need no running time. Only the two
// walk-to tests that play to arrival tick the level.
class CoopMovesTest : public ActionPawnTest
{
protected:
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        InstallControllerWork();
        ResetInputMemory();
        GControllerTrace = &Recorder;
        for (int32_t I = 0; I < 14; ++I)
            AddSequence(Numbered(u"Coop", I).c_str(), 0.0f);
        for (int32_t I = 0; I < 7; ++I)
            AddSequence(Numbered(u"CoopMove", I).c_str(), 0.0f);
        // The cord and rappel names match the slots that Spy fills. "Other" is put in no slot
        // there, so a test plays it to mean that the pawn is not yet in its wait sequence.
        for (const char16_t* Name : {u"CordIdle", u"CordIdle2", u"RappelWait", u"RappelIn", u"Other"})
            AddSequence(Name, 0.0f);
        // Must be set before the partner is placed: the ledge line at x -1525 plus 25 gives x
        // -1500, where P hangs. Change one of these and P is no longer on its spot, which makes
        // the server refuse.
        Info->LedgeHangDistance = HangDistance;
        // A ledge along y at x -1525, open toward +x: the partner hangs on
        // its spot 25 out, facing the wall.
        Ledge = Add(GEK_Ledge, {-1525, Lane + 100, 400}, {-1525, Lane + 300, 400}, {-1515, Lane + 100, 400});
        R = Spy(Lane);
        P = Spy(Lane + 200);
        P->msPosition.Location = FVector(-1500, Lane + 200, PartnerZ);
        P->msPosition.Rotation = FRotator(0, FacingWall, 0);
        P->iCurrentGE = Ledge;
        // One of the conditions of a hoist grant; with it cleared the same request is refused.
        P->bReadyForHoistClimb = 1;
        P->msPhysics.Physics = PHYS_Stationary; // held on its spot: no ledge physics here
        P->Controller->EnterStateAtLabel(FName(u"SpyHangingOnLedge"), FName(), 0);
        // Entering the start states was recorded too, so the trace is emptied for the test to find
        // just its own entries.
        Recorder.Trace.clear();
    }
    void TearDown() override
    {
        // The recorder is a member of this fixture and the global points at it, so the pointer is
        // dropped before the rest is torn down.
        GControllerTrace = nullptr;
        RemoveControllerWork();
        Level->GeometrySet.Clear();
        ActionPawnTest::TearDown();
    }
    APawn* Spy(float Y)
    {
        APawn* Pawn = ActingSpy(Y);
        Pawn->Controller->IsSpy = 1;
        // The value with which a request is granted; the table of refusals sets 3 for a spy
        // holding a weapon.
        Pawn->WeaponLoaded = 1;
        // The slots carry the numbers of their sequences, so CoopAnims[4] is "Coop4". The tables
        // below rely on this when they name a sequence to play.
        for (int32_t I = 0; I < 14; ++I)
            Pawn->CoopAnims[I] = N(Numbered(u"Coop", I).c_str());
        for (int32_t I = 0; I < 7; ++I)
            Pawn->CoopMoveAnims[I] = N(Numbered(u"CoopMove", I).c_str());
        Pawn->CordAnims[5] = N(u"CordIdle");
        Pawn->CordAnims[6] = N(u"CordIdle2");
        Pawn->RappelIdleAnim = N(u"RappelWait");
        Pawn->RappelTransitionAnim = N(u"RappelIn");
        Pawn->Controller->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
        return Pawn;
    }
    // The requester walking to its partner under a co-op walk-to (type 10: hoist).
    void StartWalkTo(uint8_t MoveType)
    {
        AController* C = R->Controller;
        C->WalkToMoveType = MoveType;
        C->WalkToCheckYaw = 1;
        C->WalkToTolerance = 1.0f;
        // The destination starts as the pawn's own position, so a different WalkToDest after the
        // request can only come from the server's answer.
        C->WalkToDest = R->msPosition.Location;
        C->EnterStateAtLabel(FName(u"SpyWalkTo"), FName(), 0);
        Recorder.Trace.clear();
    }
    // Names whatever pawn P points to as the partner, so a test with a mercenary assigns P first.
    // bWalkTo asks for a spot to walk to; without it the move itself is to start at once. Hoists
    // and slides leave Element at -1, ledge catches pass the ledge's index.
    void Ask(int32_t Type, bool bWalkTo, int32_t Element = -1)
    {
        FCoopRequest Q;
        Q.Partner = P;
        Q.Type = Type;
        Q.Element = Element;
        Q.bWalkTo = bWalkTo;
        AskServerToStartCoopMove(R->Controller, Q);
    }
    static void PlayOn(APawn* Pawn, const char16_t* Sequence)
    {
        Channels(Pawn)->PlayOnChannel(0, N(Sequence), 0, 0.0f, 1.0f, 0.0f, FName());
    }
    // Reports the end of a sequence on channel 0 without playing it out. The state answers by the
    // name it is given, so callers pass the pawn's own slot, such as CoopAnims[5].
    static void AnimEnd(APawn* Pawn, FName Sequence)
    {
        FStateEventArgs Args;
        Args.Channel = 0;
        Args.SeqName = Sequence;
        RaiseStateEvent(Pawn->Controller, EStateEvent::CtrlSeqAnimEnd, Args);
    }
    static FName StateOf(const APawn* Pawn) { return ControllerStateName(Pawn->Controller); }
    // Looks for one entry anywhere in the trace: a state's name, or "#" and the number of an
    // action. Neither order nor count is checked, so clear the trace before a step whose entries
    // must be told from earlier ones.
    bool Traced(const std::u16string& Entry) const
    {
        return std::find(Recorder.Trace.begin(), Recorder.Trace.end(), Entry) != Recorder.Trace.end();
    }

    FTraceRecorder Recorder;
    int32_t Ledge = -1;
    APawn* R = nullptr;
    APawn* P = nullptr;
};

// Each case changes one thing in a setup that would be granted, sends the request and puts the
// setup back, so a refusal can be laid to that one change.
TEST_F(CoopMovesTest, TheServerGrantsAHoistWalkToOnlyWhenBothPawnsAreReady)
{
    struct FCase
    {
        const char* Name;
        void (*Spoil)(APawn* R, APawn* P);
        // The defaults describe a refused type 3 hoist, so a case that gives just a name and a
        // change expects a refusal.
        int32_t Type = 3;
        bool bGranted = false;
    };
    // The two facing cases bracket the limit: 728 units are 728 * 360 / 65536 = 4.0 degrees and
    // pass, 947 units are 5.2 degrees and fail. The two shifts show that distance from the wall
    // matters, while a place along the ledge does not.
    const FCase Cases[] = {
        {"a ready partner on its spot, facing the wall", [](APawn*, APawn*) {}, 3, true},
        {"the other hoist side", [](APawn*, APawn*) {}, 6, true},
        {"facing 4 degrees off still counts", [](APawn*, APawn* P) { P->msPosition.Rotation.Yaw += 728; }, 3, true},
        {"facing 5.2 degrees off is refused", [](APawn*, APawn* P) { P->msPosition.Rotation.Yaw += 947; }},
        {"a requester holding a weapon", [](APawn* R, APawn*) { R->WeaponLoaded = 3; }},
        {"a requester barred from co-op moves", [](APawn* R, APawn*) { R->ActorFlags2 |= CoopBlockedBit; }},
        {"a partner not ready to hoist", [](APawn*, APawn* P) { P->bReadyForHoistClimb = 0; }},
        {"a partner off its element", [](APawn*, APawn* P) { P->iCurrentGE = -1; }},
        {"a partner 12 units out from its spot", [](APawn*, APawn* P) { P->msPosition.Location.X += 12.0f; }},
        {"a partner moved along its ledge is still on a spot",
         [](APawn*, APawn* P) { P->msPosition.Location.Y += 40.0f; }, 3, true},
        {"a dead partner", [](APawn*, APawn* P) { P->Health = 0; }},
        {"type 7 is never granted", [](APawn*, APawn*) {}, 7},
        {"type 0 is out of range", [](APawn*, APawn*) {}, 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // Kept because some cases move or turn the partner, and the next case has to start from
        // the same pose.
        const FVector PartnerAt = P->msPosition.Location;
        const FRotator PartnerFacing = P->msPosition.Rotation;
        StartWalkTo(10);
        // Clears the refusal mark of the case before. This has to come before Spoil, since one
        // case sets CoopBlockedBit in the same flags and would lose it here.
        R->ActorFlags2 = 0;
        R->PawnCoop = P->PawnCoop = nullptr;
        R->iCoopType = 0;
        Case.Spoil(R, P);

        Ask(Case.Type, true);

        AController* C = R->Controller;
        if (Case.bGranted)
        {
            EXPECT_EQ(StateOf(R), FName(u"SpyWalkTo"));
            EXPECT_TRUE(C->ControllerFlags & CtrlFlag::CoopGranted);
            // Out from the wall by 96 along the partner's back, 306.17 below it.
            EXPECT_NEAR(C->WalkToDest.X, -1500.0f + HoistWalkOut, 0.5f);
            // 350.17 - 306.17 = 44. The check on x above is looser because one granted case turns
            // the partner by 4 degrees: 96 * cos 4 is about 95.8, a shift of about 0.2.
            EXPECT_NEAR(C->WalkToDest.Z, PartnerZ - HoistWalkDown, 0.01f);
            EXPECT_EQ(R->PawnCoop, P);
            EXPECT_EQ(P->PawnCoop, R);
            EXPECT_EQ(R->iCoopType, Case.Type);
            EXPECT_FALSE(R->ActorFlags2 & CoopRefusedBit);
        }
        else
        {
            // A refusal does more than withhold the grant: it also takes the requester out of its
            // walk-to.
            EXPECT_EQ(StateOf(R), FName(u"SpyWalking"));
            EXPECT_FALSE(C->ControllerFlags & CtrlFlag::CoopGranted);
            EXPECT_TRUE(R->ActorFlags2 & CoopRefusedBit);
            EXPECT_EQ(R->PawnCoop, nullptr);
            EXPECT_EQ(P->PawnCoop, nullptr);
        }
        // Undoes what the case may have changed. A grant left standing would make the next case
        // look granted, and a change left in place would make it look refused. A new kind of Spoil
        // needs its own line here, unless the resets at the top of the loop cover it.
        C->ControllerFlags &= ~CtrlFlag::CoopGranted;
        P->msPosition.Location = PartnerAt;
        P->msPosition.Rotation = PartnerFacing;
        P->iCurrentGE = Ledge;
        P->bReadyForHoistClimb = 1;
        P->Health = 100;
        R->WeaponLoaded = 1;
    }
}

TEST_F(CoopMovesTest, ASlideWalkToEndsBesideTheStandingPartnerAlongItsFacing)
{
    // The partner stands at the requester's height, at x -1400, which is the element's line at
    // -1425 plus the hang distance of 25.
    P->msPosition.Location = FVector(-1400, Lane + 200, R->msPosition.Location.Z);
    P->msPosition.Rotation = FRotator(0, 0, 0);
    // Not ready for a hoist, so the grant below must rest on the other flag, bit 3 of
    // TimedStateFlags.
    P->bReadyForHoistClimb = 0;
    P->TimedStateFlags |= 1u << 3; // ready for the short ladder
    // The short-ladder element: its spot 25 out from the line at x -1425, facing +x.
    P->iCurrentGE = Add(GEK_Ledge, {-1425, Lane + 100, 50}, {-1425, Lane + 300, 50}, {-1415, Lane + 100, 50});
    // The requester comes from beyond the spot, clear of the partner.
    R->msPosition.Location = FVector(-1300, Lane + 200, R->msPosition.Location.Z);
    StartWalkTo(9);
    Ask(1, true);
    AController* C = R->Controller;
    ASSERT_TRUE(C->ControllerFlags & CtrlFlag::CoopGranted);
    // Two radii put the cylinders in contact and the extra unit parts them. The partner has yaw 0,
    // so the spot lies that far toward +x.
    const float Gap = 2.0f * R->CollisionCylinder.CollisionRadius + 1.0f;
    EXPECT_NEAR(C->WalkToDest.X, -1400.0f + Gap, 0.01f);
    EXPECT_NEAR(C->WalkToDest.Y, Lane + 200, 0.01f);
    EXPECT_EQ(C->WalkToYaw, 0);
}

// Plays a whole hoist. The test asks for the walk-to alone; the start of the move must come from
// the requester's arrival, and the two animation ends then carry it through the climb.
TEST_F(CoopMovesTest, TwoSpiesHoistFromTheWalkToThroughTheClimbToWalking)
{
    StartWalkTo(10);
    Ask(3, true);
    ASSERT_TRUE(R->Controller->ControllerFlags & CtrlFlag::CoopGranted);

    // The requester walks to the spot, then asks for the move itself.
    for (int32_t I = 0; I < 80 && StateOf(R) == FName(u"SpyWalkTo"); ++I)
        Tick(0.05f);
    ASSERT_EQ(StateOf(R), FName(u"HoistM_Jump"))
        << "stopped at " << R->msPosition.Location.X << ", " << R->msPosition.Location.Y;
    EXPECT_EQ(R->PawnValue, 17) << "the hoisted spy's special move";
    EXPECT_EQ(P->PawnValue, 15) << "the partner's special move";
    EXPECT_EQ(R->iCurrentGE, Ledge);
    EXPECT_TRUE(Traced(u"#173")) << "types 3 and 4 jump with 173";

    // The jump's end climbs over the partner (the partner's side picks the
    // climb), the climb's end walks off and unlinks the two.
    AnimEnd(R, R->CoopAnims[5]);
    EXPECT_TRUE(Traced(u"#175"));
    EXPECT_EQ(StateOf(R), FName(u"HoistM_Jump"));
    AnimEnd(R, R->CoopAnims[7]);
    EXPECT_EQ(StateOf(R), FName(u"SpyWalking"));
    EXPECT_EQ(R->PawnCoop, nullptr);
    EXPECT_EQ(P->PawnCoop, nullptr);
}

TEST_F(CoopMovesTest, AnImmediateHoistPicksItsJumpByTypeAndARefusedOneFallsBackToWalking)
{
    // An immediate start is asked for by a requester already in the jump state, so the test enters
    // it directly and skips the walk.
    R->Controller->EnterStateAtLabel(FName(u"HoistM_Jump"), FName(), 0);
    Ask(5, false);
    EXPECT_TRUE(Traced(u"#172")) << "types 5 and 6 jump with 172";
    EXPECT_EQ(StateOf(R), FName(u"HoistM_Jump"));

    // A refusal while jumping (the partner has let go) sends the spy back to walking.
    Recorder.Trace.clear();
    P->bReadyForHoistClimb = 0;
    // Linked by hand so that the null mate checked below shows that a refusal unlinks.
    R->PawnCoop = P;
    Ask(5, false);
    EXPECT_EQ(StateOf(R), FName(u"SpyWalking"));
    EXPECT_EQ(R->PawnCoop, nullptr);
    EXPECT_FALSE(Traced(u"#172"));
}

TEST_F(CoopMovesTest, ALedgeCatchIsRefusedWithoutAHangingRequesterOrWithABusyPartner)
{
    // The partner of a catch is an enemy, so a mercenary takes the place of P for the requests
    // here.
    APawn* Merc = MeshPawn(false, Lane + 400);
    Merc->Controller->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
    P = Merc;
    // Not hanging: refused, and the answer leaves the requester walking.
    Ask(9, false, Ledge);
    EXPECT_TRUE(R->ActorFlags2 & CoopRefusedBit);
    EXPECT_NE(Merc->PawnValue, 12);

    // Waiting on the ledge, but the server already moves the mercenary in
    // another catch: refused, back to hanging.
    R->ActorFlags2 = 0;
    R->Controller->EnterStateAtLabel(FName(u"GrabFromLedgeF_Wait"), FName(), 0);
    // Marks the mercenary as busy: driven by the server and in special move 12, the value a catch
    // gives it.
    Merc->Controller->StateFlags |= ControllerState_ControlledByServer;
    Merc->PawnValue = 12;
    Ask(10, false, Ledge);
    // A refusal depends on where the requester was: from the wait on a ledge it goes back to
    // hanging, not to walking as from a walk-to.
    EXPECT_EQ(StateOf(R), FName(u"SpyHangingOnLedge"));
    EXPECT_TRUE(R->ActorFlags2 & CoopRefusedBit);
    EXPECT_EQ(ControllerStateName(Merc->Controller), FName(u"MercWalking"));
}

// A spy waiting on a ledge over an enemy: the server sends the mercenary
// walking to the ledge's foot to be caught (its own special move, facing the
// wall) and starts the spy's catch wait; the mates are linked and the spy's
// wait is granted.
TEST_F(CoopMovesTest, TheServerSendsTheEnemyBelowToTheLedgeForTheCatch)
{
    // The ledge is 96 high along x -1000 and open toward +x. The spy is 20 out on the open side
    // and the mercenary beyond the line on the other, both at y 0, the ledge's middle.
    const int32_t Catch = Add(GEK_Ledge, {-1000, -200, 96}, {-1000, 200, 96}, {-990, -200, 96});
    R->msPosition.Location = FVector(-980.0f, 0.0f, 60.0f + R->CollisionCylinder.CollisionHeight);
    R->iCurrentGE = Catch;
    R->Controller->GrabDistance = 150.0f;
    R->Controller->GrabFacingLimit = 0.0f;
    R->Controller->EnterStateAtLabel(FName(u"GrabFromLedgeF_Wait"), FName(), 0);
    APawn* Merc = SpawnPawn(false, -1000.0f - (MercRadius + 36.0f), 0.0f);
    Merc->msPosition.Rotation.Yaw = 0;
    Merc->Controller->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
    P = Merc;
    Recorder.Trace.clear();

    Ask(10, false, Catch);

    AController* MC = Merc->Controller;
    EXPECT_EQ(ControllerStateName(MC), FName(u"MercWalkTo"));
    EXPECT_EQ(MC->WalkToMoveType, 30);
    EXPECT_EQ(MC->WalkToCheckYaw, 1);
    EXPECT_EQ(ControllerMath::Unsigned16(MC->WalkToYaw), 0) << "facing the ledge's open side, toward the spy";
    EXPECT_LT(MC->WalkToDest.X, -1000.0f);
    EXPECT_EQ(Merc->PawnValue, 12);
    EXPECT_EQ(R->PawnValue, 12);
    // Either action is accepted, since the side of the catch is not what this test settles. The
    // same holds for 292 and 293 further down.
    EXPECT_TRUE(Traced(u"#290") || Traced(u"#291"));
    EXPECT_EQ(R->PawnCoop, Merc);
    EXPECT_EQ(Merc->PawnCoop, R);
    EXPECT_EQ(StateOf(R), FName(u"GrabFromLedgeF_Wait"));
    EXPECT_TRUE(R->Controller->ControllerFlags & CtrlFlag::CoopGranted);

    // At the foot the mercenary (driven by the server now) waits for the spy's wait sequence to end;
    // then the spy catches it (the catch that follows its wait) and the
    // mercenary is pulled over the rail.
    for (int32_t I = 0; I < 100 && ControllerStateName(MC) == FName(u"MercWalkTo"); ++I)
        Tick(0.05f);
    EXPECT_EQ(ControllerStateName(MC), FName(u"GrabFromLedgeM_FallAboveRail"));
    EXPECT_EQ(StateOf(R), FName(u"GrabFromLedgeF_Catch"));
    EXPECT_TRUE(Traced(u"#293") || Traced(u"#292"));

    // A second request for the same mercenary, still in its special move
    // and moved by the server, is refused.
    R->Controller->EnterStateAtLabel(FName(u"GrabFromLedgeF_Wait"), FName(), 0);
    MC->StateFlags |= ControllerState_ControlledByServer;
    Merc->PawnValue = 12;
    Ask(10, false, Catch);
    EXPECT_EQ(StateOf(R), FName(u"SpyHangingOnLedge"));
    EXPECT_EQ(R->PawnCoop, nullptr);
}

// The mate's fate is chosen by the pair of states, and in the hoist also by what the mate plays.
// Both pawns are spies throughout, even in the mercenary's states, because the states are what is
// tested.
TEST_F(CoopMovesTest, TheDeathOfOneSideReleasesTheMateByTheirTwoStates)
{
    struct FCase
    {
        const char* Name;
        const char16_t* Own;
        const char16_t* Mates;
        const char16_t* MatePlays;
        const char16_t* MateAfter;
        const char16_t* MateAction; // null: none
    };
    // The first two cases differ just in the sequence: "Coop4" is the partner's wait and brings
    // action 27, "Other" brings nothing. Even then the two are unlinked.
    const FCase Cases[] = {
        {"the hoisted spy dies: the waiting partner hangs on", u"HoistM_Jump", u"SpyHangingOnLedge", u"Coop4",
         u"SpyHangingOnLedge", u"#27"},
        {"the hoisted spy dies: a partner not yet waiting is left as it is", u"HoistM_Jump", u"SpyHangingOnLedge",
         u"Other", u"SpyHangingOnLedge", nullptr},
        {"the mercenary walking to a catch dies: the spy hangs again", u"MercWalkTo", u"GrabFromLedgeF_Wait", u"Other",
         u"SpyHangingOnLedge", u"#27"},
        {"the waiting spy dies: the mercenary walks on", u"GrabFromLedgeF_Wait", u"MercWalkTo", u"Other",
         u"MercWalking", nullptr},
        {"the rappelling spy dies: the one on the cord falls", u"RaplF_Wait", u"OnCord", u"Other", u"Cord_To_Fall",
         nullptr},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // The case before left this pawn at 0 health.
        R->Health = 100;
        R->PawnCoop = P;
        P->PawnCoop = R;
        R->Controller->EnterStateAtLabel(FName(Case.Own), FName(), 0);
        P->Controller->EnterStateAtLabel(FName(Case.Mates), FName(), 0);
        // Played after the state is entered, so that nothing the entry starts can take its place
        // on the channel.
        PlayOn(P, Case.MatePlays);
        Recorder.Trace.clear();

        R->Health = 0;
        DamageDeath::Die(R->Controller, 1, FVector(), false);

        EXPECT_EQ(Narrow(std::u16string(StateOf(P).GetText())), Narrow(Case.MateAfter));
        if (Case.MateAction)
        {
            EXPECT_TRUE(Traced(Case.MateAction));
        }
        EXPECT_EQ(P->PawnCoop, nullptr);
        EXPECT_EQ(R->PawnCoop, nullptr);
    }
}

TEST_F(CoopMovesTest, ReleasingAMateWithoutAControllerDoesNothing)
{
    R->Controller->EnterStateAtLabel(FName(u"HoistM_Jump"), FName(), 0);
    R->PawnCoop = P;
    P->PawnCoop = R;
    AController* Saved = P->Controller;
    // With no controller there is no state to choose the mate's release by. The call then leaves
    // both links as they were instead of undoing one side.
    P->Controller = nullptr;
    ReleaseCoopMate(R->Controller);
    EXPECT_EQ(R->PawnCoop, P);
    EXPECT_EQ(P->PawnCoop, R);
    // Given back so that teardown finds the pawn as the fixture built it.
    P->Controller = Saved;
}

// The destruction of the mercenary walking to a catch frees the waiting spy
// as its death would; a client's copy going away decides nothing.
TEST_F(CoopMovesTest, ADestroyedControllerLetsItsMateGoOnlyWhereItIsTheAuthority)
{
    for (const bool bAuthority : {false, true})
    {
        SCOPED_TRACE(bAuthority ? "the server's controller" : "a client's copy");
        R->PawnCoop = P;
        P->PawnCoop = R;
        R->Controller->EnterStateAtLabel(FName(u"MercWalkTo"), FName(), 0);
        P->Controller->EnterStateAtLabel(FName(u"GrabFromLedgeF_Wait"), FName(), 0);
        // Set after both states are entered, so the role bears on the destruction alone. It is put
        // back right after the call for the next pass and the teardown.
        R->Controller->msNetwork.Role = bAuthority ? ROLE_Authority : ROLE_SimulatedProxy;
        Recorder.Trace.clear();
        DamageDeath::Destroyed(R->Controller);
        R->Controller->msNetwork.Role = ROLE_Authority;
        if (!bAuthority)
        {
            EXPECT_EQ(P->PawnCoop, R);
            EXPECT_EQ(StateOf(P), FName(u"GrabFromLedgeF_Wait"));
            continue;
        }
        // The same outcome as in the table of deaths for this pair of states: the spy hangs again
        // with action 27.
        EXPECT_EQ(StateOf(P), FName(u"SpyHangingOnLedge"));
        EXPECT_TRUE(Traced(u"#27"));
        EXPECT_EQ(P->PawnCoop, nullptr);
        EXPECT_EQ(R->PawnCoop, nullptr);
    }
}

// One PawnMove of a co-op state: what plays, the requests, the trace and
// the move request it leaves.
TEST_F(CoopMovesTest, TheCordRappelAndSlideStatesAnswerTheirInput)
{
    struct FCase
    {
        const char* Name;
        const char16_t* State;
        const char16_t* Plays;
        uint32_t Requests;
        uint32_t InputFlags;
        uint32_t PawnFlags;
        // The expected DesiredVelocity after one event. It is filled with (7, 7, 7) beforehand, so
        // {} means that the state wrote zero and {7, 7, 7} that it left the request alone.
        FVector Move;
        const char16_t* Action; // null: none
        const char16_t* After;
    };
    // A bit of PawnFlags that marks a fixed cord; without it the cord is a flying one. Bit 17 of
    // Requests is a different thing, a sideways input.
    constexpr uint32_t Fixed = 1u << 17;
    // The kind of cord decides speed and exits: bit 21, down, gives z -125 on a fixed cord and
    // -400 on a flying one, and letting go sends 236 or 231. In the first case the let-go bit 9 is
    // set as well, yet during "CordIdle" it has no effect.
    const FCase Cases[] = {
        {"cord idle: no input counts", u"OnCord", u"CordIdle", 1u << 16, 1u << 9, 0, {}, nullptr, u"OnCord"},
        {"cord: up on a fixed cord", u"OnCord", u"Other", 1u << 20, 0, Fixed, {0, 0, 125}, nullptr, u"OnCord"},
        {"cord: up on a flying cord does nothing", u"OnCord", u"Other", 1u << 20, 0, 0, {}, nullptr, u"OnCord"},
        {"cord: down fast on a flying cord, and sideways",
         u"OnCord",
         u"Other",
         (1u << 21) | (1u << 17),
         0,
         0,
         {-400, 0, -400},
         nullptr,
         u"OnCord"},
        {"cord: down slowly on a fixed cord",
         u"OnCord",
         u"Other",
         1u << 21,
         0,
         Fixed,
         {0, 0, -125},
         nullptr,
         u"OnCord"},
        {"cord: let go of a fixed cord with nothing below",
         u"OnCord",
         u"Other",
         0,
         1u << 9,
         Fixed,
         {},
         u"#236",
         u"Cord_To_Fall"},
        {"cord: let go of a flying cord", u"OnCord", u"Other", 0, 1u << 9, 0, {}, u"#231", u"CordFly_To_Fall"},
        {"cord: climb off a fixed cord's top", u"OnCord", u"Other", 0, 1u << 10, Fixed, {}, u"#234", u"OnCord"},
        {"rappel wait: sideways", u"RaplF_Wait", u"RappelWait", 1u << 17, 0, 0, {150, 0, 0}, nullptr, u"RaplF_Wait"},
        {"rappel wait: a move request ends it",
         u"RaplF_Wait",
         u"RappelWait",
         1u << 2,
         0,
         0,
         {},
         u"#222",
         u"SpyWalking"},
        {"rappel wait: nothing before the wait sequence",
         u"RaplF_Wait",
         u"Other",
         1u << 2,
         0,
         0,
         {},
         nullptr,
         u"RaplF_Wait"},
        {"rappel with a mate: sideways ends it (the move request is left)",
         u"RaplFWm_Wait",
         u"RappelWait",
         1u << 16,
         0,
         0,
         {7, 7, 7},
         u"#222",
         u"SpyWalking"},
        {"slide wait: any direction ends it", u"SladF_Wait", u"Coop9", 1u << 19, 0, 0, {}, u"#162", u"SpyWalking"},
        {"slide wait: the crouched wait too", u"SladF_Wait", u"Coop11", 1u << 0, 0, 0, {}, u"#162", u"SpyWalking"},
        {"slide wait: not before the wait sequence",
         u"SladF_Wait",
         u"Other",
         1u << 19,
         0,
         0,
         {},
         nullptr,
         u"SladF_Wait"},
    };
    R->msPosition.Location.Z = 2000.0f; // nothing below the cord
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        AController* C = R->Controller;
        // The order matters: entering the state comes first, then the sequence and the inputs are
        // written over whatever the entry left, and the trace is cleared last.
        C->EnterStateAtLabel(FName(Case.State), FName(), 0);
        PlayOn(R, Case.Plays);
        R->PawnFlags = Case.PawnFlags;
        C->ActionRequests = Case.Requests;
        C->InputStateFlags = Case.InputFlags;
        R->DesiredVelocity = FVector(7, 7, 7);
        Recorder.Trace.clear();
        FStateEventArgs Args;
        Args.DeltaTime = 0.05f;
        // One event and no level tick, so the velocity checked is the state's own request,
        // untouched by physics.
        RaiseStateEvent(C, EStateEvent::PawnMove, Args);
        EXPECT_EQ(R->DesiredVelocity, Case.Move);
        // Counts actions by their leading "#", because state changes land in the same trace and
        // are not what a case without an action rules out.
        const auto Actions = std::count_if(Recorder.Trace.begin(), Recorder.Trace.end(),
                                           [](const std::u16string& E) { return !E.empty() && E[0] == u'#'; });
        if (Case.Action)
        {
            EXPECT_TRUE(Traced(Case.Action));
        }
        else
        {
            EXPECT_EQ(Actions, 0);
        }
        EXPECT_EQ(Narrow(std::u16string(StateOf(R).GetText())), Narrow(Case.After));
    }
}

// The sequence that ends decides the slide's result: slot 13 leaves the spy in the air, slot 12 on
// a ledge.
TEST_F(CoopMovesTest, TheSlideEndsOnItsSequencesAndAStoppedMateDropsTheBoostedSpy)
{
    R->PawnCoop = P;
    P->PawnCoop = R;
    R->Controller->EnterStateAtLabel(FName(u"SladM_Jump"), FName(), 0);
    AnimEnd(R, R->CoopAnims[13]);
    EXPECT_EQ(StateOf(R), FName(u"SpyInTheAir"));
    EXPECT_EQ(P->PawnCoop, nullptr);

    // The end of the slide unlinked the two, so they are linked again before each further part.
    R->PawnCoop = P;
    P->PawnCoop = R;
    R->Controller->EnterStateAtLabel(FName(u"SladM_Jump"), FName(), 0);
    AnimEnd(R, R->CoopAnims[12]);
    EXPECT_EQ(StateOf(R), FName(u"SpyHangingOnLedge"));

    // The partner stops its wait: the boosted spy drops, marked refused.
    R->PawnCoop = P;
    P->PawnCoop = R;
    R->Controller->EnterStateAtLabel(FName(u"SladM_Jump"), FName(), 0);
    P->Controller->EnterStateAtLabel(FName(u"SladF_Wait"), FName(), 0);
    Recorder.Trace.clear();
    // Takes the controller of the boosted spy, the one who is dropped, not that of the partner who
    // stopped.
    MateStopped(R->Controller);
    EXPECT_EQ(StateOf(R), FName(u"SpyInTheAir"));
    EXPECT_TRUE(Traced(u"#20"));
    EXPECT_TRUE(R->ActorFlags2 & CoopRefusedBit);
    EXPECT_EQ(R->PawnCoop, nullptr);
}
} // namespace
