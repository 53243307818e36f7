// The spy detector's rings (innermost ring wins, alerts at most once per
// scaled interval, detection ending when a spy leaves), the pawn's speed test
// and effective velocity, and the animation rate console line reaching every
// pawn of the level.

#include "PawnTestSupport.h"

#include "engine/level/ActorKinds.h"
#include "engine/level/Level.h"
#include "pawn/core/DetectionRings.h"
#include "pawn/core/PawnLimbs.h"

#include <tuple>
#include <vector>

namespace
{
class DetectionRingsTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        Detector = SpawnPawn(false, 0, 0);
        ASSERT_NE(Detector, nullptr);
        for (int32_t Radius : {100, 200, 400})
            Detector->RingRadii.AddItem(Radius);
        for (float Interval : {1.0f, 1.0f, 1.0f})
            Detector->RingIntervals.AddItem(Interval);
        for (float Volume : {0.9f, 0.5f, 0.2f})
            Detector->RingBeepVolumes.AddItem(Volume);
        Detector->LastDetectedRing = 3;
        Detector->LastRingAlertTime = -100.0f;
        Info->TimeSeconds = 50.0f;
    }
    // A spy X units from the detector, level with it.
    APawn* Spy(float X)
    {
        APawn* Pawn = SpawnPawn(true, X, 0);
        if (Pawn)
            Pawn->msPosition.Location = FVector(X, 0, Detector->msPosition.Location.Z);
        return Pawn;
    }

    APawn* Detector = nullptr;
};

TEST_F(DetectionRingsTest, TheInnermostRingWinsAndEachNewBestIsListed)
{
    // Met in spawn order: a spy in ring 2, one exactly on ring 0's radius
    // (ring 1), then one in ring 0.
    APawn* Far = Spy(300);
    APawn* OnRadius = Spy(100);
    APawn* Near = Spy(-60);
    ASSERT_TRUE(Far && OnRadius && Near);
    TArray<APawn*> Found;
    Found.AddItem(Detector); // emptied first
    DetectPawnsInRings(*Detector, &Found, nullptr);
    ASSERT_EQ(Found.Num(), 3);
    EXPECT_EQ(Found[0], Far);
    EXPECT_EQ(Found[1], OnRadius);
    EXPECT_EQ(Found[2], Near);
    EXPECT_EQ(Detector->LastDetectedRing, 0);
    EXPECT_EQ(Detector->LastDetected, Near);
    EXPECT_FLOAT_EQ(Detector->fVolumeForBeep, 0.9f);
    EXPECT_FLOAT_EQ(Detector->LastRingAlertTime, 50.0f);
    for (APawn* Each : {Far, OnRadius, Near})
        EXPECT_FLOAT_EQ(Each->DetectedTime, 50.0f);

    // Dead spies and mercenaries are not looked for.
    Near->Health = 0;
    SpawnPawn(false, 0, -150);
    Info->TimeSeconds = 60.0f;
    DetectPawnsInRings(*Detector, &Found, nullptr);
    ASSERT_EQ(Found.Num(), 2);
    EXPECT_EQ(Found[1], OnRadius);
    EXPECT_EQ(Detector->LastDetectedRing, 1);
    EXPECT_FLOAT_EQ(Detector->fVolumeForBeep, 0.5f);

    // A nearer object beats the spies.
    AActor* Object = Spawn(TestActorClass(), nullptr, FVector(0, 30, Detector->msPosition.Location.Z));
    ASSERT_NE(Object, nullptr);
    TArray<AActor*> Objects;
    Objects.AddItem(nullptr);
    Objects.AddItem(Object);
    Info->TimeSeconds = 70.0f;
    DetectPawnsInRings(*Detector, &Found, &Objects);
    EXPECT_EQ(Detector->LastDetected, Object);
    EXPECT_EQ(Detector->LastDetectedRing, 0);

    // A dead detector only empties the list.
    Detector->Health = 0;
    DetectPawnsInRings(*Detector, &Found, nullptr);
    EXPECT_EQ(Found.Num(), 0);
    EXPECT_EQ(Detector->LastDetected, Object);
}

