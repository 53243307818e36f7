// The static mesh build: welding, sections, bounds, collision records and
// the limits it refuses.

#include "MeshTestSupport.h"

#include "mesh_anim/static_mesh/CollisionTree.h"

#include <cmath>

namespace
{
// Feeds small hand-made triangle lists to Build and reads the results straight from the mesh's
// arrays. AddTriangles fills either the visible triangles or, with its last argument true, a
// separate collision list, and a single Build call turns both into welded vertices, faces, planes
// and trees. Build's return value is asserted first wherever later lines index into what it made.
// Expected counts are small enough to work out by hand from the corners given.
class StaticMeshBuildTest : public MeshAnimTest
{
};

TEST_F(StaticMeshBuildTest, QuadWeldsSharedCornersIntoOneSection)
{
    // The two triangles share the edge from (0, 10, 0) to (10, 0, 0), so their six corners are
    // four distinct points. All of them use material 0, which leaves the second of the two slots
    // without triangles.
    UStaticMesh* Mesh = MakeMesh(2);
    AddTriangles(Mesh,
                 {MakeTriangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0}), MakeTriangle({10, 0, 0}, {0, 10, 0}, {10, 10, 0})});
    // Read before building because the check below is relative: one Build must raise the revision
    // by exactly one, whatever value it starts from.
    const int32_t Revision = Mesh->RenderVertices.Revision;
    ASSERT_TRUE(Mesh->Build());

    EXPECT_EQ(Mesh->RenderVertices.Vertices.Num(), 4);
    EXPECT_EQ(Mesh->VertexColors.Colors.Num(), 4);
    ASSERT_EQ(Mesh->TexCoordStreams.Num(), 1);
    EXPECT_EQ(Mesh->TexCoordStreams[0].UVs.Num(), 4);
    EXPECT_EQ(Mesh->TexCoordStreams[0].Channel, 0);
    EXPECT_EQ(Mesh->TexCoordStreams[0].Revision, 0); // -1 at creation, raised once
    EXPECT_EQ(Mesh->RenderVertices.Revision, Revision + 1);
    ASSERT_EQ(Mesh->RenderSections.Num(), 2);
    const FStaticMeshRenderSection& Used = Mesh->RenderSections[0];
    EXPECT_EQ(Used.UsesStrips, 0);
    EXPECT_EQ(Used.NumTriangles, 2);
    EXPECT_EQ(Used.PrimitiveCount, 2);
    EXPECT_EQ(Used.FirstIndex, 0);
    EXPECT_EQ(Used.LowestVertex, 0);
    EXPECT_EQ(Used.HighestVertex, 3);
    // A material without triangles keeps its markers.
    EXPECT_EQ(Mesh->RenderSections[1].LowestVertex, 0xFFFF);
    EXPECT_EQ(Mesh->RenderSections[1].HighestVertex, 0xFFFF);
    EXPECT_EQ(Mesh->RenderIndices.Indices.Num(), 6);

    // The face normal is unit((P2 - P0) x (P1 - P0)): up for these corners.
    ASSERT_EQ(Mesh->VisualCollisionPlanes.Num(), 2);
    EXPECT_EQ(Mesh->VisualCollisionPlanes[0], FPlane(0, 0, 1, 0));
    EXPECT_EQ(Mesh->RenderVertices.Vertices[0].Normal, FVector(0, 0, 1));
    EXPECT_EQ(Mesh->RenderVertices.Vertices[0].Tangent[3], 1.0f);
    EXPECT_EQ(Mesh->BoundingBox, FBox(FVector(0, 0, 0), FVector(10, 10, 0)));
    EXPECT_EQ(Mesh->BoundingSphere.X, 5.0f);
    // The radius is half the diagonal of the box: the square is 10 by 10 with no height, so
    // sqrt(100 + 100) / 2 is about 7.07.
    EXPECT_NEAR(Mesh->BoundingSphere.W, std::sqrt(200.0f) * 0.5f, 1e-4f);
    // Without collision triangles only the visual set gets a tree; CollisionTree stays empty.
    EXPECT_FALSE(Mesh->VisualCollisionNodes.Num() == 0);
    EXPECT_EQ(Mesh->CollisionTree.Num(), 0);
}

