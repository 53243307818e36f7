/*
 * Finds what one view sees by walking the level's BSP from the eye outwards, opening zones through
 * portals and filing actors and surfaces on the way. GatherLevelActors must come first, since it
 * allocates the per-leaf, per-surface and per-section arrays that TraverseWorldBsp fills and
 * reads. The walk carries the lights and projectors that reach each node, splitting them at its
 * plane. Visibility grows as it goes: portals and occluders met on the near side change the zone
 * volumes that later nodes, leaves and records are tested against, so the front-to-back order is
 * essential. Records without a leaf are handled last, once the visible zones are known.
 */
#include "render/scene/WorldVisibility.h"

#include "core/MemoryStack.h"
#include "engine/Projector.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/FrameGathering.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render/scene/SurfaceBatch.h"
#include "render/scene/SurfaceDecals.h"
#include "render/scene/ViewQueries.h"
#include "render/scene/WorldGather.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <cmath>

namespace
{
// A surface with none of these bits skips the special handling in ProcessNodeSurfaces and goes
// straight to the batch checks.
constexpr uint32_t SpecialSurfaceFlags = SurfaceFlag_Invisible | SurfaceFlag_Backdrop | SurfaceFlag_Portal |
                                         SurfaceFlag_Occluder | SurfaceFlag_ShadowInvisible;
// A portal or occluder volume: the polygon's plane and one plane per edge.
constexpr int32_t MaxPortalEdges = MaxVolumePlanes - 1;

// Links at the front, so the newest volume is tested first. The volume itself is shared by
// pointer, which lets one occluder stand in the lists of several zones.
void PushVolume(FVolumeLink*& List, FPlaneVolume* Volume, FMemoryStack& Stack)
{
    FVolumeLink* Link = NewOnStack<FVolumeLink>(Stack);
    Link->Volume = Volume;
    Link->Next = List;
    List = Link;
}

// Zone 0 stands for the space outside the world. A view from there tests nodes, leaves and records
// against zone 0 alone and floods no portals.
bool IsInsideWorld(const FWorldRenderState& State)
{
    return State.SceneNode->ZoneNumber != 0;
}

bool NoVisibility(const FWorldRenderState& State)
{
    return State.SceneNode->Viewport && State.SceneNode->Viewport->bNoVisibility;
}

bool AlternativeMode(const FWorldRenderState& State)
{
    return State.RenderMode == 36 || State.RenderMode == 38;
}

// The zone info of a zone of the model (none past the model's zones).
AZoneInfo* ZoneInfoOf(const FWorldRenderState& State, int32_t Zone)
{
    const UModel* Model = State.Model;
    return Model && Zone >= 0 && Zone < Model->Zones.Num() ? Model->Zones[Zone].ZoneActor : nullptr;
}

bool IsIsolated(const AZoneInfo* Zone)
{
    return Zone && (Zone->ZoneFlags & ZoneFlag_Isolated) != 0;
}

// Whether a portal into FarZone may be followed from the view's zone.
bool MayFollowPortal(const FWorldRenderState& State, int32_t FarZone)
{
    const AZoneInfo* Far = ZoneInfoOf(State, FarZone);
    const AZoneInfo* View = ZoneInfoOf(State, State.SceneNode->ZoneNumber);
    if (IsIsolated(Far) || IsIsolated(View))
        return false;
    // The list consulted is that of the zone the eye is in, not of the zone the portal is met
    // from, so a barred zone stays closed however many portals lead to it.
    if (View && Far)
        for (int32_t I = 0; I < View->NeverSeenZones.Num(); ++I)
            if (View->NeverSeenZones[I] == Far)
                return false;
    return true;
}

// A backdrop surface seen from EyeZone opens the view of its zone's
// backdrop zone (one view per backdrop zone per view) unless the view is
// nested three deep, the viewport has no free node bit left, or the view's
// zone is isolated. True when a view was opened (or found).
bool OpenBackdropView(FWorldRenderState& State, int32_t EyeZone, FMemoryStack& Stack)
{
    FWorldSceneNode& View = *State.SceneNode;
    if (View.Recursion >= 3 || !View.Viewport || View.Viewport->FreeNodeBits == 0)
        return false;
    const AZoneInfo* SurfaceZone = ZoneInfoOf(State, EyeZone);
    if (!SurfaceZone || SurfaceZone->BackdropZone == 0 || IsIsolated(ZoneInfoOf(State, View.ZoneNumber)))
        return false;
    const int32_t BackdropZone = SurfaceZone->BackdropZone;
    // Stamped before the search below, so the time is also refreshed when the view of this
    // backdrop zone is already open.
    if (AZoneInfo* Backdrop = ZoneInfoOf(State, BackdropZone); Backdrop && State.Level)
        if (ALevelInfo* Info = State.Level->GetLevelInfoActor())
            Backdrop->LastBackdropTime = Info->TimeSeconds;
    FBackdropListNode* Found = State.BackdropNodes;
    while (Found && Found->Node->ZoneNumber != BackdropZone)
        Found = Found->Next;
    if (!Found)
    {
        // Made from the general allocator: the world render deletes the
        // views it opened when it ends.
        Found = NewOnStack<FBackdropListNode>(Stack);
        Found->Node = new FBackdropSceneNode(View, BackdropZone);
        Found->Next = State.BackdropNodes;
        State.BackdropNodes = Found;
    }
    // Set on both paths, so it names the view that belongs to the surface just handled, whether
    // that view is new or found.
    State.CurrentBackdropMask = Found->Node->ZoneMaskBit;
    return true;
}

// Marks a surface handled in this view; false when it was already.
bool MarkSurfaceProcessed(FWorldRenderState& State, int32_t Surface)
{
    // An index out of range, or a missing bit array, also answers false, so callers then skip the
    // surface's portal or occluder work.
    if (!State.SurfaceProcessedBits || Surface < 0 || !State.Model || Surface >= State.Model->Surfaces.Num())
        return false;
    // One bit per surface, 32 to a word: surface 70 is bit 6 of word 2.
    uint32_t& Word = State.SurfaceProcessedBits[Surface >> 5];
    const uint32_t Bit = uint32_t(1) << (Surface & 31);
    if (Word & Bit)
        return false;
    Word |= Bit;
    return true;
}

// The portal or occluder polygon of a surface as seen from the eye's side:
// its normal faces the eye.
FScenePolygon EyeSidePolygon(const FModelPolygon& Source, const FPlane& NodePlane, bool EyeInFront)
{
    FScenePolygon Polygon;
    InitPolygon(Polygon);
    // Clamped to the smaller of the two vertex arrays, so neither the source nor the copy is
    // indexed past its end.
    const int32_t Count = std::clamp(Source.VertexCount, 0, std::min(MaxPolygonVertices, ModelPolygonMaxVertices));
    // From behind, the vertices are taken in reverse, so 0, 1, 2, 3 becomes 3, 2, 1, 0 and the
    // winding turns together with the normal set below.
    for (int32_t I = 0; I < Count; ++I)
        Polygon.Vertices[I] = EyeInFront ? Source.Vertices[I] : Source.Vertices[Count - 1 - I];
    Polygon.NumVertices = uint16_t(Count);
    const FVector Normal(NodePlane.X, NodePlane.Y, NodePlane.Z);
    Polygon.Normal = EyeInFront ? Normal : FVector() - Normal;
    Polygon.Base = Count > 0 ? Polygon.Vertices[0] : FVector();
    return Polygon;
}

// A zone portal met on the walk: the far zone is seen through the parts of
// the near zone's view volumes that the portal lets through, unless an
// occluder of the near zone hides the whole portal.
void FloodPortal(FWorldRenderState& State, const FModelNode& Node, const FModelPolygon& Source, float EyeDistance,
                 FMemoryStack& Stack)
{
    // Index 1 of a node's zones is the side in front of its plane, index 0 the side behind. An eye
    // exactly on the plane counts as in front.
    const bool EyeInFront = EyeDistance >= 0.0f;
    const int32_t NearZone = Node.Zone[EyeInFront ? 1 : 0];
    const int32_t FarZone = Node.Zone[EyeInFront ? 0 : 1];
    FZoneVisibility* Near = GetZoneVisibility(State, NearZone);
    FZoneVisibility* Far = GetZoneVisibility(State, FarZone);
    if (!Near || !Far || !MayFollowPortal(State, FarZone))
        return;
    const FScenePolygon Polygon = EyeSidePolygon(Source, Node.Plane, EyeInFront);
    if (Polygon.NumVertices < 3)
        return;
    // PolygonArea gives twice the true area, which does no harm here because it is compared with
    // values from the same function.
    const float Area = PolygonArea(Polygon);
    for (FVolumeLink* Occluder = Near->OccluderVolumes; Occluder; Occluder = Occluder->Next)
    {
        const float Hidden = PolygonArea(ClipPolygonToVolume(*Occluder->Volume, Polygon));
        if (Hidden >= Area)
            return; // the portal lies wholly behind this occluder
        // An occluder that covers part of the portal goes on hiding space beyond it, so the far
        // zone inherits it. With an area of 200, a hidden part of 50 passes the occluder on, while
        // 200 ends the flood.
        if (Hidden > 0.0f)
            PushVolume(Far->OccluderVolumes, Occluder->Volume, Stack);
    }
    const FVector& Eye = State.SceneNode->ViewOrigin;
    // Within one unit of the portal's plane the planes from the eye through its edges nearly
    // coincide with the portal and bound no useful volume. The near zone's view volumes are then
    // handed on unchanged.
    const bool OffPlane = std::fabs(EyeDistance) > 1.0f;
    for (FVolumeLink* View = Near->ViewVolumes; View; View = View->Next)
    {
        if (!OffPlane)
        {
            PushVolume(Far->ViewVolumes, View->Volume, Stack);
            continue;
        }
        // The portal is cut by each view volume in turn, so the far zone can gain several volumes
        // from one portal, each narrowed by the portals before it. A cut that leaves no polygon
        // adds nothing.
        const FScenePolygon Clipped = ClipPolygonToVolume(*View->Volume, Polygon);
        if (Clipped.NumVertices < 3)
            continue;
        FPlaneVolume* Volume = NewOnStack<FPlaneVolume>(Stack);
        BuildPortalVolume(Clipped, Eye, *Volume);
        PushVolume(Far->ViewVolumes, Volume, Stack);
    }
    // The zone and its own occluders are added once. A later portal into the same zone adds
    // further view volumes, and any occluders passed on, through the loops above.
    if (!HasZoneBit(FarZone, State.VisibleZoneMask))
    {
        AddVisibleZone(State, FarZone);
        AddZoneOccluders(State, FarZone, Stack);
    }
}

// An occluder surface hides what lies behind it in the eye's zone.
void AddOccluderSurface(FWorldRenderState& State, const FModelNode& Node, const FModelPolygon& Source,
                        int32_t EyeZone, float EyeDistance, FMemoryStack& Stack)
{
    FZoneVisibility* Zone = GetZoneVisibility(State, EyeZone);
    if (!Zone)
        return;
    const FScenePolygon Polygon = EyeSidePolygon(Source, Node.Plane, EyeDistance >= 0.0f);
    if (Polygon.NumVertices < 3)
        return;
    FPlaneVolume* Volume = NewOnStack<FPlaneVolume>(Stack);
    // The volume begins at the surface and widens away from the eye, so things between the eye and
    // the surface stay visible. It affects tests made from now on; records and nodes already filed
    // are not taken back.
    BuildPortalVolume(Polygon, State.SceneNode->ViewOrigin, *Volume);
    PushVolume(Zone->OccluderVolumes, Volume, Stack);
}

void AddNodeToBatch(FWorldRenderState& State, int32_t NodeIndex, const FNodeReach& Reach, FMemoryStack& Stack)
{
    FLightInfo* const* Lights = Reach.Lights;
    const int32_t LightCount = Reach.LightCount;
    UModel* Model = State.Model;
    const FModelNode& Node = Model->Nodes[NodeIndex];
    const int32_t Section = Node.SectionIndex;
    if (!State.SurfaceBatches || Section < 0 || Section >= Model->Sections.Num())
        return;
    // A reference to the section's slot, so the batch made below is stored for the nodes that
    // follow. The section joins SurfaceBatchList at that moment, which gives the first-use order.
    FSurfaceBatch*& Batch = State.SurfaceBatches[Section];
    if (!Batch)
    {
        Batch = NewOnStack<FSurfaceBatch>(Stack);
        MakeSurfaceBatch(Section, Model, *Batch, Stack);
        State.SurfaceBatchList[State.SurfaceBatchCount++] = Section;
    }
    const FModelSection& Element = Model->Sections[Section];
    // A batch takes at most the section's own node count, or one node when that count is 0. A node
    // turned away here also gets no decals and no lights.
    if (Batch->NodeCount >= std::max(Element.NodeCount, 1))
        return;
    AddSurfaceBatchNode(*Batch, NodeIndex);
    if (State.RenderMode == 36)
    {
        // In this mode lights are kept per section rather than in sub-batches, and only those with
        // both alternate intensities non-zero take part. The return below leaves out decals and
        // dynamic light sub-batches.
        for (int32_t I = 0; I < LightCount; ++I)
        {
            FLightInfo* Light = Lights[I];
            const float* Alternate = Light->Actor ? Light->Actor->LightShape.AlternateIntensity : nullptr;
            if (Alternate && Alternate[0] != 0.0f && Alternate[1] != 0.0f)
                AddLightToSection(State, *Light, NodeIndex, Stack);
        }
        return;
    }
    if (State.RenderMode == RenderMode_Normal)
    {
        const FNodeDecalCounts Decals =
            AddNodeDecals(*Model, NodeIndex, Reach.Projectors, Reach.ProjectorCount, GFrameDecalBatches, Stack);
        // Relaxed ordering is enough for a running total that guards no other data.
        if (Decals.Footprints)
            GProjectorDrawCounts.SurfaceFootprints.fetch_add(uint64_t(Decals.Footprints), std::memory_order_relaxed);
        if (Decals.Clipped)
            GProjectorDrawCounts.DynamicCuts.fetch_add(uint64_t(Decals.Clipped), std::memory_order_relaxed);
    }
    // The dynamic lights that reach the node join it in their sub-batch
    // (surfaces without a light map or unlit take none).
    if ((Element.SurfaceFlags & PF_Unlit) || Element.PageIndex < 0)
        return;
    const bool TwoSided = (Element.SurfaceFlags & PF_TwoSided) != 0;
    for (int32_t I = 0; I < LightCount; ++I)
    {
        FLightInfo* Light = Lights[I];
        if (!(Light->Flags & LIF_Dynamic) || !LightReachesNode(*Light, *Model, NodeIndex, TwoSided))
            continue;
        // Link has two uses: in the section's main batch it heads the chain of light sub-batches,
        // in a sub-batch it holds the light. NextLightBatch joins the chain, so the search
        // compares each sub-batch's Link with the light.
        FSurfaceBatch* Sub = static_cast<FSurfaceBatch*>(Batch->Link);
        while (Sub && Sub->Link != Light)
            Sub = Sub->NextLightBatch;
        if (!Sub)
        {
            Sub = NewOnStack<FSurfaceBatch>(Stack);
            MakeSurfaceBatch(Section, Model, *Sub, Stack);
            Sub->Link = Light;
            Sub->NextLightBatch = static_cast<FSurfaceBatch*>(Batch->Link);
            Batch->Link = Sub;
            // Told once for each sub-batch made, not for each node that joins it.
            NoteDynamicLitSection(Model, Section);
        }
        AddSurfaceBatchNode(*Sub, NodeIndex);
    }
}

// Whether the walk goes into a node: a zone it touches is visible and its
// box is seen in one of those zones (in zone 0, in zone 0).
bool IsNodeVisible(FWorldRenderState& State, const FModelNode& Node)
{
    if (NoVisibility(State))
        return true;
    const UModel* Model = State.Model;
    // A node without a valid box cannot be culled by its box, so it counts as visible once the
    // zone test, where there is one, has passed.
    const bool HasBox = Node.BoundRef1 >= 0 && Node.BoundRef1 < Model->NodeBoxes.Num();
    if (!IsInsideWorld(State))
        return !HasBox || IsBoxVisibleInZone(Model->NodeBoxes[Node.BoundRef1], State.Zones[0]);
    // The mask grows as portals are flooded, so the same node may fail early in the walk and pass
    // later. This is why TraverseWorldBsp asks about the far child after the node's own surfaces.
    const uint64_t Shared[2] = {Node.ZoneSet[0] & State.VisibleZoneMask[0], Node.ZoneSet[1] & State.VisibleZoneMask[1]};
    if (!Shared[0] && !Shared[1])
        return false;
    if (!HasBox)
        return true;
    for (int32_t I = 0; I < State.VisibleZoneCount; ++I)
    {
        const int32_t Zone = State.VisibleZones[I];
        // The box must show in a zone that the node touches and that is visible; being seen
        // through the volumes of an unrelated zone does not count.
        if (HasZoneBit(Zone, Shared) && IsBoxVisibleInZone(Model->NodeBoxes[Node.BoundRef1], State.Zones[Zone]))
            return true;
    }
    return false;
}

// Files one record of a leaf (or an unplaced one) seen in Zone.
void ConsiderRecord(FWorldRenderState& State, FActorRenderRecord& Record, const FZoneVisibility& Zone, bool MayBatch,
                    FMemoryStack& Stack)
{
    AActor* Actor = Record.Actor;
    if (!Actor || Actor->IsBeingDeleted() || Record.BoundingBox.IsEmpty())
        return;
    // A record linked to several leaves comes here several times in a view; the stamp lets it be
    // filed once.
    if (Record.FrameStamp == int32_t(GWorldFrameCounter))
        return;
    // Hidden actors are kept in modes 36 and 38 and dropped in the others.
    if (Actor->GetHidden() && !AlternativeMode(State))
        return;
    FWorldSceneNode& Node = *State.SceneNode;
    if (!NoVisibility(State) &&
        !(IsBoxVisibleInZone(Record.BoundingBox, Zone) && PassesCullDistance(Record, Node.Viewport, Node.ViewOrigin)))
        return;
    // Stamped only after the tests pass. A record that fails in one leaf's zone can still be filed
    // from another leaf whose zone does show it.
    Record.FrameStamp = int32_t(GWorldFrameCounter);
    SortRecordIntoLists(State, Record, MayBatch, Stack);
}

// The walk's record of one node (frame memory stack): what reaches the
// node's space, and once its near side is done what reaches its far side.
struct FWalkRecord
{
    int32_t Node = -1;
    bool NearDone = false;
    // The parent links make the records an explicit stack, so a deep tree uses frame memory
    // instead of nested calls.
    FWalkRecord* Parent = nullptr;
    FNodeReach Reach;
    FNodeReach Far;
};

// The sphere a light reaches for the split by node planes; false for a
// directional light, which reaches both sides.
bool LightSplitSphere(const FWorldRenderState& State, const FLightInfo& Light, FVector& Centre, float& Radius)
{
    if (Light.Kind == LK_Directional)
        return false;
    Centre = Light.Position;
    Radius = Light.Radius;
    const float* Alternate = Light.Actor ? Light.Actor->LightShape.AlternateIntensity : nullptr;
    // With both alternate intensities set, mode 36 uses the alternate radius around the light's
    // position, even for a spot light, whose cone is then ignored.
    if (State.RenderMode == 36 && Alternate && Alternate[0] != 0.0f && Alternate[1] != 0.0f)
        Radius = Light.Actor->GetAlternateLightRadius();
    else if (Light.Kind == LK_Spot)
    {
        // A sphere around the cone: the smaller of the one around its
        // half-way point and the one its opening needs.
        const float C = Light.CosOuterCone;
        // The distance from the cone's half-way point to its rim, as a share of the radius: the
        // square root of 1.25 - C. With C = 0.5 that is about 0.866.
        const float Opening = std::sqrt(std::max(1.25f - C, 0.0f));
        // The sphere through the apex and the rim has radius 0.5 / C. At C = 0.8 that is 0.625
        // against an opening of about 0.671, so the branch below is taken; at C = 0.5 it is 1
        // against 0.866, so this one is. Testing C <= 0 first avoids dividing by zero or by a
        // negative cosine.
        if (C <= 0.0f || 0.5f / C > Opening)
        {
            Radius = Light.Radius * Opening;
            Centre = Light.Position + Light.Direction * (Light.Radius * 0.5f);
        }
        else
        {
            Radius = Light.Radius * 0.5f / C;
            Centre = Light.Position + Light.Direction * Radius;
        }
    }
    return true;
}

// Splits the lights by a node's plane into those reaching its front and
// its back (on the frame stack).
void SplitLights(const FWorldRenderState& State, const FPlane& Plane, FLightInfo* const* Lights, int32_t Count,
                 FLightInfo**& Front, int32_t& FrontCount, FLightInfo**& Back, int32_t& BackCount, FMemoryStack& Stack)
{
    // Each side gets room for the full count, because a light that straddles the plane is listed
    // on both.
    Front = AllocateOnStack<FLightInfo*>(Stack, size_t(std::max(Count, 1)));
    Back = AllocateOnStack<FLightInfo*>(Stack, size_t(std::max(Count, 1)));
    FrontCount = BackCount = 0;
    for (int32_t I = 0; I < Count; ++I)
    {
        FVector Centre;
        float Radius = 0.0f;
        const bool Bounded = LightSplitSphere(State, *Lights[I], Centre, Radius);
        const float D = Bounded ? Plane.PlaneDot(Centre) : 0.0f;
        // With a radius of 100, a centre 30 in front goes to both sides, and one 150 in front goes
        // to the front alone. An unbounded light passes both tests whatever D is.
        if (!Bounded || D > -Radius)
            Front[FrontCount++] = Lights[I];
        if (!Bounded || D < Radius)
            Back[BackCount++] = Lights[I];
    }
}

// The projectors' split by a node plane: a projector goes to each side its
// box reaches.
void SplitProjectors(const FPlane& Plane, FProjectorRenderInfo* const* Projectors, int32_t Count,
                     FProjectorRenderInfo**& Front, int32_t& FrontCount, FProjectorRenderInfo**& Back,
                     int32_t& BackCount, FMemoryStack& Stack)
{
    FrontCount = BackCount = 0;
    // With no projectors both lists stay null with a count of 0, so readers have to go by the
    // count.
    Front = Back = nullptr;
    if (Count == 0)
        return; // the usual case: no dynamic projector in the frame
    Front = AllocateOnStack<FProjectorRenderInfo*>(Stack, size_t(Count));
    Back = AllocateOnStack<FProjectorRenderInfo*>(Stack, size_t(Count));
    for (int32_t I = 0; I < Count; ++I)
    {
        const FVector& E = Projectors[I]->BoxExtent;
        // The box's half-size measured along the plane's normal. For a plane facing up and an
        // extent of 40, 40, 10 this is 10, so a centre 25 above the plane puts the projector on
        // the front side only.
        const float Radius = std::fabs(Plane.X * E.X) + std::fabs(Plane.Y * E.Y) + std::fabs(Plane.Z * E.Z);
        const float D = Plane.PlaneDot(Projectors[I]->BoxCenter);
        if (D > -Radius)
            Front[FrontCount++] = Projectors[I];
        if (D < Radius)
            Back[BackCount++] = Projectors[I];
    }
}

// What reaches each side of a node's plane.
void SplitReach(const FWorldRenderState& State, const FPlane& Plane, const FNodeReach& Reach, FNodeReach& Front,
                FNodeReach& Back, FMemoryStack& Stack)
{
    FLightInfo** FrontLights = nullptr;
    FLightInfo** BackLights = nullptr;
    SplitLights(State, Plane, Reach.Lights, Reach.LightCount, FrontLights, Front.LightCount, BackLights,
                Back.LightCount, Stack);
    Front.Lights = FrontLights;
    Back.Lights = BackLights;
    FProjectorRenderInfo** FrontProjectors = nullptr;
    FProjectorRenderInfo** BackProjectors = nullptr;
    SplitProjectors(Plane, Reach.Projectors, Reach.ProjectorCount, FrontProjectors, Front.ProjectorCount,
                    BackProjectors, Back.ProjectorCount, Stack);
    Front.Projectors = FrontProjectors;
    Back.Projectors = BackProjectors;
}

// The terminator lets readers walk the copy without a count. A count of 0 still yields a list
// holding just the terminator, which sets a leaf that was reached apart from one that was not,
// whose entry stays null.
template <class T>
T** NullTerminatedCopy(T* const* Items, int32_t Count, FMemoryStack& Stack)
{
    T** Copy = AllocateOnStack<T*>(Stack, size_t(Count + 1));
    std::copy_n(Items, Count, Copy);
    Copy[Count] = nullptr;
    return Copy;
}

// The lights and projectors that reach a leaf, as null-terminated copies.
void StoreLeafReach(FWorldRenderState& State, int32_t Leaf, const FNodeReach& Reach, FMemoryStack& Stack)
{
    // The walk passes a node's leaf index unchecked, so a negative one, meaning no leaf on that
    // side, ends here.
    if (Leaf < 0 || Leaf >= State.LeafCount)
        return;
    if (State.LeafLights)
        State.LeafLights[Leaf] = NullTerminatedCopy(Reach.Lights, Reach.LightCount, Stack);
    if (State.LeafProjectors)
        State.LeafProjectors[Leaf] = NullTerminatedCopy(Reach.Projectors, Reach.ProjectorCount, Stack);
}
} // namespace

