#pragma once
// The short list of lights an actor is drawn with: at most eight, the most
// important first. Actors with traced lighting keep a cache of up to twelve
// lights in the global memory cache; each cached light's visibility is
// re-tested by a line check every 0.35 seconds and a light that appears or
// disappears fades in or out over 0.35 seconds instead of switching.

#include "core/math/Vector.h"
#include "render/scene/RenderLists.h"

#include <cstdint>

class AActor;
class FActorRenderRecord;
class FLightInfo;
class UClass;
class ULevel;
class UShadowBitmapMaterial;

inline constexpr int32_t MaxActorLights = 8;
inline constexpr int32_t ActorLightCacheSize = 12;
// Seconds between line checks of one cached light, and the fade time.
inline constexpr double LightRecheckInterval = 0.35;
inline constexpr float LightFadeRate = 2.857143f; // 1 / 0.35

// Entry flag bits.
inline constexpr uint32_t LCE_Listed = 0x1;
inline constexpr uint32_t LCE_Visible = 0x2;
inline constexpr uint32_t LCE_WasVisible = 0x4;

// Plain data: it lives in the memory cache's bytes. The light actor is only
// dereferenced after the object table confirms it still lives at
// ObjectIndex with the same class.
struct FActorLightCacheEntry
{
    AActor* LightActor;
    int32_t ObjectIndex;
    UClass* LightClass;
    double CheckTime;
    uint32_t EntryFlags;
};

struct FActorLightCache
{
    FActorLightCacheEntry Entries[ActorLightCacheSize];
    int32_t Count;
};

// The memory cache id of an actor's light cache.
uint64_t ActorLightCacheId(const AActor* Actor);

// What a light list build reads of the level render: the level (for line
// checks) and the level time in seconds.
struct FLightListContext
{
    ULevel* Level = nullptr;
    double Now = 0.0;
};
// The context of a level at its level info's current time.
FLightListContext MakeLightListContext(ULevel* Level);

// The line check of the cache's visibility tests: true when the line is
// clear. Replaceable for tests; the default runs the level's first-blocking
// trace with a zero extent, ignoring Source.
using FLightLineCheck = bool (*)(ULevel* Level, AActor* Source, const FVector& Start, const FVector& End,
                                 uint32_t TraceFlags);
extern FLightLineCheck GLightLineCheck;

// The list of lights for the record's actor, from Count candidates (which
// are reordered). The nodes come from the renderer's frame stack.
FLightListNode* BuildActorLightList(FActorRenderRecord& Record, const FLightListContext& Context,
                                    const FVector& Centre, float Radius, FLightInfo** Candidates, int32_t Count);
// Writes Fade of every light of the record's list.
void ApplyActorLightFades(FActorRenderRecord& Record, const FLightListContext& Context);

// The world origin of bone 0 of a mesh-drawn actor's skeletal mesh
// instance; false for other actors.
bool GetSkeletalRootOrigin(AActor* Actor, FVector& Out);

// Importance descending; equal importances by the light actor's object index
// so the order never depends on the sort.
bool LightImportanceBefore(const FLightInfo* A, const FLightInfo* B);

// What the light list steers of the shadow projector a pawn holds: the
// light direction it projects along (kept when no light sees the pawn), its
// light distance, its draw scale and update request, and its shadow texture.
struct FPawnShadowProjector
{
    FVector LightDirection;
    float LightDistance = 0.0f;
    float DrawScale = 1.0f;
    bool RequestUpdate = false;
    UShadowBitmapMaterial* Texture = nullptr;
};
// Pawns' shadow projectors belong to the projector work: Get answers false
// for actors that are no pawn or hold no shadow projector, Set writes the
// steered values back. Until installed, no actor has a shadow projector.
struct FPawnShadowHooks
{
    bool (*Get)(AActor* Actor, FPawnShadowProjector& Out) = nullptr;
    void (*Set)(AActor* Actor, const FPawnShadowProjector& In) = nullptr;
};
extern FPawnShadowHooks GPawnShadowHooks;

// The weighted centre of the shadow-casting lights that see a point: the
// unit direction from Origin toward it (zero when too short) and the
// shadow's darkness; Weight 0 when no such light sees it.
struct FShadowSteering
{
    FVector Direction;
    float Darkness = 0.0f;
    float Weight = 0.0f;
};
FShadowSteering ComputeShadowSteering(const FActorLightCache& Cache, const FVector& Origin, double Now,
                                      float ShadowIntensity);
