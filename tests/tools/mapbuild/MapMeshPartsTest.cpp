// A static mesh past what one collision tree indexes is built as compact
// parts that together answer rays as the whole would; a small one stays
// whole, and a bad triangle is refused with nothing kept.

#include "tools/mapbuild/MapMeshParts.h"
#include "mesh_anim/MeshTestSupport.h"
#include "tools/mapbuild/MapWrite.h"

#include "engine/collision/CheckHit.h"
#include "mesh_anim/static_mesh/CollisionTree.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
class MapMeshPartsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartMapObjectSystem(); }
    static void TearDownTestSuite() { StopMapObjectSystem(); }
};

// The earliest time the segment crosses a source triangle (-1 for none).
float BruteRay(const std::vector<FStaticMeshSourceTriangle>& Triangles, const FVector& Start, const FVector& End)
{
    float Best = -1.0f;
    for (const FStaticMeshSourceTriangle& T : Triangles)
    {
        const float Time = SegmentCrossing(T.Vertices[0], T.Vertices[1], T.Vertices[2], Start, End);
        if (Time >= 0.0f && (Best < 0.0f || Time < Best))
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
    // 24,200 bumpy triangles: with the copies of the triangles its planes
    // cut, one tree would need more than 32,768 nodes.
    const std::vector<FStaticMeshSourceTriangle> Terrain = MakeTerrain(110, 60.0f);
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
    std::uniform_real_distribution<float> Across(0.0f, 6600.0f), Slant(-300.0f, 300.0f);
    int32_t Hits = 0;
    for (int32_t I = 0; I < 120; ++I)
    {
        const FVector Start(Across(Random), Across(Random), I % 3 ? 300.0f : 2.0f);
        const FVector End =
            I % 3 ? Start + FVector(Slant(Random), Slant(Random), -400.0f) : FVector(Across(Random), Across(Random), 2.0f);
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
    const std::vector<FStaticMeshSourceTriangle> Small = MakeTerrain(4, 60.0f);
    std::vector<UStaticMesh*> Parts;
    std::string Error;
    ASSERT_TRUE(BuildMeshParts(GetTransientPackage(), "Patch", Small, OneMaterial(), Parts, Error)) << Error;
    ASSERT_EQ(Parts.size(), 1u);
    EXPECT_EQ(std::u16string(Parts[0]->GetName()), u"Patch");
    EXPECT_EQ(GetQuerySet(*Parts[0]).NumFaces, int32_t(Small.size()));

    // A triangle naming a material the mesh lacks fails in every part it lands in.
    std::vector<FStaticMeshSourceTriangle> Bad = MakeTerrain(6, 60.0f);
    Bad[17].MaterialIndex = 3;
    EXPECT_FALSE(BuildMeshParts(GetTransientPackage(), "Broken", Bad, OneMaterial(), Parts, Error));
    EXPECT_NE(Error.find("Broken"), std::string::npos) << Error;
    EXPECT_TRUE(Parts.empty());
    EXPECT_EQ(UObject::FindObjectByPath(UStaticMesh::StaticClass(), GetTransientPackage(), u"Broken", true), nullptr);
}
} // namespace
