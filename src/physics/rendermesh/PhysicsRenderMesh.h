#pragma once
// The mesh a rope or a cloth is drawn with. It is held twice: the simulation
// side (written each frame by the tube generator below, or by the simulation
// for a cloth) and the render side inside its vertex and index streams,
// which the renderer reads. CopyCurrentToPreviousState publishes the one to
// the other, copying only what the two revisions say changed.
//
// Tube layout for P points and S sides: vertex 0 is the start cap's centre,
// ring i (0 .. P-1) is vertices 1 + i*(S+1) + j for j = 0 .. S (j = S repeats
// j = 0 for the texture seam), vertex P*(S+1) + 1 is the end cap's centre.

#include "core/math/Box.h"
#include "core/math/Plane.h"
#include "core/math/Vector.h"
#include "engine/render/PhysicsMeshSource.h"
#include "engine/render/RenderResource.h"

#include <array>
#include <cstdint>
#include <vector>

using FTubeUV = std::array<float, 2>;

// The render copy of the vertices: 48 bytes each, position, normal, tangent
// (4 floats) and one texture coordinate.
class FPhysicsMeshVertexStream final : public FVertexStream
{
public:
    static constexpr int32_t Stride = 48;
    FPhysicsMeshVertexStream() : CacheId(MakeRenderCacheId(RCT_VertexStream)) {}

    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return int32_t(Revision); }
    int32_t GetStride() override { return Stride; }
    int32_t GetByteSize() override { return int32_t(Positions.size()) * Stride; }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    uint64_t CacheId;
    uint32_t Revision = 0;
    std::vector<FVector> Positions;
    std::vector<FVector> Normals;
    std::vector<FPlane> Tangents;
    std::vector<FTubeUV> UVs;
};

// The render copy of the 16-bit triangle list.
class FPhysicsMeshIndexStream final
{
public:
    FPhysicsMeshIndexStream() : CacheId(MakeRenderCacheId(RCT_IndexBuffer)) {}
    uint64_t GetCacheId() const { return CacheId; }
    int32_t GetRevision() const { return int32_t(IndexRevision); }
    int32_t GetByteSize() const { return int32_t(Indices.size()) * 2; }
    void CopyData(void* Destination) const;

    uint64_t CacheId;
    uint32_t IndexRevision = 0;
    std::vector<uint16_t> Indices;
};

struct FPhysicsRenderMesh final : public FPhysicsMeshSource
{
    FPhysicsRenderMesh();

    // What the renderer reads: the render side of the two states.
    FVertexStream* GetPublishedVertices() override { return &VertexStream; }
    int32_t GetPublishedVertexCount() const override { return int32_t(VertexStream.Positions.size()); }
    int32_t GetPublishedIndexCount() const override { return int32_t(IndexStream.Indices.size()); }
    uint64_t GetIndexCacheId() const override { return IndexStream.GetCacheId(); }
    int32_t GetIndexRevision() const override { return IndexStream.GetRevision(); }
    void CopyIndices(void* Destination) const override { IndexStream.CopyData(Destination); }
    float GetRenderScale() const override { return RenderScale; }
    FBox GetRenderBounds() const override { return RenderBounds; }
    void MarkDrawn(uint64_t EngineFrame) override { LastDrawnFrame = EngineFrame; }

    // Publishes the simulation side to the render streams (what changed).
    void CopyCurrentToPreviousState();

    uint32_t Revision = 0;
    std::vector<FVector> Positions;
    std::vector<FVector> Normals;
    std::vector<FPlane> Tangents; // W is -1 for tubes
    std::vector<FTubeUV> UVs;
    uint32_t IndexRevision = 0;
    std::vector<uint16_t> Indices;
    FBox Bounds;
    FPhysicsMeshVertexStream VertexStream;
    FPhysicsMeshIndexStream IndexStream;
    FBox RenderBounds;
    float RenderScale = 1.0f;
    uint64_t LastDrawnFrame = 0;
    // A cloth's arrays hold room for the vertices tearing may add: the first
    // NumVertices are live. Tubes use every vertex.
    uint32_t NumVertices = 0;
};

inline constexpr float TubeCapFactor = 1.4142135f;

// Sizes the mesh for a tube of P points and S sides and writes its indices
// and V coordinates (nothing for P <= 0).
void BuildTubeTopology(FPhysicsRenderMesh& Mesh, int32_t P, int32_t S);
// Positions, normals, tangents, U and the bounds of a tube of radius R along
// the P points (texture length L); raises the revision. Nothing for fewer
// than 2 points or when the first and last points coincide.
void BuildTubeAlongPoints(const FVector* Points, FPhysicsRenderMesh& Mesh, int32_t P, int32_t S, float R, float L);
// U coordinates of a straight tube of P points spaced D apart.
void SetStraightTubeU(FPhysicsRenderMesh& Mesh, float D, int32_t P, int32_t S, float R);
