// The walking states: their starts, the turn-in-place weights, the walking
// and hyper-crouched mixes, the mercenary's lean and the variant picker.

#include "MeshPawnFixture.h"

#include "core/Random.h"
#include "engine/actor/ControllerHooks.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnReset.h"
#include "pawn/movement/StateMixes.h"
#include "pawn/movement/WalkingMix.h"
#include "pawn/movement/WalkingStates.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
using WalkingStatesTest = PawnTest;

// Runs each begin function directly and reads back what it wrote. The fields are first given
// values the state must change, such as PawnState 0 and element id 7, so a begin function that
// leaves one alone fails. The spy goes on from walking into the two later states, so each starts
// from the flags the one before it left.
TEST_F(WalkingStatesTest, TheStatesStartWithTheirLookControlsAndCodes)
{
    // A mercenary driven here: look flag 8 alone.
    APawn* Merc = SpawnPawn(false, -1000, -300);
    Merc->IKType = IK_FootAndAim | IK_HeadLook | IK_ViewLook;
    Merc->PawnState = 0;
    Merc->TargetElementId = 7;
    PawnWalkingBeginState(Merc);
    EXPECT_EQ(Merc->IKType, IK_LookAnim);
    EXPECT_EQ(Merc->PawnState, PawnStates::Walking);
    EXPECT_EQ(Merc->TargetElementId, -1);
    EXPECT_EQ(Merc->WeaponGripMode, 1);
    // A spy keeps its aim and foot control, drops the view look; an aim grid keeps its grip.
    APawn* Spy = SpawnPawn(true, -1000, 0);
    Spy->IKType = IK_ViewLook;
    Spy->PawnFlags |= PawnFlag_AimGridHolds;
    Spy->WeaponGripMode = 0;
    PawnWalkingBeginState(Spy);
    EXPECT_EQ(Spy->IKType, IK_FootAndAim);
    EXPECT_EQ(Spy->WeaponGripMode, 0);
    // Ending the state with the aim grid flag still set must leave the grip at 0, just as starting
    // it did.
    PawnWalkingEndState(Spy);
    EXPECT_EQ(Spy->WeaponGripMode, 0);

    // Walk hacking reverses the walking choice: the view look comes on and the foot and aim
    // control goes off. The mask leaves other look flags unchecked. The smoothed aim starts at the
    // current view angles, so it has no old value to catch up from.
    Spy->ViewYaw = 1234;
    Spy->ViewPitch = -200;
    PawnWalkHackingBeginState(Spy);
    EXPECT_EQ(Spy->PawnState, PawnStates::WalkHacking);
    EXPECT_EQ(Spy->IKType & (IK_FootAndAim | IK_ViewLook), IK_ViewLook);
    EXPECT_EQ(Spy->AimSmoothedYaw, 1234);
    EXPECT_EQ(Spy->AimSmoothedPitch, -200);

    PawnIsHyperCrouchedBeginState(Spy);
    EXPECT_EQ(Spy->PawnState, PawnStates::HyperCrouched);
    EXPECT_EQ(Spy->CameraMode, 16);
    EXPECT_EQ(Spy->IKType, 0u);
}

// Weights 0 and 1 are the small turns to the negative and positive side, 2 and 3 the larger ones
// on the same sides. Yaw runs 65536 units to a circle: 8192 is 45 degrees, half of the 90 degree
// TurnAngle, hence 0.5. At -20480, 112.5 degrees, the small turn is full and the larger one is
// half in, 22.5 of the 45 degrees between a quarter turn and 135.
TEST_F(WalkingStatesTest, TurnWeightsFollowTheViewAgainstTheBody)
{
    APawn* Pawn = SpawnPawn(false, -1000, -300);
    Pawn->TurnAngle = 90.0f;
    struct
    {
        int32_t ViewYaw;
        float W[4];
    } Cases[] = {
        {0, {0, 0, 0, 0}},
        {8192, {0, 0.5f, 0, 0}},
        {16384, {0, 1, 0, 0}},         // a quarter turn: the small turn in full
        {24576, {0, 1, 0, 1}},         // 135 degrees over a 90 degree turn span: both in full
        {-16384, {1, 0, 0, 0}},
        {-20480, {1, 0, 0.5f, 0}},     // past a quarter turn the other way
        {65536 + 8192, {0, 0.5f, 0, 0}}, // angles wrap
    };
    // One pawn serves all the cases, so each result must depend on the present view alone and not
    // ease over from the case before.
    for (const auto& C : Cases)
    {
        Pawn->ViewYaw = C.ViewYaw;
        const FTurnWeights W = MixTurnInPlace(Pawn, 0.1f);
        for (int32_t I = 0; I < 4; ++I)
            EXPECT_NEAR(W.W[I], C.W[I], 1e-4f) << "view yaw " << C.ViewYaw << " weight " << I + 1;
    }
}

