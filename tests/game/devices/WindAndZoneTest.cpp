// The wind blower's strength and falloff curves and its direction, its
// on/off table; the pawn zone detector's count, team filter, its sensor
// events and the outputs of its twin states.

#include "game/devices/WindAndZones.h"

#include "DeviceTestSupport.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/Package.h"
#include "physics/softbody/SoftBody.h"
#include "physics/softbody/SoftBodyActor.h"
#include "render_base/curves/Curve.h"

namespace
{
class WindAndZoneTest : public DeviceLevelTest
{
protected:
    void SetUp() override
    {
        RegisterNativeClass<UCurve>(FName(u"Engine", FNAME_Add), 0, UObject::StaticClass());
        const FName Soft(u"LevelTests", FNAME_Add);
        RegisterNativeClass<UESoftBody>(Soft, 0, UObject::StaticClass());
        RegisterNativeClass<UESBRope>(Soft, 0, UObject::StaticClass());
        RegisterNativeClass<AESoftBodyActor>(Soft, 0, UObject::StaticClass(), &AESoftBodyActor::StaticConstructor);
        RegisterNativeClass<AESBRopeActor>(Soft, 0, UObject::StaticClass(), &AESBRopeActor::StaticConstructor);
        DeviceLevelTest::SetUp();
    }

    // A straight curve from (X0, Y0) to (X1, Y1).
    UCurve* Line(float X0, float Y0, float X1, float Y1)
    {
        auto* Curve = static_cast<UCurve*>(UObject::MakeObject(UCurve::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Curve);
        FCurveSegment Segment;
        Segment.Start = {X0, Y0};
        Segment.End = {X1, Y1};
        Curve->Segments.AddItem(Segment);
        return Curve;
    }

    APawn* PawnAt(const FVector& Where, int32_t Team = -1)
    {
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, Where));
        if (Pawn && Team >= 0)
        {
            auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
            Info->TeamIndex = Team;
            Pawn->PlayerReplicationInfo = Info;
        }
        return Pawn;
    }

    static bool Near(const FVector& A, const FVector& B) { return (A - B).SizeSquared() < 1e-4f; }
};

TEST_F(WindAndZoneTest, TheBlowersForceFollowsItsCurvesAndItsMode)
{
    auto* Blower = SpawnDevice<AWindBlower>();
    ASSERT_NE(Blower, nullptr);
    AActor* Target = Spawn(TestActorClass(), nullptr, FVector(0, 100, 0));
    ASSERT_NE(Target, nullptr);

    // No curves: 30 away from the blower, whatever the distance.
    EXPECT_FLOAT_EQ(Blower->Strength(), WindDefaultStrength);
    EXPECT_TRUE(Near(Blower->ForceOn(Target, 30.0f), FVector(0, 30, 0)));
    Target->msPosition.Location = FVector(0, 5000, 0);
    EXPECT_TRUE(Near(Blower->ForceOn(Target, 30.0f), FVector(0, 30, 0)));

    // Mode 1 blows along the blower's facing (a quarter turn: +Y) wherever the actor is.
    Blower->eBlowMode = WindBlow_Facing;
    Blower->msPosition.Rotation = FRotator(0, 16384, 0);
    Target->msPosition.Location = FVector(-50, 0, 0);
    const FVector Along = Blower->ForceOn(Target, 10.0f);
    EXPECT_NEAR(Along.X, 0.0f, 1e-3f);
    EXPECT_NEAR(Along.Y, 10.0f, 1e-3f);

    // The falloff over the distance ratio, its last value at and past the range.
    Blower->eBlowMode = 0;
    Blower->m_FalloffCurve = Line(0.0f, 1.0f, 2.0f, 0.0f);
    Blower->fRange = 200.0f;
    Target->msPosition.Location = FVector(100, 0, 0);
    EXPECT_NEAR(Blower->ForceOn(Target, 10.0f).X, 5.0f, 1e-3f);
    Target->msPosition.Location = FVector(400, 0, 0);
    EXPECT_NEAR(Blower->ForceOn(Target, 10.0f).X, 0.0f, 1e-3f);
    // A range of 0 turns the falloff off.
    Blower->fRange = 0.0f;
    EXPECT_NEAR(Blower->ForceOn(Target, 10.0f).X, 10.0f, 1e-3f);

    // An actor being destroyed gets nothing.
    Target->ActorFlags |= AF_DeleteMe;
    EXPECT_TRUE(Near(Blower->ForceOn(Target, 10.0f), FVector()));
    Target->ActorFlags &= ~AF_DeleteMe;
}

