// The pawn's post-tick (healing, jam and flash-bang timers, eye height) and
// the view rotation and goggle light arithmetic of the look.

#include "PawnFrameTestSupport.h"

#include "engine/actor/ControllerHooks.h"
#include "engine/actor/InfoActors.h"
#include "pawn/core/PawnFrameState.h"
#include "pawn/core/PawnLook.h"
#include "pawn/core/PawnPostTick.h"

#include <vector>

namespace
{
// The cases drive whole post-ticks where timers and gating matter, and call the eye height and
// look updates directly where only their arithmetic does.
class PawnPostTickTest : public PawnFrameTest
{
};

TEST_F(PawnPostTickTest, AMedicalKitHealsByStepsAndAnOvershootLengthensTheNextInterval)
{
    struct FCase
    {
        int32_t Health, Step, Pending;
        int32_t After[2];
        bool bHealingAfter[2];
    };
    // In the first row 80 goes to 90 and then 100, using 20 of the 25 pending. In the second the
    // step of 10 is cut to the 5 still pending, so health stops at 55 and the next post-tick adds
    // nothing.
    const FCase Cases[] = {
        {80, 10, 25, {90, 100}, {true, false}}, // 100 ends it; 5 pending dropped
        {50, 10, 5, {55, 55}, {false, false}},  // the pending amount used up ends it
    };
    for (const FCase& C : Cases)
    {
        APawn* Pawn = SpawnPawn(true, -1500, 0);
        Pawn->Health = C.Health;
        Pawn->HealStep = C.Step;
        Pawn->HealPending = C.Pending;
        Pawn->bLifeIsUpgrading = 1;
        for (int32_t I = 0; I < 2; ++I)
        {
            PostTick(Pawn, 0.1f);
            EXPECT_EQ(Pawn->Health, C.After[I]) << C.Health << " post-tick " << I;
            EXPECT_EQ(Pawn->bLifeIsUpgrading != 0, C.bHealingAfter[I]) << C.Health << " post-tick " << I;
        }
        EXPECT_EQ(Pawn->HealPending, 0);
    }

    APawn* Pawn = SpawnPawn(true, -1500, 300);
    Pawn->Health = 10;
    Pawn->HealStep = 5;
    Pawn->HealPending = 50;
    Pawn->HealInterval = 1.0f;
    Pawn->HealTimer = 0.1f;
    Pawn->bLifeIsUpgrading = 1;
    // The timer goes from 0.1 to -0.2 without healing; the next post-tick finds it run out, heals
    // one step of 5 and sets it to 1.0 + 0.2 = 1.2. The overshoot is added to the interval, not
    // taken off it, which would give 0.8.
    PostTick(Pawn, 0.3f);
    EXPECT_EQ(Pawn->Health, 10);
    EXPECT_NEAR(Pawn->HealTimer, -0.2f, 1e-5f);
    PostTick(Pawn, 0.3f);
    EXPECT_EQ(Pawn->Health, 15);
    EXPECT_NEAR(Pawn->HealTimer, 1.2f, 1e-5f);

    // Only the authority heals.
    Pawn->msNetwork.Role = ROLE_SimulatedProxy;
    // Left at 1.2, the timer would hold back healing by itself; at zero, the role is what the
    // check depends on.
    Pawn->HealTimer = 0.0f;
    PostTick(Pawn, 0.3f);
    EXPECT_EQ(Pawn->Health, 15);
}

TEST_F(PawnPostTickTest, AFullJamEndsAfterItsDurationAndFlashBangsStepDown)
{
    APawn* Pawn = SpawnPawn(false, -1500, 0);
    SetJamDuration(Pawn, 5.0f);
    Pawn->fTimeConnection = 3.0f;
    Pawn->JAM_state = 2;
    int32_t Frames = 0;
    // The frame cap ends the loop even if the state never leaves 2. A jam of 5 s in post-ticks of
    // 0.1 s takes about 50, give or take one for float rounding.
    while (Pawn->JAM_state == 2 && Frames < 1000)
    {
        PostTick(Pawn, 0.1f);
        ++Frames;
    }
    EXPECT_NEAR(Frames, 50, 1);
    EXPECT_FLOAT_EQ(Pawn->fTimeConnection, 3.0f) << "zeroed only when the next post-tick sees the end";
    PostTick(Pawn, 0.1f);
    EXPECT_EQ(Pawn->fTimeConnection, 0.0f);

    // The dazzle steps down as its times run out, also on a dazzle started
    // without times; only the authority runs it.
    struct FCase
    {
        const char* What;
        float Dazzle, Recover;
        bool bAuthority;
        std::vector<int32_t> States;
    };
    // A time of 0.25 s spans three post-ticks of 0.1 s, so state 2 is seen three times, then state
    // 1 three times, then 0. Without times both stages fall through in the first post-tick, and a
    // time of 0.15 s spans two.
    const FCase Cases[] = {
        {"dazzled, recovering", 0.25f, 0.25f, true, {2, 2, 2, 1, 1, 1, 0}},
        {"no times", 0.0f, 0.0f, true, {0, 0, 0, 0, 0, 0, 0}},
        {"recovering only", 0.0f, 0.15f, true, {1, 1, 0, 0, 0, 0, 0}},
        {"a client's copy", 0.25f, 0.25f, false, {2, 2, 2, 2, 2, 2, 2}},
    };
    float Y = 300.0f;
    for (const FCase& C : Cases)
    {
        APawn* Dazzled = SpawnPawn(false, -1500, Y += 300.0f);
        if (!C.bAuthority)
            Dazzled->msNetwork.Role = ROLE_SimulatedProxy;
        Dazzled->FlaB_State = 2;
        StartFlashBangTimers(Dazzled, C.Dazzle, C.Recover);
        std::vector<int32_t> States;
        for (size_t I = 0; I < C.States.size(); ++I)
        {
            PostTick(Dazzled, 0.1f);
            States.push_back(Dazzled->FlaB_State);
        }
        EXPECT_EQ(States, C.States) << C.What;
    }

    // A pawn that dies while dazzled leaves the states at once.
    Pawn->FlaB_State = 2;
    // With 5 s left on both times, one post-tick of 0.1 s could not end the dazzle, so the drop to
    // 0 comes from the death.
    StartFlashBangTimers(Pawn, 5.0f, 5.0f);
    Pawn->Health = 0;
    PostTick(Pawn, 0.1f);
    EXPECT_EQ(Pawn->FlaB_State, 0);
}

TEST_F(PawnPostTickTest, TheEyeHeightEasesAcrossAStepAndStaysUnderALowCeiling)
{
    APawn* Pawn = SpawnPawn(true, -1500, 0);
    Pawn->BaseEyeHeight = 30.0f;
    Pawn->EyeHeight = 30.0f;
    // A step up of 18: the eyes nearly keep their height in the world.
    const float Delta = 0.02f, A = 10.0f * Delta;
    Pawn->PreStepZ = Pawn->msPosition.Location.Z;
    Pawn->msPosition.Location.Z += 18.0f;
    UpdateEyeHeight(Pawn, Delta);
    EXPECT_NEAR(Pawn->EyeHeight, (30.0f - 18.0f) * (1.0f - A) + 30.0f * A, 1e-3f);
    // Bringing the step's start up to the present height leaves no step to absorb; otherwise the
    // same 18 units would be taken off again.
    Pawn->PreStepZ = Pawn->msPosition.Location.Z;
    const float Lowered = Pawn->EyeHeight;
    UpdateEyeHeight(Pawn, Delta);
    EXPECT_GT(Pawn->EyeHeight, Lowered) << "eased back";

    // Caps: no ceiling within 48 units above the cylinder, then one 20 above it.
    struct FCase
    {
        // Zero means that no ceiling box is added.
        float CeilingAbove;
        float Cap;
    };
    // Both caps leave 14 units of clearance: 48 - 14 = 34 with nothing overhead, and 20 - 14 = 6
    // under the box. The spawn places lie far apart, so the box covers only its own pawn.
    for (const FCase& C : {FCase{0.0f, SpyStandHalf + 34.0f}, FCase{20.0f, SpyStandHalf + 6.0f}})
    {
        APawn* Under = SpawnPawn(true, -1500, 600.0f + 300.0f * C.CeilingAbove);
        if (C.CeilingAbove > 0.0f)
        {
            const FVector Top = Under->msPosition.Location + FVector(0, 0, SpyStandHalf + C.CeilingAbove);
            Hash->AddBox(Top + FVector(-100, -100, 0), Top + FVector(100, 100, 50), 3);
        }
        // The base height is raised along with the eye height, so easing towards the base cannot
        // lower the eyes and only the cap can.
        Under->BaseEyeHeight = Under->EyeHeight = 200.0f;
        Under->MoveFlags |= MoveFlag_SkipStepSmoothing;
        UpdateEyeHeight(Under, Delta);
        EXPECT_NEAR(Under->EyeHeight, C.Cap, 0.05f) << C.CeilingAbove;
    }

    // Without a controller the eyes sit at the location.
    Pawn->Controller = nullptr;
    UpdateEyeHeight(Pawn, Delta);
    EXPECT_EQ(Pawn->EyeHeight, 0.0f);
}

// Keeps the view adjustments the controllers are asked for.
class FViewAdjustHooks final : public FControllerHooks
{
public:
    int32_t EnterStateAtLabel(AController*, FName, FName, bool) override { return 0; }
    void TickPlayer(APlayerController*, float) override {}
    void AdjustView(AController* Controller, float DeltaSeconds) override
    {
        Calls.push_back({Controller, DeltaSeconds});
    }
    struct FCall
    {
        AController* Controller;
        float DeltaSeconds;
    };
    std::vector<FCall> Calls;
};

TEST_F(PawnPostTickTest, TheEyeHeightUpdateEndsWithTheControllersViewAdjustment)
{
    FViewAdjustHooks Hooks;
    FControllerHooks* Saved = GControllerHooks;
    GControllerHooks = &Hooks;
    struct FCase
    {
        const char* What;
        bool bController, bTornOff, bUpdateFlag;
        size_t Calls; // through the post-tick
    };
    // The first row meets every condition, and each later row changes just one of them, so a
    // missing call points to that condition.
    const FCase Cases[] = {
        {"updated eyes", true, false, true, 1},
        {"no eye update asked", true, false, false, 0},
        {"torn off", true, true, true, 0},
        {"no controller", false, false, true, 0},
    };
    float Y = 0.0f;
    for (const FCase& C : Cases)
    {
        Hooks.Calls.clear();
        APawn* Pawn = SpawnPawn(true, -1500, Y += 300.0f);
        // Kept before the pawn's link may be cut below, so the recorded call can be compared with
        // the controller the pawn was spawned with.
        AController* Controller = Pawn->Controller;
        Controller->ActorFlags &= ~AF_PlayerCheck;
        if (C.bUpdateFlag)
            Pawn->MoveFlags |= MoveFlag_UpdateEyeHeight;
        if (C.bTornOff)
            Pawn->msNetwork.NetFlags |= NF_TearOff;
        if (!C.bController)
            Pawn->Controller = nullptr;
        PostTick(Pawn, 0.05f);
        ASSERT_EQ(Hooks.Calls.size(), C.Calls) << C.What;
        if (C.Calls)
        {
            EXPECT_EQ(Hooks.Calls[0].Controller, Controller) << C.What;
            EXPECT_FLOAT_EQ(Hooks.Calls[0].DeltaSeconds, 0.05f) << C.What;
        }
    }
    GControllerHooks = Saved;
}

TEST_F(PawnPostTickTest, TheLookRotationIsNormalisedAndTheCopyTakesItsReceivedView)
{
    APawn* Pawn = SpawnPawn(true, -1500, 0);
    // The controller is reached through the pawn, so its side of the link has to be cut first.
    // With no controller, the look is taken from the replicated view.
    Pawn->Controller->Pawn = nullptr;
    Pawn->Controller = nullptr;
    // ViewYaw keeps the received 40000, while the look rotation is brought into the signed
    // half-turn range: 40000 - 65536 = -25536. The pitch of 70000 likewise becomes 4464.
    Pawn->ReplicatedViewYaw = 40000;
    PawnFrameStateOf(Pawn).ReplicatedViewPitch = 70000;
    UpdateLookAndAim(Pawn);
    EXPECT_EQ(Pawn->ViewYaw, 40000);
    EXPECT_EQ(PawnFrameStateOf(Pawn).LookRotation.Yaw, -25536);
    EXPECT_EQ(PawnFrameStateOf(Pawn).LookRotation.Pitch, 70000 - 65536);
}

TEST(PawnLookMath, LightsFadeAndAimWeightsFollowThePitch)
{
    const float T = 10.0f;
    // The values fit a straight fade over 0.4 s: full at the start, half after 0.2 s and nothing
    // at 0.41 s. A start time later than now gives full light, not more than full.
    EXPECT_NEAR(GoggleLightIntensity(T, T), 4000.0f, 0.01f);
    EXPECT_NEAR(GoggleLightIntensity(T, T + 0.2f), 2000.0f, 0.5f);
    EXPECT_FLOAT_EQ(GoggleLightIntensity(T, T + 0.41f), 0.0f);
    EXPECT_FLOAT_EQ(GoggleLightIntensity(T + 1.0f, T), 4000.0f) << "lit after now";
    EXPECT_EQ(NormalizedAngle(40000), -25536);
    EXPECT_EQ(NormalizedAngle(-40000), 25536);
    EXPECT_EQ(NormalizedAngle(32767), 32767);
    // The weight ignores the sign of the pitch. Half weight at 7000 fits a straight rise to 1 at
    // 14000, and -21000, which would then give 1.5, is capped at 1.
    EXPECT_FLOAT_EQ(AimWeight(7000), 0.5f);
    EXPECT_FLOAT_EQ(AimWeight(-21000), 1.0f);
    EXPECT_FLOAT_EQ(AimWeight(-7000), 0.5f);
}
} // namespace
