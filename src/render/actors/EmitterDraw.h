#pragma once
// The draw of an emitter actor (draw type 10): its emitters draw with the
// view's camera, the actor's ambient colour and dynamic lights, and whether
// the viewer sees the normal picture; its bounds are the emitters' merged
// box, and it joins the opaque actors when one of its emitters has opaque
// parts.

#include "core/math/Box.h"

class AActor;
class FActorRenderRecord;
class FRenderInterface;
class FSceneNodeBase;
struct FLightListNode;
struct FProjectorListNode;

// The most lights an emitter draw hands on.
inline constexpr int32_t MaxEmitterDrawLights = 16;

// The particles drawn (0 for an actor that is no emitter).
int32_t DrawEmitterActor(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                         FLightListNode* Lights);
// The emitter actor's box; false when it has none (or is no emitter).
bool GetEmitterActorBounds(AActor* Actor, FBox& Out);
bool EmitterActorDrawsOpaque(AActor* Actor);

// Installs the three as the actor records' emitter hooks (where none is
// installed); the uninstall puts back what was there.
void InstallEmitterDraw();
void UninstallEmitterDraw();
