// Actions 150-199 on a pawn drawing the synthetic skeleton: every id from a
// table of the physics mode, script state, mark and sequence it leaves, the
// termination of a held pawn (and of nobody), the ladder phase of the mounts
// and the slide, the controller switches and the co-op pull-up placement.

#include "MeshPawnFixture.h"

#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/CoopLadderActions.h"
#include "pawn/actions/KnockOutActions.h"
#include "pawn/core/PawnPhysics.h"

#include <string>

namespace
{
// Every sequence name carries the slot it is stored in, so the name found on a channel tells which
// entry of which array the action chose: L16 can only come from LadderAnims[16].
class CoopLadderActionsTest : public ActionPawnTest
{
protected:
    // The base set-up comes first, and TearDown undoes it all in reverse, so that neither set of
    // actions outlives the test that installed it.
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        InstallKnockOutActions();
        InstallCoopLadderActions();
        // Adds L0 to L24, C0 to C13, T0 to T5 and I0 to I9. The counts repeat those of the loops
        // in Actor, so an array that grows has to be changed in both places.
        for (const auto& [Prefix, Count] : {std::pair{u"L", 25}, {u"C", 14}, {u"T", 6}, {u"I", 10}})
            for (int32_t I = 0; I < Count; ++I)
                AddSequence(Numbered(Prefix, I).c_str(), 0.0f, 10);
        for (const char16_t* Name : {u"R0", u"S1", u"Hang"})
            AddSequence(Name, 0.0f, 10);
    }
    void TearDown() override
    {
        RemoveCoopLadderActions();
        RemoveKnockOutActions();
        ActionPawnTest::TearDown();
    }
    // Spawns a pawn at the given Y with all its animation slots named, then brings it to a known
    // start. Tests with several pawns give each its own Y to keep them apart.
    APawn* Actor(float Y, bool bSpy = true)
    {
        APawn* Pawn = bSpy ? ActingSpy(Y) : MeshPawn(false, Y);
        for (int32_t I = 0; I < 25; ++I)
            Pawn->LadderAnims[I] = N(Numbered(u"L", I).c_str());
        for (int32_t I = 0; I < 14; ++I)
            Pawn->CoopAnims[I] = N(Numbered(u"C", I).c_str());
        for (int32_t I = 0; I < 6; ++I)
            Pawn->TerminateAnims[I] = N(Numbered(u"T", I).c_str());
        for (int32_t I = 0; I < 10; ++I)
            Pawn->InteractionAnims[I] = N(Numbered(u"I", I).c_str());
        Pawn->RecoverAnims[0] = N(u"R0");
        Pawn->ShiftMoveAnims[1] = N(u"S1");
        Pawn->LedgeHangAnim = N(u"Hang");
        // The stand-up runs the reset the spawn left pending and leaves the
        // spy standing.
        DispatchAction(Pawn, 1);
        // Both flags are cleared by hand, so a running mark or a crouch seen after the tested
        // action was put there by that action, not by the stand-up before it.
        Pawn->MoveFlags &= ~(MoveFlag_ActionRunning | MoveFlag_IsCrouched);
        return Pawn;
    }
};