TEST_F(WalkingStatesTest, AnArmedSpyStandsStillBeforeItTurnsInPlace)
{
    APawn* Spy = SpawnPawn(true, -1000, -300);
    Spy->WeaponLoaded = 1;
    // The speed of 100 set below is above this limit, so the first call counts as moving and
    // stamps TurnStillSince with the current time.
    Spy->TurnMoveSpeed = 50.0f;
    Spy->ViewYaw = 16384;
    Spy->msPhysics.Velocity = FVector(100, 0, 0);
    Spy->ReplicatedVelocity = Spy->msPhysics.Velocity;
    Info->TimeSeconds = 10.0f;
    EXPECT_EQ(MixTurnInPlace(Spy, 0.1f).W[1], 0.0f) << "moving";
    EXPECT_EQ(Spy->TurnStillSince, 10.0f);
    // The stamp must stay at 10.0 through the still calls, as the wait is measured from it: 0.7
    // seconds gives no turn yet, 0.8 gives the full weight. A call that stamped it again while
    // still would hold the turn back.
    Spy->msPhysics.Velocity = FVector();
    Spy->ReplicatedVelocity = FVector();
    Info->TimeSeconds = 10.7f;
    EXPECT_EQ(MixTurnInPlace(Spy, 0.1f).W[1], 0.0f) << "just stopped";
    Info->TimeSeconds = 10.8f;
    EXPECT_EQ(MixTurnInPlace(Spy, 0.1f).W[1], 1.0f) << "settled";
}

// A controller that lands its pawn as a player's in-air state does after a
// short fall: the landing action.
class FLandingHooks final : public FControllerHooks
{
public:
    int32_t EnterStateAtLabel(AController*, FName, FName, bool) override { return 0; }
    void TickPlayer(APlayerController*, float) override {}
    bool NotifyLanded(AController* Controller, const FVector&) override
    {
        ++Landings;
        // Action 19 is what takes the pawn out of the in-air state. Without it the physics could
        // land while PawnState stayed InTheAir.
        if (Controller->Pawn)
            DispatchAction(Controller->Pawn, 19);
        return true;
    }
    int32_t Landings = 0;
};

TEST_F(WalkingStatesTest, AMeshlessPawnsJumpEndsInWalkingOnceItsControllerLandsIt)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    // A controller without a script: the landing goes to the controller work.
    auto* Bare = static_cast<AController*>(Spawn(APawnTestController::StaticClass()));
    // The link is set both ways: the pawn has to find its controller to report the landing, and
    // the hook reaches the pawn back through Controller->Pawn.
    Pawn->Controller = Bare;
    Bare->Pawn = Pawn;
    Bare->msNetwork.Role = ROLE_Authority;
    FLandingHooks Landing;
    // The global will point at an object on this test's stack, so the old hooks must be put back
    // before the test returns. The checks in between are EXPECTs, which do not leave the function
    // early.
    FControllerHooks* Saved = GControllerHooks;
    GControllerHooks = &Landing;
    Pawn->HighJumpHeight = 48.0f;
    const float StartZ = Pawn->msPosition.Location.Z;
    DispatchAction(Pawn, 18);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Falling);
    EXPECT_EQ(Pawn->PawnState, PawnStates::InTheAir);
    float TopZ = StartZ;
    // At most 90 steps of a thirtieth, three seconds, so a pawn that never lands fails the checks
    // below instead of hanging the test.
    for (int32_t I = 0; I < 90 && Pawn->msPhysics.Physics == PawnPhysics::Falling; ++I)
    {
        StepPhysics(Pawn, 1.0f / 30.0f);
        TopZ = std::max(TopZ, Pawn->msPosition.Location.Z);
    }
    GControllerHooks = Saved;
    // The height is sampled only at the ends of steps, so the check asks for 30 of the 48 units of
    // jump height rather than the exact peak.
    EXPECT_GT(TopZ, StartZ + 30.0f);
    EXPECT_EQ(Landing.Landings, 1);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_EQ(Pawn->PawnState, PawnStates::Walking);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, StartZ, 1.0f);
}

