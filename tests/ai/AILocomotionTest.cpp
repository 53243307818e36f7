// The AI's locomotion and combat ticks: the published order becomes the
// move input, the view and the request bits a player's input would give,
// and the controller's tick runs the state's body when no script does.

#include "AILevelTest.h"

#include "ai/controller/AIAvoidance.h"
#include "ai/controller/AICombat.h"
#include "ai/controller/AIControllerTick.h"
#include "ai/controller/AILocomotion.h"
#include "ai/controller/AIOrder.h"
#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavPathSmoothing.h"
#include "ai/nav/NavTriangleSearch.h"
#include "controller/core/ControllerMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
class AILocomotionTest : public AILevelTest
{
protected:
    AAIController* Walker(const FVector& At, const char16_t* State = u"MercWalking")
    {
        auto* Pawn = static_cast<ANPCPawn*>(Spawn(ANPCPawn::StaticClass(), nullptr, At));
        Pawn->Health = 100;
        Pawn->GroundSpeed = 400.0f;
        Pawn->SetCollisionRadius(30.0f);
        Pawn->SetCollisionHeight(80.0f);
        AAIController* AI = MakeMerc(At, Pawn);
        AI->NativeStateName = FName(State);
        AI->AIFlags |= AIFlag_LocomotionStarted;
        AI->AIFlags &= ~AIFlag_Halted;
        return AI;
    }
    // An order along the points at that speed, its goal the last point.
    static void Order(AAIController* AI, std::vector<FVector> Points, float Speed)
    {
        FAIOrder& O = *AI->Orders;
        O.PathPoints = std::move(Points);
        O.Goal = O.PathPoints.empty() ? AI->Pawn->msPosition.Location : O.PathPoints.back();
        O.Speed = Speed;
        O.Reached = 0;
    }
    static void Place(AAIController* AI, const FVector& At)
    {
        AI->Pawn->msPosition.Location = At;
        AI->EyeLocation = At;
    }
};
} // namespace

// A merc walks its order: the input points at the next point at the order's
// speed, the points it passes are dropped, and at the goal it stops and
// marks the order reached.
TEST_F(AILocomotionTest, AMercFollowsItsPathToTheGoalAndMarksItReached)
{
    AAIController* AI = Walker(RoomA);
    const FVector Corner = RoomA + FVector(300, 0, 0);
    const FVector Goal = Corner + FVector(0, 300, 0);
    Order(AI, {RoomA, Corner, Goal}, 200.0f);
    AI->Orders->Direction = FVector(0, 1, 0);

    TickAILocomotion(*AI, 0.25f, true, true);
    EXPECT_NEAR(AI->MoveDirection.X, 1.0f, 1e-3f) << "towards the corner first";
    EXPECT_NEAR(AI->DesiredAccel.X, 0.5f, 1e-3f) << "half the ground speed";
    EXPECT_FLOAT_EQ(AI->CurrentSpeed, 200.0f);

    // Walk the pawn where the input leads, as its physics would.
    bool Reached = false;
    for (int32_t Frame = 0; Frame < 400 && !Reached; ++Frame)
    {
        const FVector Step = AI->MoveDirection * (AI->CurrentSpeed * 0.05f);
        Place(AI, AI->Pawn->msPosition.Location + Step);
        AI->msPosition.Rotation = AI->ViewRotation; // the controller turns as asked
        TickAILocomotion(*AI, 0.05f, true, true);
        Reached = AI->Orders->Reached != 0;
    }
    ASSERT_TRUE(Reached);
    EXPECT_LT(ControllerMath::SizeXY(AI->Pawn->msPosition.Location - Goal), 30.0f);
    EXPECT_LE(AI->Orders->PathPoints.size(), 2u) << "the corner was passed";
    EXPECT_FLOAT_EQ(AI->CurrentSpeed, 0.0f) << "stopped at the goal";
}

