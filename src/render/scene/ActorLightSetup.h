#pragma once
// The lighting of each drawn actor: from the BSP leaves it occupies, the
// static lights that reach it (the best eight of them), the dynamic lights
// whose volume holds it, and the lights of the alternative mode 36; the
// pairing of a skeletal mesh actor with the children attached to it, which
// inherit its lighting; and the draws of a record with its lights.

#include <cstdint>

class AActor;
class FActorRenderRecord;
class FRenderInterface;
class FSceneNodeBase;
struct FPlaneVolume;
struct FWorldRenderState;

// Light candidates one actor may collect.
inline constexpr int32_t MaxActorLightCandidates = 1024;

// Fills the record's light lists; answers the batch flag: 0, or, when the
// actor may still join the static mesh batch, its Translucent value (1 as
// soon as any light was examined).
int32_t SetupActorLights(FWorldRenderState& State, FActorRenderRecord& Record, const FPlaneVolume& Frustum,
                         bool AllowLights);

bool IsLightRelevantToActor(AActor* Actor, AActor* Light);
bool ActorAcceptsLight(AActor* Actor, AActor* Light);

// Pairs the attached children of a skeletal mesh actor (and theirs) with
// the top-level record; true when a pair went to AttachedPairsB.
bool GatherAttachedPairs(FWorldRenderState& State, FActorRenderRecord* Parent, FActorRenderRecord& Record);
void InheritParentLighting(FWorldRenderState& State, FActorRenderRecord& Parent, FActorRenderRecord& Child);

// Draws one record with its own cull mode, with (and faded) or without its
// lights, and its projectors.
void DrawAttachedRecord(FSceneNodeBase& Node, FRenderInterface* RI, FActorRenderRecord& Record, bool UseLights);
// The same with its lights, through the per-draw-type draw (the passes'
// draws of the actors that carry projectors).
void DrawRecordByDrawType(FSceneNodeBase& Node, FRenderInterface* RI, FActorRenderRecord& Record);
// The attached children of a skeletal mesh actor, unlit, depth first.
void DrawAttachedChildren(FSceneNodeBase& Node, FRenderInterface* RI, FActorRenderRecord& Record);

// The light part of the world render's draw preparation: the records of
// the mode get their lights, the translucent ones their batch flags, and
// the attached children their parents' lighting.
void PrepareActorLighting(FWorldRenderState& State);