// Puts both globals of the engine's random source back to fixed values, so the draws do not depend
// on tests run earlier. The test below calls it together with ResetAnimVariantGenerator to replay
// a sequence.
void ResetEngineRandom()
{
    GRandomStep = 0;
    GRandomValue = 2166136261u;
}

TEST(PickAnimVariant, NeverRepeatsAndStaysInRange)
{
    ResetEngineRandom();
    ResetAnimVariantGenerator();
    // Starting at 0 bars 0 from the first pick. Each pick is then passed in as the one to avoid
    // next, and four distinct values within 0 to 3 mean every variant came up.
    int32_t Previous = 0;
    std::set<int32_t> Seen;
    for (int32_t I = 0; I < 200; ++I)
    {
        const int32_t V = PickAnimVariant(0, Previous);
        EXPECT_NE(V, Previous);
        EXPECT_GE(V, 0);
        EXPECT_LE(V, 3);
        Seen.insert(V);
        Previous = V;
    }
    EXPECT_EQ(Seen.size(), 4u);
    // Mode 1 sometimes adds the bonus, never past 6.
    std::set<int32_t> Mode1;
    for (int32_t I = 0; I < 400; ++I)
        Mode1.insert(PickAnimVariant(1, -1));
    // The set is ordered, so rbegin is the largest pick. Passing -1 as the previous one, which is
    // outside the range, rules out no variant.
    EXPECT_GE(*Mode1.rbegin(), 3);
    EXPECT_LE(*Mode1.rbegin(), 6);
    // Reset, the same draws again.
    ResetEngineRandom();
    ResetAnimVariantGenerator();
    int32_t Again = 0;
    for (int32_t I = 0; I < 5; ++I)
        Again = PickAnimVariant(0, Again);
    ResetEngineRandom();
    ResetAnimVariantGenerator();
    int32_t First = 0;
    for (int32_t I = 0; I < 5; ++I)
        First = PickAnimVariant(0, First);
    EXPECT_EQ(Again, First);
}

TEST(LeanTargets, TheSweepsAroundTheChestGiveTheLean)
{
    struct
    {
        const char* What;
        float Times[6];
        float W1, W2;
        float Forward, Side;
    } Cases[] = {
        {"all free", {1, 1, 1, 1, 1, 1}, 0, 0, 0, 0},
        {"blocked ahead at once", {0, 1, 1, 1, 1, 1}, 0, 0, 1, 0},
        {"blocked behind", {1, 0, 1, 1, 1, 1}, 0, 0, -1, 0},
        {"front-right diagonal half way", {1, 1, 1, 0.5f, 1, 1}, 0, 0, 0.25f, 0.5f},
        {"front-right while turning that way", {1, 1, 1, 0.5f, 1, 1}, 1, 0, 0, 0},
        {"walled in on the left", {1, 1, 1, 1, 0, 0}, 0, 0, 0, -1},
    };
    for (const auto& C : Cases)
    {
        // Neither 9 is an expected result, so an output the function fails to write shows up.
        float Forward = 9, Side = 9;
        LeanTargets(C.Times, C.W1, C.W2, Forward, Side);
        EXPECT_NEAR(Forward, C.Forward, 1e-5f) << C.What;
        EXPECT_NEAR(Side, C.Side, 1e-5f) << C.What;
    }
}

