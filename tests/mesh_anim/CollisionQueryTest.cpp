// The collision tree's queries against a brute-force check over every
// triangle of the set, the packed bounds, the line check's pull-back and the
// stamp table's size.

#include "MeshTestSupport.h"

#include "engine/actor/Actor.h"
#include "engine/collision/CheckHit.h"
#include "mesh_anim/static_mesh/CollisionTree.h"
#include "mesh_anim/static_mesh/CylinderTests.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace
{
class CollisionQueryTest : public MeshAnimTest
{
protected:
    UStaticMesh* Terrain(int32_t Cells, float Size)
    {
        UStaticMesh* Mesh = MakeMesh();
        std::vector<FStaticMeshSourceTriangle> Triangles = MakeTerrain(Cells, Size);
        const std::vector<FStaticMeshSourceTriangle> Box =
            MakeBoxTriangles(FVector(Size * 2, Size * 2, 20), FVector(Size * 4, Size * 3, 60));
        Triangles.insert(Triangles.end(), Box.begin(), Box.end());
        AddTriangles(Mesh, Triangles);
        EXPECT_TRUE(Mesh->Build());
        return Mesh;
    }
    // A floor 20 by 20 at the mesh's origin, drawn twice its size by an
    // actor at (1000, 0, 50); the actor is the caller's to delete.
    UStaticMesh* PlacedFloor(AActor*& Actor)
    {
        UStaticMesh* Mesh = MakeMesh();
        AddTriangles(Mesh, {MakeTriangle({-10, -10, 0}, {-10, 10, 0}, {10, -10, 0}),
                            MakeTriangle({10, -10, 0}, {-10, 10, 0}, {10, 10, 0})});
        EXPECT_TRUE(Mesh->Build());
        Actor = static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
        Actor->msPosition.Location = FVector(1000, 0, 50);
        Actor->msDisplay.DrawScale = 2.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        return Mesh;
    }
};

const FVector& CornerOf(const FCollisionSetView& Set, int32_t Face, int32_t K)
{
    return Set.Vertices[Set.Faces[Face].Indices[K]].Position;
}

// The earliest hit of the segment over every triangle (the ray test's own
// arithmetic); -1 when none.
float BruteRay(const FCollisionSetView& Set, const FVector& Start, const FVector& End)
{
    float Best = -1.0f;
    for (int32_t F = 0; F < Set.NumFaces; ++F)
    {
        const float T = SegmentCrossing(CornerOf(Set, F, 0), CornerOf(Set, F, 1), CornerOf(Set, F, 2), Start, End);
        if (T >= 0.0f && (Best < 0.0f || T < Best))
            Best = T;
    }
    return Best;
}

// The separating-plane test is conservative for sloped triangles (it has no
// vertical axis): the walk's boxes, which hold each triangle, prune those
// cases, so the check here takes the triangle's box grown by the extent too.
bool BrutePoint(const FCollisionSetView& Set, const FVector& Point, const FVector& Extent)
{
    for (int32_t F = 0; F < Set.NumFaces; ++F)
    {
        const FVector &P0 = CornerOf(Set, F, 0), &P1 = CornerOf(Set, F, 1), &P2 = CornerOf(Set, F, 2);
        FBox Box = FBox::FromTwoPoints(P0, P1);
        Box.AddPoint(P2);
        if (Point.X < Box.Min.X - Extent.X || Point.X > Box.Max.X + Extent.X || Point.Y < Box.Min.Y - Extent.Y ||
            Point.Y > Box.Max.Y + Extent.Y || Point.Z < Box.Min.Z - Extent.Z || Point.Z > Box.Max.Z + Extent.Z)
            continue;
        const FVector N = ((P2 - P1) ^ (P0 - P1)).NormalOrZero();
        const float S = CylinderSupport(N, Extent.X, Extent.Z);
        if (S > std::fabs((N | Point) - (N | P0)) && CylinderOverlapsTriangle(P0, P1, P2, Point, Extent.X, Extent.Z))
            return true;
    }
    return false;
}

float BruteSweep(const FCollisionSetView& Set, const FVector& Start, const FVector& End, const FVector& Extent)
{
    float Best = 1.0f;
    bool Found = false;
    for (int32_t F = 0; F < Set.NumFaces; ++F)
    {
        const FVector &P0 = CornerOf(Set, F, 0), &P1 = CornerOf(Set, F, 1), &P2 = CornerOf(Set, F, 2);
        // As for points, the walk only sweeps where the segment meets a box
        // holding the triangle grown by the extent.
        FBox Box = FBox::FromTwoPoints(P0, P1);
        Box.AddPoint(P2);
        const FVector Motion = End - Start;
        const FVector Inverse(1.0f / Motion.X, 1.0f / Motion.Y, 1.0f / Motion.Z);
        if (!SegmentIntersectsBox(FBox(Box.Min - Extent, Box.Max + Extent), Start, Motion, Inverse))
            continue;
        FCylinderSweep Sweep;
        Sweep.ExitTime = Best;
        if (SweepCylinderAgainstTriangle(End - Start, Start, Extent.X, Extent.Z, Sweep,
                                         ((P2 - P1) ^ (P0 - P1)).NormalOrZero(), P0, P1, P2))
        {
            Best = Sweep.EntryTime;
            Found = true;
        }
    }
    return Found ? Best : -1.0f;
}

TEST_F(CollisionQueryTest, RaysAgreeWithBruteForce)
{
    UStaticMesh* Mesh = Terrain(12, 16.0f);
    const FCollisionSetView Set = GetQuerySet(*Mesh);
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Across(-20.0f, 210.0f), Up(-60.0f, 120.0f);
    int32_t Hits = 0;
    for (int32_t I = 0; I < 400; ++I)
    {
        FVector Start(Across(Random), Across(Random), Up(Random));
        FVector End(Across(Random), Across(Random), Up(Random));
        if (I % 5 == 0)
            End = FVector(Start.X, Start.Y, -80.0f); // straight down, parallel to two axes
        FCheckHit Hit;
        const int32_t Found = CollisionRayWalk(*Mesh, Set, FMeshPlacement(), Hit, End, Start);
        const float Expected = BruteRay(Set, Start, End);
        ASSERT_EQ(Found != 0, Expected >= 0.0f) << "ray " << I;
        if (Found)
        {
            ++Hits;
            EXPECT_NEAR(Hit.Time, Expected, 1e-4f) << "ray " << I;
            EXPECT_EQ(Hit.Primitive, Mesh);
            EXPECT_EQ(Hit.Material, Mesh->Materials[0].Material);
            EXPECT_EQ(Hit.SubItem, 0);
        }
    }
    EXPECT_GT(Hits, 100);
}

// The cylinder tests separate by edge, vertex and axis planes, which is exact
// for the upright and level faces of a room of crates; on sloped triangles
// they may report contact in a corner the walk's boxes already pruned.
TEST_F(CollisionQueryTest, PointsAndSweptCylindersAgreeWithBruteForce)
{
    UStaticMesh* Mesh = MakeMesh();
    std::vector<FStaticMeshSourceTriangle> Scene = {MakeTriangle({-20, -20, 0}, {-20, 180, 0}, {180, -20, 0}),
                                                    MakeTriangle({180, -20, 0}, {-20, 180, 0}, {180, 180, 0})};
    std::mt19937 Crates(5);
    std::uniform_real_distribution<float> Place(0.0f, 140.0f), Side(6.0f, 30.0f);
    for (int32_t I = 0; I < 8; ++I)
    {
        const FVector Min(Place(Crates), Place(Crates), Place(Crates) * 0.3f);
        const std::vector<FStaticMeshSourceTriangle> Box =
            MakeBoxTriangles(Min, Min + FVector(Side(Crates), Side(Crates), Side(Crates)));
        Scene.insert(Scene.end(), Box.begin(), Box.end());
    }
    AddTriangles(Mesh, Scene);
    ASSERT_TRUE(Mesh->Build());
    const FCollisionSetView Set = GetQuerySet(*Mesh);
    std::mt19937 Random(11);
    std::uniform_real_distribution<float> Across(-10.0f, 170.0f), Up(-30.0f, 80.0f), Size(1.0f, 12.0f);
    int32_t PointHits = 0, SweepHits = 0;
    for (int32_t I = 0; I < 300; ++I)
    {
        const float R = Size(Random);
        const FVector Extent(R, R, Size(Random));
        const FVector Point(Across(Random), Across(Random), Up(Random));
        FCheckHit Hit;
        const bool Found = CollisionPointWalk(*Mesh, Set, FMeshPlacement(), Hit, Point, Extent) != 0;
        ASSERT_EQ(Found, BrutePoint(Set, Point, Extent)) << "point " << I << " " << Point.X << " " << Point.Y << " "
                                                         << Point.Z << " extent " << Extent.X << " " << Extent.Z;
        PointHits += Found;

        // Drops and level moves along an axis: the motions the separating
        // planes judge exactly (a slanted motion may pass a corner the
        // swept test still reports).
        const float Travel = Across(Random) - 80.0f;
        const FVector End =
            Point + (I % 3 == 0 ? FVector(0, 0, -std::fabs(Travel) - 40.0f)
                                : (I % 3 == 1 ? FVector(Travel * 2.0f, 0, 0) : FVector(0, Travel * 2.0f, 0)));
        FCheckHit Swept;
        const bool SweptFound = CollisionExtentWalk(*Mesh, Set, FMeshPlacement(), Swept, End, Point, Extent) != 0;
        const float Expected = BruteSweep(Set, Point, End, Extent);
        ASSERT_EQ(SweptFound, Expected >= 0.0f)
            << "sweep " << I << " time " << Expected << " from " << Point.X << "," << Point.Y << "," << Point.Z
            << " to " << End.X << "," << End.Y << "," << End.Z << " extent " << Extent.X << "," << Extent.Z;
        if (SweptFound)
        {
            ++SweepHits;
            EXPECT_NEAR(Swept.Time, Expected, 1e-4f) << "sweep " << I;
            EXPECT_NEAR(Swept.Normal.SizeSquared(), 1.0f, 1e-4f);
        }
    }
    EXPECT_GT(PointHits, 20);
    EXPECT_GT(SweepHits, 50);
}

TEST_F(CollisionQueryTest, LineCheckPullsBackAndPlacesTheHit)
{
    struct FCase
    {
        float Length;
        float PullBack;
    };
    for (const FCase& Case : {FCase{5.0f, 0.1f}, FCase{0.5f, 0.2f}, FCase{20.0f, 0.05f}})
        EXPECT_FLOAT_EQ(LineCheckPullBack(Case.Length), Case.PullBack) << Case.Length;

    UStaticMesh* Mesh = MakeMesh();
    AddTriangles(Mesh, {MakeTriangle({-100, -100, 0}, {-100, 100, 0}, {100, -100, 0}),
                        MakeTriangle({100, -100, 0}, {-100, 100, 0}, {100, 100, 0})});
    ASSERT_TRUE(Mesh->Build());
    FCheckHit Hit;
    ASSERT_EQ(Mesh->CollideLine(Hit, nullptr, FVector(10, 20, -100), FVector(10, 20, 100), FVector(), 0, 0), 0);
    // Raw time 0.5, pulled back by 1/200.
    EXPECT_NEAR(Hit.Time, 0.5f - 0.005f, 1e-6f);
    EXPECT_NEAR(Hit.Location.Z, 1.0f, 1e-4f);
    EXPECT_EQ(Hit.Normal, FVector(0, 0, 1));

    // A cylinder of half height 10 dropping from 100 meets the floor at 0.45.
    FCheckHit Swept;
    ASSERT_EQ(Mesh->CollideLine(Swept, nullptr, FVector(5, 5, -100), FVector(5, 5, 100), FVector(5, 5, 10), 0, 0), 0);
    EXPECT_NEAR(Swept.Time, 0.45f - 0.005f, 1e-5f);
    EXPECT_EQ(Swept.Normal, FVector(0, 0, 1));
    EXPECT_EQ(Swept.Primitive, Mesh);

    FCheckHit Probe;
    EXPECT_EQ(Mesh->CollidePoint(Probe, nullptr, FVector(0, 0, 5), FVector(4, 4, 8), 0), 0);
    EXPECT_NEAR(Probe.Location.Z, 8.0f, 1e-4f); // pushed out to the support distance
    EXPECT_EQ(Mesh->CollidePoint(Probe, nullptr, FVector(0, 0, 9), FVector(4, 4, 8), 0), 1);
}

TEST_F(CollisionQueryTest, PlacedMeshAndCylinderActors)
{
    AActor* Actor = nullptr;
    UStaticMesh* Mesh = PlacedFloor(Actor);
    FCheckHit Hit;
    ASSERT_EQ(Mesh->CollideLine(Hit, Actor, FVector(1015, 3, 0), FVector(1015, 3, 100), FVector(), 0, 0), 0);
    // Raw time 0.5 (the floor is at the actor's height), pulled back by 1/100.
    EXPECT_NEAR(Hit.Location.Z, 51.0f, 1e-3f);
    EXPECT_EQ(Hit.Actor, Actor);
    EXPECT_EQ(Mesh->CollideLine(Hit, Actor, FVector(1025, 3, 0), FVector(1025, 3, 100), FVector(), 0, 0), 1);
    const FBox Bounds = Mesh->GetCollisionBounds(Actor);
    EXPECT_NEAR(Bounds.Min.X, 980.0f, 1e-3f);
    EXPECT_NEAR(Bounds.Max.X, 1020.0f, 1e-3f);

    // An actor that collides as a cylinder never reaches the triangles.
    Actor->msCollision.CollisionFlags |= CF_Bit6;
    Actor->msCollision.CollisionRadius = 3;
    Actor->msCollision.CollisionHeight = 4;
    EXPECT_EQ(Mesh->CollidesAsCylinder(Actor), 1);
    EXPECT_EQ(Mesh->CollideLine(Hit, Actor, FVector(1015, 3, 0), FVector(1015, 3, 100), FVector(), 0, 0), 1);
    EXPECT_EQ(Mesh->CollidePoint(Hit, Actor, FVector(1000, 0, 50), FVector(1, 1, 1), 0), 1);
    EXPECT_EQ(Mesh->GetOverlapExtent(Actor), FVector(4, 4, 5));
    delete Actor;
}

TEST_F(CollisionQueryTest, AsAnActorsPrimitiveTheMeshAnswersWithItsTrianglesOrTheActorsCylinder)
{
    AActor* Actor = nullptr;
    UStaticMesh* Mesh = PlacedFloor(Actor);
    Actor->msCollision.CollisionRadius = 3;
    Actor->msCollision.CollisionHeight = 4;
    // The level's checks ask the actor's primitive, never the mesh by name.
    UPrimitive* Primitive = Mesh;

    // The triangles, not the actor's small cylinder: a ray far from the
    // actor's origin but over the floor hits, names the actor and the mesh.
    FCheckHit Hit;
    ASSERT_EQ(Primitive->LineCheck(Hit, Actor, FVector(1015, 3, 0), FVector(1015, 3, 100), FVector(), 0, 0), 0);
    EXPECT_NEAR(Hit.Location.Z, 51.0f, 1e-3f);
    EXPECT_EQ(Hit.Actor, Actor);
    EXPECT_EQ(Hit.Primitive, Primitive);
    FCheckHit Missed;
    EXPECT_EQ(Primitive->LineCheck(Missed, Actor, FVector(1025, 3, 0), FVector(1025, 3, 100), FVector(), 0, 0), 1);
    EXPECT_EQ(Missed.Time, 1.0f);
    FCheckHit Touch;
    EXPECT_EQ(Primitive->PointCheck(Touch, Actor, FVector(1015, 3, 50), FVector(1, 1, 1), 0), 0);
    EXPECT_EQ(Touch.Actor, Actor);
    EXPECT_FALSE(Primitive->UseCylinderCollision(Actor));
    const FBox Bounds = Primitive->GetCollisionBoundingBox(Actor);
    EXPECT_NEAR(Bounds.Min.X, 980.0f, 1e-3f);
    EXPECT_NEAR(Bounds.Max.X, 1020.0f, 1e-3f);
    EXPECT_EQ(Primitive->GetEncroachExtent(Actor), Mesh->GetOverlapExtent(Actor));
    EXPECT_EQ(Primitive->GetEncroachCenter(Actor), Mesh->GetOverlapCentre(Actor));

    // An actor that collides as a cylinder is met through its cylinder.
    Actor->msCollision.CollisionFlags |= CF_Bit6;
    EXPECT_TRUE(Primitive->UseCylinderCollision(Actor));
    EXPECT_EQ(Primitive->LineCheck(Hit, Actor, FVector(1015, 3, 0), FVector(1015, 3, 100), FVector(), 0, 0), 1);
    ASSERT_EQ(Primitive->LineCheck(Hit, Actor, FVector(1001, 0, 0), FVector(1001, 0, 100), FVector(), 0, 0), 0);
    EXPECT_NEAR(Hit.Location.Z, 54.0f, 0.2f); // the cylinder's top
    EXPECT_EQ(Primitive->PointCheck(Touch, Actor, FVector(1015, 3, 50), FVector(1, 1, 1), 0), 1);
    delete Actor;
}

TEST_F(CollisionQueryTest, EmptyMeshFindsNothing)
{
    UStaticMesh* Mesh = MakeMesh();
    ASSERT_TRUE(Mesh->Build());
    FCheckHit Hit;
    EXPECT_EQ(Mesh->CollideLine(Hit, nullptr, FVector(0, 0, -1), FVector(0, 0, 1), FVector(), 0, 0), 1);
    EXPECT_EQ(Mesh->CollideLine(Hit, nullptr, FVector(0, 0, -1), FVector(0, 0, 1), FVector(1, 1, 1), 0, 0), 1);
    EXPECT_EQ(Mesh->CollidePoint(Hit, nullptr, FVector(), FVector(1, 1, 1), 0), 1);
    EXPECT_TRUE(Mesh->GetDrawBounds(nullptr).IsEmpty());
}

TEST_F(CollisionQueryTest, StampsCoverSetsBeyondTenThousandTriangles)
{
    // 10,050 small floors stacked downwards, each behind the one before: the
    // tree is a chain of back children, and a ray from below meets the last
    // triangle first, whose index lies past 10,000.
    constexpr int32_t Count = 10050;
    UStaticMesh* Mesh = MakeMesh();
    TArray<FBox> Boxes;
    for (int32_t I = 0; I < Count; ++I)
    {
        const float Z = -float(I);
        const FVector Corners[3] = {FVector(0, 0, Z), FVector(0, 10, Z), FVector(10, 0, Z)};
        FCollisionFace Face;
        for (int32_t K = 0; K < 3; ++K)
        {
            FStaticMeshRenderVertex Vertex;
            Vertex.Position = Corners[K];
            Face.Indices[K] = uint16_t(Mesh->RenderVertices.Vertices.AddItem(Vertex));
        }
        Face.MaterialIndex = 0;
        Mesh->VisualCollisionTriangles.AddItem(Face);
        Mesh->VisualCollisionPlanes.AddItem(FPlane(0, 0, 1, Z));
        FCollisionTreeNode Node;
        Node.TriangleIndex = uint16_t(I);
        Node.BackChild = I + 1 < Count ? int16_t(I + 1) : int16_t(-1);
        Mesh->VisualCollisionNodes.AddItem(Node);
        Boxes.AddItem(FBox(FVector(0, 0, -float(Count - 1)), FVector(10, 10, Z)));
    }
    Mesh->BoundingBox = FBox(FVector(0, 0, -float(Count - 1)), FVector(10, 10, 0));
    PackSubtreeBounds(Mesh->VisualCollisionNodes, Boxes, Mesh->BoundingBox);

    FCheckHit Hit;
    const FCollisionSetView Set = GetQuerySet(*Mesh);
    ASSERT_EQ(CollisionRayWalk(*Mesh, Set, FMeshPlacement(), Hit, FVector(2, 2, 100), FVector(2, 2, -20000)), 1);
    EXPECT_EQ(Hit.Item, Count - 1);
    EXPECT_GE(GetCollisionStampCapacity(), Count);
    // A second query over the same set stamps afresh.
    ASSERT_EQ(CollisionRayWalk(*Mesh, Set, FMeshPlacement(), Hit, FVector(3, 3, 100), FVector(3, 3, -20000)), 1);
    EXPECT_EQ(Hit.Item, Count - 1);
}

TEST_F(CollisionQueryTest, TreesBeyondSixteenBitNodesAreRefused)
{
    // Long triangles crossing on one vertical axis: each splits all the
    // others, so every level copies them to both sides.
    UStaticMesh* Mesh = MakeMesh();
    std::vector<FStaticMeshSourceTriangle> Star;
    for (int32_t I = 0; I < 24; ++I)
    {
        const float A = float(I) * 3.14159265f / 24.0f;
        const FVector D(std::cos(A) * 100.0f, std::sin(A) * 100.0f, 0.0f);
        Star.push_back(MakeTriangle(D, -D + FVector(0, 0, 1), FVector(0, 0, 50.0f + float(I))));
    }
    AddTriangles(Mesh, Star);
    FString Error;
    EXPECT_FALSE(Mesh->Build(&Error));
    EXPECT_NE(Str(Error).find(u"needs more than 32768 nodes"), std::u16string::npos);
    EXPECT_EQ(Mesh->VisualCollisionNodes.Num(), 0);
}

// The deepest path from the root, walked without recursion.
int32_t TreeDepth(const FCollisionSetView& Set)
{
    int32_t Deepest = 0;
    std::vector<std::pair<int32_t, int32_t>> Stack{{0, 1}};
    while (!Stack.empty())
    {
        const auto [Node, Depth] = Stack.back();
        Stack.pop_back();
        Deepest = std::max(Deepest, Depth);
        const FCollisionTreeNode& N = Set.Nodes[Node];
        for (int16_t Child : {N.BackChild, N.FrontChild, N.CoplanarChild})
            if (Child >= 0)
                Stack.emplace_back(Child, Depth + 1);
    }
    return Deepest;
}

TEST_F(CollisionQueryTest, RoughTerrainAndTurnedBoxesMakeShallowTreesWithinTheNodeLimit)
{
    // A 6,050-triangle heightfield and a town of boxes at odd yaws: no
    // triangle's plane has everything on one side, so a builder that only
    // avoids spanning copies makes chains (and, on terrain, runs out of
    // nodes); parting the triangles into compact sides keeps trees shallow.
    std::vector<FStaticMeshSourceTriangle> Town;
    for (int32_t I = 0; I < 150; ++I)
    {
        std::vector<FStaticMeshSourceTriangle> Box =
            MakeBoxTriangles(FVector(-20, -20, 0), FVector(20, 20, float(40 + (I * 37) % 120)));
        const float Angle = float(I) * 0.7f, C = std::cos(Angle), S = std::sin(Angle);
        const FVector Centre(float(I % 15) * 100.0f, float(I / 15) * 100.0f, 0.0f);
        for (FStaticMeshSourceTriangle& T : Box)
            for (FVector& V : T.Vertices)
                V = Centre + FVector(V.X * C - V.Y * S, V.X * S + V.Y * C, V.Z);
        Town.insert(Town.end(), Box.begin(), Box.end());
    }
    const std::pair<const char*, std::vector<FStaticMeshSourceTriangle>> Cases[] = {
        {"terrain", MakeTerrain(55, 16.0f, 3)},
        {"turned boxes", Town},
    };
    for (const auto& [Name, Triangles] : Cases)
    {
        SCOPED_TRACE(Name);
        UStaticMesh* Mesh = MakeMesh();
        AddTriangles(Mesh, Triangles);
        FString Error;
        ASSERT_TRUE(Mesh->Build(&Error)) << std::string(Str(Error).begin(), Str(Error).end());
        const FCollisionSetView Set = GetQuerySet(*Mesh);
        EXPECT_LT(Set.NumNodes, 3 * Set.NumFaces);
        EXPECT_LT(TreeDepth(Set), 200);

        std::mt19937 Random(11);
        std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
        const FVector Size = Mesh->BoundingBox.Max - Mesh->BoundingBox.Min;
        int32_t Hits = 0;
        for (int32_t I = 0; I < 300; ++I)
        {
            const FVector Start = Mesh->BoundingBox.Min + FVector(Unit(Random) * Size.X, Unit(Random) * Size.Y, Size.Z + 10.0f);
            const FVector End = Mesh->BoundingBox.Min + FVector(Unit(Random) * Size.X, Unit(Random) * Size.Y, -10.0f);
            FCheckHit Hit;
            const int32_t Found = CollisionRayWalk(*Mesh, Set, FMeshPlacement(), Hit, End, Start);
            const float Expected = BruteRay(Set, Start, End);
            ASSERT_EQ(Found != 0, Expected >= 0.0f) << "ray " << I;
            if (Found)
            {
                ++Hits;
                EXPECT_NEAR(Hit.Time, Expected, 1e-4f) << "ray " << I;
            }
        }
        EXPECT_GT(Hits, 100);
    }
}

// A tube of 16 x 12 long thin quads (250 along, about 40 around) with a
// bumpy radius, wound along a gentle bend.
std::vector<FStaticMeshSourceTriangle> BumpyTube()
{
    constexpr int32_t Around = 16, Along = 12;
    auto P = [](int32_t I, int32_t J)
    {
        const float A = float(I) * 6.2831853f / float(Around);
        const float R = 100.0f + 15.0f * std::sin(float(I * 3 + J));
        return FVector(float(J) * 250.0f, 40.0f * std::sin(float(J) * 0.4f) + R * std::cos(A), R * std::sin(A));
    };
    std::vector<FStaticMeshSourceTriangle> Tube;
    for (int32_t Quad = 0; Quad < Around * Along; ++Quad)
    {
        const int32_t I = Quad % Around, J = Quad / Around;
        const FVector A = P(I, J), B = P((I + 1) % Around, J), C = P((I + 1) % Around, J + 1), D = P(I, J + 1);
        Tube.insert(Tube.end(), {MakeTriangle(A, B, C), MakeTriangle(A, C, D)});
    }
    return Tube;
}

// Segments inside the bumpy tube: from its middle line out through the
// walls, and every fourth one along it.
std::vector<std::pair<FVector, FVector>> TubeShots(int32_t Count, uint32_t Seed)
{
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    std::vector<std::pair<FVector, FVector>> Shots;
    for (int32_t I = 0; I < Count; ++I)
    {
        const float X = Unit(Random) * 3000.0f;
        const FVector Start(X, 40.0f * std::sin(X / 250.0f * 0.4f), 0.0f);
        const FVector End = I % 4 == 3 ? Start + FVector((Unit(Random) - 0.5f) * 2000.0f, 0.0f, 10.0f)
                                       : Start + FVector((Unit(Random) - 0.5f) * 200.0f, (Unit(Random) - 0.5f) * 300.0f,
                                                         (Unit(Random) - 0.5f) * 300.0f);
        Shots.emplace_back(Start, End);
    }
    return Shots;
}

TEST_F(CollisionQueryTest, RaysInsideABumpyTubeFindTheEarliestTriangle)
{
    // Rays in a tube of long thin quads straddle many planes, so the walk
    // defers and resumes nodes and stops early after near hits; each must
    // still report the earliest triangle's time and index.
    UStaticMesh* Mesh = MakeMesh();
    AddTriangles(Mesh, BumpyTube());
    ASSERT_TRUE(Mesh->Build());
    const FCollisionSetView Set = GetQuerySet(*Mesh);
    const std::vector<std::pair<FVector, FVector>> Shots = TubeShots(400, 29);
    int32_t Hits = 0;
    for (int32_t I = 0; I < int32_t(Shots.size()); ++I)
    {
        const auto& [Start, End] = Shots[size_t(I)];
        FCheckHit Hit;
        const int32_t Found = CollisionRayWalk(*Mesh, Set, FMeshPlacement(), Hit, End, Start);
        const float Expected = BruteRay(Set, Start, End);
        ASSERT_EQ(Found != 0, Expected >= 0.0f) << "ray " << I;
        if (!Found)
            continue;
        ++Hits;
        EXPECT_NEAR(Hit.Time, Expected, 1e-4f) << "ray " << I;
        // The reported triangle is one the segment crosses at that time.
        const FVector &P0 = CornerOf(Set, Hit.Item, 0), &P1 = CornerOf(Set, Hit.Item, 1), &P2 = CornerOf(Set, Hit.Item, 2);
        const FVector N = ((P2 - P1) ^ (P0 - P1)).NormalOrZero();
        EXPECT_NEAR((N | (Start + (End - Start) * Hit.Time)) - (N | P0), 0.0f, 0.05f) << "ray " << I;
    }
    EXPECT_GT(Hits, 150);
}

TEST_F(CollisionQueryTest, FlatFloorChainsAreWalkedWithoutRecursion)
{
    // Every triangle on one plane: the tree is one chain of coplanar children.
    UStaticMesh* Mesh = MakeMesh();
    std::vector<FStaticMeshSourceTriangle> Triangles;
    for (int32_t Y = 0; Y < 40; ++Y)
        for (int32_t X = 0; X < 40; ++X)
        {
            const float X0 = X * 4.0f, Y0 = Y * 4.0f;
            Triangles.push_back(MakeTriangle({X0, Y0, 0}, {X0, Y0 + 4, 0}, {X0 + 4, Y0, 0}));
            Triangles.push_back(MakeTriangle({X0 + 4, Y0, 0}, {X0, Y0 + 4, 0}, {X0 + 4, Y0 + 4, 0}));
        }
    AddTriangles(Mesh, Triangles);
    ASSERT_TRUE(Mesh->Build());
    ASSERT_EQ(Mesh->VisualCollisionNodes.Num(), 3200);
    int32_t Depth = 0;
    for (int32_t Node = 0; Node >= 0; Node = Mesh->VisualCollisionNodes[Node].CoplanarChild)
        ++Depth;
    EXPECT_EQ(Depth, 3200);
    FCheckHit Hit;
    EXPECT_EQ(Mesh->CollideLine(Hit, nullptr, FVector(157, 157, -10), FVector(157, 157, 10), FVector(), 0, 0), 0);
    EXPECT_EQ(Mesh->CollideLine(Hit, nullptr, FVector(3, 150, -10), FVector(3, 150, 10), FVector(2, 2, 2), 0, 0), 0);
    EXPECT_EQ(Mesh->CollidePoint(Hit, nullptr, FVector(80, 80, 1), FVector(2, 2, 2), 0), 0);
}

TEST_F(CollisionQueryTest, PackedBounds)
{
    const FBox Parent(FVector(0, 0, 0), FVector(31, 62, 0));
    const uint32_t Packed = PackNodeBounds(Parent, FBox(FVector(1, 2, 0), FVector(2.5f, 62, 0)));
    EXPECT_EQ(Packed & 0x10001u, 0u);
    EXPECT_EQ((Packed >> 27) & 31, 1u);
    EXPECT_EQ((Packed >> 11) & 31, 3u);
    EXPECT_EQ((Packed >> 6) & 31, 31u);
    // A parent of zero size on Z: codes 0 and 0.
    EXPECT_EQ((Packed >> 17) & 31, 0u);
    EXPECT_EQ((Packed >> 1) & 31, 0u);

    // A damaged box (not a number) packs to codes 0.
    const float NaN = std::nanf("");
    EXPECT_EQ(PackNodeBounds(FBox(FVector(0, 0, 0), FVector(8, 8, 8)), FBox(FVector(NaN, 0, 0), FVector(NaN, 1, 1))) >>
                  27,
              0u);

    std::mt19937 Random(3);
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    const FBox Big(FVector(-100, -50, -10), FVector(300, 50, 90));
    for (int32_t I = 0; I < 200; ++I)
    {
        FVector A(Big.Min.X + Unit(Random) * 400, Big.Min.Y + Unit(Random) * 100, Big.Min.Z + Unit(Random) * 100);
        FVector B(Big.Min.X + Unit(Random) * 400, Big.Min.Y + Unit(Random) * 100, Big.Min.Z + Unit(Random) * 100);
        const FBox Box = FBox::FromTwoPoints(A, B);
        const FBox Unpacked = UnpackNodeBounds(Big, PackNodeBounds(Big, Box));
        EXPECT_LE(Unpacked.Min.X, Box.Min.X + 1e-3f);
        EXPECT_GE(Unpacked.Max.X, Box.Max.X - 1e-3f);
        EXPECT_LE(Unpacked.Min.Z, Box.Min.Z + 1e-3f);
        EXPECT_GE(Unpacked.Max.Z, Box.Max.Z - 1e-3f);
    }
}
} // namespace

