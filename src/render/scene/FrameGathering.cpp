/*
 * Collects the lights, projectors and occluder volumes that a frame's views draw with. The first
 * view to call GatherFrame does the work and publishes its arrays in GFrameGathering, from which
 * nested views take them. EndFrameGathering with that first state has to run before its stack
 * memory is released, or a later view would pick up stale pointers. A separate list that outlives
 * the frame notes dynamically lit sections until the next normal top-level gathering.
 */
#include "render/scene/FrameGathering.h"

#include "core/MemoryStack.h"
#include "engine/EngineSubsystems.h"
#include "engine/Projector.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/OccluderHull.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render/scene/ViewQueries.h"
#include "render/scene/WorldGather.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <vector>

FFrameGathering GFrameGathering;

namespace
{
// The model is not owned and is read again at the next reset, so it must live until then.
struct FLitSection
{
    UModel* Model = nullptr;
    int32_t Section = -1;
};
// Kept across frames; its capacity stays, so a steady frame allocates nothing.
std::vector<FLitSection> GDynamicLitSections;

bool IsTopLevel(const FWorldRenderState& State)
{
    return State.SceneNode->ParentView == nullptr;
}

bool NoVisibility(const FWorldRenderState& State)
{
    return State.SceneNode->Viewport && State.SceneNode->Viewport->bNoVisibility;
}

bool AlternativeMode(const FWorldRenderState& State)
{
    return State.RenderMode == 36 || State.RenderMode == 38;
}

void PushLight(FLightListNode*& List, FLightInfo& Light, FMemoryStack& Stack)
{
    FLightListNode* Node = NewOnStack<FLightListNode>(Stack);
    Node->Light = &Light;
    Node->Next = List;
    List = Node;
}

// The record of a changing light is refilled once per top-level frame, and
// every record once the device's light scale has moved on.
bool LightNeedsRefresh(const AActor& Actor, const FLightInfo& Record)
{
    // Both the actor's and the record's flags count, so a light marked in only one of them is
    // still refilled, for example after its actor flag was cleared.
    return (Actor.msLight.LightFlags & (LF_DynamicLight | LF_LightChanged)) != 0 ||
           (Record.Flags & (LIF_Dynamic | LIF_ChangedStatic)) != 0 || Record.FilledLightScale != GRenderLightScale;
}

// The viewer's attached actor keeps its zone links current unless the
// viewer updates its attachments itself.
void RenewAttachedActorZones(FWorldRenderState& State)
{
    auto* Viewer = Cast<APlayerController>(GetViewingActor(*State.SceneNode));
    if (Viewer && !Viewer->bUpdateAttachment && Viewer->AttachedActor)
        Viewer->AttachedActor->UnlinkFromZones();
}

// The volume is built from this view's origin, so it holds for this view only; it and its link
// live on Stack.
void PushOccluderVolume(FWorldRenderState& State, FZoneVisibility& Zone, FActorRenderRecord& Record,
                        const FOccluderHull& Hull, FMemoryStack& Stack)
{
    FPlaneVolume* Volume = NewOnStack<FPlaneVolume>(Stack);
    *Volume = BuildOccluderVolume(State.SceneNode->ViewOrigin, Hull, Record.LocalToWorld);
    FVolumeLink* Link = NewOnStack<FVolumeLink>(Stack);
    Link->Volume = Volume;
    Link->Next = Zone.OccluderVolumes;
    Zone.OccluderVolumes = Link;
}
} // namespace