// The speed near the goal and without a path.
TEST_F(AILocomotionTest, SpeedShapesNearTheGoalAndStopsWithoutAPath)
{
    const struct
    {
        float Distance, Speed, Expected;
    } Cases[] = {
        {50.0f, 400.0f, 250.0f},  // 200 + 200 x (50/100)^2
        {150.0f, 400.0f, 400.0f}, // far enough: the order's speed
        {50.0f, 150.0f, 150.0f},  // slow already: kept
        {2.0f, 400.0f, 0.0f},     // on the goal
    };
    for (const auto& Case : Cases)
    {
        AAIController* AI = Walker(RoomA);
        const FVector Goal = RoomA + FVector(Case.Distance, 0, 0);
        Order(AI, {RoomA, Goal}, Case.Speed);
        TickAILocomotion(*AI, 0.25f, true, false);
        EXPECT_NEAR(AI->CurrentSpeed, Case.Expected, 0.01f) << Case.Distance << " " << Case.Speed;
    }
    // No points, no speed: nothing moves, the body still turns to look.
    AAIController* AI = Walker(RoomB);
    Order(AI, {}, 0.0f);
    AI->Orders->Direction = FVector(0, 1, 0);
    TickAILocomotion(*AI, 0.1f, true, true);
    EXPECT_TRUE(AI->MoveDirection.IsNullVector());
    EXPECT_TRUE(AI->DesiredAccel.IsNullVector());
    EXPECT_GT(AI->ViewRotation.Yaw, 0);
    // Halted (dead) or before its first tick, the locomotion leaves it all.
    AI->DesiredAccel = FVector(1, 0, 0);
    AI->AIFlags |= AIFlag_Halted;
    TickAILocomotion(*AI, 0.1f, true, true);
    EXPECT_EQ(AI->DesiredAccel, FVector(1, 0, 0));
    AI->AIFlags &= ~(AIFlag_Halted | AIFlag_LocomotionStarted);
    TickAILocomotion(*AI, 0.1f, true, true);
    EXPECT_EQ(AI->DesiredAccel, FVector(1, 0, 0)) << "the first tick only starts";
    EXPECT_TRUE(AI->AIFlags & AIFlag_LocomotionStarted);
}

// Turning: rates reverse at once, small errors still close by a quarter.
TEST_F(AILocomotionTest, TurningFollowsTheLookAtLimitedRates)
{
    AAIController* AI = Walker(RoomA);
    Order(AI, {}, 0.0f);
    AI->msPosition.Rotation = FRotator(0, 0, 0);
    AI->Orders->Direction = RotatorToDirection(FRotator(0, 20, 0));
    AI->YawRate = 50.0f;
    TickAILocomotion(*AI, 0.01f, false, true);
    EXPECT_EQ(AI->ViewRotation.Yaw, 5) << "a 20-unit error closes by a quarter";

    AI->Orders->Direction = RotatorToDirection(FRotator(0, -8000, 0));
    AI->YawRate = 30000.0f;
    TickAILocomotion(*AI, 0.01f, false, true);
    EXPECT_FLOAT_EQ(AI->YawRate, -32000.0f) << "the opposite sign is taken at once";
    EXPECT_EQ(AI->ViewRotation.Yaw, -320);

    AI->msPosition.Rotation = FRotator(0, 0, 0);
    AI->Orders->Direction = RotatorToDirection(FRotator(0, 8000, 0));
    AI->YawRate = 2000.0f;
    TickAILocomotion(*AI, 0.01f, false, true);
    EXPECT_FLOAT_EQ(AI->YawRate, 2000.0f + 6553.6f) << "the same sign moves by at most 655360 a second";
}

// Detour points come before the path; reaching one depends on the state.
TEST_F(AILocomotionTest, DetourPointsLeadAndAreConsumedByState)
{
    for (const char16_t* State : {u"MercWalking", u"MercSprint"})
    {
        AAIController* AI = Walker(RoomA, State);
        Order(AI, {RoomA, RoomA + FVector(0, 300, 0)}, 200.0f);
        AI->DetourPoints = {RoomA + FVector(15, 0, 0), RoomA + FVector(60, 0, 0)};
        TickAILocomotion(*AI, 0.1f, true, false);
        const bool Walking = State == std::u16string_view(u"MercWalking");
        EXPECT_EQ(AI->DetourPoints.size(), Walking ? 2u : 1u) << "15 units: reached only outside walking";
        EXPECT_NEAR(AI->MoveDirection.X, 1.0f, 1e-3f) << "towards the detour, not the path";
    }
    // The last detour point reached in walking marks the detours spent.
    AAIController* AI = Walker(RoomB);
    Order(AI, {RoomB, RoomB + FVector(0, 300, 0)}, 200.0f);
    AI->DetourPoints = {RoomB + FVector(5, 0, 0)};
    TickAILocomotion(*AI, 0.1f, true, false);
    EXPECT_TRUE(AI->DetourPoints.empty());
    EXPECT_TRUE(AI->PathFlags & AIPathFlag_DetoursRanOut);
    EXPECT_NEAR(AI->MoveDirection.Y, 1.0f, 1e-3f) << "back on the path";
}

