/*
 * Chooses for each view which shadow lights are drawn, how strongly they are faded, and which of
 * them hold a slot for a stored static shadow. AssignShadowSlots runs the steps in order:
 * visibility, view fade, shadow distance, sorted insertion, numbering, then slots. VisibleIndex
 * carries the result between steps: -1 is no shadow, 0 is waiting for a number, and numbering
 * replaces the 0. Slots are kept or reassigned by their last time of use, but Owner is written
 * only when the shadow is actually rendered into the slot.
 */
#include "render/scene/ShadowSlots.h"

#include "core/MemoryStack.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/ViewCulling.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <cmath>

// Owner is a plain pointer to a light, so a light has to be removed from the table before it goes
// away; its destructor does that.
FShadowSlot GShadowSlotTable[ShadowSlotCount];
FShadowLightOptions GShadowLightOptions;

// A light limited to its own zone accepts just that zone; others accept every zone.
bool IsZoneInLightFilter(const AActor* LightActor, int32_t Zone)
{
    if (LightActor->msLight.LightFlags & LF_OwnZoneOnly)
        return LightActor->msPosition.ZoneRegion.ZoneNumber == Zone;
    return true;
}

// Answers false beyond the light's reach and then leaves OutFade untouched. A negative fade
// distance, or a view without visibility, means no limit and full strength.
bool LightViewFade(const FWorldRenderState& State, const AActor& Actor, const FVector& Position, const FVector& Eye,
                   float& OutFade)
{
    const float F = (State.SceneNode && State.SceneNode->Viewport && State.SceneNode->Viewport->bNoVisibility)
                        ? -1.0f
                        : Actor.LightShape.ViewFadeDistance;
    if (F < 0.0f)
    {
        OutFade = 1.0f;
        return true;
    }
    const float D = std::sqrt((Position - Eye).SizeSquared());
    float M = F;
    const ALevelInfo* Info = State.Level ? State.Level->GetLevelInfoActor() : nullptr;
    // Settings below 1 scale the reach by the first factor, 1 uses the second, and higher ones
    // keep the light's full distance.
    const int32_t Range = GShadowLightOptions.LightingRange;
    if (Info && Range == 1)
        M = F * Info->LightViewRangeScale[1];
    else if (Info && Range < 1)
        M = F * Info->LightViewRangeScale[0];
    if (M < D)
        return false;
    const float Start = Actor.LightShape.ViewFadeStart;
    if (Start < 0.0f)
        OutFade = 1.0f;
    else
    {
        // The width of the fade comes from the unscaled distance. With F 1000, Start 600 and no
        // scaling, a distance of 900 gives 100 / 400 = 0.25. With a scale of 0.5 the reach is 500,
        // and a distance of 300 gives 200 / 400 = 0.5.
        const float Span = F - Start;
        // A fade span of 0 is a hard edge: fully seen inside the reach.
        const float Fade = Span != 0.0f ? (M - D) / Span : 1.0f;
        OutFade = std::isfinite(Fade) ? std::clamp(Fade, 0.0f, 1.0f) : 1.0f;
    }
    return true;
}