// A rope of soft-body particles has no physics object: the blower's wind
// reaches its particles while it steps (is drawn), and it leans away from a
// facing blower; a frozen rope gathers no push to release later.
TEST_F(WindAndZoneTest, TheBlowerSwaysASoftRopeOnlyWhileItSteps)
{
    const auto HangingRope = [this](const FVector& Where)
    {
        auto* Rope = static_cast<AESBRopeActor*>(Spawn(AESBRopeActor::StaticClass(), nullptr, Where));
        EXPECT_NE(Rope, nullptr);
        if (Rope && !Rope->SoftBody)
            Rope->ExecSoftBodyCommand(u"BUILD");
        EXPECT_TRUE(Rope && Rope->SoftBody && Rope->SoftBody->Particles.Num() > 2);
        return Rope;
    };
    AESBRopeActor* Blown = HangingRope(FVector(0, 0, 300));
    AESBRopeActor* Still = HangingRope(FVector(400, 0, 300));
    ASSERT_TRUE(Blown && Blown->SoftBody && Still && Still->SoftBody);
    auto* Blower = SpawnDevice<AWindBlower>(
        [&](AWindBlower& B)
        {
            B.eBlowMode = WindBlow_Facing;
            B.m_BlownActors.AddItem(Blown);
        },
        FVector(0, -100, 250));
    ASSERT_NE(Blower, nullptr);
    Blower->msPosition.Rotation = FRotator(0, 16384, 0); // facing +Y

    // Frozen (never drawn): the blowing leaves no force on the particles.
    Blower->Blow(1.0f / 30.0f);
    for (const FSBParticle& P : Blown->SoftBody->Particles)
        EXPECT_EQ(P.Force, FVector());

    const auto Tip = [](const AESBRopeActor* Rope) { return Rope->SoftBody->Particles[Rope->SoftBody->Particles.Num() - 1].Position; };
    for (int32_t Frame = 0; Frame < 300; ++Frame)
    {
        for (AESBRopeActor* Rope : {Blown, Still})
            Rope->SoftBody->Render();
        Blower->Blow(1.0f / 30.0f);
        for (AESBRopeActor* Rope : {Blown, Still})
            Rope->SoftBody->TickSoftBody(1.0f / 30.0f);
    }
    // At rest a rope of length L leans by about L x 30 / 980 towards +Y.
    const float Length = Blown->SegmentLength * float(Blown->NumSegments);
    const float Expected = Length * WindDefaultStrength / 980.0f;
    EXPECT_NEAR(Tip(Blown).Y - Tip(Still).Y, Expected, Expected * 0.5f);
    EXPECT_NEAR(Tip(Blown).X, Tip(Still).X, 0.5f);
    EXPECT_NEAR(Tip(Still).Y, 0.0f, 0.5f);
}

TEST_F(WindAndZoneTest, TheStrengthCurveWrapsItsTimeOnce)
{
    auto* Blower = SpawnDevice<AWindBlower>();
    Blower->m_StrengthCurve = Line(1.0f, 0.0f, 5.0f, 40.0f); // length 4
    Blower->Blow(1.0f);
    EXPECT_NEAR(Blower->fCurveTime, 1.0f, 1e-5f);
    EXPECT_NEAR(Blower->Strength(), 10.0f, 1e-3f);
    Blower->Blow(4.0f); // 5 is past the length: back to 1
    EXPECT_NEAR(Blower->fCurveTime, 1.0f, 1e-5f);
    EXPECT_NEAR(Blower->Strength(), 10.0f, 1e-3f);
}

TEST_F(WindAndZoneTest, TheBlowerSwitchesOnOffAndToggles)
{
    auto* Blower = SpawnDevice<AWindBlower>();
    ASSERT_EQ(State(Blower), FName(u"sWINDBLOWER_ON"));
    Blower->NotifySMS(0);
    EXPECT_EQ(State(Blower), FName(u"sWINDBLOWER_ON"));
    Blower->NotifySMS(2);
    EXPECT_EQ(State(Blower), FName(u"sWINDBLOWER_OFF"));
    Blower->NotifySMS(1);
    EXPECT_EQ(State(Blower), FName(u"sWINDBLOWER_OFF"));
    Blower->NotifySMS(0);
    EXPECT_EQ(State(Blower), FName(u"sWINDBLOWER_ON"));
    Blower->NotifySMS(1);
    EXPECT_EQ(State(Blower), FName(u"sWINDBLOWER_OFF"));
}

