#pragma once
// Drawing a chosen list of actors over a camera view (the viewport's actor
// list view), and the per-draw-type draw of actors attached to others.

#include "core/Array.h"
#include "render/scene/RenderLists.h"

#include <cstdint>

class AActor;
class FActorRenderRecord;
class FLightInfo;
class FRenderInterface;
class FSceneNodeBase;
class FViewSceneNode;
class UModel;

inline constexpr int32_t MaxActorListLights = 256;
// Light flag bits of the lights' flag word read here.
inline constexpr uint32_t LF_ZoneLimited = 0x20;

// Builds the light list of one actor from the candidate lights (the
// per-actor light choice of the lighting work; none until it is installed:
// the actor draws with its ambient colour only).
using FBuildActorLightList = FLightListNode* (*)(FActorRenderRecord& Record, FSceneNodeBase& Node,
                                                 FLightInfo** Lights, int32_t Count);
extern FBuildActorLightList GBuildActorLightList;

// The lights of the model's static light lists of the leaves the actor
// occupies that may light it, in first-seen order; at most 256.
int32_t CollectActorLeafLights(UModel* Model, FActorRenderRecord& Record, FLightInfo** Out);

void RenderActorList(TArray<AActor*>& Actors, FViewSceneNode& View, FRenderInterface* RI);
void DrawActorByType(FActorRenderRecord& Record, FSceneNodeBase& Node, FLightListNode* LeafLights,
                     FProjectorListNode* Projectors, FRenderInterface* RI);
