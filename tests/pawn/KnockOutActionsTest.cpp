// Actions 100-149 on a pawn drawing the synthetic skeleton: the knock-outs
// by posture and weapon, the hit reactions' pick by gait phase, sticky
// shock, the fence mounts' rates, the knock-back, the landings, the release
// of a held pawn and the crouch toggle's record while rolling.

#include "MeshPawnFixture.h"

#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/KnockOutActions.h"
#include "pawn/core/PawnPhysics.h"

#include <cmath>
#include <string>

namespace
{
// Each test sends action ids through DispatchAction and reads back what the pawn is left with: the
// sequence on channel 0, its rate, the physics mode, the state and the flags. SetUp registers a
// differently named sequence for every table slot the tests use, and Acting then writes those
// names into a pawn's tables, so the name found on channel 0 tells which slot an action picked. A
// sequence must be registered in SetUp before Acting can usefully refer to it, so the loop bounds
// in both have to change together.
class KnockOutActionsTest : public ActionPawnTest
{
protected:
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        for (int32_t I = 0; I < 14; ++I)
            AddSequence(Name(u"KO", I).c_str(), 0.0f, 10);
        for (int32_t I = 0; I < 15; ++I)
            AddSequence(Name(u"React", I).c_str(), 0.0f, 10);
        for (int32_t I = 0; I < 4; ++I)
            AddSequence(Name(u"Obstacle", I).c_str(), 0.0f, 10);
        for (int32_t I = 0; I < 6; ++I)
            AddSequence(Name(u"Recover", I).c_str(), 0.0f, 10);
        // Starts at 1, as the matching loop in Acting does: the names run from LandKindB to
        // LandKindH, and there is no LandKindA.
        for (int32_t I = 1; I < 8; ++I)
            AddSequence(Name(u"LandKind", I).c_str(), 0.0f, 10);
    }

    // Turns a slot index into a letter: 0 gives A and 12 gives M, so an expected "KOM" means
    // KOAnims[12]. The string is a temporary, so its c_str() may only be used within the same full
    // expression.
    static std::u16string Name(const char16_t* Stem, int32_t I) { return Stem + std::u16string(1, char16_t(u'A' + I)); }

    APawn* Acting(float Y)
    {
        APawn* Pawn = ActingSpy(Y);
        for (int32_t I = 0; I < 14; ++I)
            Pawn->KOAnims[I] = N(Name(u"KO", I).c_str());
        for (int32_t I = 0; I < 15; ++I)
            Pawn->ReactAnims[I] = N(Name(u"React", I).c_str());
        for (int32_t I = 0; I < 4; ++I)
            Pawn->ObstacleAnims[I] = N(Name(u"Obstacle", I).c_str());
        for (int32_t I = 0; I < 6; ++I)
            Pawn->RecoverAnims[I] = N(Name(u"Recover", I).c_str());
        // Slot 0 is not written here and keeps whatever ActingSpy left in it.
        for (int32_t I = 1; I < 8; ++I)
            Pawn->LandAnims[I] = N(Name(u"LandKind", I).c_str());
        return Pawn;
    }

    // Gives 0 when nothing plays on channel 0, so a missing animation fails the rate comparison
    // instead of dereferencing null.
    static float Channel0Rate(APawn* Pawn)
    {
        FAnimChannel* C = Channels(Pawn)->IncomingChannel(0);
        return C ? C->GetRate() : 0.0f;
    }
};