// A pawn pushed off its line rejoins the corridor: the triangles behind it
// are dropped and the points start again where it stands.
TEST_F(AILocomotionTest, APawnOffItsLineRejoinsTheCorridor)
{
    AAIController* AI = Walker(RoomA);
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    const int32_t From = FindTriangle(*Mesh, RoomA, -1), To = FindTriangle(*Mesh, RoomB, -1);
    ASSERT_GE(From, 0);
    ASSERT_GE(To, 0);
    TArray<int32_t> Corridor;
    ASSERT_GE(FindTrianglePath(*Mesh, Kb.CostMap, 0, From, To, &Corridor, nullptr, -1, 0.0f), 0.0f);
    Order(AI, {RoomA, RoomB}, 200.0f);
    AI->Orders->Path.assign(Corridor.begin(), Corridor.end());
    AI->LastBumpTime = -10.0f;

    // The corridor's triangle farthest from the straight line.
    int32_t Far = -1;
    float FarDistance = 0.0f;
    for (int32_t I = 1; I < Corridor.Num(); ++I)
    {
        const FVector C = Mesh->Triangles[Corridor[I]].Center;
        const FVector Line = ControllerMath::SafeUnit(ControllerMath::Flat(RoomB - RoomA));
        const FVector Off = ControllerMath::Flat(C - RoomA);
        const float Distance = ControllerMath::SizeXY(Off - Line * ControllerMath::Dot(Off, Line));
        if (Distance > FarDistance)
        {
            FarDistance = Distance;
            Far = I;
        }
    }
    ASSERT_GT(FarDistance, 60.0f);
    const FVector Pushed = Mesh->Triangles[Corridor[Far]].Center + FVector(0, 0, 40);
    Place(AI, Pushed);
    AI->NavTriangle = Corridor[Far];
    TickAILocomotion(*AI, 0.1f, true, false);
    EXPECT_EQ(AI->Orders->Path.front(), Corridor[Far]) << "the triangles behind are dropped";
    EXPECT_EQ(AI->Orders->Path.size(), size_t(Corridor.Num() - Far));
    ASSERT_GE(AI->Orders->PathPoints.size(), 2u);
    EXPECT_LT(ControllerMath::SizeXY(AI->Orders->PathPoints.front() - Pushed), 1.0f) << "smoothed from the pawn";
    EXPECT_LT(ControllerMath::SizeXY(AI->Orders->PathPoints.back() - RoomB), 1.0f);

    // Within 2.5 s of a bump by a pawn it keeps its path.
    AI->Orders->PathPoints = {RoomA, RoomB};
    AI->LastBumpTime = Info->TimeSeconds;
    TickAILocomotion(*AI, 0.1f, true, false);
    EXPECT_EQ(AI->Orders->PathPoints.size(), 2u);
    EXPECT_EQ(AI->Orders->PathPoints.front(), RoomA);
}

// Without a script the controller's tick runs its state's body: walking
// and its combat, the class's own elsewhere, nothing while it moves by a
// script's interaction.
TEST_F(AILocomotionTest, TheTickRunsTheStatesBodyWithoutAScript)
{
    const struct
    {
        const char16_t* State;
        bool Walks;
    } Cases[] = {{u"MercWalking", true}, {u"MercSprint", true}, {u"Spectating", false}, {u"IP_MoveTo", false}};
    for (const auto& Case : Cases)
    {
        AAIController* AI = Walker(RoomA, Case.State);
        Order(AI, {RoomA, RoomA + FVector(300, 0, 0)}, 200.0f);
        AI->Orders->Mode = 12; // grab: a combat request
        TickAIController(AI, 0.25f);
        EXPECT_EQ(AI->DesiredAccel.X > 0.1f, Case.Walks) << std::u16string(Case.State).size();
        EXPECT_EQ((AI->ActionRequests & AIRequest::Grab) != 0, Case.Walks);
    }
    // The natives script calls are the same bodies.
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetAINativeBodies(Count);
    for (int32_t Index : {2263, 1612, 1923, 2041, 2273, 3496, 3497, 1644})
        EXPECT_TRUE(std::any_of(Rows, Rows + Count, [&](const FNativeFunctionRow& Row)
                                { return Row.NativeIndex == Index && Row.Entry; }))
            << Index;
}