TEST_F(StaticMeshBuildTest, DegenerateTrianglesContributeNothing)
{
    UStaticMesh* Mesh = MakeMesh();
    // The first triangle has two corners 0.004 apart on X and Y, close enough to become one
    // vertex. The second has three distinct corners on one line, so its cross product is zero.
    // Build drops both and still succeeds, which makes an empty result different from a refusal.
    AddTriangles(Mesh, {MakeTriangle({0, 0, 0}, {0.004f, 0.004f, 0}, {10, 0, 0}), // two corners weld
                        MakeTriangle({0, 0, 0}, {5, 0, 0}, {10, 0, 0})});         // zero normal
    ASSERT_TRUE(Mesh->Build());
    EXPECT_EQ(Mesh->RenderVertices.Vertices.Num(), 0);
    EXPECT_EQ(Mesh->VisualCollisionTriangles.Num(), 0);
    EXPECT_EQ(Mesh->VisualCollisionNodes.Num(), 0);
    // No vertices at all: the empty box and the sphere around its corners.
    EXPECT_TRUE(Mesh->BoundingBox.IsEmpty());
    EXPECT_EQ(Mesh->BoundingSphere, FSphere(FVector(0.5f, 0, 0), 0.5f));
}

TEST_F(StaticMeshBuildTest, SmoothingGroupsDecideWhetherCornersShareVertices)
{
    // Two faces meeting at a right angle along the edge x = 0.
    const auto Pair = [](uint32_t MaskA, uint32_t MaskB)
    {
        // With the normal formula used above, the floor faces +Z and the wall faces +X.
        FStaticMeshSourceTriangle Floor = MakeTriangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0});
        FStaticMeshSourceTriangle Wall = MakeTriangle({0, 0, 0}, {0, 0, 10}, {0, 10, 0});
        Floor.SmoothingMask = MaskA;
        Wall.SmoothingMask = MaskB;
        // Equal texture coordinates on all six corners leave the smoothing masks as the only
        // difference between the two meshes built below.
        for (FStaticMeshSourceTriangle* T : {&Floor, &Wall})
            for (int32_t K = 0; K < 3; ++K)
                T->UVs[K][0] = FMeshUV();
        return std::vector<FStaticMeshSourceTriangle>{Floor, Wall};
    };
    UStaticMesh* Hard = MakeMesh();
    // Masks 1 and 2 have no bit in common, so the faces share nothing and keep 3 + 3 vertices.
    AddTriangles(Hard, Pair(1, 2));
    ASSERT_TRUE(Hard->Build());
    EXPECT_EQ(Hard->RenderVertices.Vertices.Num(), 6);

    UStaticMesh* Smooth = MakeMesh();
    // With a common bit the two corners on the shared edge merge: 6 - 2 = 4 vertices.
    AddTriangles(Smooth, Pair(1, 1));
    ASSERT_TRUE(Smooth->Build());
    EXPECT_EQ(Smooth->RenderVertices.Vertices.Num(), 4);
    // A shared corner gets the unit sum of both face normals: (0, 0, 1) + (1, 0, 0) scaled to
    // length one gives sqrt(0.5), about 0.707, on X and Z. Vertex 0 is the origin, which lies on
    // both faces.
    const float Half = std::sqrt(0.5f);
    EXPECT_NEAR(Smooth->RenderVertices.Vertices[0].Normal.X, Half, 1e-5f);
    EXPECT_NEAR(Smooth->RenderVertices.Vertices[0].Normal.Z, Half, 1e-5f);
}

TEST_F(StaticMeshBuildTest, ChannelsBeyondATrianglesCountGetZero)
{
    UStaticMesh* Mesh = MakeMesh();
    FStaticMeshSourceTriangle One = MakeTriangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0});
    // Placed 20 units away so that no corner welds with the first triangle: vertices 0 to 2 belong
    // to One and 3 to 5 to Two.
    FStaticMeshSourceTriangle Two = MakeTriangle({20, 0, 0}, {20, 10, 0}, {30, 0, 0});
    Two.NumUVs = 2;
    for (int32_t K = 0; K < 3; ++K)
        Two.UVs[K][1] = FMeshUV{0.5f, 0.25f};
    AddTriangles(Mesh, {One, Two});
    ASSERT_TRUE(Mesh->Build());
    // The largest channel count among the triangles decides the number of streams, and each stream
    // covers all the vertices. One therefore needs filler values in channel 1.
    ASSERT_EQ(Mesh->TexCoordStreams.Num(), 2);
    EXPECT_EQ(Mesh->TexCoordStreams[1].UVs[0], FMeshUV());
    EXPECT_EQ(Mesh->TexCoordStreams[1].UVs[3], (FMeshUV{0.5f, 0.25f}));
}