// The mixes on the synthetic skeleton with the movement tree.
class WalkingMixTest : public ActionPawnTest
{
protected:
    // The speeds are chosen for easy sums: the walk to run blend goes from 0 at 100 to 1 at 300,
    // with natural speeds of 120 for the walk and 300 for the run.
    APawn* WalkingSpy()
    {
        APawn* Pawn = ActingSpy(-300);
        Pawn->AnimNaturalSpeeds[0] = 120.0f;
        Pawn->AnimNaturalSpeeds[1] = 300.0f;
        Pawn->AnimNaturalSpeeds[2] = 200.0f;
        Pawn->CurrentSpeedThresholds[0] = 100.0f;
        Pawn->CurrentSpeedThresholds[1] = 300.0f;
        Pawn->MoveBlendTime = 0.2f;
        Pawn->PawnState = PawnStates::Walking;
        return Pawn;
    }
    // Mixes long enough for every blend to settle.
    static void Settle(APawn* Pawn, const FVector& Velocity)
    {
        // Forty steps of 0.05 are two seconds, ten times the blend time of 0.2. The hyper-crouched
        // test uses this too, after changing PawnState.
        Pawn->msPhysics.Velocity = Velocity;
        Pawn->ReplicatedVelocity = Velocity;
        for (int32_t I = 0; I < 40; ++I)
            MixMovementAnimations(Pawn, 0.05f);
    }
};

TEST_F(WalkingMixTest, TheWalkBlendAndRateFollowTheSpeed)
{
    APawn* Pawn = WalkingSpy();
    ASSERT_NE(Pawn->LayerAnimNodes[0], nullptr);
    struct
    {
        float Speed;
        float Blend;   // of the layers' second sub-channel
        float Rate;    // of the first layer's walk
        float Channel4; // the movement channel's weight
    } Cases[] = {
        {30.0f, 0.0f, 0.7f, 0.25f / 0.7f},        // below the slowest walk rate: the weight drops instead
        {100.0f, 0.0f, 100.0f / 120.0f, 1.0f},   // a walk
        {200.0f, 0.5f, 200.0f / 210.0f, 1.0f},   // half way between walk and run
        {450.0f, 1.0f, 1.5f, 1.0f},              // a run
    };
    // The rate is the speed over the blended natural speed. At 200 the blend is half, so that is
    // 200 / 210. At 30 it would be 30 / 120 = 0.25, under the lowest rate of 0.7, so the rate
    // stays at 0.7 and channel 4 drops to 0.25 / 0.7, about 0.36.
    for (const auto& C : Cases)
    {
        Settle(Pawn, FVector(C.Speed, 0, 0));
        for (FAnimChannels* Layer : Pawn->LayerAnimNodes)
        {
            if (Layer && Layer->GetChannel(1))
            {
                EXPECT_NEAR(WeightOf(Layer, 1), C.Blend, 1e-3f) << "speed " << C.Speed;
            }
        }
        EXPECT_NEAR(Pawn->LayerAnimNodes[0]->GetChannel(0)->GetRate(), C.Rate, 1e-3f) << "speed " << C.Speed;
        EXPECT_NEAR(WeightOf(Channels(Pawn), 4), C.Channel4, 1e-3f) << "speed " << C.Speed;
        EXPECT_FALSE(Pawn->LayerAnimNodes[0]->GetChannel(0)->IsReversed());
    }
    // Backwards: the same layers play reversed, and in step.
    Settle(Pawn, FVector(-200, 0, 0));
    for (FAnimChannels* Layer : Pawn->LayerAnimNodes)
    {
        if (Layer && Layer->GetChannel(0))
        {
            EXPECT_TRUE(Layer->GetChannel(0)->IsReversed());
        }
    }
    // The first layer sets the position the others must match, otherwise parts of the body would
    // be at different points of the stride.
    const float Position = Pawn->LayerAnimNodes[0]->GetPosition();
    for (int32_t I = 1; I < 5; ++I)
    {
        FAnimChannels* Layer = Pawn->LayerAnimNodes[I];
        if (Layer && Layer->GetChannel(0))
        {
            EXPECT_NEAR(Layer->GetChannel(0)->GetPosition(), Position, 1e-5f);
        }
    }
}