// A stand-in for the inventory: records what it is asked and carries out
// everything; its torch shines after an odd number of toggles.
class FTestInventorySide final : public FAIInventorySide
{
public:
    uint32_t Use(AAIController&, const FAIWeaponRequest& Request) override
    {
        Asked.push_back(Request);
        if (Request.Bits & AIUse::TorchToggle)
            Shines = !Shines;
        return Request.Bits;
    }
    bool CurrentItemIdle(AAIController&) override { return Idle; }
    bool CurrentItemNeedsReadying(AAIController&) override { return NeedsReadying; }
    float HeldWeaponRange(AAIController&) override { return 4000.0f; }
    bool TorchShines(AActor&) override { return Shines; }
    void DimTorch(AActor&) override { ++Dims; }
    void BrightenTorch(AActor&) override { ++Brightens; }
    bool LaunchSettings(AAIController&, FAILaunchSettings&) override { return false; }
    FAIWeaponState WeaponState(AAIController&) override { return {}; }
    bool HeldGunMuzzle(AAIController&, FVector& Origin, FRotator& Rotation) override
    {
        Origin = MuzzleAt;
        Rotation = MuzzleTurned;
        return OnPosedBody;
    }
    float HeldWeaponShotInterval(AAIController&) override { return 0.1f; }

    std::vector<FAIWeaponRequest> Asked;
    bool Idle = true, NeedsReadying = false, Shines = false;
    int32_t Dims = 0, Brightens = 0;
    bool OnPosedBody = false; // the gun hangs on a posed body at the muzzle below
    FVector MuzzleAt;
    FRotator MuzzleTurned;
};

struct FScopedInventorySide
{
    explicit FScopedInventorySide(FAIInventorySide& Side) { GAIInventorySide = &Side; }
    ~FScopedInventorySide() { GAIInventorySide = nullptr; }
};

// The combat tick turns the order's action into timed requests.
TEST_F(AILocomotionTest, CombatRequestsFollowTheOrdersActionAndItsTimers)
{
    FTestInventorySide Side;
    FScopedInventorySide Installed(Side);
    AAIController* AI = Walker(RoomA, u"Spectating"); // its ticks run no combat of their own
    AI->EyeDirection = FVector(1, 0, 0);
    AI->AimRotation = FRotator(0, 0, 0); // on target
    FAIOrder& O = *AI->Orders;

    // Fire in bursts: at the start, held between 0.2 s and the pause (2 s),
    // again afterwards, never within 0.95 s of the last shot.
    auto* Body = static_cast<ANPCPawn*>(AI->Pawn);
    Body->Tuning.Values[12] = 2.0f; // the burst pause
    Tick(1.0f); // a burst start of 0 reads as none
    O.Mode = 5;
    AI->LastShotTime = AI->LastTriggerTime = -100.0f;
    FAIWeaponRequest R = CombatTick(*AI);
    EXPECT_EQ(R.Bits & AIUse::Fire, AIUse::Fire) << "the burst starts with a shot";
    EXPECT_FLOAT_EQ(AI->BurstStartTime, Info->TimeSeconds);
    EXPECT_EQ(O.ModeDone, 1);
    O.ModeDone = 0;
    EXPECT_EQ(CombatTick(*AI).Bits & AIUse::Fire, 0u) << "never twice within 0.95 s";
    Tick(0.5f);
    AI->LastShotTime = -100.0f;
    O.ModeDone = 0;
    EXPECT_EQ(CombatTick(*AI).Bits & AIUse::Fire, 0u) << "held within the burst's pause";
    Tick(2.0f);
    O.ModeDone = 0;
    EXPECT_EQ(CombatTick(*AI).Bits & AIUse::Fire, AIUse::Fire) << "a new burst after the pause";

    // A target that has died is shot no more, by single shots or bursts.
    APawn* Target = MakePawn(RoomA + FVector(200, 0, 0), true);
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    O.Target = Kb.Entry(AIKB_EnemyPawn, CreateKnowledgeEntry(Kb, Target, AIKB_EnemyPawn, 0));
    ASSERT_NE(O.Target, nullptr);
    for (int32_t Mode : {5, 6})
    {
        Tick(2.5f);
        AI->LastShotTime = -100.0f;
        O.ModeDone = 0;
        O.Mode = Mode;
        Target->Health = 0;
        EXPECT_EQ(CombatTick(*AI).Bits & AIUse::Fire, 0u) << "a dead target, mode " << Mode;
        Target->Health = 100;
        EXPECT_EQ(CombatTick(*AI).Bits & AIUse::Fire, AIUse::Fire) << "a living one, mode " << Mode;
    }
    O.Target = nullptr;

    // Launches at most every three seconds; sprint and grab requests as bits.
    O.Mode = 8;
    float Speed = 7.5f;
    std::memcpy(&O.ModeArg, &Speed, sizeof(float));
    AI->LastShotTime = -100.0f;
    AI->LastThrowTime = -100.0f;
    O.ModeDone = 0;
    R = CombatTick(*AI);
    EXPECT_EQ(R.Bits, AIUse::Launch);
    EXPECT_FLOAT_EQ(R.Value, 7.5f);
    O.ModeDone = 0;
    R = CombatTick(*AI);
    EXPECT_EQ(R.Bits & AIUse::Launch, 0u) << "within three seconds";
    O.Mode = 11;
    CombatTick(*AI);
    EXPECT_TRUE(AI->ActionRequests & AIRequest::Sprint);
    O.Mode = 12;
    CombatTick(*AI);
    EXPECT_FALSE(AI->ActionRequests & AIRequest::Sprint) << "cleared every tick";
    EXPECT_EQ(AI->ActionRequests & (AIRequest::Grab | AIRequest::GrabDown), AIRequest::Grab | AIRequest::GrabDown);

    // A vision request is handled once: the torch goes on, as the
    // inventory reports it.
    O.Mode = 0;
    O.Stance = 2;
    O.StanceArg = 0;
    AI->TorchActor = AI->Pawn;
    R = CombatTick(*AI);
    EXPECT_EQ(R.Bits, AIUse::TorchToggle);
    EXPECT_EQ(O.StanceArg, 1);
    EXPECT_TRUE(AI->AIOptions & AIOption_TorchOn);
    EXPECT_FLOAT_EQ(AI->ModeChangeTime, Info->TimeSeconds);
    EXPECT_EQ(CombatTick(*AI).Bits, 0u);
    EXPECT_FLOAT_EQ(AI->EngageTime, Info->TimeSeconds - 10.0f);

    // With the torch on and a target looked at, far targets dim it when the
    // pawn is tuned to; near ones (or an untuned pawn) brighten it.
    FAIKBGenericEntry Looked(AI->KnowledgeBase);
    O.LookAt = &Looked;
    AI->EyeLocation = RoomA;
    O.LookPoint = RoomA + FVector(800, 0, 0);
    Body->Tuning.Values[19] = 1.0f;
    CombatTick(*AI);
    O.LookPoint = RoomA + FVector(300, 0, 0);
    CombatTick(*AI);
    Body->Tuning.Values[19] = 0.0f;
    O.LookPoint = RoomA + FVector(800, 0, 0);
    CombatTick(*AI);
    EXPECT_EQ(Side.Dims, 1);
    EXPECT_EQ(Side.Brightens, 2);
    O.LookAt = nullptr;
}

