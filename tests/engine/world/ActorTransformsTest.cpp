// An actor's placement: the local-to-world and world-to-local matrices with
// rotation, draw scale and pivot, the coordinate systems, the centre of its
// bounds, its physics bodies, and the line-plane intersection.

#include "../LevelTestSupport.h"

#include "engine/collision/Primitive.h"
#include "object/objects/ObjectTable.h"

#include <cmath>

namespace
{
// Places one actor at a known spot with a yaw turn, uneven scale and an offset pivot, then checks
// the placement functions against results worked out by hand. SetUp runs before each test and
// builds the level before spawning into it, so every fixture test starts from the same placement.
// The tests expect a local point to have the pivot subtracted, then to be scaled, rotated and
// moved to the location. Tests that attach a local or temporary object to the actor detach it
// again at their end.
class ActorTransformsTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        Actor = Spawn(TestActorClass(), nullptr, FVector(100, 200, 300));
        // A fatal failure here makes the framework skip the test body, so the tests can use Actor
        // without a null check.
        ASSERT_NE(Actor, nullptr);
        Actor->msPosition.Rotation = FRotator(0, 16384, 0); // a quarter turn of yaw
        Actor->msDisplay.DrawScale = 2.0f;
        // Multiplies with DrawScale to (2, 2, 6), which makes the scaled pivot (10, 0, 6).
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 3);
        Actor->msDisplay.PivotOffset = FVector(5, 0, 1);
    }

    static void ExpectNear(const FVector& A, const FVector& B)
    {
        EXPECT_NEAR(A.X, B.X, 1e-3f);
        EXPECT_NEAR(A.Y, B.Y, 1e-3f);
        EXPECT_NEAR(A.Z, B.Z, 1e-3f);
    }

    AActor* Actor = nullptr;
};

struct FBodies final : public FActorPhysicsBody
{
    void RefreshShape() override {}
    void RefreshState() override {}
    FPhysicsBodyRecord* FindBody(int32_t Index) override
    {
        // The marker's address serves only as an identity to compare; no real record lies behind
        // it, so the result must not be dereferenced.
        return Index == 3 ? reinterpret_cast<FPhysicsBodyRecord*>(&Marker) : nullptr;
    }
    int Marker = 0;
};
} // namespace

TEST_F(ActorTransformsTest, LocalPointsArePlacedThroughPivotScaleRotationAndLocation)
{
    FMatrix LocalToWorld;
    AActor::BuildLocalToWorld(LocalToWorld, Actor, true);
    // The pivot lands on the location: (5,0,1) scaled (10,0,6) minus the scaled pivot is 0.
    ExpectNear(LocalToWorld.TransformPoint(FVector(5, 0, 1)), FVector(100, 200, 300));
    // One unit along local X is two world units along Y after a quarter turn of yaw.
    ExpectNear(LocalToWorld.TransformPoint(FVector(6, 0, 1)), FVector(100, 202, 300));
    // Z is scaled by 3 * 2.
    ExpectNear(LocalToWorld.TransformPoint(FVector(5, 0, 2)), FVector(100, 200, 306));

    // Without scale the axes are unit, but the pivot is still scaled.
    FMatrix Unscaled;
    AActor::BuildLocalToWorld(Unscaled, Actor, false);
    // Subtracting the two placed points cancels the translation and leaves the bare X axis.
    ExpectNear(Unscaled.TransformPoint(FVector(1, 0, 0)) - Unscaled.TransformPoint(FVector(0, 0, 0)), FVector(0, 1, 0));
    // The local origin sits at minus the scaled pivot, (-10, 0, -6), which the yaw turns into (0,
    // -10, -6).
    ExpectNear(Unscaled.TransformPoint(FVector(0, 0, 0)), FVector(100, 200 - 10, 300 - 6));
    EXPECT_EQ(LocalToWorld.M[0][3], 0.0f);
    EXPECT_EQ(LocalToWorld.M[3][3], 1.0f);
}