void AddLightToSection(FWorldRenderState& State, FLightInfo& Light, int32_t NodeIndex, FMemoryStack& Stack)
{
    const FModelNode& Node = State.Model->Nodes[NodeIndex];
    const int32_t Section = Node.SectionIndex;
    if (!State.SectionLights || Section < 0 || Section >= State.Model->Sections.Num())
        return;
    const float Radius = Light.Radius;
    const FVector Centre(Node.NodeSphere.X, Node.NodeSphere.Y, Node.NodeSphere.Z);
    const float Reach = Radius + Node.NodeSphere.W;
    // The light must cross the node's plane and also overlap the node's bounding sphere. Either
    // test alone would let in lights that are near the plane but far off to the side, or near the
    // sphere but short of the surface. Just touching does not count.
    if (!(Radius > std::fabs(Node.Plane.PlaneDot(Light.Position))) ||
        !(Reach * Reach > (Light.Position - Centre).SizeSquared()))
        return;
    FLightListNode*& List = State.SectionLights[Section];
    // Several nodes of one section bring the same light, so the list is searched to keep one entry
    // for each light.
    for (FLightListNode* Entry = List; Entry; Entry = Entry->Next)
        if (Entry->Light == &Light)
            return;
    FLightListNode* Entry = NewOnStack<FLightListNode>(Stack);
    Entry->Light = &Light;
    Entry->Next = List;
    List = Entry;
}

