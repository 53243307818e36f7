// A static mesh past what one collision tree indexes is built as compact
// parts that together answer rays as the whole would; a small one stays
// whole, and a bad triangle is refused with nothing kept.

#include "tools/mapbuild/MapMeshParts.h"
#include "tools/mapbuild/MapWrite.h"

#include "engine/collision/CheckHit.h"
#include "mesh_anim/static_mesh/CollisionTree.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
class MapMeshPartsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartMapObjectSystem(); }
    static void TearDownTestSuite() { StopMapObjectSystem(); }
};

FStaticMeshSourceTriangle Triangle(const FVector& A, const FVector& B, const FVector& C)
{
    FStaticMeshSourceTriangle T;
    T.Vertices[0] = A;
    T.Vertices[1] = B;
    T.Vertices[2] = C;
    for (FColor& Color : T.Colors)
        Color = FColor(255, 255, 255, 255);
    T.NumUVs = 1;
    T.SmoothingMask = 1;
    return T;
}

// A rolling heightfield of Cells x Cells squares of 60 units, two triangles each.
std::vector<FStaticMeshSourceTriangle> Heightfield(int32_t Cells)
{
    auto P = [](int32_t X, int32_t Y)
    {
        return FVector(float(X) * 60.0f, float(Y) * 60.0f,
                       40.0f * std::sin(float(X) * 0.21f) * std::cos(float(Y) * 0.17f) +
                           15.0f * std::sin(float(X + 2 * Y) * 0.5f));
    };
    std::vector<FStaticMeshSourceTriangle> Out;
    for (int32_t Y = 0; Y < Cells; ++Y)
        for (int32_t X = 0; X < Cells; ++X)
        {
            Out.push_back(Triangle(P(X, Y), P(X + 1, Y + 1), P(X + 1, Y)));
            Out.push_back(Triangle(P(X, Y), P(X, Y + 1), P(X + 1, Y + 1)));
        }
    return Out;
}

// The earliest time the segment crosses a source triangle (-1 for none).
float BruteRay(const std::vector<FStaticMeshSourceTriangle>& Triangles, const FVector& Start, const FVector& End)
{
    float Best = -1.0f;
    const FVector Segment = End - Start;
    for (const FStaticMeshSourceTriangle& T : Triangles)
    {
        const FVector &P0 = T.Vertices[0], &P1 = T.Vertices[1], &P2 = T.Vertices[2];
        const FVector M = (P2 - P0) ^ (P1 - P0).NormalOrZero();
        const float Denominator = M | Segment;
        if (Denominator == 0.0f)
            continue;
        const float Time = (M | (P0 - Start)) / Denominator;
        if (Time < 0.0f || Time > 1.0f)
            continue;
        const FVector X = Start + Segment * Time;
        if (((M ^ (P1 - P0)) | (X - P0)) < 0.0f && ((M ^ (P2 - P1)) | (X - P1)) < 0.0f &&
            ((M ^ (P0 - P2)) | (X - P2)) < 0.0f && (Best < 0.0f || Time < Best))
            Best = Time;
    }
    return Best;
}

std::vector<FStaticMeshMaterial> OneMaterial()
{
    FStaticMeshMaterial Material;
    Material.EnableCollision = 1;
    return {Material};
}

TEST_F(MapMeshPartsTest, ATerrainPastOneTreeIsBuiltAsPartsThatAnswerAsTheWhole)
{
    // 16,200 triangles: with the copies of the triangles its planes cut, one
    // tree would need more than 32,768 nodes.
    const std::vector<FStaticMeshSourceTriangle> Terrain = Heightfield(90);
    {
        auto* Whole = static_cast<UStaticMesh*>(
            UObject::CreateAndConstruct(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        for (const FStaticMeshSourceTriangle& T : Terrain)
            Whole->SourceTriangles.AddItem(T);
        Whole->Materials.AddItem(OneMaterial()[0]);
        FString Problem;
        EXPECT_FALSE(Whole->Build(&Problem));
        delete Whole;
    }
    std::vector<UStaticMesh*> Parts;
    std::string Error;
    ASSERT_TRUE(BuildMeshParts(GetTransientPackage(), "Hills", Terrain, OneMaterial(), Parts, Error)) << Error;
    ASSERT_GE(Parts.size(), 2u);
    int32_t Faces = 0;
    for (UStaticMesh* Part : Parts)
    {
        const FCollisionSetView Set = GetQuerySet(*Part);
        EXPECT_GT(Set.NumNodes, 0);
        EXPECT_LE(Set.NumNodes, CollisionTreeMaxNodes);
        Faces += Set.NumFaces;
    }
    EXPECT_EQ(Faces, int32_t(Terrain.size()));
    EXPECT_EQ(std::u16string(Parts[0]->GetName()), u"Hills");
    EXPECT_EQ(std::u16string(Parts[1]->GetName()), u"Hills_1");

    // Rays down at slants and level rays across part borders: the earliest
    // hit over the parts is the earliest over every triangle.
    std::mt19937 Random(3);
    std::uniform_real_distribution<float> Across(0.0f, 5400.0f), Slant(-300.0f, 300.0f);
    int32_t Hits = 0;
    for (int32_t I = 0; I < 120; ++I)
    {
        const FVector Start(Across(Random), Across(Random), I % 3 ? 300.0f : 10.0f);
        const FVector End =
            I % 3 ? Start + FVector(Slant(Random), Slant(Random), -400.0f) : FVector(Across(Random), Across(Random), 10.0f);
        float Best = -1.0f;
        for (UStaticMesh* Part : Parts)
        {
            FCheckHit Hit;
            if (CollisionRayWalk(*Part, GetQuerySet(*Part), FMeshPlacement(), Hit, End, Start) &&
                (Best < 0.0f || Hit.Time < Best))
                Best = Hit.Time;
        }
        const float Expected = BruteRay(Terrain, Start, End);
        ASSERT_EQ(Best >= 0.0f, Expected >= 0.0f) << "ray " << I;
        if (Best >= 0.0f)
        {
            ++Hits;
            EXPECT_NEAR(Best, Expected, 1e-4f) << "ray " << I;
        }
    }
    EXPECT_GT(Hits, 60);
}

TEST_F(MapMeshPartsTest, ASmallMeshStaysWholeAndABadTriangleIsRefused)
{
    const std::vector<FStaticMeshSourceTriangle> Small = Heightfield(4);
    std::vector<UStaticMesh*> Parts;
    std::string Error;
    ASSERT_TRUE(BuildMeshParts(GetTransientPackage(), "Patch", Small, OneMaterial(), Parts, Error)) << Error;
    ASSERT_EQ(Parts.size(), 1u);
    EXPECT_EQ(std::u16string(Parts[0]->GetName()), u"Patch");
    EXPECT_EQ(GetQuerySet(*Parts[0]).NumFaces, int32_t(Small.size()));

    // A triangle naming a material the mesh lacks fails in every part it lands in.
    std::vector<FStaticMeshSourceTriangle> Bad = Heightfield(6);
    Bad[17].MaterialIndex = 3;
    EXPECT_FALSE(BuildMeshParts(GetTransientPackage(), "Broken", Bad, OneMaterial(), Parts, Error));
    EXPECT_NE(Error.find("Broken"), std::string::npos) << Error;
    EXPECT_TRUE(Parts.empty());
    EXPECT_EQ(UObject::FindObjectByPath(UStaticMesh::StaticClass(), GetTransientPackage(), u"Broken", true), nullptr);
}
} // namespace