TEST_F(StaticMeshBuildTest, CollisionMeshDropsWeldedAndFlatTriangles)
{
    UStaticMesh* Mesh = MakeMesh();
    AddTriangles(Mesh, {MakeTriangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0})});
    // Only the first of these collision triangles survives. The second has corners 0.001 apart
    // that weld, and the third has its corners in a line at height 5.
    AddTriangles(Mesh,
                 {MakeTriangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0}), MakeTriangle({0, 0, 0}, {0.001f, 0, 0}, {5, 5, 0}),
                  MakeTriangle({0, 0, 5}, {5, 0, 5}, {10, 0, 5})},
                 true);
    ASSERT_TRUE(Mesh->Build());
    EXPECT_EQ(Mesh->CollisionFaces.Num(), 1);
    EXPECT_EQ(Mesh->CollisionPlanes.Num(), 1);
    EXPECT_EQ(Mesh->CollisionTree.Num(), 1);
    // Collision vertices carry 0 here, where the render vertices in the quad test carry 1.
    for (const FStaticMeshRenderVertex& Vertex : Mesh->CollisionVertices.Vertices)
        EXPECT_EQ(Vertex.Tangent[3], 0.0f);
    // The bounds hold the collision vertices too.
    EXPECT_EQ(Mesh->BoundingBox.Max.Z, 5.0f);
}

TEST_F(StaticMeshBuildTest, OldBuildsGetStripSections)
{
    UStaticMesh* Mesh = MakeMesh();
    AddTriangles(Mesh, MakeTerrain(3, 10.0f));
    // A build version of -1 selects strips; the quad test leaves the version as MakeMesh gives it
    // and gets a triangle list.
    Mesh->BuildVersion = -1;
    ASSERT_TRUE(Mesh->Build());
    const FStaticMeshRenderSection& Section = Mesh->RenderSections[0];
    EXPECT_EQ(Section.UsesStrips, 1);
    // A strip of N indices draws N - 2 triangles, including the flat ones that join its pieces.
    // NumTriangles counts only the real ones, 3 * 3 * 2 = 18.
    EXPECT_EQ(Section.PrimitiveCount, Mesh->RenderIndices.Indices.Num() - 2);
    EXPECT_EQ(Section.NumTriangles, 18);
}

TEST_F(StaticMeshBuildTest, LimitsAreRefusedWithAClearError)
{
    struct FCase
    {
        const char* Name;
        int32_t Material;
        int32_t NumUVs;
        int32_t Count;
        const char16_t* Expected;
    };
    // Each case breaks one limit and keeps the other values valid. With one material only index 0
    // is allowed, and the last count is 2 to the power 15.
    const FCase Cases[] = {
        {"material out of range", 3, 1, 1, u"uses material 3 of 1"},
        {"nine channels", 0, 9, 1, u"9 texture coordinate channels"},
        {"too many triangles", 0, 1, 32768, u"32768 source triangles"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        UStaticMesh* Mesh = MakeMesh();
        FStaticMeshSourceTriangle Triangle = MakeTriangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0}, Case.Material);
        Triangle.NumUVs = Case.NumUVs;
        // The count is taken from the source list before any welding, so copies of one triangle
        // are enough to exceed it.
        AddTriangles(Mesh, std::vector<FStaticMeshSourceTriangle>(size_t(Case.Count), Triangle));
        FString Error;
        EXPECT_FALSE(Mesh->Build(&Error));
        EXPECT_NE(Str(Error).find(Case.Expected), std::u16string::npos)
            << std::string(Str(Error).begin(), Str(Error).end());
        // A refused build leaves no partial geometry behind.
        EXPECT_EQ(Mesh->RenderVertices.Vertices.Num(), 0);
        EXPECT_EQ(Mesh->VisualCollisionNodes.Num(), 0);
        EXPECT_TRUE(Log.Contains(u"build refused"));
    }
}
} // namespace