TEST_F(WalkingMixTest, StandingStillTheSpyTurnsOnItsTurnChannel)
{
    APawn* Pawn = WalkingSpy();
    FAnimChannels* Root = Channels(Pawn);
    Pawn->msPhysics.Velocity = FVector();
    Pawn->ReplicatedVelocity = FVector();
    // Gives channel 3 a sequence and then zeroes its weight, so any weight seen after the mix was
    // put there by the mix.
    PlayPawnSequence(Pawn, 3, N(u"Upper"), 0, 0.0f, 1.0f);
    FAnimChannels::SetChannelWeightNow(3, Root, 0.0f);
    // 300 units of yaw in 0.05 s: 6000 a second, past the turn threshold.
    Pawn->PhysicsChangeYaw = Pawn->msPosition.Rotation.Yaw;
    Pawn->msPosition.Rotation.Yaw += 300;
    PawnWalkingMix(Pawn, 0.05f);
    EXPECT_NEAR(Pawn->TurnRate, 6000.0f, 1.0f);
    // One step of fading in adds a third, so the full weight takes 0.15 seconds. The play rate is
    // the turn rate over 24000, here a quarter.
    EXPECT_NEAR(WeightOf(Root, 3), 0.05f * 6.6666665f, 1e-4f);
    EXPECT_TRUE(Root->GetChannel(3)->Flags & ACF_Playing);
    EXPECT_NEAR(Root->GetChannel(3)->GetRate(), 6000.0f / 24000.0f, 1e-4f);
    // The mix stores the yaw it has handled. The next steps therefore see no change and fade the
    // channel out, though the body keeps its new yaw.
    EXPECT_EQ(Pawn->PhysicsChangeYaw, Pawn->msPosition.Rotation.Yaw);
    EXPECT_EQ(Pawn->StrideScale, 1.0f);
    // No turn: the channel fades and stops.
    for (int32_t I = 0; I < 10; ++I)
        PawnWalkingMix(Pawn, 0.05f);
    EXPECT_EQ(WeightOf(Root, 3), 0.0f);
    EXPECT_FALSE(Root->GetChannel(3)->Flags & ACF_Playing);
}

TEST_F(WalkingMixTest, AHyperCrouchedPawnCrawlsBySpeedAndRewindsWhenStill)
{
    APawn* Pawn = WalkingSpy();
    Pawn->HyperCrouchAnims[0] = N(u"Base");
    Pawn->HyperCrouchAnims[1] = N(u"Crawl");
    Pawn->HyperCrouchAnims[2] = N(u"Walk");
    // The three names have to be set before this call, which builds the channels that the test
    // reads from AuxAnimNodes[5].
    SetupHyperCrouchChannels(Pawn);
    FAnimChannels* Crawl = Pawn->AuxAnimNodes[5];
    ASSERT_NE(Crawl, nullptr);
    ASSERT_NE(Crawl->GetChannel(0), nullptr);
    Pawn->PawnState = PawnStates::HyperCrouched;
    Pawn->HyperCrouchWalkSpeed = 40.0f;
    Pawn->HyperCrouchRunSpeed = 80.0f;
    Pawn->AnimNaturalSpeeds[0] = 40.0f;
    Settle(Pawn, FVector(20, 0, 0));
    EXPECT_NEAR(Crawl->GetChannel(0)->GetRate(), 0.5f, 1e-4f);
    EXPECT_NEAR(WeightOf(Channels(Pawn), 4), 1.0f, 1e-4f);
    // Halfway from 40 to 80 the second channel weighs 0.5, while the rate is 60 / 40 = 1.5.
    Settle(Pawn, FVector(60, 0, 0));
    EXPECT_NEAR(Crawl->GetChannel(0)->GetRate(), 1.5f, 1e-4f); // equal authored rates
    ASSERT_NE(Crawl->GetChannel(1), nullptr);
    EXPECT_NEAR(WeightOf(Crawl, 1), 0.5f, 1e-4f);
    Settle(Pawn, FVector(-60, 0, 0));
    EXPECT_TRUE(Crawl->GetChannel(0)->IsReversed());
    // Moves the crawl off its start, so the zero position at the end can only come from the
    // rewind.
    Crawl->GetChannel(0)->SetPosition(0.5f);
    Settle(Pawn, FVector(1, 0, 0));
    EXPECT_EQ(WeightOf(Channels(Pawn), 4), 0.0f);
    EXPECT_EQ(Crawl->GetChannel(0)->GetPosition(), 0.0f);
}

} // namespace