namespace
{
bool NoVisibility(const FWorldRenderState& State)
{
    return State.SceneNode && State.SceneNode->Viewport && State.SceneNode->Viewport->bNoVisibility;
}

ALevelInfo* LevelInfoOf(const FWorldRenderState& State)
{
    return State.Level ? State.Level->GetLevelInfoActor() : nullptr;
}

bool IsDynamicLightActor(const AActor* Actor)
{
    return Actor && IsDynamicLightKind(Actor->LightShape.LightKind);
}

FShadowLightInfo* ShadowRecordOf(FLightInfo* Light)
{
    return Light && Light->IsShadowRecord() ? static_cast<FShadowLightInfo*>(Light) : nullptr;
}

// A linear walk of the view's light actors, matched by actor rather than by record.
bool IsInVisibleLightActors(const FWorldRenderState& State, const AActor* Actor)
{
    for (const FRecordListNode* Node = State.VisibleLightActors; Node; Node = Node->Next)
        if (Node->Record && Node->Record->Actor == Actor)
            return true;
    return false;
}

// A negative distance means inherit: first the light, then its zone, then the level, and 0 if
// there is no level info. A value of 0 is a real setting and stops the search.
float ShadowDistanceOf(const FWorldRenderState& State, const AActor* LightActor)
{
    float Distance = LightActor->LightShape.ShadowDistance;
    if (Distance < 0.0f)
        if (const AZoneInfo* Zone = LightActor->msPosition.ZoneRegion.Zone)
            Distance = Zone->ShadowDistance;
    if (Distance < 0.0f)
    {
        const ALevelInfo* Info = LevelInfoOf(State);
        Distance = Info ? Info->DefaultShadowDistance : 0.0f;
    }
    return Distance;
}

// The view fade of step 2; false when the light is beyond its reach.
bool ApplyViewFade(const FWorldRenderState& State, FShadowLightInfo& Light, const FVector& Eye)
{
    return LightViewFade(State, *Light.Actor, Light.Position, Eye, Light.DistanceFade);
}

// Steps 4 and 5 for a listed light. Answers whether it is a shadow caster
// within its shadow distance.
bool ApplyShadowDistance(const FWorldRenderState& State, FShadowLightInfo& Light, const FVector& Eye,
                         bool ShadowCaster, int32_t& VisibleCount)
{
    const AActor* Actor = Light.Actor;
    const float S = ShadowDistanceOf(State, Actor);
    // The distance is measured from a point shifted along the light's direction, not from the
    // light itself.
    const FVector P = Light.Position + Light.Direction * Actor->LightShape.ShadowOffset;
    const float E = std::sqrt((P - Eye).SizeSquared());
    // Written as a negation so that a distance that is not a number also ends up without a shadow.
    if (!(E <= S))
    {
        Light.VisibleIndex = -1;
        return false;
    }
    // 0 marks the light as waiting for a number. The visible count includes every light that gets
    // this far, while the return value lets the caller count the real casters.
    Light.VisibleIndex = 0;
    Light.ShadowFade = ComputeShadowFade(E, S, Actor->LightShape.ShadowFadePercent, Actor->LightShape.MaxShadowFade);
    ++VisibleCount;
    return ShadowCaster;
}

// Must run before GiveFreeSlots: stamping the owned slots with Now protects them from being given
// away in the same frame. A light whose slot has passed to another owner loses its number here and
// can compete again.
void KeepOwnedSlots(FLightListNode* List, float Now)
{
    for (FLightListNode* Node = List; Node; Node = Node->Next)
    {
        auto& Light = static_cast<FShadowLightInfo&>(*Node->Light);
        if (!(Light.Flags & SLF_ShadowMap) || Light.VisibleIndex == -1 || Light.ShadowSlot == -1)
            continue;
        if (Light.ShadowSlot >= 0 && Light.ShadowSlot < ShadowSlotCount &&
            GShadowSlotTable[Light.ShadowSlot].Owner == &Light)
            GShadowSlotTable[Light.ShadowSlot].Time = Now;
        else
            Light.ShadowSlot = -1;
    }
}

// Hands the slot unused for longest to each light without one. With times 5, 3 and 7 and Now 7,
// the slot with 3 is taken and the one with 7 is barred. Owner stays as it was, which is how
// RenderCachedShadow notices that the static shadow has to be drawn anew.
void GiveFreeSlots(FLightListNode* List, float Now)
{
    for (FLightListNode* Node = List; Node; Node = Node->Next)
    {
        auto& Light = static_cast<FShadowLightInfo&>(*Node->Light);
        if (!(Light.Flags & SLF_ShadowMap) || Light.VisibleIndex == -1 || Light.ShadowSlot != -1)
            continue;
        int32_t Best = -1;
        for (int32_t Slot = 0; Slot < ShadowSlotCount; ++Slot)
            if (GShadowSlotTable[Slot].Time < Now && (Best < 0 || GShadowSlotTable[Slot].Time < GShadowSlotTable[Best].Time))
                Best = Slot;
        // If no slot is free for this light, none is free for those after it.
        if (Best < 0)
            return;
        GShadowSlotTable[Best].Time = Now;
        Light.ShadowSlot = Best;
    }
}
} // namespace

FShadowLightInfo::~FShadowLightInfo()
{
    // Without this the table would keep a dangling owner, and a new light at the same address
    // could be mistaken for it.
    ReleaseShadowSlotOwner(this);
}

void ResetShadowSlots()
{
    for (FShadowSlot& Slot : GShadowSlotTable)
        Slot = FShadowSlot();
}

// Time is left alone, so the slot goes on ageing and is reused in its turn.
void ReleaseShadowSlotOwner(const FShadowLightInfo* Light)
{
    for (FShadowSlot& Slot : GShadowSlotTable)
        if (Slot.Owner == Light)
            Slot.Owner = nullptr;
}

// Full strength up to FadePercent of the shadow distance, then a linear fall to 0 at the distance
// itself. With 50 percent, a light at three quarters of the distance gets -2 * (0.75 - 1) = 0.5.
// MaxFade caps the result, 255 being no cap.
float ComputeShadowFade(float Distance, float ShadowDistance, float FadePercent, uint8_t MaxFade)
{
    // The cap of 99 keeps the divisor P - 100 away from zero.
    const float P = FadePercent > 0.0f ? std::min(FadePercent, 99.0f) : 0.0f;
    const float Limit = float(MaxFade) / 255.0f;
    // A shadow distance of 0 leaves no room to fade in: no shadow.
    if (!(ShadowDistance > 0.0f))
        return 0.0f;
    const float Fade = (100.0f / (P - 100.0f)) * (Distance / ShadowDistance - 1.0f);
    if (!std::isfinite(Fade))
        return 0.0f;
    return std::clamp(Fade, 0.0f, Limit);
}

