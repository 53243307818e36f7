#pragma once
// The frame's choice of dynamic lights (kinds 3, 4 and 6): which are seen,
// how far each has faded with the view distance, their order among the
// drawn lights, and which shadow-casting lights get one of the device's ten
// shadow map slots (the slot used longest ago is recycled first).

#include "render/scene/RenderLists.h"

#include <cstdint>

class AActor;
class FShadowLightInfo;
struct FVector;
class FMemoryStack;
struct FPlaneVolume;
struct FWorldRenderState;

inline constexpr int32_t ShadowSlotCount = 10;
// Lights numbered among the drawn ones; any further light is not drawn.
inline constexpr int32_t MaxVisibleShadowLights = 12;

struct FShadowSlot
{
    // The record that last drew into the slot (the shadow map render sets
    // it); cleared when that record is destroyed.
    FShadowLightInfo* Owner = nullptr;
    float Time = 0.0f; // level time of its last use
};
extern FShadowSlot GShadowSlotTable[ShadowSlotCount];

// The render device's lighting options that the choice reads: without full
// lighting optional lights are left out; the lighting range picks the view
// fade scale of the level (0 or 1; any other value: no scale).
struct FShadowLightOptions
{
    bool FullLighting = true;
    int32_t LightingRange = 2;
};
extern FShadowLightOptions GShadowLightOptions;

// The view-distance fade of a light at Position seen from Eye (its actor's
// fade distance and start, scaled by the level's factor for the lighting
// range); false when the light lies beyond its reach.
bool LightViewFade(const FWorldRenderState& State, const AActor& Actor, const FVector& Position, const FVector& Eye,
                   float& OutFade);
// The light's zone filter for a zone: an own-zone light reaches its zone only.
bool IsZoneInLightFilter(const AActor* LightActor, int32_t Zone);

// All ten slots: no owner, time 0 (the device's shadow maps are new).
void ResetShadowSlots();
// The slot a record owns forgets it.
void ReleaseShadowSlotOwner(const FShadowLightInfo* Light);

// Fills State.VisibleShadowLights from State.ShadowLights and counts the
// listed visible lights and the shadow casters among them. Frustum is the
// view's volume of outward planes.
void AssignShadowSlots(FWorldRenderState& State, const FPlaneVolume& Frustum, int32_t& OutVisibleCount,
                       int32_t& OutShadowCount);

// Inserts after the entries of an equal or lower VisibleIndex (the list is
// kept ascending); the node comes from Stack.
void InsertShadowLightByIndex(FLightListNode*& List, FShadowLightInfo& Light, FMemoryStack& Stack);
// Numbers the lights of VisibleIndex 0 from the tail of the list: 0, 1, ...
// up to 11; later ones get -1. Answers the value the node passes on.
int32_t NumberVisibleShadowLights(FLightListNode* Node);

bool IsShadowLightVisible(FWorldRenderState& State, FShadowLightInfo& Light, const FPlaneVolume& Frustum);
// Cached in the record's flags for the frame.
bool IsLightVolumeInView(FWorldRenderState& State, const FPlaneVolume& Frustum, FShadowLightInfo& Light);

// The fade of a shadow seen at Distance from its light's shadow point, with
// the light's shadow distance, fade percent and maximum fade byte.
float ComputeShadowFade(float Distance, float ShadowDistance, float FadePercent, uint8_t MaxFade);
