// The rope and cloth render mesh: tube topology and geometry, and publishing
// the simulation side to the render streams by revision.

#include "physics/rendermesh/PhysicsRenderMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

TEST(PhysicsRenderMeshTest, ATubeOfTwoPointsAndThreeSidesHasCapsAndBody)
{
    FPhysicsRenderMesh Mesh;
    BuildTubeTopology(Mesh, 2, 3);
    EXPECT_EQ(Mesh.IndexRevision, 1u);
    ASSERT_EQ(Mesh.Positions.size(), 10u);
    const std::vector<uint16_t> Expected = {0, 1, 2, 0, 2, 3, 0, 3, 4,                         // start cap
                                            1, 5, 2, 6, 2, 5, 2, 6, 3, 7, 3, 6, 3, 7, 4, 8, 4, 7, // body
                                            9, 8, 7, 9, 7, 6, 9, 6, 5};                         // end cap
    EXPECT_EQ(Mesh.Indices, Expected);
    // V runs around the ring (the seam vertex has 1); the caps have 0.5.
    EXPECT_FLOAT_EQ(Mesh.UVs[1][1], 0.0f);
    EXPECT_FLOAT_EQ(Mesh.UVs[4][1], 1.0f);
    EXPECT_FLOAT_EQ(Mesh.UVs[0][1], 0.5f);
    EXPECT_FLOAT_EQ(Mesh.UVs[9][1], 0.5f);
    // Nothing for no points; too many vertices for 16-bit indices are refused.
    FPhysicsRenderMesh Other;
    BuildTubeTopology(Other, 0, 3);
    BuildTubeTopology(Other, 20000, 6);
    EXPECT_EQ(Other.IndexRevision, 0u);
    EXPECT_TRUE(Other.Indices.empty());
}