TEST_F(KnockOutActionsTest, KnockOutsPlayTheirSequenceAndTakeTheirStateAndPhysics)
{
    struct
    {
        int32_t Action;
        // The posture before the action. The remarks on rows 104 and 105 name the posture
        // afterwards: 104 starts standing and ends crouched, 105 the reverse.
        bool bCrouched;
        uint8_t Weapon;
        const char16_t* Sequence;
        uint8_t Physics;
        uint8_t State;
    } Cases[] = {
        {101, false, 1, u"KOB", PawnPhysics::RootMotion, PawnStates::KO},
        {103, false, 1, u"KOC", PawnPhysics::Falling, PawnStates::FallKO},
        {138, false, 1, u"KOC", PawnPhysics::Falling, PawnStates::FallKO},
        {104, false, 1, u"KOG", PawnPhysics::RootMotion, PawnStates::KO},  // crouched, no weapon
        {104, false, 2, u"KOI", PawnPhysics::RootMotion, PawnStates::KO},  // crouched, a weapon
        {105, true, 1, u"KOH", PawnPhysics::RootMotion, PawnStates::KO},   // standing, no weapon
        {105, true, 2, u"KOJ", PawnPhysics::RootMotion, PawnStates::KO},   // standing, a weapon
        {106, false, 1, u"KOM", PawnPhysics::RootMotion, PawnStates::KO},
        {107, false, 1, u"KON", PawnPhysics::RootMotion, PawnStates::KO},
        {126, false, 1, u"KOE", PawnPhysics::HyperCrouching, PawnStates::HyperCrouchKO},
    };
    float Y = -400.0f;
    for (const auto& C : Cases)
    {
        // A fresh pawn for each row, 60 apart from Y -340 to 200, so no flags or state carry over
        // from the row before.
        APawn* Pawn = Acting(Y += 60.0f);
        if (C.bCrouched)
            Pawn->MoveFlags |= MoveFlag_IsCrouched;
        Pawn->WeaponLoaded = C.Weapon;
        DispatchAction(Pawn, C.Action);
        EXPECT_EQ(Playing(Channels(Pawn), 0), N(C.Sequence)) << C.Action;
        EXPECT_EQ(Pawn->msPhysics.Physics, C.Physics) << C.Action;
        EXPECT_EQ(Pawn->PawnState, C.State) << C.Action;
        EXPECT_NE(Pawn->MoveFlags & MoveFlag_ActionRunning, 0u) << C.Action;
        // Only these two change posture, so the flag must end up opposite to the row's bCrouched.
        if (C.Action == 104 || C.Action == 105)
        {
            EXPECT_EQ((Pawn->MoveFlags & MoveFlag_IsCrouched) != 0, C.Action == 104);
        }
    }
}

TEST_F(KnockOutActionsTest, AStrikeWithoutATargetOnlyPlaysItsAirStrike)
{
    APawn* Pawn = Acting(0);
    Pawn->msPhysics.Physics = PawnPhysics::Falling;
    Pawn->StrikeTarget = nullptr;
    DispatchAction(Pawn, 100);
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"KOA"));
    // Read from the pawn's own rates, so the check holds whatever value the fixture gives them.
    EXPECT_NEAR(Channel0Rate(Pawn), 2.0f * Pawn->AnimRates.DropTechAnimRate, 0.001f);
    EXPECT_EQ(Pawn->FallApexZ, Pawn->msPosition.Location.Z);

    // With a walking target, the target is knocked out.
    APawn* Target = Acting(200);
    Pawn->StrikeTarget = Target;
    DispatchAction(Pawn, 100);
    EXPECT_EQ(Playing(Channels(Target), 0), N(u"KOB"));
    EXPECT_EQ(Target->PawnState, PawnStates::KO);
}

TEST_F(KnockOutActionsTest, HitReactionsPickBySequenceAndGaitPhase)
{
    struct
    {
        int32_t Action;
        // Fraction of the gait cycle. Action 109 depends on it, with slot 8 (I) at 0.05 and 0.7
        // but slot 7 (H) at 0.3, while 108 gives H at both phases tried.
        float Phase;
        const char16_t* Sequence;
    } Cases[] = {
        {108, 0.05f, u"ReactH"}, {108, 0.3f, u"ReactH"}, {109, 0.05f, u"ReactI"}, {109, 0.3f, u"ReactH"},
        {109, 0.7f, u"ReactI"},  {110, 0.3f, u"ReactL"}, {111, 0.8f, u"ReactM"},
    };
    float Y = -300.0f;
    for (const auto& C : Cases)
    {
        APawn* Pawn = Acting(Y += 60.0f);
        FAnimChannel* Gait = Pawn->LayerAnimNodes[0]->IncomingChannel(0);
        // Stops the whole test, since the next line dereferences the channel.
        ASSERT_TRUE(Gait);
        // Has to come before the dispatch, because the action picks its reaction from the gait
        // position at that moment.
        Gait->SetPosition(C.Phase * Gait->GetLength());
        DispatchAction(Pawn, C.Action);
        EXPECT_EQ(Playing(Channels(Pawn), 0), N(C.Sequence)) << C.Action << " at " << C.Phase;
        EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::RootMotion);
        EXPECT_EQ(Pawn->CameraMode, 25);
    }
}