// Fills two outputs: the array of lights for the world and the linked ShadowLights. A mode that
// does not light the world ends with a count of 0 but keeps its shadow lights.
void GatherLevelLights(FWorldRenderState& State, FMemoryStack& Stack)
{
    State.GatheredLightCount = 0;
    State.ShadowLights = nullptr;
    State.GatheredLights = AllocateOnStack<FLightInfo*>(Stack, size_t(MaxGatheredLights));
    ULevel* Level = State.Level;
    if (!Level)
        return;
    const bool TopLevel = IsTopLevel(State);
    const TArray<AActor*>& Lights = Level->LightList;
    // A full array ends the whole walk, so shadow lights further down the level's list are left
    // out too.
    for (int32_t I = 0; I < Lights.Num() && State.GatheredLightCount < MaxGatheredLights; ++I)
    {
        AActor* Actor = Lights[I];
        if (!Actor || Actor->IsBeingDeleted() || Actor->msLight.LightType == 0)
            continue;
        FLightInfo& Record = GetActorLightRecord(Actor);
        if (TopLevel && LightNeedsRefresh(*Actor, Record))
            Record.SetFromActor();
        // This mode needs both alternate values non-zero and skips the rest, so a light with
        // multiplier 0 can be gathered here but none reaches ShadowLights.
        if (State.RenderMode == 36)
        {
            const float* Alternate = Actor->LightShape.AlternateIntensity;
            if (Alternate[0] != 0.0f && Alternate[1] != 0.0f)
                State.GatheredLights[State.GatheredLightCount++] = &Record;
            continue;
        }
        if (Actor->msLight.LightMultiplier == 0.0f)
            continue;
        // LF_Bit1 keeps a light out of the array only; a dynamic kind still goes on to
        // ShadowLights below.
        if (!(Actor->msLight.LightFlags & LF_Bit1))
            State.GatheredLights[State.GatheredLightCount++] = &Record;
        if (IsDynamicLightKind(Record.Kind))
        {
            if (GWorldRenderHooks.PrepareShadowLight)
                GWorldRenderHooks.PrepareShadowLight(State, Record);
            PushLight(State.ShadowLights, Record, Stack);
        }
    }
    // Only the normal mode and mode 36 light the world.
    if (State.RenderMode != RenderMode_Normal && State.RenderMode != 36)
        State.GatheredLightCount = 0;
}

void GatherLevelProjectors(FWorldRenderState& State, FMemoryStack& Stack)
{
    State.GatheredProjectorCount = 0;
    State.GatheredProjectors = AllocateOnStack<FProjectorRenderInfo*>(Stack, size_t(MaxGatheredProjectors));
    if (!State.Level)
        return;
    const TArray<FProjectorRenderInfo*>& Infos = State.Level->Projectors.DynamicProjectors;
    for (int32_t I = 0; I < Infos.Num() && State.GatheredProjectorCount < MaxGatheredProjectors; ++I)
    {
        FProjectorRenderInfo* Info = Infos[I];
        if (!Info)
            continue;
        const AProjector* Projector = Info->Projector;
        // A record without a projector is kept with no view test, as there is no actor left to
        // ask.
        if (!Projector || (!Projector->IsBeingDeleted() && State.SceneNode->IsActorVisibleToView(Info->Projector)))
            State.GatheredProjectors[State.GatheredProjectorCount++] = Info;
    }
}

void GatherFrame(FWorldRenderState& State, FMemoryStack& Stack)
{
    FFrameGathering& Frame = GFrameGathering;
    // The same state calling again gathers afresh; only a different one counts as nested.
    if (Frame.FirstState && Frame.FirstState != &State)
    {
        // A nested view of the frame: the first view's gathering, except
        // that a shadow depth view draws no lights or projectors.
        State.GatheredLights = Frame.Lights;
        State.GatheredProjectors = Frame.Projectors;
        // Leaves both counts as they came in, so a shadow depth state must start with them at
        // zero.
        if (State.RenderMode == RenderMode_ShadowDepth)
            return;
        State.GatheredLightCount = Frame.LightCount;
        State.GatheredProjectorCount = Frame.ProjectorCount;
        State.ShadowLights = Frame.ShadowLights;
        return;
    }
    GatherLevelLights(State, Stack);
    if (IsTopLevel(State))
        RenewAttachedActorZones(State);
    GatherLevelProjectors(State, Stack);
    // Only the normal top-level view resets the list, so nested views do not raise section
    // revisions in mid-frame.
    if (State.RenderMode == RenderMode_Normal && IsTopLevel(State))
        ResetDynamicLitSections();
    // Published only after both gatherings are done; nested views share these arrays rather than
    // copies.
    Frame.FirstState = &State;
    Frame.Lights = State.GatheredLights;
    Frame.LightCount = State.GatheredLightCount;
    Frame.Projectors = State.GatheredProjectors;
    Frame.ProjectorCount = State.GatheredProjectorCount;
    Frame.ShadowLights = State.ShadowLights;
}