// Every row gets a fresh pawn, so no id depends on what an earlier one left. With no partner,
// ladder or held pawn, the rows pin down the fallback choices; the later tests supply those and
// expect other sequences.
TEST_F(CoopLadderActionsTest, EveryIdLeavesThePawnInItsModeStateAndSequence)
{
    constexpr uint8_t Walk = PawnPhysics::Walking, Root = PawnPhysics::RootMotion, Air = PawnPhysics::Falling,
                      Ladder = PawnPhysics::OnLadder, Fly = PawnPhysics::Flying;
    struct Row
    {
        int32_t Id;
        uint8_t Physics;
        bool bMark;
        const char16_t* Sequence; // on channel 0 (9 for the interactions); null: not checked
        // Defaulting to 0 lets a row leave the state out, so a state whose code is 0 could not be
        // checked through this table.
        uint8_t State = 0;        // 0: not checked
    };
    // A standing, unarmed spy walking, with no partner, element or held pawn.
    const Row Rows[] = {
        {150, Walk, false, nullptr},
        {151, Walk, true, nullptr},
        {152, Walk, true, nullptr},
        {153, Walk, true, nullptr},
        {154, Walk, true, nullptr},
        {155, Walk, false, u"I2", PawnStates::InInteraction},
        {156, Walk, false, u"I4", PawnStates::InInteraction},
        {157, Walk, false, nullptr},
        {158, Walk, false, nullptr},
        {159, Root, true, u"S1", PawnStates::RootMotion},
        {160, Root, true, u"C12", PawnStates::RootMotion},
        {161, Root, false, u"C10", PawnStates::RootMotion},
        {162, Walk, true, nullptr, PawnStates::Walking},
        {163, Walk, true, u"C9", PawnStates::SladF},
        {164, Fly, true, u"Fall"},
        {165, Walk, false, nullptr},
        {166, Walk, false, nullptr},
        {167, Walk, false, nullptr},
        {168, Walk, false, nullptr},
        {169, Walk, false, nullptr},
        {170, Walk, true, u"C0"},
        {171, Walk, true, u"Hang"},
        {172, Root, true, u"C1", PawnStates::RootMotion},
        {173, Root, true, u"C5", PawnStates::RootMotion},
        {174, Root, true, u"C3", PawnStates::RootMotion},
        {175, Root, true, u"C7", PawnStates::RootMotion},
        {176, Root, true, u"C2", PawnStates::RootMotion},
        {177, Root, true, u"C6", PawnStates::RootMotion},
        {178, Walk, false, u"C4"},
        {179, Walk, false, u"C8"},
        {180, Root, true, u"R0", PawnStates::RootMotion},
        {181, Walk, false, nullptr},
        {182, Walk, false, nullptr},
        {183, Walk, false, nullptr},
        {184, Ladder, true, u"L9", PawnStates::OnLadder},
        {185, Ladder, true, u"L16", PawnStates::OnLadder},
        {186, Air, true, u"Fall", PawnStates::InTheAir},
        {187, Root, true, u"L1", PawnStates::RootMotion},
        {188, Root, true, u"L1", PawnStates::RootMotion},
        {189, Root, true, u"L10", PawnStates::RootMotion},
        {190, Walk, false, nullptr},
        {191, Ladder, true, u"L2", PawnStates::OnLadder},
        {192, Ladder, true, u"L3", PawnStates::OnLadder},
        {193, Root, true, u"L6", PawnStates::RootMotion},
        {194, Walk, false, nullptr},
        {195, Root, true, u"L12", PawnStates::RootMotion},
        {196, Walk, true, u"T0", PawnStates::Terminate},
        {197, Walk, true, u"T4"},
        {198, Walk, false, u"T1", PawnStates::Terminated},
        {199, Walk, false, u"T5"},
    };
    // One row for each id from 150 to 199. A dropped row stops the build, but an id entered twice
    // in place of another would still pass.
    static_assert(std::size(Rows) == 50);
    float Y = -1500.0f;
    for (const Row& R : Rows)
    {
        // Y is raised before use, so the pawns stand from -1440 to 1500, 60 apart.
        APawn* Pawn = Actor(Y += 60.0f);
        DispatchAction(Pawn, R.Id);
        EXPECT_EQ(Pawn->msPhysics.Physics, R.Physics) << R.Id;
        // Checked for every row, false included: an action that should leave the mark alone fails
        // here if it sets it.
        EXPECT_EQ((Pawn->MoveFlags & MoveFlag_ActionRunning) != 0, R.bMark) << R.Id;
        if (R.Sequence)
        {
            EXPECT_EQ(Playing(Channels(Pawn), R.Id == 155 || R.Id == 156 ? 9 : 0), N(R.Sequence)) << R.Id;
        }
        if (R.State)
        {
            EXPECT_EQ(Pawn->PawnState, R.State) << R.Id;
        }
    }
}

