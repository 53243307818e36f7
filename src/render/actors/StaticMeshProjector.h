#pragma once
// A projector's footprint on a static-mesh actor: the mesh triangles inside
// the projector's volume (clipped to it when the projector asks), each
// vertex with its fade, kept on the actor's render record as one static
// projector record per mesh section, and drawn through the shared
// projector material after the mesh.

#include "core/Array.h"
#include "engine/Projector.h"
#include "engine/actor/Actor.h"
#include "render/materials/ProjectorMaterial.h"
#include "render/scene/RenderLists.h"

class FActorRenderRecord;
class FRenderInterface;
struct FStaticProjectorInfo;

// The projector passes over one piece of geometry: for each projector render
// record on the actor and then in the list that Takes accepts (by its blend
// kind), the shared projector material is filled for (Surface, record) and
// Draw(material) draws the geometry with it. A pair the material answers
// without a record takes nothing of the projector and is not drawn.
template <class FTakes, class FDraw>
void DrawProjectorRecords(AActor* Actor, FProjectorListNode* Projectors, UMaterial* Surface, FTakes&& Takes,
                          FDraw&& Draw)
{
    const auto One = [&](void* Record)
    {
        auto* Info = static_cast<FProjectorRenderInfo*>(Record);
        if (!Info || !Takes(Info->BlendKind))
            return;
        UProjectorMaterial* Material = ResolveRenderMaterial(Surface, Info);
        if (Material && Material->ProjectorInfo)
            Draw(Material);
    };
    if (Actor)
        for (void* Record : Actor->ProjectorRecords)
            One(Record);
    for (FProjectorListNode* Node = Projectors; Node; Node = Node->Next)
        One(Node->Projector);
}

// Appends the records of one render record to the actor's list. False when
// the actor already holds geometry of the record or nothing was built (an
// orthographic projector, no part of the mesh in the volume, a mesh-less
// actor).
bool BuildStaticMeshProjectorInfo(AActor* Actor, FProjectorRenderInfo* Info);

// Draws every footprint on the record (world space, one draw per record).
void DrawStaticMeshProjectors(FRenderInterface* RI, FActorRenderRecord& Record);

// Frees the records of a list (their render records dropping one reference
// each) after the live levels forgot the list.
void ReleaseStaticMeshProjectors(TArray<FStaticProjectorInfo*>& List);

// Installs the build for the projector's attach (and takes it back).
void InstallStaticMeshProjectors();
void UninstallStaticMeshProjectors();