// Adds the cross product lengths of a fan from vertex 0, which makes twice the area of a convex
// polygon: a square of side 10 gives 100 + 100 = 200. Fewer than three vertices give 0. Use it for
// comparison, not as a true area.
float PolygonArea(const FScenePolygon& Polygon)
{
    float Area = 0.0f;
    for (int32_t I = 2; I < Polygon.NumVertices; ++I)
        Area += ((Polygon.Vertices[I - 1] - Polygon.Vertices[0]) ^ (Polygon.Vertices[I] - Polygon.Vertices[0])).Length();
    return Area;
}

void BuildPortalVolume(const FScenePolygon& Polygon, const FVector& Eye, FPlaneVolume& Out)
{
    // A degenerate polygon leaves the volume without planes, and such a volume holds everything,
    // so FloodPortal and AddOccluderSurface check for three vertices before they call.
    Out.NumPlanes = 0;
    // One plane slot is kept for the polygon itself; vertices past the limit are dropped.
    const int32_t Count = std::min<int32_t>(Polygon.NumVertices, MaxPortalEdges);
    if (Count < 3)
        return;
    FVector Centre;
    for (int32_t I = 0; I < Count; ++I)
        Centre = Centre + Polygon.Vertices[I];
    Centre = Centre * (1.0f / float(Count));
    // The polygon's own plane: the eye outside, the space beyond inside.
    FVector Normal = Polygon.Normal;
    // A volume's inside is the negative side of its planes, so the normal is turned towards the
    // eye. With the eye at 0 and the polygon at X = 100, the normal is -1 along X and the plane
    // distance -100; a point at X = 200 gives -200 + 100 = -100, which is inside.
    if ((Normal | (Eye - Polygon.Vertices[0])) < 0.0f)
        Normal = FVector() - Normal;
    Out.AddPlane(FPlane(Normal, Normal | Polygon.Vertices[0]));
    for (int32_t I = 0; I < Count; ++I)
    {
        // The remainder joins the last vertex back to the first, closing the outline.
        const FVector& A = Polygon.Vertices[(I + 1) % Count];
        const FVector& B = Polygon.Vertices[I];
        FVector EdgeNormal = ((A - Eye) ^ (B - Eye)).NormalOrZero();
        if (EdgeNormal.SizeSquared() == 0.0f)
            continue; // the eye lies on the edge's line
        // Outward: the polygon's centre lies inside.
        if ((EdgeNormal | (Centre - Eye)) > 0.0f)
            EdgeNormal = FVector() - EdgeNormal;
        // Each side plane passes through the eye as well as the edge, so the eye serves as the
        // point that fixes its distance.
        Out.AddPlane(FPlane(EdgeNormal, EdgeNormal | Eye));
    }
}

