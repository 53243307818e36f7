// The zip-line state beside its physics: sparks at the hand come once the
// rider settles and goes down fast enough, change with the ride's mode and
// go when it slows or the state ends; the hands take the line's rope and
// let go of it; channel 0 plays the mode's start sequence after a catch and
// then its loop.

#include "ClimbTestSupport.h"
#include "LevelMembership.h"
#include "MeshPawnFixture.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/level/Level.h"
#include "pawn/core/PawnTearDown.h"
#include "pawn/movement/ZipLineRiding.h"
#include "pawn/movement/ZipLineStates.h"
#include "physics/actors/VisualRope.h"

#include <gtest/gtest.h>

namespace
{
class ZipLineStatesTest : public ClimbTest
{
protected:
    void SetUp() override
    {
        ClimbTest::SetUp();
        RegisterNativeClass<AVisualRope>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        Line = Add(GEK_ZipLine, {0, 0, 1200}, {1732, 0, 200}, {0, 10, 1200});
        Rider = SpawnPawn(true, 100.0f, 0.0f);
        Rider->iCurrentGE = Line;
        Rider->bAdjustingHang = 0;
        // Three spark classes: slow, normal, fast.
        Rider->ZipLineSparkClasses[0] = AVisualRope::StaticClass();
        Rider->ZipLineSparkClasses[1] = TestActorClass();
        Rider->ZipLineSparkClasses[2] = AZipLineRope::StaticClass();
        RegisterNativeClass<AZipLineRope>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
    }
    int32_t Line = -1;
    APawn* Rider = nullptr;
};

TEST_F(ZipLineStatesTest, SparksFollowTheRideAndGoWithTheState)
{
    // Not settled, or too slow: none.
    Rider->bAdjustingHang = 1;
    Rider->msPhysics.Velocity = FVector(300, 0, -200);
    PawnOnZipLineMix(Rider, 0.05f);
    EXPECT_EQ(Rider->ZipLineEffect, nullptr);
    Rider->bAdjustingHang = 0;
    Rider->msPhysics.Velocity = FVector(300, 0, -15);
    PawnOnZipLineMix(Rider, 0.05f);
    EXPECT_EQ(Rider->ZipLineEffect, nullptr);

    // Down fast enough: the normal ride's sparks, kept while it goes on.
    Rider->msPhysics.Velocity = FVector(300, 0, -200);
    PawnOnZipLineMix(Rider, 0.05f);
    AActor* Sparks = Rider->ZipLineEffect;
    ASSERT_NE(Sparks, nullptr);
    EXPECT_EQ(Sparks->GetClass(), TestActorClass());
    EXPECT_EQ(Sparks->Owner, Rider);
    PawnOnZipLineMix(Rider, 0.05f);
    EXPECT_EQ(Rider->ZipLineEffect, Sparks);

    // The fast ride changes the class.
    Rider->bZipLineSlow = ZipLineFlag_Speed;
    PawnOnZipLineMix(Rider, 0.05f);
    EXPECT_FALSE(InLevel(Level, Sparks));
    ASSERT_NE(Rider->ZipLineEffect, nullptr);
    EXPECT_EQ(Rider->ZipLineEffect->GetClass(), AZipLineRope::StaticClass());

    // Slowing to 10 a second down takes them away.
    Rider->msPhysics.Velocity = FVector(300, 0, -10);
    PawnOnZipLineMix(Rider, 0.05f);
    EXPECT_EQ(Rider->ZipLineEffect, nullptr);

    // The state's end takes them too.
    Rider->msPhysics.Velocity = FVector(300, 0, -200);
    PawnOnZipLineMix(Rider, 0.05f);
    Sparks = Rider->ZipLineEffect;
    ASSERT_NE(Sparks, nullptr);
    PawnOnZipLineEndState(Rider);
    EXPECT_EQ(Rider->ZipLineEffect, nullptr);
    EXPECT_FALSE(InLevel(Level, Sparks));
}

TEST_F(ZipLineStatesTest, TheHandsTakeAndLeaveTheLinesRope)
{
    // Without a rope, nothing happens.
    for (void (*Notify)(APawn*) : {&NotifyZipLineLeftCatch, &NotifyZipLineRightCatch, &NotifyZipLineLeftRelease,
                                   &NotifyZipLineRightRelease})
        Notify(Rider);
    EXPECT_EQ(Rider->ZipLineRope, nullptr);

    auto* Rope = Cast<AVisualRope>(Spawn(AVisualRope::StaticClass()));
    ASSERT_NE(Rope, nullptr);
    Rider->ZipLineRope = Rope;
    NotifyZipLineLeftCatch(Rider);
    NotifyZipLineRightCatch(Rider);
    ASSERT_EQ(Rope->Points.Num(), 2);
    for (const FRopePoint& P : Rope->Points)
    {
        EXPECT_EQ(P.Actor, Rider);
        EXPECT_EQ(P.Speed, 400.0f);
        EXPECT_EQ(P.Offset, FVector(2.2f, 0, -3.5f));
    }
    // Off the line (no element): no catch.
    Rider->iCurrentGE = -1;
    NotifyZipLineLeftCatch(Rider);
    EXPECT_EQ(Rope->Points.Num(), 2);

    NotifyZipLineLeftRelease(Rider);
    NotifyZipLineRightRelease(Rider);
    for (const FRopePoint& P : Rope->Points)
    {
        EXPECT_EQ(P.Actor, nullptr);
        EXPECT_EQ(P.Type, RopePoint_SlideAway);
        EXPECT_EQ(P.Speed, 300.0f);
    }
}

TEST_F(ZipLineStatesTest, ATornDownRiderLeavesNoSparks)
{
    Rider->msPhysics.Velocity = FVector(300, 0, -200);
    PawnOnZipLineMix(Rider, 0.05f);
    AActor* Sparks = Rider->ZipLineEffect;
    ASSERT_NE(Sparks, nullptr);
    LetGoOfRopes(Rider, Level);
    EXPECT_EQ(Rider->ZipLineEffect, nullptr);
    EXPECT_FALSE(InLevel(Level, Sparks));
}

class ZipLineRideMixTest : public MeshPawnTest
{
protected:
    void SetUp() override
    {
        MeshPawnTest::SetUp();
        // Start sequences of 32 frames at 30 a second: 1 s after a catch.
        for (const char16_t* Name : {u"ZStart", u"ZSlowStart", u"ZFastStart"})
            AddSequence(Name, 0.0f, 32);
        for (const char16_t* Name : {u"ZLoop", u"ZSlowLoop", u"ZFastLoop"})
            AddSequence(Name, 0.0f);
    }
};

TEST_F(ZipLineRideMixTest, TheStartRunsItsLengthThenTheModesLoop)
{
    APawn* Pawn = MeshPawn(true, 0.0f);
    const char16_t* Names[6] = {u"ZStart", u"ZLoop", u"ZSlowStart", u"ZSlowLoop", u"ZFastStart", u"ZFastLoop"};
    for (int32_t I = 0; I < 6; ++I)
        Pawn->ZipLineAnims[I] = N(Names[I]);
    FAnimChannels* Root = Channels(Pawn);
    // Nothing of the ride on channel 0: the mix leaves it.
    Root->PlayOnChannel(0, N(u"Base"), 0, 0.0f, 1.0f, 0.0f, FName());
    PawnOnZipLineMix(Pawn, 0.05f);
    EXPECT_EQ(Playing(Root, 0), N(u"Base"));

    struct FCase
    {
        uint8_t Mode;
        float SinceCatch;
        const char16_t* Expected;
    };
    const FCase Cases[] = {{0, 0.5f, u"ZStart"},      {0, 1.5f, u"ZLoop"},         {ZipLineFlag_Slow, 0.5f, u"ZSlowStart"},
                           {ZipLineFlag_Slow, 2.0f, u"ZSlowLoop"}, {ZipLineFlag_Speed, 0.2f, u"ZFastStart"},
                           {ZipLineFlag_Speed, 3.0f, u"ZFastLoop"}};
    for (const FCase& C : Cases)
    {
        Root->PlayOnChannel(0, N(u"ZLoop"), 0, 0.0f, 1.0f, 0.0f, FName());
        Pawn->bZipLineSlow = C.Mode;
        Pawn->TraversalGrabTime = Pawn->LevelTimeSeconds() - C.SinceCatch;
        PawnOnZipLineMix(Pawn, 0.05f);
        EXPECT_EQ(Playing(Root, 0), N(C.Expected)) << int(C.Mode) << " " << C.SinceCatch;
    }
}
} // namespace