// A shot sets the weapon's aim point along the aim rotation (as far as a
// moving target, else half the weapon's range), draws a new aim error and
// counts toward the target's samples only once the order faces it; firing
// far away readies the weapon first and holds the fire a while.
TEST_F(AILocomotionTest, AShotAimsAlongTheAimRotationAndFarFireReadiesFirst)
{
    FTestInventorySide Side;
    FScopedInventorySide Installed(Side);
    AAIController* AI = Walker(RoomA, u"Spectating");
    auto* Body = static_cast<ANPCPawn*>(AI->Pawn);
    FAIOrder& O = *AI->Orders;
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    Tick(5.0f);
    const auto Fire = [&](const FVector& LookVelocity)
    {
        O.Mode = 5;
        O.ModeDone = 0;
        O.LookVelocity = LookVelocity;
        AI->EyeDirection = FVector(0, 1, 0);
        AI->AimRotation = FRotator(0, 16384, 0); // along +Y, on target
        AI->AimOrigin = RoomA;
        AI->LastShotTime = AI->LastTriggerTime = AI->BurstStartTime = -100.0f;
        return CombatTick(*AI);
    };

    struct
    {
        FVector Velocity;
        float Reach;
    } Cases[] = {{FVector(200, 0, 0), 3000.0f}, {FVector(), 2000.0f}};
    for (const auto& Case : Cases)
    {
        O.LookPoint = RoomA + FVector(3000, 0, 0);
        ASSERT_EQ(Fire(Case.Velocity).Bits & AIUse::Fire, AIUse::Fire);
        const FVector Expected = RoomA + FVector(0, Case.Reach, 0);
        EXPECT_NEAR((Body->AimPoint - Expected).Length(), 0.0f, 1.0f) << Case.Reach;
    }

    // The samples count while the order faces its target with a small aim
    // error and start again when it does not.
    Body->AimErrorMax = 0; // no error drawn
    AI->AimError[0] = AI->AimError[1] = 0;
    Kb.TotalSamples = 3;
    Kb.VisibleSamples = 2;
    O.Reached = 1;
    Fire(FVector());
    EXPECT_EQ(Kb.TotalSamples, 4);
    AI->AimError[1] = 600;
    Fire(FVector());
    EXPECT_EQ(Kb.TotalSamples, 4) << "an aim error of 600 does not count";
    O.Reached = 0;
    Fire(FVector());
    EXPECT_EQ(Kb.TotalSamples, 0);
    EXPECT_EQ(Kb.VisibleSamples, 0);

    // Far fire of a pawn tuned to: the weapon is readied and the fire held.
    Body->Tuning.Values[15] = 1.0f;     // reload when far
    Body->Tuning.Values[14] = 1.5f;     // the hold
    Body->AimPoint = RoomA + FVector(1500, 0, 0);
    AI->EyeLocation = RoomA;
    AI->ReloadTime = -100.0f;
    FAIWeaponRequest R = Fire(FVector());
    EXPECT_EQ(R.Bits, AIUse::Ready) << "readied, the shot held";
    EXPECT_FLOAT_EQ(AI->ReloadTime, Info->TimeSeconds);
    // A busy item is not readied, but the hold still runs.
    Side.Idle = false;
    Body->AimPoint = RoomA + FVector(1500, 0, 0);
    EXPECT_EQ(Fire(FVector()).Bits, 0u);
    Tick(2.0f);
    Body->AimPoint = RoomA + FVector(1500, 0, 0);
    EXPECT_EQ(Fire(FVector()).Bits, AIUse::Fire) << "after the hold";
    // Near: the item is readied whenever it asks to be.
    Side.NeedsReadying = true;
    Body->AimPoint = RoomA + FVector(100, 0, 0);
    EXPECT_EQ(Fire(FVector()).Bits, AIUse::Fire | AIUse::Ready);
}