TEST(PhysicsRenderMeshTest, TheTubeFollowsItsPointsWithURunningAlongIt)
{
    FPhysicsRenderMesh Mesh;
    const int32_t S = 6;
    const FVector Line[] = {{0, 0, 0}, {0, 0, 100}, {0, 0, 200}, {0, 0, 300}};
    BuildTubeTopology(Mesh, 4, S);
    BuildTubeAlongPoints(Line, Mesh, 4, S, 10.0f, 100.0f);
    EXPECT_EQ(Mesh.Revision, 1u);
    // U goes from 0 to 3 over 300 units; the caps reach out by R * sqrt 2.
    EXPECT_FLOAT_EQ(Mesh.UVs[1][0], 0.0f);
    EXPECT_FLOAT_EQ(Mesh.UVs[1 + 3 * (S + 1)][0], 3.0f);
    EXPECT_NEAR(Mesh.UVs[0][0], -0.1414f, 1e-4f);
    EXPECT_NEAR(Mesh.UVs.back()[0], 3.1414f, 1e-4f);
    // Every ring vertex lies R from its point, with an outward normal and the
    // direction as its tangent; the seam repeats the first vertex.
    for (int32_t I = 0; I < 4; ++I)
        for (int32_t J = 0; J <= S; ++J)
        {
            const size_t V = size_t(1 + I * (S + 1) + J);
            const FVector Off = Mesh.Positions[V] - Line[I];
            EXPECT_NEAR(Off.Length(), 10.0f, 1e-3f);
            EXPECT_NEAR(Off.Z, 0.0f, 1e-3f);
            EXPECT_NEAR((Mesh.Normals[V] * 10.0f - Off).Length(), 0.0f, 1e-3f);
            EXPECT_EQ(Mesh.Tangents[V], FPlane(0, 0, 1, -1));
        }
    EXPECT_EQ(Mesh.Positions[1], Mesh.Positions[1 + S]);
    // The caps stand R beyond the ends, facing away.
    EXPECT_NEAR((Mesh.Positions[0] - FVector(0, 0, -10)).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR((Mesh.Positions.back() - FVector(0, 0, 310)).Length(), 0.0f, 1e-4f);
    EXPECT_EQ(Mesh.Normals[0], FVector(0, 0, -1));
    EXPECT_EQ(Mesh.Bounds, FBox(FVector(0, 0, 0), FVector(0, 0, 300)));

    // A straight tube's U by its spacing.
    SetStraightTubeU(Mesh, 50.0f, 4, S, 10.0f);
    EXPECT_FLOAT_EQ(Mesh.UVs[1 + 2 * (S + 1)][0], 100.0f);
    EXPECT_NEAR(Mesh.UVs.back()[0], 150.0f + 14.142135f, 1e-3f);
}

TEST(PhysicsRenderMeshTest, DegeneratePolylines)
{
    FPhysicsRenderMesh Mesh;
    BuildTubeTopology(Mesh, 3, 4);
    // First and last point together: nothing changes.
    const FVector Closed[] = {{0, 0, 0}, {0, 50, 0}, {0, 0, 0.00005f}};
    BuildTubeAlongPoints(Closed, Mesh, 3, 4, 1.0f, 10.0f);
    EXPECT_EQ(Mesh.Revision, 0u);
    // An inner point on top of the previous one moves to the middle of its neighbours.
    const FVector Doubled[] = {{0, 0, 0}, {0, 0, 0.00005f}, {0, 0, 10}};
    BuildTubeAlongPoints(Doubled, Mesh, 3, 4, 1.0f, 10.0f);
    EXPECT_EQ(Mesh.Revision, 1u);
    const size_t Ring1 = 1 + 5;
    FVector Centre;
    for (int32_t J = 0; J < 4; ++J)
        Centre += Mesh.Positions[Ring1 + size_t(J)] * 0.25f;
    EXPECT_NEAR((Centre - FVector(0, 0, 5)).Length(), 0.0f, 1e-4f);
}

TEST(PhysicsRenderMeshTest, PublishingCopiesOnlyWhatChanged)
{
    FPhysicsRenderMesh Empty;
    Empty.CopyCurrentToPreviousState();
    EXPECT_EQ(Empty.VertexStream.GetByteSize(), 0);
    EXPECT_EQ(Empty.IndexStream.GetByteSize(), 0);
    EXPECT_EQ(Empty.VertexStream.GetStride(), 48);
    EXPECT_NE(Empty.VertexStream.GetCacheId() & 0xFF, 0u);
    EXPECT_EQ(Empty.VertexStream.GetCacheId() & 0xFF, 0xE1u);
    EXPECT_EQ(Empty.IndexStream.GetCacheId() & 0xFF, 0xE2u);

    FPhysicsRenderMesh Mesh;
    const FVector Line[] = {{0, 0, 0}, {100, 0, 0}};
    BuildTubeTopology(Mesh, 2, 3);
    BuildTubeAlongPoints(Line, Mesh, 2, 3, 5.0f, 50.0f);
    Mesh.CopyCurrentToPreviousState();
    EXPECT_EQ(Mesh.VertexStream.GetRevision(), 1);
    EXPECT_EQ(Mesh.IndexStream.GetRevision(), 1);
    EXPECT_EQ(Mesh.VertexStream.GetByteSize(), 10 * 48);
    EXPECT_EQ(Mesh.IndexStream.GetByteSize(), 36 * 2);
    EXPECT_EQ(Mesh.RenderBounds, Mesh.Bounds);
    // Unchanged revisions: the render side keeps its copy, only the bounds move.
    Mesh.Positions[3] = FVector(9, 9, 9);
    Mesh.Bounds = FBox(FVector(-1, -1, -1), FVector(1, 1, 1));
    Mesh.CopyCurrentToPreviousState();
    EXPECT_NE(Mesh.VertexStream.Positions[3], FVector(9, 9, 9));
    EXPECT_EQ(Mesh.RenderBounds, Mesh.Bounds);
    // The interleaved copy: position, normal, tangent, UV per 48 bytes.
    std::vector<float> Bytes(size_t(Mesh.VertexStream.GetByteSize()) / 4);
    Mesh.VertexStream.CopyData(Bytes.data());
    EXPECT_FLOAT_EQ(Bytes[12 + 0], Mesh.VertexStream.Positions[1].X);
    EXPECT_FLOAT_EQ(Bytes[12 + 9], -1.0f);
    EXPECT_FLOAT_EQ(Bytes[12 + 10], Mesh.VertexStream.UVs[1][0]);
    FVertexComponent Components[MaxVertexComponents];
    ASSERT_EQ(Mesh.VertexStream.GetComponents(Components), 4);
    EXPECT_EQ(Components[2].Type, VCT_Float4);
    EXPECT_EQ(Components[3].Usage, VU_TexCoord0);
}

} // namespace