TEST_F(KnockOutActionsTest, FenceMountsScaleTheirRateAndStartTheFence)
{
    for (const int32_t Action : {115, 116})
    {
        APawn* Pawn = Acting(Action == 115 ? -100.0f : 100.0f);
        // A value other than 1 is needed to tell the two mounts apart: 115 is expected at 116's
        // rate times this, 3.0 * 0.5 = 1.5.
        Pawn->SlowMotion = 0.5f;
        Pawn->AnimRates.FenceAnimRate = 1.5f;
        DispatchAction(Pawn, Action);
        EXPECT_EQ(Playing(Channels(Pawn), 0), N(Action == 115 ? u"ObstacleC" : u"ObstacleD"));
        // 115 takes slow motion into account, 116 does not.
        EXPECT_NEAR(Channel0Rate(Pawn), Action == 115 ? 1.5f : 3.0f, 0.001f) << Action;
        EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::OnFence);
        EXPECT_EQ(Pawn->PawnState, PawnStates::OnFence);
        EXPECT_EQ(Pawn->TargetElementId, -1);
        EXPECT_EQ(Pawn->bIsStopped, 1);
    }
}

TEST_F(KnockOutActionsTest, KnockBackLandingsAndStickyShock)
{
    APawn* Pawn = Acting(0);
    DispatchAction(Pawn, 118);
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"Fall"));
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Falling);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.X, -200.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Y, 0.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, 50.0f, 0.01f);

    // Carries on with the pawn that 118 left falling, so Walking here shows that the landing
    // itself changed the physics.
    DispatchAction(Pawn, 141);
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"LandKindB"));
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
    // Set before 142 is dispatched; the expected LandKindH is slot 7, the last of the table.
    Pawn->WeaponLoaded = 2;
    DispatchAction(Pawn, 142);
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"LandKindH"));

    DispatchAction(Pawn, 112);
    EXPECT_NE(Pawn->TimedStateFlags & TimedState_StickyShocking, 0u);
    // Proves something only after 112 has set the bit; on a fresh pawn the flag could be clear
    // anyway.
    DispatchAction(Pawn, 113);
    EXPECT_EQ(Pawn->TimedStateFlags & TimedState_StickyShocking, 0u);
}

TEST_F(KnockOutActionsTest, ReleaseAndCrouchRequests)
{
    APawn* Pawn = Acting(0);
    APawn* Held = Acting(200);
    Pawn->HeldPawn = Held;
    // With no partner, only the pawn's own HeldPawn link is there to be cleared.
    Pawn->GrabPartner = nullptr;
    DispatchAction(Pawn, 145);
    EXPECT_EQ(Pawn->HeldPawn, nullptr);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Falling);

    // The second release goes through GrabPartner, as HeldPawn is already null. The back link on
    // the partner must be cleared too, or it would still name a holder that has let go.
    Pawn->GrabPartner = Held;
    Held->HoldingPawn = Pawn;
    DispatchAction(Pawn, 145);
    EXPECT_EQ(Held->HoldingPawn, nullptr);

    // While rolling the toggle is only recorded.
    APawn* Rolling = Acting(-200);
    // Bit 5 marks the pawn as rolling; bit 19, checked below, holds the recorded request.
    Rolling->PawnFlags |= 1u << 5;
    const uint32_t Before = Rolling->MoveFlags & MoveFlag_IsCrouched;
    DispatchAction(Rolling, 149);
    EXPECT_NE(Rolling->PawnFlags & (1u << 19), 0u);
    EXPECT_EQ(Rolling->MoveFlags & MoveFlag_IsCrouched, Before);

    // Ids without an action leave the pawn as it was.
    APawn* Idle = Acting(-300);
    const uint32_t Flags = Idle->MoveFlags;
    // One pawn takes all ten ids and is compared once at the end. MoveFlags includes
    // MoveFlag_ActionRunning, which the knock-outs above set.
    for (const int32_t Id : {102, 119, 120, 121, 127, 132, 133, 134, 135, 146})
        DispatchAction(Idle, Id);
    EXPECT_EQ(Idle->MoveFlags, Flags);
}
} // namespace