void EndFrameGathering(FWorldRenderState& State)
{
    // A nested view's call does nothing, so the first view's arrays stay available to later nested
    // views.
    if (GFrameGathering.FirstState == &State)
        GFrameGathering = FFrameGathering();
}

void NoteDynamicLitSection(UModel* Model, int32_t Section)
{
    // Keeps entries unique, so a section noted twice still gets its revision raised by one, not
    // two, at the reset.
    for (const FLitSection& Lit : GDynamicLitSections)
        if (Lit.Model == Model && Lit.Section == Section)
            return;
    GDynamicLitSections.push_back({Model, Section});
}

void ResetDynamicLitSections()
{
    // The bounds are checked here because the index was stored earlier and the model's section
    // count may have changed.
    for (const FLitSection& Lit : GDynamicLitSections)
        if (Lit.Model && Lit.Section >= 0 && Lit.Section < Lit.Model->Sections.Num())
            ++Lit.Model->Sections[Lit.Section].Revision;
    GDynamicLitSections.clear();
}

int32_t CountDynamicLitSections()
{
    return int32_t(GDynamicLitSections.size());
}

void AddZoneOccluders(FWorldRenderState& State, int32_t ZoneNumber, FMemoryStack& Stack)
{
    if (NoVisibility(State) || AlternativeMode(State) || !State.Level || !State.Model ||
        ZoneNumber >= State.Model->Zones.Num())
        return;
    FZoneVisibility* Zone = GetZoneVisibility(State, ZoneNumber);
    if (!Zone || ZoneNumber >= State.Level->ZoneActorLists.Num())
        return;
    FWorldSceneNode& Node = *State.SceneNode;
    const TArray<AActor*>& Listed = State.Level->ZoneActorLists[ZoneNumber];
    for (int32_t I = 0; I < Listed.Num(); ++I)
    {
        AActor* Actor = Listed[I];
        if (!Actor || Actor->IsBeingDeleted() || Actor->GetDrawType() != DT_ZoneListed)
            continue;
        const FOccluderHull* Hull = Actor->GetOccluderHull();
        if (!Hull)
            continue;
        FActorRenderRecord& Record = GetActorRenderInfo(Actor);
        // The stamp limits an actor listed in several zones to one volume per frame, in the first
        // zone that accepts it. A failed test leaves no stamp, so a later zone can still take the
        // actor.
        if (Record.FrameStamp == int32_t(GWorldFrameCounter) || !IsBoxVisibleInZone(Record.BoundingBox, *Zone) ||
            !PassesCullDistance(Record, Node.Viewport, Node.ViewOrigin))
            continue;
        PushOccluderVolume(State, *Zone, Record, *Hull, Stack);
        Record.FrameStamp = int32_t(GWorldFrameCounter);
    }
}

bool IsOccludingRecord(FWorldRenderState&, AActor* Actor)
{
    return Actor && Actor->GetDrawType() == DT_ZoneListed && Actor->GetOccluderHull() != nullptr;
}

void AddUnplacedOccluders(FWorldRenderState& State, FMemoryStack& Stack)
{
    if (AlternativeMode(State))
        return;
    FWorldSceneNode& Node = *State.SceneNode;
    for (FRecordListNode* Entry = State.UnplacedActors; Entry; Entry = Entry->Next)
    {
        FActorRenderRecord& Record = *Entry->Record;
        if (!IsOccludingRecord(State, Record.Actor))
            continue;
        // Unplaced actors are tested against and added to zone 0, without looking at or setting
        // the frame stamp.
        if (!IsBoxVisibleInZone(Record.BoundingBox, State.Zones[0]) ||
            !PassesCullDistance(Record, Node.Viewport, Node.ViewOrigin))
            continue;
        PushOccluderVolume(State, State.Zones[0], Record, *Record.Actor->GetOccluderHull(), Stack);
    }
}