TEST_F(DetectionRingsTest, AlertsComeAtMostOncePerScaledInterval)
{
    APawn* Target = Spy(60);
    ASSERT_NE(Target, nullptr);
    Detector->RingIntervalScale = 2.0f;
    const struct
    {
        float Time;
        bool bAlert;
    } Steps[] = {{50.0f, true}, {51.0f, false}, {52.0f, false}, {52.5f, true}, {54.0f, false}};
    float LastAlert = 0.0f;
    for (const auto& Step : Steps)
    {
        SCOPED_TRACE(Step.Time);
        Info->TimeSeconds = Step.Time;
        Detector->fVolumeForBeep = 0.0f;
        DetectPawnsInRings(*Detector, nullptr, nullptr);
        if (Step.bAlert)
            LastAlert = Step.Time;
        EXPECT_FLOAT_EQ(Detector->LastRingAlertTime, LastAlert);
        EXPECT_FLOAT_EQ(Detector->fVolumeForBeep, Step.bAlert ? 0.9f : 0.0f);
        // Between alerts the pass still records what it found.
        EXPECT_EQ(Detector->LastDetectedRing, 0);
        EXPECT_EQ(Detector->LastDetected, Target);
    }
    // A ring the interval array does not reach finds but never alerts.
    Detector->RingIntervals.Empty();
    Info->TimeSeconds = 100.0f;
    DetectPawnsInRings(*Detector, nullptr, nullptr);
    EXPECT_EQ(Detector->LastDetectedRing, 0);
    EXPECT_FLOAT_EQ(Detector->LastRingAlertTime, LastAlert);
}

TEST_F(DetectionRingsTest, ASpyLeavingTheRingsIsNoLongerDetected)
{
    APawn* First = Spy(1000);
    APawn* Second = Spy(60);
    ASSERT_TRUE(First && Second);
    // The first spy met left the rings: nobody earlier in the pass was found.
    First->DetectedTime = 40.0f;
    DetectPawnsInRings(*Detector, nullptr, nullptr);
    EXPECT_FLOAT_EQ(First->DetectedTime, 0.0f);
    EXPECT_FLOAT_EQ(Second->DetectedTime, 50.0f);

    // Now the second leaves as well, after the first was detected again:
    // a spy met after one inside a ring keeps its time.
    First->msPosition.Location = FVector(-70, 0, First->msPosition.Location.Z);
    Second->msPosition.Location = FVector(2000, 0, Second->msPosition.Location.Z);
    Info->TimeSeconds = 55.0f;
    DetectPawnsInRings(*Detector, nullptr, nullptr);
    EXPECT_FLOAT_EQ(Second->DetectedTime, 50.0f);
    EXPECT_EQ(Detector->LastDetected, First);

    // Nothing inside any ring: the last one detected is released.
    First->msPosition.Location = FVector(2000, 50, First->msPosition.Location.Z);
    DetectPawnsInRings(*Detector, nullptr, nullptr);
    EXPECT_EQ(Detector->LastDetectedRing, 3);
    EXPECT_EQ(Detector->LastDetected, nullptr);
    EXPECT_FLOAT_EQ(First->DetectedTime, 0.0f);
}

// What the rings hand to the game and the AI, recorded.
struct FRecordedHooks
{
    struct FReport
    {
        APawn* Detector;
        AActor* Object;
        AActor* Detected;
        int32_t Ring;
        float Scale, Time;
    };
    static inline std::vector<std::tuple<AController*, int32_t, int32_t>> Counted;
    static inline std::vector<FReport> Reports;
    static inline std::vector<int32_t> SpyTests;

    FRecordedHooks()
    {
        Counted.clear();
        Reports.clear();
        SpyTests.clear();
        GDetectionHooks.CountStatistic = [](AController* C, int32_t Group, int32_t N)
        { Counted.emplace_back(C, Group, N); };
        GDetectionHooks.ReportDetection = [](APawn& D, AActor* O, AActor* A, int32_t Ring, float Scale, float Time)
        { Reports.push_back({&D, O, A, Ring, Scale, Time}); };
        GDetectionHooks.SpySpeedTest = [](APawn&, int32_t Threshold, bool)
        {
            SpyTests.push_back(Threshold);
            return true;
        };
    }
    ~FRecordedHooks() { GDetectionHooks = FDetectionHooks(); }
    // The counts since the last call.
    static std::vector<std::tuple<AController*, int32_t, int32_t>> Take()
    {
        auto Out = Counted;
        Counted.clear();
        return Out;
    }
};

