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