// A gun hung on a posed body aims the shot: the fire waits while the gun,
// still turning with the body, points away from where the eye looks, and
// goes along the gun once it lines up. While the gun is ready the head
// turns onto its line, within the head's reach.
TEST_F(AILocomotionTest, AGunOnAPosedBodyHoldsTheFireUntilItLinesUpWithTheEye)
{
    FTestInventorySide Side;
    FScopedInventorySide Installed(Side);
    AAIController* AI = Walker(RoomA);
    AI->Pawn->Weapon = MakePawn(RoomA + FVector(0, 0, 500), false); // stands in for the held gun
    auto* Body = static_cast<ANPCPawn*>(AI->Pawn);
    Body->AimErrorMax = 0;
    Order(AI, {}, 0.0f);
    FAIOrder& O = *AI->Orders;
    O.Direction = FVector(1, 0, 0);
    AI->msPosition.Rotation = FRotator(0, 0, 0);
    AI->EyeDirection = FVector(1, 0, 0);
    Side.OnPosedBody = true;
    Side.MuzzleAt = AI->EyeLocation + FVector(0, 0, -20);
    Tick(5.0f);

    // The gun 4000 units (22 degrees) to the side: no shot, however long
    // since the last one.
    Side.MuzzleTurned = FRotator(0, 4000, 0);
    TickAILocomotion(*AI, 0.01f, false, false);
    EXPECT_EQ(AI->AimRotation, Side.MuzzleTurned) << "the aim is the gun's";
    EXPECT_EQ(AI->AimOrigin, Side.MuzzleAt);
    O.Mode = 5;
    AI->LastShotTime = AI->LastTriggerTime = -100.0f;
    for (int32_t Frame = 0; Frame < 3; ++Frame)
    {
        O.ModeDone = 0;
        EXPECT_EQ(CombatTick(*AI).Bits & AIUse::Fire, 0u) << "the gun still turning, frame " << Frame;
    }
    // Lined up within 500 units: the shot goes along the gun.
    Side.MuzzleTurned = FRotator(0, 300, 0);
    TickAILocomotion(*AI, 0.01f, false, false);
    AI->BurstStartTime = 0.0f;
    ASSERT_EQ(CombatTick(*AI).Bits & AIUse::Fire, AIUse::Fire);
    EXPECT_NEAR(float(ControllerMath::Wrap16((Body->AimPoint - Side.MuzzleAt).ToRotator().Yaw)), 300.0f, 2.0f);

    // The head turns onto the gun's line: by what it lacks, up to its reach.
    struct
    {
        FRotator Gun;
        int32_t Yaw, Pitch;
    } Cases[] = {{FRotator(0, 1000, 0), 1000, 0}, {FRotator(0, 5000, 0), 3000, 0}, {FRotator(-4000, 0, 0), 0, -2000}};
    for (const auto& Case : Cases)
    {
        Side.MuzzleAt = AI->EyeLocation;
        Side.MuzzleTurned = Case.Gun;
        AI->ViewRotationOffset = FRotator();
        AI->LastTriggerTime = -100.0f;
        TickAILocomotion(*AI, 0.01f, false, true);
        EXPECT_NEAR(AI->ViewRotationOffset.Yaw, Case.Yaw, 3) << Case.Gun.Yaw << " " << Case.Gun.Pitch;
        EXPECT_NEAR(AI->ViewRotationOffset.Pitch, Case.Pitch, 3) << Case.Gun.Yaw << " " << Case.Gun.Pitch;
    }
    // Not while the weapon is busy, nor just after a shot, nor with the
    // gun not on a posed body.
    for (int32_t Held = 0; Held < 3; ++Held)
    {
        Side.MuzzleTurned = FRotator(0, 1000, 0);
        Side.Idle = Held != 0;
        AI->LastTriggerTime = Held == 1 ? Info->TimeSeconds : -100.0f;
        Side.OnPosedBody = Held != 2;
        AI->ViewRotationOffset = FRotator();
        TickAILocomotion(*AI, 0.01f, false, true);
        EXPECT_EQ(AI->ViewRotationOffset.Yaw, 0) << Held;
    }
}

