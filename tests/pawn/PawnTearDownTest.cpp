// A pawn torn down lets go of what it holds: its hands leave the zip-line
// rope it rides (the rope's other points stay), its hook rope and hook actor
// go with it, and nothing it named is kept.

#include "PawnTestSupport.h"
#include "LevelMembership.h"

#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "physics/actors/VisualRope.h"

#include <gtest/gtest.h>

namespace
{
int32_t PointsOf(const AVisualRope* Rope, const AActor* Actor)
{
    int32_t Count = 0;
    for (const FRopePoint& Point : Rope->Points)
        Count += Point.Actor == Actor ? 1 : 0;
    return Count;
}

TEST_F(PawnTest, ATornDownPawnLeavesNoRopeHandOrHookBehind)
{
    RegisterNativeClass<AVisualRope>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<AZipLineRope>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    APawn* Rider = SpawnPawn(true, 0.0f, 0.0f);
    APawn* Other = SpawnPawn(true, 300.0f, 0.0f);
    auto* Rope = static_cast<AZipLineRope*>(Spawn(AZipLineRope::StaticClass()));
    AActor* HookRope = Spawn(AVisualRope::StaticClass());
    AActor* Hook = Spawn(AVisualRope::StaticClass());
    ASSERT_TRUE(Rider && Other);
    ASSERT_NE(Rope, nullptr);
    ASSERT_TRUE(HookRope && Hook);
    auto AddPoint = [&](uint32_t Type, AActor* Actor) {
        FRopePoint Point;
        Point.Type = Type;
        Point.Actor = Actor;
        Rope->Points.AddItem(Point);
    };
    AddPoint(RopePoint_ZipStart, nullptr);
    AddPoint(0, Rider);
    AddPoint(1, Rider);
    AddPoint(0, Other); // a second rider keeps its hands
    AddPoint(RopePoint_ZipEnd, nullptr);
    Rider->ZipLineRope = Other->ZipLineRope = Rope;
    Rider->HookRope = HookRope;
    Rider->HookActor = Hook;
    Rider->HeldPawn = Other;
    Other->HoldingPawn = Rider;

    Level->DestroyLevelActor(Rider);
    // A forced clean-up frees the pawn: its tear-down runs then.
    EXPECT_EQ(PointsOf(Rope, Rider), 2);
    Level->CleanupDestroyedActors(1);
    Level->CleanupDestroyedActors(1);

    EXPECT_EQ(PointsOf(Rope, Rider), 0);
    EXPECT_EQ(PointsOf(Rope, Other), 1);
    EXPECT_EQ(Rope->Points.Num(), 3);
    EXPECT_TRUE(InLevel(Level, Rope));
    EXPECT_FALSE(InLevel(Level, HookRope));
    EXPECT_FALSE(InLevel(Level, Hook));
    EXPECT_EQ(Other->HoldingPawn, nullptr);
    EXPECT_EQ(Other->ZipLineRope, Rope);
}
} // namespace
