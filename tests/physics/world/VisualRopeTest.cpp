// Visual and zip-line ropes: their points, sliders, sorting and the tube
// they are drawn as.

#include "engine/world/WorldTestSupport.h"

#include "engine/render/PhysicsMeshSource.h"
#include "object/objects/Class.h"
#include "physics/actors/VisualRope.h"
#include "physics/rendermesh/PhysicsRenderMesh.h"

#include <gtest/gtest.h>

namespace
{

class VisualRopeTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        RegisterNativeClass<AVisualRope>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<AZipLineRope>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        Rope = static_cast<AVisualRope*>(Spawn(AVisualRope::StaticClass(), nullptr, FVector(100, 100, 100)));
        ASSERT_NE(Rope, nullptr);
    }

    static FRopePoint Fixed(uint32_t Type, const FVector& At, bool bEnd = false)
    {
        FRopePoint P;
        P.Type = Type;
        P.Target = At;
        P.bEndPoint = bEnd ? 1u : 0u;
        return P;
    }
    static FRopePoint Slider(uint32_t Type, const FVector& At, float Speed)
    {
        FRopePoint P = Fixed(Type, At);
        P.Speed = Speed;
        return P;
    }

    AVisualRope* Rope = nullptr;
};

TEST_F(VisualRopeTest, PointsAreUniqueAndSortedAlongTheRope)
{
    EXPECT_EQ(Rope->AddPoint(Fixed(4, FVector(0, 0, 300), true)), 0);
    EXPECT_EQ(Rope->AddPoint(Fixed(5, FVector(1000, 0, 300), true)), 1);
    EXPECT_EQ(Rope->AddPoint(Fixed(5, FVector(1000, 0, 300), true)), -1);
    EXPECT_EQ(Rope->AddPoint(Fixed(1, FVector(700, 0, 300))), 1);
    EXPECT_EQ(Rope->AddPoint(Fixed(2, FVector(200, 0, 300))), 1);
    ASSERT_EQ(Rope->Points.Num(), 4);
    const float Expected[] = {0, 200, 700, 1000};
    for (int32_t I = 0; I < 4; ++I)
        EXPECT_FLOAT_EQ(Rope->Points[I].Position.X, Expected[I]);
    // A slider added between the ends lands on the line through its neighbours.
    const int32_t Index = Rope->AddPoint(Slider(9, FVector(400, 50, 320), 10.0f));
    EXPECT_NEAR(Rope->Points[Index].Position.Y, 0.0f, 1e-3f);
    EXPECT_NEAR(Rope->Points[Index].Position.Z, 300.0f, 1e-3f);
    FRopePoint Found;
    EXPECT_EQ(Rope->FindPoint(1, nullptr, &Found), 3);
    EXPECT_EQ(Found.Target, FVector(700, 0, 300));
    EXPECT_TRUE(Rope->SetPointSpeed(1, nullptr, -1.0f, 0));
    EXPECT_EQ(Rope->FindPoint(1, nullptr, nullptr), -1);
}

TEST_F(VisualRopeTest, SlidersArriveAndTheTubeFollowsThePoints)
{
    Rope->AddPoint(Fixed(4, FVector(0, 0, 300), true));
    Rope->AddPoint(Fixed(5, FVector(1000, 0, 300), true));
    // A plain slider running to its target stops there.
    Rope->AddPoint(Slider(9, FVector(0, 0, 300), 200.0f));
    FRopePoint& Added = Rope->Points[Rope->FindPoint(9, nullptr, nullptr)];
    Added.Target = FVector(1000, 0, 300);
    // The base rope's target of a point without an actor is its Target.
    for (int32_t I = 0; I < 10; ++I)
        Rope->TickActor(0.5f, 0);
    const FRopePoint& Stopped = Rope->Points[Rope->FindPoint(9, nullptr, nullptr)];
    EXPECT_FLOAT_EQ(Stopped.Speed, -1.0f);
    // The tube: three points of six sides.
    FPhysicsRenderMesh* Mesh = Rope->GetGeometry();
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(Mesh->Positions.size(), size_t(3 * 7 + 2));
    EXPECT_GT(Mesh->Revision, 0u);
    EXPECT_EQ(Mesh->Bounds.Max.X, 1000.0f);
    // The renderer finds the tube through the actor.
    EXPECT_EQ(GetActorRenderMesh(Rope), static_cast<FPhysicsMeshSource*>(Mesh));
}

TEST_F(VisualRopeTest, AVanishingSliderThatLandsExactlyOnItsTargetIsRemoved)
{
    Rope->AddPoint(Fixed(4, FVector(0, 0, 300), true));
    Rope->AddPoint(Fixed(5, FVector(1000, 0, 300), true));
    // Type 6 between the ends, 50 above the line: it slides onto the line
    // between its fixed neighbours at 100 a second.
    FRopePoint Slide = Slider(6, FVector(500, 0, 350), 100.0f);
    Slide.Position = Slide.Target;
    Rope->Points.InsertItem(Slide, 1);
    Rope->MovePoints(0.25f);
    EXPECT_EQ(Rope->FindPoint(6, nullptr, nullptr), 1);
    EXPECT_FLOAT_EQ(Rope->Points[1].Position.Z, 325.0f);
    Rope->MovePoints(0.25f); // exactly 50 units: arrived
    EXPECT_EQ(Rope->FindPoint(6, nullptr, nullptr), -1);
    EXPECT_FALSE(Rope->IsBeingDeleted());
}

TEST_F(VisualRopeTest, ACuttingSliderThatTakesAnEndLeavesTooFewPointsAndTheRopeGoes)
{
    Rope->AddPoint(Fixed(4, FVector(0, 0, 300), true));
    FRopePoint Cutter = Slider(8, FVector(100, 0, 300), 1000.0f);
    Rope->Points.AddItem(Cutter);
    Rope->Points.Last().Position = FVector(100, 0, 300);
    // Only a previous fixed point: the cutter removes it on arrival.
    Rope->MovePoints(1.0f);
    EXPECT_TRUE(Rope->IsBeingDeleted());
}

TEST_F(VisualRopeTest, AZipLineRopeHangsBetweenItsElementsEnds)
{
    auto* Zip = static_cast<AZipLineRope*>(Spawn(AZipLineRope::StaticClass(), nullptr, FVector(0, 0, 0)));
    ASSERT_NE(Zip, nullptr);
    // Without an element there are no end points.
    Zip->PostBeginPlay();
    EXPECT_EQ(Zip->ZipLineElement, -1);
    EXPECT_EQ(Zip->Points.Num(), 0);
    // A slider to the end of a zip line hung by hand stops at the end.
    Zip->AddPoint(Fixed(RopePoint_ZipStart, FVector(0, 0, 400), true));
    Zip->AddPoint(Fixed(RopePoint_ZipEnd, FVector(800, 0, 200), true));
    FRopePoint Rider = Slider(9, FVector(0, 0, 400), 400.0f);
    Zip->AddPoint(Rider);
    Zip->Points[Zip->FindPoint(9, nullptr, nullptr)].Target = FVector(800, 0, 200);
    for (int32_t I = 0; I < 8; ++I)
        Zip->TickActor(0.5f, 0);
    const FRopePoint& End = Zip->Points[Zip->FindPoint(9, nullptr, nullptr)];
    EXPECT_FLOAT_EQ(End.Speed, -1.0f);
    EXPECT_NEAR((End.Position - FVector(800, 0, 200)).Length(), 0.0f, 200.0f);
}

} // namespace