namespace
{
// A rolling heightfield of Cells x Cells squares of 60 units, two triangles
// each, its slopes gentle (under about 30 degrees for an Amplitude of 30).
std::vector<FStaticMeshSourceTriangle> RollingTerrain(int32_t Cells, float Amplitude)
{
    auto Height = [&](int32_t X, int32_t Y)
    { return Amplitude * std::sin(float(X) * 0.13f) * std::cos(float(Y) * 0.11f); };
    auto P = [&](int32_t X, int32_t Y) { return FVector(float(X) * 60.0f, float(Y) * 60.0f, Height(X, Y)); };
    std::vector<FStaticMeshSourceTriangle> Out;
    for (int32_t Y = 0; Y < Cells; ++Y)
        for (int32_t X = 0; X < Cells; ++X)
        {
            Out.push_back(MakeTriangle(P(X, Y), P(X + 1, Y + 1), P(X + 1, Y)));
            Out.push_back(MakeTriangle(P(X, Y), P(X, Y + 1), P(X + 1, Y + 1)));
        }
    return Out;
}
} // namespace

// Terrains of 6,050 and 16,200 triangles build within the node limit and
// answer rays and swept boxes as a check of every triangle does.
TEST_F(CollisionQueryTest, LargeTerrainsBuildAndAgreeWithBruteForce)
{
    for (const int32_t Cells : {55, 90})
    {
        SCOPED_TRACE(Cells);
        UStaticMesh* Mesh = MakeMesh();
        AddTriangles(Mesh, RollingTerrain(Cells, 30.0f));
        FString Error;
        const bool Built = Mesh->Build(&Error);
        const std::u16string Message(Str(Error));
        ASSERT_TRUE(Built) << std::string(Message.begin(), Message.end());
        const FCollisionSetView Set = GetQuerySet(*Mesh);
        ASSERT_EQ(Set.NumFaces, 2 * Cells * Cells);
        const float Span = float(Cells) * 60.0f;

        // Fixed shots: straight down on a vertex, down an edge, level through
        // a hill, level above everything, and from below.
        std::vector<std::pair<FVector, FVector>> Rays = {
            {FVector(600, 600, 200), FVector(600, 600, -200)},
            {FVector(630, 630, 200), FVector(630, 630, -200)},
            {FVector(-50, 300, 0), FVector(Span + 50, 300, 0)},
            {FVector(-50, 300, 500), FVector(Span + 50, 300, 500)},
            {FVector(800, 900, -300), FVector(810, 905, 300)},
        };
        std::mt19937 Random{uint32_t(Cells)};
        std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
        for (int32_t I = 0; I < 200; ++I)
        {
            const FVector Start(Unit(Random) * Span, Unit(Random) * Span, 100.0f + Unit(Random) * 200.0f);
            if (I % 4 == 3)
                Rays.push_back({FVector(Start.X, -60.0f, Unit(Random) * 40.0f - 20.0f),
                                FVector(Unit(Random) * Span, Span + 60.0f, Unit(Random) * 40.0f - 20.0f)});
            else
                Rays.push_back({Start, Start + FVector((Unit(Random) - 0.5f) * 800.0f,
                                                       (Unit(Random) - 0.5f) * 800.0f, -400.0f)});
        }
        int32_t Hits = 0, SweepHits = 0;
        const FVector Extent(10.0f, 10.0f, 20.0f);
        for (size_t I = 0; I < Rays.size(); ++I)
        {
            const auto& [Start, End] = Rays[I];
            FCheckHit Hit;
            const int32_t Found = CollisionRayWalk(*Mesh, Set, FMeshPlacement(), Hit, End, Start);
            const float Expected = BruteRay(Set, Start, End);
            ASSERT_EQ(Found != 0, Expected >= 0.0f) << "ray " << I;
            if (Found)
            {
                ++Hits;
                EXPECT_NEAR(Hit.Time, Expected, 1e-4f) << "ray " << I;
            }
            // Drops and level moves: the motions the cylinder's separating
            // planes judge exactly.
            const FVector SweepEnd =
                I % 2 ? FVector(Start.X, Start.Y, -200.0f) : FVector(Start.X + 500.0f, Start.Y, Start.Z);
            FCheckHit Swept;
            const bool SweptFound =
                CollisionExtentWalk(*Mesh, Set, FMeshPlacement(), Swept, SweepEnd, Start, Extent) != 0;
            const float SweptExpected = BruteSweep(Set, Start, SweepEnd, Extent);
            ASSERT_EQ(SweptFound, SweptExpected >= 0.0f) << "sweep " << I;
            if (SweptFound)
            {
                ++SweepHits;
                EXPECT_NEAR(Swept.Time, SweptExpected, 1e-4f) << "sweep " << I;
            }
        }
        EXPECT_GT(Hits, 100);
        EXPECT_GT(SweepHits, 50);
    }
}

