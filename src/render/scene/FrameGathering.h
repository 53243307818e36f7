#pragma once
// The frame-wide half of the world render's gathering. The first view of a
// frame gathers what every view of that frame shares: the actor records per
// leaf, the lights (with the shadow-casting ones), the projectors; nested
// views of the same frame (backdrop and shadow views) reuse them. It also
// keeps the zones' occluder volumes: those of the occluder actors listed
// for a zone and those of occluders outside the world.

#include <cstdint>

class AActor;
class FLightInfo;
class FMemoryStack;
class FProjectorRenderInfo;
class UModel;
struct FLightListNode;
struct FWorldRenderState;

// Projectors past this count are not drawn.
inline constexpr int32_t MaxGatheredProjectors = 256;

// What the first view of the frame published for the nested views; empty
// between frames.
struct FFrameGathering
{
    FWorldRenderState* FirstState = nullptr;
    FLightInfo** Lights = nullptr;
    int32_t LightCount = 0;
    FProjectorRenderInfo** Projectors = nullptr;
    int32_t ProjectorCount = 0;
    FLightListNode* ShadowLights = nullptr;
};
extern FFrameGathering GFrameGathering;

// Step 5 of the world render for the state's view: the first view of a
// frame gathers the lights, projectors and shadow lights, renews the zone
// links of the viewer's attached actor, resets last frame's dynamically lit
// sections and publishes its gathering; a nested view copies it (a shadow
// depth view takes no lights, projectors or shadow lights). The actor
// records per leaf are the work of GatherLevelActors, which copies the
// first view's lists the same way.
void GatherFrame(FWorldRenderState& State, FMemoryStack& Stack);
// Forgets the published gathering when the first view's render ends.
void EndFrameGathering(FWorldRenderState& State);

// The level's light list: at most 1,024 lights; in mode 36 those whose two
// alternative intensities are both non-zero; otherwise those with a
// brightness not left out of the gathering, and every shadow-casting kind
// with a brightness joins ShadowLights. A top-level view refreshes the
// records of changing lights first.
void GatherLevelLights(FWorldRenderState& State, FMemoryStack& Stack);
// The render records of the level's dynamic projectors (the others hang on
// the surfaces and actors they reach), at most 256: those whose projector
// the view's actor filter accepts, and those a projector abandoned (they
// show until they expire).
void GatherLevelProjectors(FWorldRenderState& State, FMemoryStack& Stack);

// A render section whose surfaces a dynamic light lit this frame; the next
// top-level normal frame moves its revision on so the device forgets the
// lit copy.
void NoteDynamicLitSection(UModel* Model, int32_t Section);
void ResetDynamicLitSections();
int32_t CountDynamicLitSections();

// The occluder actors the level lists for a zone, when seen in that zone
// and within their cull distance, add the volumes they hide to the zone
// (once per record per frame). Nothing without visibility, for a zone past
// the model's zones, or in the alternative modes 36 and 38.
void AddZoneOccluders(FWorldRenderState& State, int32_t Zone, FMemoryStack& Stack);
// The occluder actors on the unplaced list hide from zone 0 (not in modes
// 36 and 38). True when the record is such an occluder (never drawn).
bool IsOccludingRecord(FWorldRenderState& State, AActor* Actor);
void AddUnplacedOccluders(FWorldRenderState& State, FMemoryStack& Stack);
