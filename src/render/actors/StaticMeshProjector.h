#pragma once
// A projector's footprint on a static-mesh actor: the mesh triangles inside
// the projector's volume (clipped to it when the projector asks), each
// vertex with its fade, kept on the actor's render record as one static
// projector record per mesh section, and drawn through the shared
// projector material after the mesh.

#include "core/Array.h"

class AActor;
class FActorRenderRecord;
class FProjectorRenderInfo;
class FRenderInterface;
struct FStaticProjectorInfo;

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
