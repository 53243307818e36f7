#pragma once
// Static mesh actors drawn section by section: from the level's batch
// streams when every section of the actor has a batch reference, else from
// the mesh's own streams under the actor's transform. Translucent sections
// draw in stage 1 with their triangles sorted far to near (unless the actor
// asks for no sorting); opaque ones in stage 0 (GPassStages picks the stages).

#include "core/Array.h"
#include "core/math/Vector.h"
#include "render/scene/RenderLists.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>
#include <utility>

class AActor;
class FActorRenderRecord;
class FRenderInterface;
class FSceneNodeBase;
class FStaticMeshBatch;
class UMaterial;
class UObject;
class UStaticMesh;
struct FStaticMeshRenderSection;

// The actor's no-sort bit (of the display flags): translucent sections keep
// the mesh's triangle order.
inline constexpr uint32_t DF_NoTranslucentSort = 0x4;

// The batches of the current level (the level start-up fills them); batch
// references of the actor render records index this array.
// The first GLevelOpaqueBatchCount batches are opaque, the rest translucent.
extern TArray<FStaticMeshBatch*> GLevelStaticMeshBatches;
extern int32_t GLevelOpaqueBatchCount;

void DrawStaticMeshActor(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                         FLightListNode* Lights, FProjectorListNode* Projectors);
void DrawStaticMeshActorDirect(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                               FLightListNode* Lights, FProjectorListNode* Projectors);
void DrawSortedSection(FSceneNodeBase& Node, FRenderInterface* RI, FActorRenderRecord& Record, UStaticMesh* Mesh,
                       int32_t SectionIndex, UMaterial* Material);

// The material of a section: the actor's skin for it, else the mesh's own
// material (none when neither has one).
UObject* GetStaticMeshSectionMaterial(AActor* Actor, UStaticMesh* Mesh, int32_t Section);
// The same, falling back to the placeholder material of the material class.
UMaterial* ResolveSectionMaterial(AActor* Actor, UStaticMesh* Mesh, int32_t Section);

// Calls Visit(A, B, C) for each triangle of a section (FStaticMeshRenderSection)
// over the mesh's indices: a list as it stands, a strip with alternate
// winding and its triangles with a repeated index skipped; an index past the
// end reads as -1. Visit answers false to stop the walk.
template <class FSection, class FVisit>
void ForEachSectionTriangle(const TArray<uint16_t>& Indices, const FSection& S, FVisit&& Visit)
{
    const auto At = [&](int32_t I) -> int32_t { return I < Indices.Num() ? int32_t(Indices[I]) : -1; };
    if (!S.UsesStrips)
    {
        for (int32_t T = 0; T < S.NumTriangles; ++T)
            if (!Visit(At(S.FirstIndex + 3 * T), At(S.FirstIndex + 3 * T + 1), At(S.FirstIndex + 3 * T + 2)))
                return;
        return;
    }
    for (int32_t T = 0; T < S.PrimitiveCount; ++T)
    {
        int32_t A = At(S.FirstIndex + T), B = At(S.FirstIndex + T + 1);
        const int32_t C = At(S.FirstIndex + T + 2);
        if (A == B || B == C || A == C)
            continue;
        if (T % 2 == 1)
            std::swap(A, B);
        if (!Visit(A, B, C))
            return;
    }
}

// A section's triangles sorted far to near from an eye in the mesh's space.
// The byte size is the section's triangle count × 6; strip sections whose
// proper triangles are fewer fill the rest with degenerate triangles.
class FSortedSectionIndexBuffer : public FIndexBuffer
{
public:
    FSortedSectionIndexBuffer(UStaticMesh* InMesh, int32_t InSection, const FVector& InEye, int32_t InBaseVertex,
                              bool InMirrored);
    uint64_t GetCacheId() override { return 0; }
    int32_t GetRevision() override { return 1; }
    int32_t GetByteSize() override;
    void CopyData(void* Destination) override;

    UStaticMesh* Mesh = nullptr;
    int32_t Section = 0;
    FVector Eye;
    int32_t BaseVertex = 0;
    bool Mirrored = false;
};

// One triangle of a sort: its key (the largest squared eye distance of its
// corners, rounded) and its indices.
struct FSortedTriangle
{
    int64_t SortValue = 0;
    int32_t A = 0, B = 0, C = 0;
    int32_t Order = 0; // the triangle's original position: equal keys keep it
};
// Far to near; equal keys in their original order (Order). Records that
// arrive by position (Order ascending) are radix-sorted on the key.
void SortTrianglesFarToNear(FSortedTriangle* Triangles, int32_t Count);