void GatherLevelActors(FWorldRenderState& State, FMemoryStack& Stack)
{
    UModel* Model = State.Model;
    State.LeafCount = Model ? Model->Leaves.Num() : 0;
    // The arrays take at least one slot each, so they have valid storage even when the view has no
    // model or the model has no leaves.
    State.LeafActors = AllocateOnStack<FRecordListNode*>(Stack, size_t(std::max(State.LeafCount, 1)));
    State.LeafVisited = AllocateOnStack<uint8_t>(Stack, size_t(std::max(State.LeafCount, 1)));
    std::fill_n(State.LeafActors, std::max(State.LeafCount, 1), nullptr);
    // GatherLeaf sets these bytes as the walk reaches leaves, so they must start at zero for every
    // view.
    std::fill_n(State.LeafVisited, std::max(State.LeafCount, 1), uint8_t(0));
    State.LeafLights = AllocateOnStack<FLightInfo**>(Stack, size_t(std::max(State.LeafCount, 1)));
    std::fill_n(State.LeafLights, std::max(State.LeafCount, 1), nullptr);
    State.LeafProjectors = AllocateOnStack<FProjectorRenderInfo**>(Stack, size_t(std::max(State.LeafCount, 1)));
    std::fill_n(State.LeafProjectors, std::max(State.LeafCount, 1), nullptr);
    // Rounded up to whole words: 33 surfaces take two.
    const int32_t SurfaceWords = Model ? (Model->Surfaces.Num() + 31) / 32 : 0;
    State.SurfaceProcessedBits = AllocateOnStack<uint32_t>(Stack, size_t(std::max(SurfaceWords, 1)));
    std::fill_n(State.SurfaceProcessedBits, std::max(SurfaceWords, 1), 0u);
    const int32_t Sections = Model ? Model->Sections.Num() : 0;
    State.SurfaceBatches = AllocateOnStack<FSurfaceBatch*>(Stack, size_t(std::max(Sections, 1)));
    // Left unfilled: just the first SurfaceBatchCount entries are meaningful, and AddNodeToBatch
    // writes each before it is counted.
    State.SurfaceBatchList = AllocateOnStack<int32_t>(Stack, size_t(std::max(Sections, 1)));
    std::fill_n(State.SurfaceBatches, std::max(Sections, 1), nullptr);
    State.SurfaceBatchCount = 0;
    // One entry per surface of the model, indexed by render section.
    const int32_t LightEntries = std::max({Sections, Model ? Model->Surfaces.Num() : 0, 1});
    State.SectionLights = AllocateOnStack<FLightListNode*>(Stack, size_t(LightEntries));
    std::fill_n(State.SectionLights, LightEntries, nullptr);

    // A nested view of the frame sees the first view's records.
    if (const FWorldRenderState* First = GFrameGathering.FirstState; First && First != &State)
    {
        State.UnplacedActors = First->UnplacedActors;
        // Leaf numbers mean the same thing only within one model, so the leaf lists are taken over
        // when both views share it. The heads are copied while the nodes remain those of the first
        // view.
        if (First->Model == State.Model && First->LeafActors)
            std::copy_n(First->LeafActors, std::min(First->LeafCount, State.LeafCount), State.LeafActors);
        return;
    }
    ULevel* Level = State.Level;
    if (!Level)
        return;
    // From outside the world no actor is placed in a leaf, so they all go to UnplacedActors and
    // are later tested against zone 0.
    const bool Inside = IsInsideWorld(State);
    const TArray<AActor*>& Actors = Level->Actors[0].Actors;
    for (int32_t Index = 0; Index < Actors.Num(); ++Index)
    {
        AActor* Actor = Actors[Index];
        if (!Actor || Actor->IsBeingDeleted())
            continue;
        FActorRenderRecord& Record = GetActorRenderInfo(Actor);
        if (Record.BoundingBox.IsEmpty())
            continue;
        if (Actor->GetHidden() && !AlternativeMode(State))
            continue;
        bool Placed = false;
        // The entries of Zones are used as leaf indexes. An actor in three leaves is linked three
        // times here, and the frame stamp in ConsiderRecord keeps it from being filed more than
        // once.
        if (Inside)
            for (int32_t Leaf : Actor->Zones)
                if (Leaf >= 0 && Leaf < State.LeafCount)
                {
                    PushRecord(State.LeafActors[Leaf], Record, Stack);
                    Placed = true;
                }
        // An actor linked to no leaf is still drawn: in its own zone.
        if (!Placed)
            PushRecord(State.UnplacedActors, Record, Stack);
    }
}

