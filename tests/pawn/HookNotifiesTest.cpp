// The hook animation's notifies on a pawn at a ledge: the hook and its rope
// are spawned in the hand, the hook is put on the ledge and let go of, and
// the hands catch and let go of the rope. Notifies that need a hook or a
// rope do nothing without one; a hook that could not be spawned still gets
// its rope, whose hook end then holds nothing.

#include "ClimbTestSupport.h"
#include "LevelMembership.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "pawn/movement/HookNotifies.h"
#include "physics/actors/VisualRope.h"

#include <gtest/gtest.h>

namespace
{
class AHookStandIn : public AActor
{
    MG_DECLARE_CLASS(AHookStandIn, AActor, u"Hook")
public:
    AHookStandIn() = default;
};
} // namespace

MG_IMPLEMENT_CLASS(AHookStandIn)

namespace
{
const FRopePoint* PointOf(const AVisualRope* Rope, uint32_t Type)
{
    for (const FRopePoint& Point : Rope->Points)
        if (Point.Type == Type)
            return &Point;
    return nullptr;
}

class HookNotifiesTest : public ClimbTest
{
protected:
    void SetUp() override
    {
        ClimbTest::SetUp();
        RegisterNativeClass<AVisualRope>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        // A low wall from x 0 on, its ledge along y at height 30, open toward -x.
        Hash->AddBox(FVector(0, -300, 0), FVector(200, 300, 30), 3);
        LedgeId = Add(GEK_Ledge, {0, -300, 30}, {0, 300, 30}, {-10, -300, 30});
        Pawn = SpawnPawn(true, -40.0f, 20.0f);
        Pawn->iCurrentGE = LedgeId;
    }

    AVisualRope* Rope() const { return Cast<AVisualRope>(Pawn->HookRope); }

    int32_t LedgeId = -1;
    APawn* Pawn = nullptr;
};

TEST_F(HookNotifiesTest, WithoutAHookOrRopeTheNotifiesDoNothing)
{
    const int32_t Before = Level->Actors[ActorList_All].Actors.Num();
    const FVector Where = Pawn->msPosition.Location;
    for (void (*Notify)(APawn*) : {&NotifyHookPutHook, &NotifyHookReleaseHook, &NotifyHookLeftCatch,
                                   &NotifyHookRightCatch, &NotifyHookLeftRelease, &NotifyHookRightRelease})
        Notify(Pawn);
    EXPECT_EQ(Level->Actors[ActorList_All].Actors.Num(), Before);
    EXPECT_EQ(Pawn->HookActor, nullptr);
    EXPECT_EQ(Pawn->HookRope, nullptr);
    EXPECT_EQ(Pawn->msPosition.Location, Where);
}

TEST_F(HookNotifiesTest, AHookThatCannotBeSpawnedStillGetsItsRope)
{
    if (UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"Hook", false))
        GTEST_SKIP() << "a hook class is registered in this process";
    NotifyHookSpawnHook(Pawn);
    EXPECT_EQ(Pawn->HookActor, nullptr);
    ASSERT_NE(Rope(), nullptr);
    const FRopePoint* End = PointOf(Rope(), 3);
    ASSERT_NE(End, nullptr);
    EXPECT_EQ(End->Actor, nullptr);
    // Releasing a hook that is not there leaves the rope's end alone.
    NotifyHookReleaseHook(Pawn);
    EXPECT_EQ(PointOf(Rope(), 3)->Speed, -1.0f);
}

TEST_F(HookNotifiesTest, TheHookGoesOnTheLedgeAndTheHandsCatchAndLetGo)
{
    RegisterNativeClass<AHookStandIn>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    NotifyHookSpawnHook(Pawn);
    AActor* Hook = Pawn->HookActor;
    ASSERT_NE(Hook, nullptr);
    ASSERT_NE(Rope(), nullptr);
    EXPECT_TRUE(InLevel(Level, Hook));
    Hook->ActorFlags2 |= AF2_Movable; // as the hook class's defaults give it
    // The hook end, the left hand and the waist, in that order of attaching.
    struct FExpected
    {
        uint32_t Type;
        const AActor* Actor;
        FVector Offset;
        uint32_t Second;
    };
    const FExpected Spawned[] = {
        {3, Hook, FVector(), 1}, {0, Pawn, FVector(2.2f, 0, -3.5f), 0}, {2, Pawn, FVector(10.2f, 0, 18.5f), 1}};
    ASSERT_EQ(Rope()->Points.Num(), 3);
    for (const FExpected& E : Spawned)
    {
        const FRopePoint* P = PointOf(Rope(), E.Type);
        ASSERT_NE(P, nullptr) << E.Type;
        EXPECT_EQ(P->Actor, E.Actor) << E.Type;
        EXPECT_EQ(P->Offset, E.Offset) << E.Type;
        EXPECT_EQ(P->bEndPoint, E.Second) << E.Type;
        EXPECT_EQ(P->Flag, 1u) << E.Type;
        EXPECT_EQ(P->Speed, -1.0f) << E.Type;
    }

    // Put on the ledge: 8 in from the ledge line, facing along its normal.
    NotifyHookPutHook(Pawn);
    EXPECT_NEAR(Hook->msPosition.Location.X, 8.0f, 0.01f);
    EXPECT_NEAR(Hook->msPosition.Location.Y, 20.0f, 0.01f);
    EXPECT_NEAR(Hook->msPosition.Location.Z, 30.0f, 0.01f);
    EXPECT_NEAR(Hook->msPosition.Rotation.Yaw & 0xFFFF, 32768, 4);
    EXPECT_TRUE(Hook->AttachmentBone.IsNone());

    // The hands: the right one catches, both let go and slide away slowly.
    NotifyHookRightCatch(Pawn);
    ASSERT_NE(PointOf(Rope(), 1), nullptr);
    EXPECT_EQ(PointOf(Rope(), 1)->Actor, Pawn);
    NotifyHookLeftRelease(Pawn);
    NotifyHookRightRelease(Pawn);
    for (const FRopePoint& P : Rope()->Points)
        EXPECT_EQ(P.Actor == Pawn, P.Type == 2) << P.Type; // the waist holds on
    EXPECT_EQ(Rope()->Points.Num(), 4);

    // Letting go of the hook: its end slides off fast and the hook goes.
    NotifyHookReleaseHook(Pawn);
    EXPECT_EQ(Pawn->HookActor, nullptr);
    EXPECT_FALSE(InLevel(Level, Hook));
    const FRopePoint* End = PointOf(Rope(), 8);
    ASSERT_NE(End, nullptr);
    EXPECT_EQ(End->Speed, 2000.0f);
    EXPECT_EQ(End->Actor, nullptr);

    // A second throw replaces the first rope instead of leaving it behind.
    AVisualRope* First = Rope();
    NotifyHookSpawnHook(Pawn);
    EXPECT_FALSE(InLevel(Level, First));
    EXPECT_TRUE(InLevel(Level, Pawn->HookRope));
}
} // namespace
