// The spy detector's rings (innermost ring wins, alerts at most once per
// scaled interval, detection ending when a spy leaves), the pawn's speed test
// and effective velocity, and the animation rate console line reaching every
// pawn of the level.

#include "PawnTestSupport.h"

#include "engine/level/Level.h"
#include "pawn/core/DetectionRings.h"
#include "pawn/core/PawnLimbs.h"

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