// Keeps the list ascending by VisibleIndex, with equal ones in order of arrival, so lights at -1
// come before those waiting at 0. The index must be set before the call, and the list may hold
// shadow records only.
void InsertShadowLightByIndex(FLightListNode*& List, FShadowLightInfo& Light, FMemoryStack& Stack)
{
    FLightListNode** Link = &List;
    while (*Link && static_cast<FShadowLightInfo*>((*Link)->Light)->VisibleIndex <= Light.VisibleIndex)
        Link = &(*Link)->Next;
    FLightListNode* Node = NewOnStack<FLightListNode>(Stack);
    Node->Light = &Light;
    Node->Next = *Link;
    *Link = Node;
}

// Gives numbers to the waiting lights from the tail forwards and returns the number for the light
// in front of the list. Under a limit of 3, five waiting lights get 0, 1, 2, -1 and -1, counted
// from the tail.
int32_t NumberVisibleShadowLights(FLightListNode* Node)
{
    // Iterative over the list reversed: numbering runs from the tail.
    int32_t Length = 0;
    for (FLightListNode* N = Node; N; N = N->Next)
        ++Length;
    if (Length == 0)
        return 0;
    FMemoryStackMark Mark(GRenderFrameStack);
    FLightListNode** Nodes = AllocateOnStack<FLightListNode*>(GRenderFrameStack, size_t(Length));
    int32_t I = 0;
    for (FLightListNode* N = Node; N; N = N->Next)
        Nodes[I++] = N;
    int32_t Value = 0;
    for (I = Length - 1; I >= 0; --I)
    {
        auto& Light = static_cast<FShadowLightInfo&>(*Nodes[I]->Light);
        // Lights at -1 are beyond their shadow distance and use up no number.
        if (Light.VisibleIndex != 0)
            continue;
        Light.VisibleIndex = Value;
        Value = (Value < MaxVisibleShadowLights - 1 && Value != -1) ? Value + 1 : -1;
    }
    Mark.Pop();
    return Value;
}

// The answer is cached in the light's flags until ComputeShadowMatrices clears them. A view
// without visibility accepts every light and caches nothing.
bool IsLightVolumeInView(FWorldRenderState& State, const FPlaneVolume& Frustum, FShadowLightInfo& Light)
{
    if (NoVisibility(State))
        return true;
    if (Light.Flags & SLF_ViewTested)
        return (Light.Flags & SLF_InView) != 0;
    // The light's volume is out of view when all its corners lie outside
    // one plane of the view.
    bool InView = true;
    for (int32_t P = 0; P < Frustum.NumPlanes && InView; ++P)
    {
        bool AllOutside = true;
        // A positive plane distance is outside. One corner inside or on the plane is enough to
        // pass it, so a volume near a frustum corner can be accepted although it isn't seen, but a
        // visible one isn't lost.
        for (int32_t C = 0; C < 8 && AllOutside; ++C)
            AllOutside = Frustum.Planes[P].PlaneDot(Light.LightVolume.Corners[C]) > 0.0f;
        InView = !AllOutside;
    }
    Light.Flags = (Light.Flags | SLF_ViewTested) & ~SLF_InView;
    if (InView)
        Light.Flags |= SLF_InView;
    return InView;
}