TEST_F(CoopLadderActionsTest, TerminationRunsThePartnersHalfOnlyWhenAPawnIsHeld)
{
    // In the second round the other pawn stands by just as near but is not held, so it must come
    // out with no links, no state and no sequence from the termination.
    for (const bool bHeld : {true, false})
    {
        APawn* Holder = Actor(bHeld ? 100.0f : 300.0f);
        APawn* Held = Actor(bHeld ? 200.0f : 400.0f);
        Holder->HeldPawn = bHeld ? Held : nullptr;
        DispatchAction(Holder, 196);
        EXPECT_EQ(Holder->GrabPartner, bHeld ? Held : nullptr);
        EXPECT_EQ(Holder->PawnState, PawnStates::Terminate);
        EXPECT_EQ(Playing(Channels(Holder), 0), N(u"T0"));
        EXPECT_EQ(Held->HoldingPawn, bHeld ? Holder : nullptr);
        EXPECT_EQ(Held->FollowTarget, bHeld ? Holder : nullptr);
        // Comparing with bHeld tests both ways: the held pawn must reach the state, and the
        // bystander must not.
        EXPECT_EQ(Held->PawnState == PawnStates::Terminated, bHeld);
        // The follow-up with nobody copied plays alone.
        DispatchAction(Holder, 197);
        EXPECT_EQ(Playing(Channels(Holder), 0), N(u"T4"));
        // HeldPawn is not set again before 197. The partner's T5 is expected only in the round
        // where 196 left a GrabPartner.
        EXPECT_EQ(Playing(Channels(Held), 0) == N(u"T5"), bHeld);
    }
}

TEST_F(CoopLadderActionsTest, AStandingTerminatorIsNotStoodUpAndACrouchedOneIs)
{
    APawn* Pawn = Actor(100.0f);
    DispatchAction(Pawn, 2); // crouch
    // Without this check the test could pass for the wrong reason, as a pawn that never crouched
    // also has the flag clear afterwards.
    ASSERT_NE(Pawn->MoveFlags & MoveFlag_IsCrouched, 0u);
    DispatchAction(Pawn, 196);
    EXPECT_EQ(Pawn->MoveFlags & MoveFlag_IsCrouched, 0u);
    EXPECT_EQ(Pawn->PawnFlags & PawnFlag_AutoGrabAllowed, 0u);
}

TEST_F(CoopLadderActionsTest, TheLadderMountsPickTheirSequenceByPhaseAndSpeed)
{
    // The ladder's second point at Z 0: the phase is the height above it, less
    // the cylinder's half height, in cycles of 128 (negative below it).
    struct
    {
        // The fraction of a cycle picks the side and the speed picks the pair: L13 fast and L15
        // slow on the hand side, L14 and L16 off it. For 160 the phase is 160 / 128 = 1.25, of
        // which 0.25 counts.
        float Above;   // Z above the second point, less the cylinder height
        float SpeedZ;
        const char16_t* Sequence;
        uint8_t HandSide;
    } const Cases[] = {
        {64.0f, 0.0f, u"L15", 1},     // phase 0.5: hand side, slow
        {64.0f, -600.0f, u"L15", 1},  // exactly 600 is slow
        {64.0f, -601.0f, u"L13", 1},  // fast
        {0.0f, 0.0f, u"L16", 0},      // phase 0
        {-64.0f, 0.0f, u"L16", 0},    // phase -0.5 is kept, not folded to 0.5
        {160.0f, 700.0f, u"L14", 0},  // phase 0.25 is not strictly inside
    };
    float Y = 0.0f;
    for (const auto& C : Cases)
    {
        APawn* Pawn = Actor(Y += 150.0f);
        const FVector L = Pawn->msPosition.Location;
        // Solved backwards from the wanted height: the second point lies 400 over Bottom, at the
        // pawn's feet less Above. With Above 64 the feet are 64 over it, and 64 / 128 gives phase
        // 0.5.
        const float Bottom = L.Z - Pawn->CollisionCylinder.CollisionHeight - C.Above - 400.0f;
        Pawn->iCurrentGE = Add(GEK_Ladder, FVector(L.X + 40, L.Y, Bottom),
                               FVector(L.X + 40, L.Y, Bottom + 400.0f), FVector(L.X + 30, L.Y, Bottom));
        Pawn->SetVelocity(FVector(0, 0, C.SpeedZ));
        DispatchAction(Pawn, 185);
        EXPECT_EQ(Playing(Channels(Pawn), 0), N(C.Sequence)) << C.Above << " " << C.SpeedZ;
        EXPECT_EQ(Pawn->bLadderHandSide, C.HandSide) << C.Above;
    }
}