namespace
{
// One query's answer, compared field by field and bit for bit.
struct FAnswer
{
    int32_t Found = 0;
    float Time = 0.0f;
    int32_t Item = -1;
    FVector Normal;
    FVector Location;

    bool operator==(const FAnswer& Other) const
    {
        return Found == Other.Found && std::memcmp(&Time, &Other.Time, sizeof(float)) == 0 && Item == Other.Item &&
               std::memcmp(&Normal, &Other.Normal, sizeof(FVector)) == 0 &&
               std::memcmp(&Location, &Other.Location, sizeof(FVector)) == 0;
    }
};

// A ray, a swept cylinder and a point check for each shot, over the mesh's
// query set, through its walk cache or with each stored box unpacked on the
// way down.
std::vector<FAnswer> AskAll(UStaticMesh& Mesh, const std::vector<std::pair<FVector, FVector>>& Shots,
                            bool UseWalkCache)
{
    FCollisionSetView Set = GetQuerySet(Mesh);
    Set.UseWalkCache = UseWalkCache;
    const FVector Extent(6.0f, 6.0f, 12.0f);
    std::vector<FAnswer> Answers;
    for (const auto& [Start, End] : Shots)
        for (int32_t Kind = 0; Kind < 3; ++Kind)
        {
            FCheckHit Hit;
            FAnswer Answer;
            Answer.Found = Kind == 0   ? CollisionRayWalk(Mesh, Set, FMeshPlacement(), Hit, End, Start)
                           : Kind == 1 ? CollisionExtentWalk(Mesh, Set, FMeshPlacement(), Hit, End, Start, Extent)
                                       : CollisionPointWalk(Mesh, Set, FMeshPlacement(), Hit, End, Extent);
            if (Answer.Found)
            {
                Answer.Time = Kind == 2 ? 0.0f : Hit.Time;
                Answer.Item = Hit.Item;
                Answer.Normal = Hit.Normal;
                Answer.Location = Kind == 2 ? Hit.Location : FVector();
            }
            Answers.push_back(Answer);
        }
    return Answers;
}

// Compares two answer lists; the count of hits among them.
int32_t ExpectSameAnswers(const std::vector<FAnswer>& Got, const std::vector<FAnswer>& Want)
{
    EXPECT_EQ(Got.size(), Want.size());
    int32_t Hits = 0;
    for (size_t I = 0; I < std::min(Got.size(), Want.size()); ++I)
    {
        EXPECT_TRUE(Got[I] == Want[I]) << "query " << I << " (shot " << I / 3 << ", kind " << I % 3 << ")";
        Hits += Want[I].Found;
    }
    return Hits;
}
} // namespace