bool LightReachesNode(const FLightInfo& Light, const UModel& Model, int32_t NodeIndex, bool TwoSided)
{
    const FModelNode& Node = Model.Nodes[NodeIndex];
    const FVector Normal(Node.Plane.X, Node.Plane.Y, Node.Plane.Z);
    if (Light.Kind == LK_Directional)
    {
        // Positive when the light shines against the normal. A light exactly edge-on gives 0 and
        // reaches neither kind of surface.
        const float Facing = Normal | (FVector() - Light.Direction);
        return Facing > 0.0f || (Facing < 0.0f && TwoSided);
    }
    const FVector Centre(Node.NodeSphere.X, Node.NodeSphere.Y, Node.NodeSphere.Z);
    const float Reach = Light.Radius + Node.NodeSphere.W;
    if ((Light.Position - Centre).SizeSquared() >= Reach * Reach)
        return false;
    // A one-sided surface takes light only from in front of its plane; the sphere test above has
    // already settled the distance.
    return TwoSided || Node.Plane.PlaneDot(Light.Position) > 0.0f;
}

namespace
{
// Everything of the frame reaches a node processed on its own.
FNodeReach FrameReach(const FWorldRenderState& State)
{
    // The count is forced to 0 when there is no projector array, so it cannot lead a reader
    // through a null pointer.
    return FNodeReach{State.GatheredLights, State.GatheredLightCount, State.GatheredProjectors,
                      State.GatheredProjectors ? State.GatheredProjectorCount : 0};
}
} // namespace