// Walking into a wall head-on steps aside along it and back from it;
// walking along it does nothing; a second hit soon after a pawn's bump
// drops the detour instead.
TEST_F(AILocomotionTest, AWallHitHeadOnStepsAsideAndBack)
{
    AAIController* AI = Walker(RoomA);
    Order(AI, {RoomA, RoomA + FVector(300, 0, 0)}, 200.0f);
    AI->NavTriangle = FindTriangle(*Mesh, RoomA, -1);
    AI->LastBumpTime = -10.0f;
    const FVector Normal(-1, 0, 0); // a wall ahead, facing back at the pawn

    AI->MoveDirection = FVector(0, 1, 0); // along it
    EXPECT_FALSE(SideStepWall(*AI, Normal, nullptr));
    EXPECT_TRUE(AI->DetourPoints.empty());

    AI->MoveDirection = FVector(1, 0, 0); // into it
    ASSERT_TRUE(SideStepWall(*AI, Normal, nullptr));
    ASSERT_EQ(AI->DetourPoints.size(), 1u);
    const FVector Step = AI->DetourPoints[0] - RoomA;
    EXPECT_GE(-Step.X, 10.0f - 1e-3f);
    EXPECT_LE(-Step.X, 20.0f + 1e-3f);
    const float Side = std::fabs(Step.Y);
    EXPECT_TRUE(Side < 1e-3f || (Side >= 15.0f - 1e-3f && Side <= 25.0f + 1e-3f)) << Side;
    EXPECT_EQ(AI->DetourGoal, RoomA);

    AI->LastBumpTime = Info->TimeSeconds;
    EXPECT_FALSE(SideStepWall(*AI, Normal, nullptr));
    EXPECT_TRUE(AI->DetourPoints.empty()) << "within 2.5 s of a pawn's bump";
}

// Held up near where a detour began for more than 3 s, a walker detours to
// an open triangle 350-500 units from there and its timer restarts at 2 s;
// with no such triangle it gets no detour and the timer starts again.
TEST_F(AILocomotionTest, AStuckWalkerDetoursFarEnoughAwayOrWaitsAgain)
{
    AAIController* AI = Walker(RoomA);
    const auto HeldUp = [&]
    {
        Order(AI, {RoomA, RoomB}, 200.0f);
        Place(AI, RoomA);
        AI->NavTriangle = FindTriangle(*Mesh, RoomA, -1);
        AI->DetourPoints.clear();
        AI->DetourGoal = RoomA;
        AI->DetourTimer = 2.95f;
        AI->CurrentSpeed = 200.0f;
        TickAILocomotion(*AI, 0.1f, true, false);
    };
    HeldUp();
    ASSERT_FALSE(AI->DetourPoints.empty());
    EXPECT_FLOAT_EQ(AI->DetourTimer, 2.0f);
    const FVector To = AI->DetourPoints.back() - RoomA;
    const float Away = std::hypot(To.X, To.Y);
    EXPECT_GT(Away, 250.0f);
    EXPECT_LT(Away, 600.0f);

    // Every triangle excluded: nowhere to go round.
    for (FNavTriangle& Triangle : Mesh->Triangles)
        Triangle.Flags |= 0x20;
    HeldUp();
    EXPECT_TRUE(AI->DetourPoints.empty());
    EXPECT_FLOAT_EQ(AI->DetourTimer, 0.0f);
}