TEST_F(CoopLadderActionsTest, TheSlideNotesItsLimitAndTheStopClampsThePhase)
{
    APawn* Pawn = Actor(0.0f);
    const FVector L = Pawn->msPosition.Location;
    // The feet are 200 over the bottom of a ladder 120 long, which leaves them 80 over its top,
    // and 80 / 128 = 0.625.
    const float Bottom = L.Z - Pawn->CollisionCylinder.CollisionHeight - 200.0f;
    Pawn->iCurrentGE = Add(GEK_Ladder, FVector(L.X + 40, L.Y, Bottom), FVector(L.X + 40, L.Y, Bottom + 120.0f),
                           FVector(L.X + 30, L.Y, Bottom));
    DispatchAction(Pawn, 191);
    EXPECT_EQ(Pawn->bSpeedDown, 1);
    EXPECT_EQ(Pawn->LadderSlideLimit, 192);
    // 80 above the top: phase 0.625, inside the hand-side band.
    Pawn->SetVelocity(FVector(0, 0, -300));
    DispatchAction(Pawn, 192);
    EXPECT_EQ(Pawn->bSpeedDown, 0);
    EXPECT_EQ(Pawn->bLadderHandSide, 1);
    // The table expects L3 from the same action without a ladder; here the hand side turns the
    // choice to L4.
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"L4"));
    // The fall of 300 set just before the stop must be gone, not merely slowed.
    EXPECT_EQ(Pawn->msPhysics.Velocity, FVector());
}

TEST_F(CoopLadderActionsTest, TheTopExitPicksBySideWeaponAndCrouch)
{
    // Only whole rungs count: 160 and 191 both hold two, which is even, while 192 holds three.
    // Weapon 3 has its own set, L17 to L19, in place of L5 to L8.
    struct
    {
        float Length; // of the ladder: rungs of 64, an even count starts on the hand side
        uint8_t Weapon;
        bool bCrouch;
        const char16_t* Sequence;
    } const Cases[] = {
        {128.0f, 1, false, u"L6"}, {192.0f, 1, false, u"L8"}, {128.0f, 1, true, u"L5"},
        {160.0f, 3, false, u"L18"}, {191.0f, 3, true, u"L17"}, {192.0f, 3, true, u"L19"},
    };
    float Y = 0.0f;
    for (const auto& C : Cases)
    {
        APawn* Pawn = Actor(Y += 150.0f);
        // The crouch is dispatched before the location is read, so the ladder is placed from where
        // the crouched pawn really is.
        if (C.bCrouch)
            DispatchAction(Pawn, 2);
        const FVector L = Pawn->msPosition.Location;
        Pawn->iCurrentGE = Add(GEK_Ladder, FVector(L.X + 40, L.Y, 0), FVector(L.X + 40, L.Y, C.Length),
                               FVector(L.X + 30, L.Y, 0));
        Pawn->WeaponLoaded = C.Weapon;
        DispatchAction(Pawn, 193);
        EXPECT_EQ(Playing(Channels(Pawn), 0), N(C.Sequence)) << C.Length << " " << int(C.Weapon);
        // The exit turns a loaded value of 3 into 5 and leaves 1 as it was.
        EXPECT_EQ(Pawn->WeaponLoaded, C.Weapon == 3 ? 5 : C.Weapon);
    }
}