TEST_F(ActorTransformsTest, WorldToLocalUndoesLocalToWorld)
{
    FMatrix LocalToWorld, WorldToLocal;
    AActor::BuildLocalToWorld(LocalToWorld, Actor, true);
    // Takes no scale flag, and its output comes second; it is the inverse of the scaled matrix.
    AActor::BuildWorldToLocal(Actor, WorldToLocal);
    const FVector Points[] = {{0, 0, 0}, {5, 0, 1}, {-7.5f, 3, 12}, {100, -40, 2}};
    for (const FVector& P : Points)
        ExpectNear(WorldToLocal.TransformPoint(LocalToWorld.TransformPoint(P)), P);
}

TEST_F(ActorTransformsTest, CoordinateSystemsFollowRotationAndLocation)
{
    // Scale and pivot must not enter here: the origin is the plain location, not (100, 190, 294).
    const FCoords LocalToWorld = Actor->GetLocalToWorldCoords();
    const FCoords Rotated = UnitCoords.RotatedBy(Actor->msPosition.Rotation);
    ExpectNear(LocalToWorld.Origin, FVector(100, 200, 300));
    ExpectNear(LocalToWorld.XAxis, Rotated.XAxis);
    ExpectNear(LocalToWorld.ZAxis, Rotated.ZAxis);

    FCoords Expected = UnitCoords;
    Expected.Origin = FVector(-100, -200, -300);
    Expected = Expected.InverseRotatedBy(Actor->msPosition.Rotation);
    const FCoords WorldToLocal = Actor->GetWorldToLocalCoords();
    ExpectNear(WorldToLocal.Origin, Expected.Origin);
    ExpectNear(WorldToLocal.YAxis, Expected.YAxis);
}

TEST_F(ActorTransformsTest, BoundsCentreComesFromTheMeshOrTheLocation)
{
    ExpectNear(AActor::GetBoundsCenter(Actor), FVector(100, 200, 300));

    auto* Shape = static_cast<UPrimitive*>(UObject::MakeObject(UPrimitive::StaticClass(), Level, FName(), 0));
    Shape->BoundingBox = FBox(FVector(4, -1, 0), FVector(6, 1, 2)); // centre (5, 0, 1): the pivot
    Actor->msVisual.Mesh = Shape;
    ExpectNear(AActor::GetBoundsCenter(Actor), FVector(100, 200, 300));
    // The previous box gives the same answer as having no mesh; this one, centred on (6, 0, 1),
    // shows that the bounds are really used.
    Shape->BoundingBox = FBox(FVector(5, 0, 1), FVector(7, 0, 1)); // centre one unit along X
    ExpectNear(AActor::GetBoundsCenter(Actor), FVector(100, 202, 300));
    Actor->msVisual.Mesh = nullptr;
}

TEST_F(ActorTransformsTest, PhysicsBodiesAreLookedUpThroughThePhysicsObject)
{
    EXPECT_EQ(AActor::GetPhysicsBodyFor(Actor, 3), nullptr);
    FBodies Bodies;
    Actor->msPhysics.PhysicsObject = &Bodies;
    EXPECT_EQ(AActor::GetPhysicsBodyFor(Actor, 3), reinterpret_cast<FPhysicsBodyRecord*>(&Bodies.Marker));
    EXPECT_EQ(AActor::GetPhysicsBodyFor(Actor, 2), nullptr);
    // Bodies is a local that dies before the actor does, so the pointer must not outlive this
    // test.
    Actor->msPhysics.PhysicsObject = nullptr;
}

TEST(LinePlaneIntersection, CrossesThePlaneAtTheLinesFraction)
{
    // The first and last arguments are the line's ends, with the plane's normal and a point on it
    // between them. Z climbs 40 in total and 15 to reach the plane, so the fraction is 0.375 and
    // the crossing is (3.75, 7.5, 5).
    const FVector Point =
        LinePlaneIntersection(FVector(0, 0, -10), FVector(0, 0, 1), FVector(3, 3, 5), FVector(10, 20, 30));
    EXPECT_FLOAT_EQ(Point.Z, 5.0f);
    EXPECT_FLOAT_EQ(Point.X, 10.0f * 15.0f / 40.0f);
    EXPECT_FLOAT_EQ(Point.Y, 20.0f * 15.0f / 40.0f);
}