// The walk cache (each node's box unpacked once) answers every ray, sweep
// and point check exactly as unpacking the stored boxes step by step does,
// on the visual set and on a separate collision set, after a save and load,
// and after a rebuild; it costs 64 bytes a node and 80 a triangle of each
// set queried.
TEST_F(CollisionQueryTest, WalkCacheAnswersAsThePackedWalk)
{
    const std::vector<std::pair<FVector, FVector>> TubeRays = TubeShots(300, 41);
    std::vector<std::pair<FVector, FVector>> TerrainRays;
    std::mt19937 Random(43);
    std::uniform_real_distribution<float> Across(-20.0f, 210.0f), Up(-60.0f, 120.0f);
    for (int32_t I = 0; I < 300; ++I)
        TerrainRays.emplace_back(FVector(Across(Random), Across(Random), Up(Random)),
                                 FVector(Across(Random), Across(Random), Up(Random)));
    // Shots straight down on the grid's corners and edges and level along its
    // lines: flat boxes and segments that only the tests' tolerances reach.
    for (int32_t I = 0; I < 60; ++I)
    {
        const float X = float(I % 12) * 16.0f, Y = float(I / 12) * 32.0f + (I % 2 ? 8.0f : 0.0f);
        TerrainRays.emplace_back(FVector(X, Y, 150.0f), FVector(X, Y, -80.0f));
        TerrainRays.emplace_back(FVector(-10.0f, Y, float(I % 7) * 10.0f), FVector(220.0f, Y, float(I % 7) * 10.0f));
    }

    struct FCase
    {
        const char* Name;
        std::vector<FStaticMeshSourceTriangle> Visual;
        std::vector<FStaticMeshSourceTriangle> Collision;
        const std::vector<std::pair<FVector, FVector>>& Shots;
    };
    std::vector<FStaticMeshSourceTriangle> TerrainAndBox = MakeTerrain(12, 16.0f);
    const std::vector<FStaticMeshSourceTriangle> Box = MakeBoxTriangles(FVector(32, 32, 20), FVector(64, 48, 60));
    TerrainAndBox.insert(TerrainAndBox.end(), Box.begin(), Box.end());
    const FCase Cases[] = {
        {"tube", BumpyTube(), {}, TubeRays},
        {"terrain and box", TerrainAndBox, {}, TerrainRays},
        {"separate collision mesh", MakeTerrain(4, 16.0f), TerrainAndBox, TerrainRays},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        UStaticMesh* Mesh = MakeMesh();
        AddTriangles(Mesh, Case.Visual);
        if (!Case.Collision.empty())
            AddTriangles(Mesh, Case.Collision, true);
        ASSERT_TRUE(Mesh->Build());
        EXPECT_EQ(GetCollisionWalkCacheBytes(*Mesh), 0);
        const std::vector<FAnswer> Packed = AskAll(*Mesh, Case.Shots, false);
        EXPECT_EQ(GetCollisionWalkCacheBytes(*Mesh), 0);
        EXPECT_GT(ExpectSameAnswers(AskAll(*Mesh, Case.Shots, true), Packed), 150);
        const FCollisionSetView Set = GetQuerySet(*Mesh);
        EXPECT_EQ(GetCollisionWalkCacheBytes(*Mesh), 64 * int64_t(Set.NumNodes) + 80 * int64_t(Set.NumFaces));

        // A loaded copy fills its own cache from the stored nodes.
        int32_t Error = 0;
        UStaticMesh* Loaded = Load(Save(Mesh), Error);
        ASSERT_EQ(Error, 0);
        EXPECT_EQ(GetCollisionWalkCacheBytes(*Loaded), 0);
        ExpectSameAnswers(AskAll(*Loaded, Case.Shots, true), Packed);

        // A rebuild from other triangles drops the cache; the next queries
        // walk the new tree.
        Mesh->SourceTriangles.Empty();
        Mesh->CollisionSourceTriangles.Empty();
        AddTriangles(Mesh, MakeTerrain(10, 20.0f, 5));
        ASSERT_TRUE(Mesh->Build());
        EXPECT_EQ(GetCollisionWalkCacheBytes(*Mesh), 0);
        ExpectSameAnswers(AskAll(*Mesh, Case.Shots, true), AskAll(*Mesh, Case.Shots, false));
    }
}