void ProcessNodeSurfaces(FWorldRenderState& State, int32_t NodeIndex, FMemoryStack& Stack)
{
    ProcessNodeSurfaces(State, NodeIndex, FrameReach(State), Stack);
}

void ProcessNodeSurfaces(FWorldRenderState& State, int32_t NodeIndex, const FNodeReach& Reach, FMemoryStack& Stack)
{
    UModel* Model = State.Model;
    FWorldSceneNode& View = *State.SceneNode;
    const FVector& Eye = View.ViewOrigin;
    const bool Inside = IsInsideWorld(State);
    // The chain is bounded by the node count, so a looping link cannot hang the walk.
    for (int32_t Steps = 0; NodeIndex >= 0 && NodeIndex < Model->Nodes.Num() && Steps < Model->Nodes.Num(); ++Steps)
    {
        const int32_t Current = NodeIndex;
        const FModelNode& Node = Model->Nodes[Current];
        // Moved on before any test, so each continue below goes to the next linked node instead of
        // repeating this one.
        NodeIndex = Node.NodeLink;
        if (Node.SurfaceIndex < 0 || Node.SurfaceIndex >= Model->Surfaces.Num())
            continue;
        const FModelSurface& Surface = Model->Surfaces[Node.SurfaceIndex];
        const uint32_t Flags = Surface.SurfaceFlags;
        const float D = Node.Plane.PlaneDot(Eye);
        const bool Front = D >= 0.0f;
        // Surfaces facing away are dropped, except two-sided ones and portals, since a portal
        // leads on from either side. A view from outside the world drops none for facing.
        if (!Front && !(Flags & (SurfaceFlag_TwoSided | SurfaceFlag_Portal)) && Inside)
            continue;
        const int32_t EyeZone = Inside ? Node.Zone[Front ? 1 : 0] : 0;
        const FZoneVisibility* Zone = GetZoneVisibility(State, EyeZone);
        if (!Zone || (!NoVisibility(State) && !IsSphereVisibleInZone(Node.NodeSphere, *Zone)))
            continue;
        const bool Invisible = (Flags & SurfaceFlag_Invisible) != 0;
        // The kinds are tested in a fixed order, so a surface flagged as both backdrop and portal
        // is treated as a backdrop and floods nothing.
        if (Flags & SpecialSurfaceFlags)
        {
            if (Flags & SurfaceFlag_Backdrop)
            {
                if (State.RenderMode == 35 || AlternativeMode(State))
                    continue;
                // The surface that opens a backdrop view is not drawn itself.
                if (OpenBackdropView(State, EyeZone, Stack) || Invisible)
                    continue;
            }
            else if (Flags & SurfaceFlag_Portal)
            {
                // Several nodes can share one surface, and the polygon is the whole surface's, so
                // the first node seen floods it and the rest skip it. A portal with the same zone
                // on both sides has nothing to open.
                if (Inside && Surface.Polygon && MarkSurfaceProcessed(State, Node.SurfaceIndex) &&
                    Node.Zone[0] != Node.Zone[1])
                    FloodPortal(State, Node, *Surface.Polygon, D, Stack);
                if (Invisible)
                    continue;
            }
            else if (Flags & SurfaceFlag_Occluder)
            {
                // In these modes an occluder surface neither hides anything nor is drawn.
                if (AlternativeMode(State))
                    continue;
                if (Surface.Polygon && MarkSurfaceProcessed(State, Node.SurfaceIndex))
                    AddOccluderSurface(State, Node, *Surface.Polygon, EyeZone, D, Stack);
                if (Invisible)
                    continue;
            }
            else if (Invisible)
                continue;
        }
        // Checked after the portal and occluder work, so a surface in the excluded zone can still
        // open or hide space although it is not drawn.
        if (EyeZone == View.ExcludedZone || Node.SectionIndex < 0)
            continue;
        if (Invisible && ((Flags & SurfaceFlag_ShadowInvisible) || State.RenderMode == 35))
            continue;
        // NodeIndex already names the next link, so the node's own index comes from Current.
        AddNodeToBatch(State, Current, Reach, Stack);
    }
}