bool IsShadowLightVisible(FWorldRenderState& State, FShadowLightInfo& Light, const FPlaneVolume& Frustum)
{
    AActor* Actor = Light.Actor;
    const bool Dynamic = (Actor->msLight.LightFlags & LF_DynamicLight) != 0;
    // A static light without filled lists always passes, because its first full render is what
    // provides the zones tested below.
    if (!Dynamic && !(Light.Flags & SLF_ZoneRestricted))
        return true;
    if (!NoVisibility(State) && !IsLightVolumeInView(State, Frustum, Light))
        return false;
    const FSphere& Bounds = Light.LightVolume.Bounds;
    // A dynamic light has no captured zones, so its bounding sphere is tested against each visible
    // zone that its filter admits.
    if (Dynamic)
    {
        for (int32_t I = 0; I < State.VisibleZoneCount; ++I)
        {
            const int32_t Zone = State.VisibleZones[I];
            const FZoneVisibility* Visibility = GetZoneVisibility(State, Zone);
            if (Visibility && IsZoneInLightFilter(Actor, Zone) &&
                IsSphereVisibleInZone(FPlane(Bounds.X, Bounds.Y, Bounds.Z, Bounds.W), *Visibility))
                return true;
        }
        return false;
    }
    // With the eye in zone 0 the zone test is skipped and the light is accepted.
    if (State.SceneNode && State.SceneNode->ZoneNumber == 0)
    {
        Light.Flags |= SLF_InView;
        return true;
    }
    // The zone test is stricter than the frustum test, so its result replaces the cached answer.
    Light.Flags &= ~SLF_InView;
    for (int32_t I = 0; I < State.VisibleZoneCount; ++I)
    {
        const int32_t Zone = State.VisibleZones[I];
        const FZoneVisibility* Visibility = GetZoneVisibility(State, Zone);
        // LightZones was filled by the capture of face 0; zones that the light didn't reach then
        // can't make it visible now.
        if (!Visibility || !Light.LightZones.ContainsItem(Zone))
            continue;
        if (AnyVolumeSeesBoxFaces(Visibility->ViewVolumes, Light.LightVolume))
        {
            Light.Flags |= SLF_InView;
            return true;
        }
    }
    return false;
}

void AssignShadowSlots(FWorldRenderState& State, const FPlaneVolume& Frustum, int32_t& OutVisibleCount,
                       int32_t& OutShadowCount)
{
    OutVisibleCount = 0;
    OutShadowCount = 0;
    State.VisibleShadowLights = nullptr;
    // Lights whose actors the view already found visible are marked as tested and in view, which
    // spares them the frustum test below. Those with no light type or a zero multiplier are passed
    // over.
    for (FRecordListNode* Node = State.VisibleLightActors; Node; Node = Node->Next)
    {
        AActor* Actor = Node->Record ? Node->Record->Actor : nullptr;
        if (!IsDynamicLightActor(Actor) || Actor->msLight.LightType == 0 || Actor->msLight.LightMultiplier == 0.0f)
            continue;
        if (FShadowLightInfo* Light = ShadowRecordOf(&GetActorLightRecord(Actor)))
            Light->Flags |= SLF_ViewTested | SLF_InView;
    }

    const FVector Eye = State.SceneNode ? State.SceneNode->ViewOrigin : FVector(0, 0, 0);
    for (FLightListNode* Node = State.ShadowLights; Node; Node = Node->Next)
    {
        FShadowLightInfo* Light = ShadowRecordOf(Node->Light);
        AActor* Actor = Light ? Light->Actor : nullptr;
        if (!IsDynamicLightActor(Actor) || Actor->IsBeingDeleted())
            continue;
        if (!GShadowLightOptions.FullLighting && (Actor->msLight.LightFlags & LF_OptionalLight))
            continue;
        if (!IsShadowLightVisible(State, *Light, Frustum))
        {
            Light->VisibleIndex = -1;
            continue;
        }
        if (!ApplyViewFade(State, *Light, Eye))
            continue;
        // A caster must both cast shadows and be among the visible light actors; this affects the
        // shadow count only, not whether the light is listed.
        const bool Caster = (Actor->msLight.LightFlags & LF_CastsShadows) && IsInVisibleLightActors(State, Actor);
        if (ApplyShadowDistance(State, *Light, Eye, Caster, OutVisibleCount))
            ++OutShadowCount;
        Light->Flags |= SLF_Listed;
        // Comes after the distance step, which sets the VisibleIndex that the list is sorted by.
        InsertShadowLightByIndex(State.VisibleShadowLights, *Light, GRenderFrameStack);
    }

    if (NoVisibility(State))
    {
        // Without visibility no numbers are dealt: every listed light gets 0, including those
        // beyond their shadow distance.
        for (FLightListNode* Node = State.VisibleShadowLights; Node; Node = Node->Next)
            static_cast<FShadowLightInfo*>(Node->Light)->VisibleIndex = 0;
    }
    else if (FLightListNode* First = State.VisibleShadowLights)
    {
        // The head is numbered last, from the value returned for the rest. Three waiting lights
        // get 2, 1 and 0 from head to tail, and a head at -1 keeps it.
        const int32_t Value = NumberVisibleShadowLights(First->Next);
        auto* Head = static_cast<FShadowLightInfo*>(First->Light);
        if (Head->VisibleIndex == 0)
            Head->VisibleIndex = Value;
    }

    const ALevelInfo* Info = LevelInfoOf(State);
    const float Now = Info ? Info->TimeSeconds : 0.0f;
    // Slots come after the numbering, because a light that ended up at -1 neither keeps a slot
    // fresh nor receives one.
    KeepOwnedSlots(State.VisibleShadowLights, Now);
    GiveFreeSlots(State.VisibleShadowLights, Now);
}