// Bumping into pawns: one standing on the path's end stops the walker,
// one behind changes nothing, one ahead is walked around.
TEST_F(AILocomotionTest, BumpingIntoAPawnStopsWalksAroundOrIgnoresIt)
{
    AAIController* AI = Walker(RoomA);
    AI->NavTriangle = FindTriangle(*Mesh, RoomA, -1);
    const FVector End = RoomA + FVector(60, 0, 0);
    APawn* Other = MakePawn(End, false);
    Other->SetCollisionRadius(30.0f);
    Other->msPosition.Location.Z = RoomA.Z;

    AI->MoveDirection = FVector(1, 0, 0);
    Order(AI, {RoomA, End}, 200.0f);
    ASSERT_TRUE(WalkAround(*AI, Other));
    EXPECT_FLOAT_EQ(AI->Orders->Speed, 0.0f);
    EXPECT_TRUE(AI->Orders->PathPoints.empty()) << "the other stands on the end: stop";

    const FVector Far = RoomA + FVector(400, 0, 0);
    Order(AI, {RoomA, Far}, 200.0f);
    AI->DetourPoints.clear();
    AI->LastBumpedActor = nullptr;
    AI->MoveDirection = FVector(-1, 0, 0); // walking away from it
    ASSERT_TRUE(WalkAround(*AI, Other));
    EXPECT_TRUE(AI->DetourPoints.empty()) << "behind: no detour";

    AI->MoveDirection = FVector(1, 0, 0);
    AI->LastBumpedActor = nullptr;
    Other->msPosition.Location = RoomA + FVector(60, 10, 0); // slightly to the left
    ASSERT_TRUE(WalkAround(*AI, Other));
    ASSERT_FALSE(AI->DetourPoints.empty());
    EXPECT_FLOAT_EQ(AI->LastBumpTime, Info->TimeSeconds);
    for (const FVector& P : AI->DetourPoints)
        EXPECT_GT(ControllerMath::SizeXY(P - Other->msPosition.Location), 30.0f) << "round it, not through it";
}

// On a ladder the lower of two climbers gives way: it steps off at an exit
// of the ladder's triangle to ground that is no ladder and goes on from
// there, remembering where it stood; the one above stays, and away from any
// ladder nobody gives way.
TEST_F(AILocomotionTest, OnALadderTheLowerClimberStepsOffAndTheOneAboveStays)
{
    AAIController* AI = Walker(RoomA);
    AI->NavTriangle = FindTriangle(*Mesh, RoomA, -1);
    ASSERT_GE(AI->NavTriangle, 0);
    const FVector Here = AI->Pawn->msPosition.Location;
    APawn* Other = MakePawn(RoomA + FVector(40, 0, 0), false);
    Other->msPosition.Location.Z = Here.Z + 60.0f; // above

    AI->DetourPoints.clear();
    EXPECT_FALSE(GiveWayOnLadder(*AI, Other)) << "no ladder near";
    EXPECT_TRUE(AI->DetourPoints.empty());

    FNavTriangle& Ladder = Mesh->Triangles[AI->NavTriangle];
    Ladder.Flags |= NavTriFlag::Ladder;
    ASSERT_TRUE(GiveWayOnLadder(*AI, Other));
    ASSERT_FALSE(AI->DetourPoints.empty());
    bool AtAnExit = false;
    for (int32_t Edge = 0; Edge < 3; ++Edge)
    {
        const FVector Middle =
            (Mesh->Vertices[Ladder.Vertex[Edge]] + Mesh->Vertices[Ladder.Vertex[(Edge + 1) % 3]]) * 0.5f;
        AtAnExit = AtAnExit || ((AI->DetourPoints.front() - Middle).Length() < 0.01f &&
                                Mesh->IsValidTriangle(Ladder.Neighbour[Edge]));
    }
    EXPECT_TRUE(AtAnExit) << "the first step is the middle of an exit edge";
    EXPECT_GT(AI->DetourPoints.size(), 1u) << "and it goes on off the ladder";
    EXPECT_LT((AI->DetourGoal - Here).Length(), 0.01f);

    // The one above stays where it is.
    AI->DetourPoints.clear();
    Other->msPosition.Location.Z = Here.Z - 60.0f;
    EXPECT_FALSE(GiveWayOnLadder(*AI, Other));
    EXPECT_TRUE(AI->DetourPoints.empty());
    Ladder.Flags &= ~NavTriFlag::Ladder;
}