TEST_F(WindAndZoneTest, TheZoneCountsPawnsAndAnnouncesEachChangeOnce)
{
    auto* Zone = SpawnDevice<APawnZDD>(
        [](APawnZDD& Z)
        {
            Z.ZoneExtent = FVector(100, 100, 100);
            Z.aOutputLeft = Sends({u"ZoneLeft"});
            Z.aOutputCleared = Sends({u"ZoneCleared"});
            Z.aOutputEntered = Sends({u"ZoneEntered"});
        });
    ASSERT_EQ(State(Zone), FName(u"sPAWNZDD_ActiveEmpty"));
    APawn* A = PawnAt(FVector(500, 0, 0), 0);
    APawn* B = PawnAt(FVector(500, 0, 0), 1);
    Tick(0.1f);
    EXPECT_EQ(Zone->iPawnCount, 0);

    // 0 -> 2 in one tick: one entry.
    A->msPosition.Location = FVector(10, 0, 0);
    B->msPosition.Location = FVector(-10, 99, 0);
    int32_t Before = Zone->iOutputEventCount;
    Tick(0.1f);
    EXPECT_EQ(Zone->iPawnCount, 2);
    EXPECT_EQ(State(Zone), FName(u"sPAWNZDD_ActivePawnEnter1"));
    EXPECT_EQ(Zone->iOutputEventCount - Before, 1);

    // One leaves (the box is strict: 100 is outside), then the other.
    B->msPosition.Location = FVector(0, 100, 0);
    Before = Zone->iOutputEventCount;
    Tick(0.1f);
    EXPECT_EQ(Zone->iPawnCount, 1);
    EXPECT_EQ(State(Zone), FName(u"sPAWNZDD_ActivePawnLeave1"));
    EXPECT_EQ(Zone->iOutputEventCount - Before, 1);
    B->msPosition.Location = FVector(0, 0, 0);
    Tick(0.1f);
    EXPECT_EQ(State(Zone), FName(u"sPAWNZDD_ActivePawnEnter1"));
    A->msPosition.Location = FVector(500, 0, 0);
    B->msPosition.Location = FVector(500, 0, 0);
    Before = Zone->iOutputEventCount;
    Tick(0.1f);
    EXPECT_EQ(Zone->iPawnCount, 0);
    EXPECT_EQ(State(Zone), FName(u"sPAWNZDD_ActiveClear"));
    EXPECT_EQ(Zone->iOutputEventCount - Before, 2) << "left, then cleared";

    // Passive: the count still follows, the state does not.
    Zone->NotifySMS(0);
    ASSERT_EQ(State(Zone), FName(u"sPAWNZDD_Passive"));
    A->msPosition.Location = FVector();
    Tick(0.1f);
    EXPECT_EQ(Zone->iPawnCount, 1);
    EXPECT_EQ(State(Zone), FName(u"sPAWNZDD_Passive"));
    Zone->NotifySMS(1);
    EXPECT_EQ(State(Zone), FName(u"sPAWNZDD_ActiveEmpty"));
}

TEST_F(WindAndZoneTest, TheTeamFilterCountsOnlyItsTeam)
{
    struct FCase
    {
        int32_t Filter;
        int32_t Expected;
    };
    PawnAt(FVector(), 0);
    PawnAt(FVector(), 1);
    PawnAt(FVector(), 1);
    PawnAt(FVector()); // no replication info
    for (const FCase& Case : {FCase{0, 1}, FCase{1, 2}, FCase{-1, 4}, FCase{7, 4}})
    {
        auto* Zone = SpawnDevice<APawnZDD>(
            [&](APawnZDD& Z)
            {
                Z.ZoneExtent = FVector(50, 50, 50);
                Z.iTeamFilter = Case.Filter;
            });
        EXPECT_EQ(Zone->CountPawns(), Case.Expected) << Case.Filter;
    }
}
} // namespace