TEST_F(CoopLadderActionsTest, TheControllerSwitchesAndTheShortLadderFlag)
{
    APawn* Pawn = Actor(0.0f);
    AController* C = Pawn->Controller;
    ASSERT_NE(C, nullptr);
    // Starting from zero shows that 151 sets both low bits itself. 152 then takes away 0x1 and
    // must keep 0x2.
    C->StateFlags = 0;
    DispatchAction(Pawn, 151);
    EXPECT_EQ(C->StateFlags & 0x3u, 0x3u);
    DispatchAction(Pawn, 152);
    EXPECT_EQ(C->StateFlags & 0x3u, 0x2u);
    C->StateFlags = 0;

    DispatchAction(Pawn, 163);
    EXPECT_NE(Pawn->TimedStateFlags & 0x8u, 0u);
    DispatchAction(Pawn, 161);
    EXPECT_EQ(Pawn->TimedStateFlags & 0x8u, 0u);
    // Action 161 has just cleared 0x8, so it is set again by hand to give 162 something to clear.
    // The shocking flag is for 153 further down.
    Pawn->TimedStateFlags |= 0x8u | TimedState_StickyShocking;
    APawn* Partner = Actor(200.0f);
    Pawn->PawnCoop = Partner;
    // The link is made from both sides, because 162 has to release the partner as well as the pawn
    // it runs on.
    Partner->PawnCoop = Pawn;
    DispatchAction(Pawn, 162);
    EXPECT_EQ(Pawn->TimedStateFlags & 0x8u, 0u);
    EXPECT_EQ(Pawn->PawnCoop, nullptr);
    EXPECT_EQ(Partner->PawnCoop, nullptr);
    Pawn->SlowMotion = 0.5f;
    DispatchAction(Pawn, 153);
    EXPECT_EQ(Pawn->TimedStateFlags & TimedState_StickyShocking, 0u);
    EXPECT_EQ(Pawn->SlowMotion, 1.0f);
}

TEST_F(CoopLadderActionsTest, ThePullUpPlacesBothPawnsAndStartsThePartner)
{
    APawn* Pawn = Actor(0.0f);
    APawn* Partner = Actor(120.0f);
    // A copy, not a reference: it must keep the partner's place from before the action for the
    // comparison at the end.
    const FVector P = Partner->msPosition.Location;
    Partner->iCurrentGE = Add(GEK_Ledge, FVector(P.X + 60, P.Y - 200, P.Z + 100),
                              FVector(P.X + 60, P.Y + 200, P.Z + 100), FVector(P.X + 40, P.Y, P.Z + 100));
    Partner->bReadyForHoistClimb = 1;
    Pawn->PawnCoop = Partner;
    DispatchAction(Pawn, 172);
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"C1"));
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::RootMotion);
    // C4 is what action 178 plays in the table, so the partner's half starts from this one
    // dispatch on the other pawn.
    EXPECT_EQ(Playing(Channels(Partner), 0), N(u"C4"));
    EXPECT_EQ(Partner->bReadyForHoistClimb, 0);
    // The start locations equal the final ones, so they are noted after the placement and not
    // before it.
    EXPECT_EQ(Pawn->CoopMoveStartLocation, Pawn->msPosition.Location);
    EXPECT_EQ(Partner->CoopMoveStartLocation, Partner->msPosition.Location);
    EXPECT_NE(Partner->msPosition.Location, P);

    // Without a partner element only the play and the switch happen.
    APawn* Alone = Actor(300.0f);
    APawn* Other = Actor(400.0f);
    // No element means no ledge to place the pair by. The partner must stay exactly where it was,
    // while the pawn still plays C5 and switches to root motion.
    Other->iCurrentGE = -1;
    Alone->PawnCoop = Other;
    const FVector Before = Other->msPosition.Location;
    DispatchAction(Alone, 173);
    EXPECT_EQ(Playing(Channels(Alone), 0), N(u"C5"));
    EXPECT_EQ(Alone->msPhysics.Physics, PawnPhysics::RootMotion);
    EXPECT_EQ(Other->msPosition.Location, Before);
}
} // namespace