void GatherLeaf(FWorldRenderState& State, int32_t Leaf, FMemoryStack& Stack)
{
    UModel* Model = State.Model;
    if (!Model || Leaf < 0 || Leaf >= Model->Leaves.Num())
        return;
    const int32_t ZoneNumber = IsInsideWorld(State) ? Model->Leaves[Leaf].LeafZone : 0;
    // Marked before the excluded zone is checked, so a leaf whose actors are left out still counts
    // as reached.
    if (Leaf < State.LeafCount)
        State.LeafVisited[Leaf] = 1;
    if (ZoneNumber == State.SceneNode->ExcludedZone)
        return;
    const FZoneVisibility* Zone = GetZoneVisibility(State, ZoneNumber);
    if (!Zone)
        return;
    FWorldSceneNode& View = *State.SceneNode;
    // The level's static actors of the leaf.
    if (ULevel* Level = State.Level; Level && Leaf < Level->LeafActorLists.Num())
    {
        const TArray<AActor*>& Static = Level->LeafActorLists[Leaf];
        for (int32_t I = 0; I < Static.Num(); ++I)
        {
            AActor* Actor = Static[I];
            if (!Actor || Actor->IsBeingDeleted() || !IsActorDrawable(Actor, View))
                continue;
            // An actor found both in this list and among the frame's records below is filed once,
            // thanks to the frame stamp.
            ConsiderRecord(State, GetActorRenderInfo(Actor), *Zone, true, Stack);
        }
    }
    // The frame's records of the leaf.
    if (Leaf < State.LeafCount)
        for (FRecordListNode* Node = State.LeafActors[Leaf]; Node; Node = Node->Next)
            if (IsActorDrawable(Node->Record->Actor, View))
                ConsiderRecord(State, *Node->Record, *Zone, true, Stack);
}