TEST_F(DetectionRingsTest, APassCountsTheStatisticsOfTheDetectorAndOfTheSpy)
{
    FRecordedHooks Hooks;
    APawn* Target = Spy(60);
    ASSERT_NE(Target, nullptr);
    using FCount = std::tuple<AController*, int32_t, int32_t>;
    using FCounts = std::vector<FCount>;
    const auto DetectorStat = [&](int32_t N) { return FCount(Detector->Controller, StatisticGroupE, N); };
    const auto SpyStat = [&](int32_t N) { return FCount(Target->Controller, StatisticGroupC, N); };
    const struct
    {
        float Time;
        float X; // the spy's place
        FCounts Expected;
    } Steps[] = {
        {50.0f, 60.0f, {DetectorStat(9)}},    // found in ring 0: the detector's statistic of ring 0
        {50.5f, 150.0f, {}},                  // ring 1 between alerts: nothing counted
        {51.5f, 150.0f, {}},                  // an alert, but ring 1 is the ring already found
        {53.0f, 300.0f, {DetectorStat(7)}},   // ring 2
        {60.5f, 300.0f, {SpyStat(13)}},       // still inside after more than 10 s: found anew
        {62.0f, 2000.0f, {SpyStat(14)}},      // slipped out 1.5 s after that
        {63.0f, 60.0f, {DetectorStat(9)}},    // back in ring 0
        {67.0f, 2000.0f, {}},                 // out after 4 s: no escape
        {69.0f, 500.0f, {}},                  // a ring beyond the third counts nothing
    };
    Detector->RingRadii.AddItem(600);
    Detector->RingIntervals.AddItem(1.0f);
    Detector->RingBeepVolumes.AddItem(0.1f);
    Detector->LastDetectedRing = 4;
    for (const auto& Step : Steps)
    {
        SCOPED_TRACE(Step.Time);
        Info->TimeSeconds = Step.Time;
        Target->msPosition.Location.X = Step.X;
        DetectPawnsInRings(*Detector, nullptr, nullptr);
        EXPECT_EQ(FRecordedHooks::Take(), Step.Expected);
    }
    EXPECT_TRUE(FRecordedHooks::Reports.empty()) << "a player's detector tells its client, not an AI";
}

TEST_F(DetectionRingsTest, AComputersDetectorReportsToItsAIAndObjectsByTheirOwner)
{
    FRecordedHooks Hooks;
    ResetActorKindClasses();
    UClass* NPCClass = MakeActorClass(u"NPCPawn", {}, {}, MercClass);
    ASSERT_NE(NPCClass, nullptr);
    APawn* Computer = static_cast<APawn*>(Spawn(NPCClass, nullptr, FVector(0, 1000, 50)));
    ASSERT_NE(Computer, nullptr);
    Computer->Controller = Detector->Controller;
    Computer->Health = 100;
    for (int32_t Radius : {100, 200})
        Computer->RingRadii.AddItem(Radius);
    for (float Interval : {1.0f, 1.0f})
        Computer->RingIntervals.AddItem(Interval);
    for (float Volume : {0.9f, 0.5f})
        Computer->RingBeepVolumes.AddItem(Volume);
    Computer->RingIntervalScale = 1.5f;
    Computer->LastDetectedRing = 2;
    Computer->LastRingAlertTime = -100.0f;
    APawn* Target = SpawnPawn(true, 150, 1000);
    ASSERT_NE(Target, nullptr);
    Target->msPosition.Location.Z = 50.0f;

    DetectPawnsInRings(*Computer, nullptr, nullptr);
    ASSERT_EQ(FRecordedHooks::Reports.size(), 1u);
    EXPECT_EQ(FRecordedHooks::Reports[0].Detector, Computer);
    EXPECT_EQ(FRecordedHooks::Reports[0].Object, nullptr);
    EXPECT_EQ(FRecordedHooks::Reports[0].Detected, Target);
    EXPECT_EQ(FRecordedHooks::Reports[0].Ring, 1);
    EXPECT_FLOAT_EQ(FRecordedHooks::Reports[0].Scale, 1.5f);
    EXPECT_FLOAT_EQ(FRecordedHooks::Reports[0].Time, 50.0f);
    EXPECT_TRUE(FRecordedHooks::Take().empty()) << "a computer's detector counts no player statistic";

    // A nearer object of the level's list is reported with its owner; one
    // without an owner is found but not reported.
    AActor* Gadget = Spawn(TestActorClass(), Target, FVector(0, 1030, 50));
    ASSERT_NE(Gadget, nullptr);
    // The carrier's list of detectable things holds the gadget alone.
    constexpr int32_t List = 5;
    ASSERT_EQ(Gadget->ListKindMask & (1u << List), 0u);
    Level->Actors[List].Actors.AddItem(Gadget);
    Gadget->ListKindMask |= 1u << List;
    Info->TimeSeconds = 52.0f;
    DetectPawnsInRings(*Computer, nullptr, List);
    ASSERT_EQ(FRecordedHooks::Reports.size(), 2u);
    EXPECT_EQ(FRecordedHooks::Reports[1].Object, Gadget);
    EXPECT_EQ(FRecordedHooks::Reports[1].Detected, Target);
    EXPECT_EQ(FRecordedHooks::Reports[1].Ring, 0);
    Gadget->Owner = nullptr;
    Info->TimeSeconds = 54.0f;
    DetectPawnsInRings(*Computer, nullptr, List);
    EXPECT_EQ(FRecordedHooks::Reports.size(), 2u);
    EXPECT_EQ(Computer->LastDetected, Gadget);
    ResetActorKindClasses();
}