// A node reached from two parents that give it different boxes cannot be
// cached: the walk unpacks the stored boxes as before.
TEST_F(CollisionQueryTest, SharedNodesFallBackToThePackedWalk)
{
    UStaticMesh* Mesh = MakeMesh();
    AddTriangles(Mesh, BumpyTube());
    ASSERT_TRUE(Mesh->Build());
    TArray<FCollisionTreeNode>& Nodes = Mesh->VisualCollisionNodes;
    // An early leaf, far from the last node in the tree, takes the last node
    // as its back child too.
    const int32_t Last = Nodes.Num() - 1;
    int32_t Leaf = -1;
    for (int32_t I = 1; I < Last && Leaf < 0; ++I)
        if (Nodes[I].BackChild < 0 && Nodes[I].FrontChild < 0 && Nodes[I].CoplanarChild < 0)
            Leaf = I;
    ASSERT_GE(Leaf, 0);
    Nodes[Leaf].BackChild = int16_t(Last);
    Mesh->ResetCollisionWalkCaches();
    const std::vector<std::pair<FVector, FVector>> Shots = TubeShots(100, 47);
    ExpectSameAnswers(AskAll(*Mesh, Shots, true), AskAll(*Mesh, Shots, false));
    EXPECT_EQ(GetCollisionWalkCacheBytes(*Mesh), 0);
}