void TraverseWorldBsp(FWorldRenderState& State, FMemoryStack& Stack)
{
    UModel* Model = State.Model;
    const FVector& Eye = State.SceneNode->ViewOrigin;
    // Run before the walk, so that what it adds is in place for the first visibility test.
    AddUnplacedOccluders(State, Stack);
    if (Model && Model->Nodes.Num() > 0)
    {
        // Front to back: the eye's side of each node, the node's own
        // surfaces (whose portals open the zones beyond), then the far side.
        FWalkRecord* Top = NewOnStack<FWalkRecord>(Stack);
        Top->Node = 0;
        Top->Reach = FrameReach(State);
        // Each node takes two turns, one for its near side and one for its surfaces and far side:
        // 10 nodes allow 22 turns. Malformed child links that form a loop use up the budget
        // instead of running on.
        int32_t Budget = Model->Nodes.Num() * 2 + 2; // every node is entered once
        while (Top && Budget-- > 0)
        {
            FWalkRecord& Record = *Top;
            const FModelNode& Node = Model->Nodes[Record.Node];
            const bool Front = Node.Plane.PlaneDot(Eye) >= 0.0f;
            const int32_t FarSide = Front ? 0 : 1;
            const int32_t FarChild = Front ? Node.BackChild : Node.FrontChild;
            if (Record.NearDone)
            {
                // The node's surfaces come before the far child is tested, because a portal among
                // them may open the very zone that makes that child visible.
                ProcessNodeSurfaces(State, Record.Node, Record.Reach, Stack);
                // The finished node leaves the stack before its far child is pushed, so the
                // child's parent is the node above. Record stays readable, since frame memory is
                // not freed during the walk.
                Top = Record.Parent;
                if (FarChild >= 0 && FarChild < Model->Nodes.Num() && IsNodeVisible(State, Model->Nodes[FarChild]))
                {
                    FWalkRecord* Child = NewOnStack<FWalkRecord>(Stack);
                    Child->Node = FarChild;
                    Child->Parent = Top;
                    Child->Reach = Record.Far;
                    Top = Child;
                }
                else if (FarChild < 0)
                {
                    // A negative child index means that the side ends in a leaf. The leaf is
                    // gathered after the surfaces, so its actors are tested against the volumes
                    // those surfaces added.
                    StoreLeafReach(State, Node.Leaf[FarSide], Record.Far, Stack);
                    GatherLeaf(State, Node.Leaf[FarSide], Stack);
                }
                continue;
            }
            // The root has no parent to test it, so it is tested here; other nodes are tested
            // before they are pushed.
            if (Record.Node == 0 && !IsNodeVisible(State, Node))
                break;
            // Set before the near child is pushed, so that when the near side is finished and this
            // record is on top again, the second turn runs.
            Record.NearDone = true;
            FNodeReach FrontReach, BackReach;
            SplitReach(State, Node.Plane, Record.Reach, FrontReach, BackReach, Stack);
            // Kept in the record until the second turn, because the near side's whole subtree is
            // walked in between.
            Record.Far = Front ? BackReach : FrontReach;
            const FNodeReach& Near = Front ? FrontReach : BackReach;
            const int32_t NearChild = Front ? Node.FrontChild : Node.BackChild;
            if (NearChild >= 0 && NearChild < Model->Nodes.Num())
            {
                if (IsNodeVisible(State, Model->Nodes[NearChild]))
                {
                    FWalkRecord* Child = NewOnStack<FWalkRecord>(Stack);
                    Child->Node = NearChild;
                    Child->Parent = Top;
                    Child->Reach = Near;
                    Top = Child;
                }
            }
            else if (NearChild < 0)
            {
                StoreLeafReach(State, Node.Leaf[Front ? 1 : 0], Near, Stack);
                GatherLeaf(State, Node.Leaf[Front ? 1 : 0], Stack);
            }
        }
    }
    // The records without leaves, each in its own zone when that zone is
    // seen (a view from outside the world: zone 0).
    const bool Inside = IsInsideWorld(State);
    // This comes after the walk because the visible zones are complete only then. It also runs
    // without a model, when the records here are all there is to draw.
    for (FRecordListNode* Node = State.UnplacedActors; Node; Node = Node->Next)
    {
        AActor* Actor = Node->Record->Actor;
        if (!Actor || IsOccludingRecord(State, Actor) || !IsActorDrawable(Actor, *State.SceneNode))
            continue;
        int32_t ZoneNumber = Inside ? int32_t(Actor->msPosition.ZoneRegion.ZoneNumber) : 0;
        // A zone that no portal opened drops its unplaced records here, before any box test.
        if (Inside && !HasZoneBit(ZoneNumber, State.VisibleZoneMask))
            continue;
        if (const FZoneVisibility* Zone = GetZoneVisibility(State, ZoneNumber))
            ConsiderRecord(State, *Node->Record, *Zone, true, Stack);
    }
}