TEST_F(DetectionRingsTest, ASpyTakesItsClasssSpeedTest)
{
    FRecordedHooks Hooks;
    APawn* Target = Spy(60);
    ASSERT_NE(Target, nullptr);
    Target->msPhysics.Physics = PawnPhysics::None; // the base test would say no
    EXPECT_TRUE(IsMovingFasterThan(*Target, 60, false));
    Detector->msPhysics.Physics = PawnPhysics::Walking;
    Detector->msPhysics.Velocity = FVector(0, 0, 0);
    EXPECT_FALSE(IsMovingFasterThan(*Detector, 60, false)) << "a mercenary keeps the base test";
    EXPECT_EQ(FRecordedHooks::SpyTests, std::vector<int32_t>{60});
}

TEST_F(DetectionRingsTest, TheSpeedTestFollowsThePhysicsModeAndTheRunSpeed)
{
    APawn& Pawn = *Detector;
    Pawn.RunSpeed = 400.0f;
    const struct
    {
        const char* Name;
        uint8_t Physics;
        bool bCrouched, bAdjusting;
        float Speed;
        int32_t Threshold;
        bool bAbsolute, bFaster;
    } Cases[] = {
        {"50 % is not above 50 %", PawnPhysics::Walking, false, false, 200.0f, 50, false, false},
        {"51 % is", PawnPhysics::Walking, false, false, 204.0f, 50, false, true},
        {"absolute", PawnPhysics::Walking, false, false, 200.0f, 199, true, true},
        {"crouched walking", PawnPhysics::Walking, true, false, 400.0f, 10, false, false},
        {"falling", PawnPhysics::Falling, false, false, 400.0f, 10, true, false},
        {"following", PawnPhysics::Follow, false, false, 400.0f, 10, true, false},
        {"on a ladder", PawnPhysics::OnLadder, false, false, 100.0f, 10, false, true},
        {"correcting a ledge hang", PawnPhysics::OnLedge, false, true, 400.0f, 10, false, false},
        {"correcting on a zip line still counts", PawnPhysics::OnZipLine, false, true, 400.0f, 10, false, true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Pawn.msPhysics.Physics = Case.Physics;
        Pawn.MoveFlags = Case.bCrouched ? MoveFlag_IsCrouched : 0u;
        Pawn.bAdjustingHang = Case.bAdjusting ? 1 : 0;
        Pawn.msPhysics.Velocity = FVector(0, Case.Speed, 0);
        EXPECT_EQ(IsMovingFasterThan(Pawn, Case.Threshold, Case.bAbsolute), Case.bFaster);
    }
}

TEST_F(DetectionRingsTest, TheEffectiveVelocityIsTheOneTheMachineKnows)
{
    APawn& Pawn = *Detector;
    auto* Controller = static_cast<APawnTestController*>(Pawn.Controller);
    Pawn.msPhysics.Velocity = FVector(1, 0, 0);
    Pawn.ReplicatedVelocity = FVector(0, 2, 0);
    EXPECT_EQ(EffectiveVelocity(Pawn), FVector(1, 0, 0)) << "a local player";
    Controller->bLocal = false;
    Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    EXPECT_EQ(EffectiveVelocity(Pawn), FVector(1, 0, 0)) << "a remote player's moves";
    Controller->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    EXPECT_EQ(EffectiveVelocity(Pawn), FVector(0, 2, 0)) << "another machine's player";
    Pawn.Controller = nullptr;
    EXPECT_EQ(EffectiveVelocity(Pawn), FVector(0, 2, 0)) << "no controller";
    Pawn.Controller = Controller;
}

TEST_F(DetectionRingsTest, TheRateCommandSetsOneFamilyOnEveryPawn)
{
    APawn* Other = Spy(500);
    ASSERT_NE(Other, nullptr);
    FRecordingLog Log;
    EXPECT_EQ(Level->ExecLevelCommand(u"SETANIMRATE ledgeesc 2.5", Log), 1);
    for (APawn* Each : {Detector, Other})
    {
        EXPECT_FLOAT_EQ(Each->AnimRates.LedgeEscAnimRate, 2.5f);
        EXPECT_FLOAT_EQ(Each->AnimRates.LedgeAnimRate, 1.0f);
    }
    EXPECT_EQ(Level->ExecLevelCommand(u"SETANIMRATE WALK=3", Log), 1);
    EXPECT_FLOAT_EQ(Other->AnimRates.WalkAnimRate, 0.0f);
}
} // namespace
