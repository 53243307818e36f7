/*
 * Builds the matrices of shadow-casting lights and renders their depth, either through a full
 * world render or from lists kept by an earlier one. ComputeShadowMatrices must run first: it sets
 * the view, projection, volume and shape flags that RenderShadowMaps and RenderShadowMap read. A
 * full render calls back into CaptureShadowLists, which fills the lists of the light and face
 * named in GCapture; RenderCachedShadow replays them while ListsAreValid holds. The lists, the
 * flags and the slot number live on the light, while slot ownership lives in GShadowSlotTable. The
 * hooks at the end connect these steps to the world render.
 */
#include "render/scene/ShadowMaps.h"

#include "core/math/Coords.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/scene/ActorLightSetup.h"
#include "render/scene/BatchDrawList.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render/scene/ShadowSlots.h"
#include "render/scene/SurfaceBatch.h"
#include "render/scene/ViewQueries.h"
#include "render/scene/WorldGather.h"
#include "render/scene/WorldRender.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/scene/PassStages.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <cmath>

namespace
{
// Degenerate shapes (a zero range, size or cone factor) would divide by
// zero; these floors keep the matrices finite.
constexpr float MinShadowExtent = 1.0f;
// A frustum light's cone factor is the ratio of its near half size to its far half size, so it has
// to stay above zero.
constexpr float MinConeFactor = 0.01f;
// From this factor on the sides count as parallel; the perspective form divides by 1 - S and would
// push the eye towards infinity.
constexpr float ParallelConeFactor = 0.99f;
// Keeps 1 - F at 0.01 or more where the far distance is divided by it.
constexpr float MaxNearFraction = 0.99f;

// Row-vector convention: the translation sits in the fourth row as minus the eye's dot product
// with each axis. A point at Eye + Forward * 5 comes out as (0, 0, 5).
FMatrix MakeView(const FVector& Eye, const FVector (&Axes)[3])
{
    // Camera x along the right axis, y along up, z (depth) along forward.
    const FVector& F = Axes[0];
    const FVector& R = Axes[1];
    const FVector& U = Axes[2];
    return FMatrix::FromRows(FPlane(R.X, U.X, F.X, 0.0f), FPlane(R.Y, U.Y, F.Y, 0.0f), FPlane(R.Z, U.Z, F.Z, 0.0f),
                             FPlane(-(Eye | R), -(Eye | U), -(Eye | F), 1.0f));
}

// Clip space to the used sub-rectangle of the shadow texture.
FMatrix SubRectangle(float U, float V, int32_t Width, int32_t Height)
{
    // The half texel offset moves samples to texel centres, and y is negated because texture v
    // runs downwards. With Width 512 and U 0.5, clip x -1 lands on 0.5/512 and clip x 1 on 0.5 +
    // 0.5/512.
    return FMatrix::FromRows(FPlane(U * 0.5f, 0, 0, 0), FPlane(0, -V * 0.5f, 0, 0), FPlane(0, 0, 1, 0),
                             FPlane(0.5f / float(Width) + U * 0.5f, 0.5f / float(Height) + V * 0.5f, 0, 1));
}

bool IsDynamicLightActor(const AActor* Actor)
{
    return (Actor->msLight.LightFlags & LF_DynamicLight) != 0;
}

// A record without an actor counts as not static, so it is filed behind the static ones and
// redrawn over a stored shadow.
bool IsStaticActor(const FActorRenderRecord& Record)
{
    return Record.Actor && (Record.Actor->ActorFlags2 & AF2_Movable) == 0;
}

// Tests the record's bounding sphere (centre in X, Y, Z, radius in W) against the volume.
bool SphereOf(const FActorRenderRecord& Record, const FConvexVolume& Volume)
{
    const FVector Centre(Record.BoundingSphere.X, Record.BoundingSphere.Y, Record.BoundingSphere.Z);
    return SphereInsideFrustum(Volume, Centre, Record.BoundingSphere.W);
}

// The casters' draw: opaque and translucent sections unless the record is
// translucent, then its opaque sections (for a leaf's actor only when it
// also draws opaque).
bool DrawCaster(FWorldRenderState& State, FActorRenderRecord& Record, bool NeedsOpaquePart = false)
{
    if (!Record.Translucent)
    {
        DrawActorRecord(State, Record);
        return true;
    }
    // The false answer tells DrawLeafActors that nothing was drawn, so the attached children are
    // left out too.
    if (NeedsOpaquePart && !Record.AlsoDrawOpaque)
        return false;
    FScopedPassStages Stages(0, 1);
    DrawActorRecord(State, Record);
    return true;
}

// The lists hold plain record pointers. A face filled under another value of
// GActorRenderRecordsFreed may point at records that are gone, so it is rejected and rendered in
// full again.
bool ListsAreValid(const FShadowLightInfo& Light, int32_t Face)
{
    return (Light.Flags & SLF_ZoneRestricted) && Light.Faces[Face].Generation == GActorRenderRecordsFreed;
}

// The light and face whose full render fills the lists (the shadow view's
// world render calls back before it releases its state).
struct FCapture
{
    FShadowLightInfo* Light = nullptr;
    FShadowSceneNode* Node = nullptr;
    int32_t Face = 0;
} GCapture;

// Runs as the ShadowViewRendered hook while the view's state is still whole. Leaves, nodes and
// records are copied out here because the state ends with the view.
void CaptureShadowLists(FWorldRenderState& State)
{
    // The hook fires for shadow views in general; only the one that RenderShadowMap announced in
    // GCapture may fill the lists.
    if (!GCapture.Light || State.SceneNode != GCapture.Node)
        return;
    FShadowLightInfo& Light = *GCapture.Light;
    const int32_t Face = GCapture.Face;
    FShadowLightInfo::FFaceLists& Lists = Light.Faces[Face];
    Lists = FShadowLightInfo::FFaceLists();
    for (int32_t Leaf = 0; Leaf < State.LeafCount; ++Leaf)
        if (State.LeafVisited && State.LeafVisited[Leaf])
            Lists.Leaves.AddItem(Leaf);
    // SurfaceBatchList names the sections in use, so the walk doesn't have to scan the whole batch
    // table.
    for (int32_t I = 0; I < State.SurfaceBatchCount; ++I)
        if (FSurfaceBatch* Batch = State.SurfaceBatches[State.SurfaceBatchList[I]])
            for (int32_t N = 0; N < Batch->NodeCount; ++N)
                Lists.Nodes.AddItem(Batch->Nodes[N]);

    // Static actors first (their number kept), then the movable ones.
    const auto Fill = [&Light](TArray<FActorRenderRecord*>& Out, int32_t& StaticCount,
                               std::initializer_list<FRecordListNode*> Sources)
    {
        // Two passes over the same sources make the static records a prefix of the array. With two
        // static and three movable records StaticCount is 2, and DrawCachedMeshes splits the array
        // at that index. For a directional light LightVolume is at this moment the volume of the
        // face being drawn, so each face keeps its own casters. The containment test drops a
        // record that occurs in more than one source list.
        for (const bool Static : {true, false})
        {
            for (FRecordListNode* Source : Sources)
                for (FRecordListNode* Node = Source; Node; Node = Node->Next)
                    if (IsStaticActor(*Node->Record) == Static && SphereOf(*Node->Record, Light.LightVolume) &&
                        !Out.ContainsItem(Node->Record))
                        Out.AddItem(Node->Record);
            if (Static)
                StaticCount = Out.Num();
        }
    };
    Fill(Lists.StaticMeshes, Lists.StaticMeshStaticCount, {State.BatchedStaticMeshes});
    // The shadow view files its casters with the opaque actors.
    Fill(Lists.Casters, Lists.CasterStaticCount, {State.ShadowCasters, State.OpaqueActors});

    AActor* Actor = Light.Actor;
    if (Actor->msLight.LightFlags & LF_OwnZoneOnly)
        Lists.Zones.AddItem(Actor->msPosition.ZoneRegion.ZoneNumber);
    else
        for (int32_t I = 0; I < State.VisibleZoneCount; ++I)
            Lists.Zones.AddItem(State.VisibleZones[I]);
    // IsShadowLightVisible later matches these zones against the visible ones; for a two-sided
    // light the zones of face 0 stand for both.
    if (Face == 0)
        Light.LightZones = Lists.Zones;
    Lists.Generation = GActorRenderRecordsFreed;

    // A two-sided light is marked as filled only after face 1, since the flag speaks for both
    // faces. A single-faced light is marked straight away.
    const bool TwoSided = (Light.Flags & SLF_Directional) && !(Light.Flags & SLF_Parallel);
    if (!TwoSided || Face == 1)
        Light.Flags |= SLF_ZoneRestricted;
    // SLF_ShadowMap lets a light compete for a slot in KeepOwnedSlots and GiveFreeSlots. It is
    // decided here, once the lists a slot depends on exist, and a two-sided light doesn't gain it
    // here.
    if (!TwoSided)
        Light.Flags = (Light.Flags & ~SLF_ShadowMap) | ((Actor->msLight.LightFlags & LF_CastsShadows) ? SLF_ShadowMap : 0u);
}

// Steps of the cached draw: the BSP nodes grouped by render section, the
// static meshes through a batch list, then the casters in [First, End).
void DrawCachedNodes(FWorldRenderState& State, const FShadowLightInfo::FFaceLists& Lists, FMemoryStack& Stack)
{
    UModel* Model = State.Model;
    if (!Model || !State.SurfaceBatches)
        return;
    for (int32_t NodeIndex : Lists.Nodes)
    {
        // The indices were stored in an earlier frame, so they are checked against the model of
        // this view. A node with fewer than three vertices has no area to draw.
        if (NodeIndex < 0 || NodeIndex >= Model->Nodes.Num() || Model->Nodes[NodeIndex].VertexCount < 3)
            continue;
        const int32_t Section = Model->Nodes[NodeIndex].SectionIndex;
        if (Section < 0 || Section >= Model->Sections.Num())
            continue;
        // A reference into the table: the first node of a section creates the batch in place, and
        // later nodes of that section find it there.
        FSurfaceBatch*& Batch = State.SurfaceBatches[Section];
        if (!Batch)
        {
            Batch = NewOnStack<FSurfaceBatch>(Stack);
            MakeSurfaceBatch(Section, Model, *Batch, Stack);
            State.SurfaceBatchList[State.SurfaceBatchCount++] = Section;
        }
        // No node is added once the batch holds as many as the section counts, with 1 as the least
        // limit.
        if (Batch->NodeCount < std::max(Model->Sections[Section].NodeCount, 1))
            AddSurfaceBatchNode(*Batch, NodeIndex);
    }
    for (int32_t I = 0; I < State.SurfaceBatchCount; ++I)
        if (FSurfaceBatch* Batch = State.SurfaceBatches[State.SurfaceBatchList[I]])
            DrawSurfaceBatch(*Batch, *State.SceneNode, State.RenderInterface, SurfaceDraw_Surfaces);
}

// The static part (StaticPart) or what lies beyond it.
void DrawCachedMeshes(FWorldRenderState& State, const FShadowLightInfo::FFaceLists& Lists, bool StaticPart,
                      bool Everything, FMemoryStack& Stack)
{
    // The flags select one of three index ranges. With five records of which two are static,
    // StaticPart alone gives 0 to 1, StaticPart with Everything gives 0 to 4, and neither gives 2
    // to 4. Everything has no effect without StaticPart.
    const int32_t MeshFirst = StaticPart ? 0 : Lists.StaticMeshStaticCount;
    const int32_t MeshEnd = StaticPart && !Everything ? Lists.StaticMeshStaticCount : Lists.StaticMeshes.Num();
    const int32_t CasterFirst = StaticPart ? 0 : Lists.CasterStaticCount;
    const int32_t CasterEnd = StaticPart && !Everything ? Lists.CasterStaticCount : Lists.Casters.Num();
    // A takeover calls this function twice on one state, so the meshes of the first call must be
    // cleared or they would be drawn again.
    ResetStaticMeshBatchList(State.StaticMeshBatchList);
    for (int32_t I = MeshFirst; I < MeshEnd; ++I)
        AddActorToBatchList(*Lists.StaticMeshes[I], State.StaticMeshBatchList, GLevelStaticMeshBatches, Stack);
    DrawStaticMeshBatchList(State.RenderInterface, State.StaticMeshBatchList, *State.SceneNode, false,
                            GLevelStaticMeshBatches, GLevelOpaqueBatchCount);
    for (int32_t I = CasterFirst; I < CasterEnd; ++I)
        DrawCaster(State, *Lists.Casters[I]);
}

// The actors of the cached leaves that this frame brought: each once.
void DrawLeafActors(FWorldRenderState& State, FShadowLightInfo& Light, const FShadowLightInfo::FFaceLists& Lists)
{
    FRenderInterface* RI = State.RenderInterface;
    for (int32_t Leaf : Lists.Leaves)
    {
        // Leaf numbers come from the captured view and are checked against this frame's leaf
        // table, which may also be absent.
        if (Leaf < 0 || Leaf >= State.LeafCount || !State.LeafActors)
            continue;
        for (FRecordListNode* Node = State.LeafActors[Leaf]; Node; Node = Node->Next)
        {
            FActorRenderRecord& Record = *Node->Record;
            AActor* Actor = Record.Actor;
            // An actor can be linked into several leaves; the frame stamp lets it through once.
            if (!Actor || Record.FrameStamp == int32_t(GWorldFrameCounter))
                continue;
            // The light's own actor is left out so that it doesn't shadow its own light. The
            // sphere test is needed because a leaf can reach beyond the light's volume.
            if (!(Actor->msLight.LightFlags & LF_CastsShadows) || Actor == Light.Actor ||
                !IsLightRelevantToActor(Actor, Light.Actor) || !SphereOf(Record, Light.LightVolume))
                continue;
            if (DrawCaster(State, Record, true))
                DrawAttachedChildren(*State.SceneNode, RI, Record);
            // Stamped even when DrawCaster refused the record, so the next leaf doesn't try it
            // again.
            Record.FrameStamp = int32_t(GWorldFrameCounter);
        }
    }
}

// Draws one face from its lists in one of three ways. Without a slot everything is drawn; with an
// owned slot only the moving part is drawn; with a slot that has another owner the static part is
// drawn and stored first, then the moving part.
void RenderCachedShadow(FWorldRenderState& Parent, FShadowLightInfo& Light, int32_t Face, FShadowSceneNode& Node)
{
    FRenderInterface* RI = Parent.RenderInterface;
    const FShadowLightInfo::FFaceLists& Lists = Light.Faces[Face];
    bool DrawAll = Light.ShadowSlot < 0 || Light.ShadowSlot >= ShadowSlotCount;
    bool TakeOver = false;
    // GiveFreeSlots hands out a slot number without touching Owner, so a mismatch means the slot
    // holds no static shadow of this light. Ownership is taken here, where the static part gets
    // drawn and stored, and KeepOwnedSlots relies on it in the next frame.
    if (!DrawAll && GShadowSlotTable[Light.ShadowSlot].Owner != &Light)
    {
        TakeOver = true;
        GShadowSlotTable[Light.ShadowSlot].Owner = &Light;
    }
    RI->SetShadowTarget(TakeOver ? 1 : 0);

    FMemoryStack& Stack = GRenderFrameStack;
    FMemoryStackMark Mark(Stack);
    AActor* Viewer = GetViewingActor(Node);
    // The viewer's render mode is switched for the duration of this view and put back at the end;
    // it is saved because the viewer is shared with the normal view.
    const int32_t SavedMode = Viewer && GEngineServices.RenderWorld ? GEngineServices.RenderWorld->GetRenderMode(Viewer)
                                                                    : RenderMode_Normal;
    if (Viewer && GEngineServices.RenderWorld)
        GEngineServices.RenderWorld->SetRenderMode(Viewer, RenderMode_ShadowDepth);

    FWorldRenderState& State = *new (AllocateOnStack<FWorldRenderState>(Stack)) FWorldRenderState();
    // The frame's actors per leaf, as the parent view gathered them.
    State.LeafActors = Parent.LeafActors;
    // DrawLeafActors checks its stored leaf numbers against this count, so it must travel with the
    // LeafActors table.
    State.LeafCount = Parent.LeafCount;
    RI->PushState();
    BeginWorldView(State, Node, RI, Stack);
    State.RenderMode = RenderMode_ShadowDepth;
    RI->SetTransform(0, IdentityMatrix);
    const int32_t Sections = State.Model ? State.Model->Sections.Num() : 0;
    // Sized by section because a batch is looked up by section index. At least one entry is taken
    // so that a view without a model still has valid arrays.
    State.SurfaceBatches = AllocateOnStack<FSurfaceBatch*>(Stack, size_t(std::max(Sections, 1)));
    State.SurfaceBatchList = AllocateOnStack<int32_t>(Stack, size_t(std::max(Sections, 1)));
    // DrawCachedNodes takes a null entry to mean that the section has no batch yet, so the table
    // has to start cleared.
    std::fill_n(State.SurfaceBatches, std::max(Sections, 1), nullptr);
    InitStaticMeshBatchList(State.StaticMeshBatchList, State.Level, GLevelStaticMeshBatches.Num(), Stack);

    if (DrawAll || TakeOver)
    {
        DrawCachedNodes(State, Lists, Stack);
        // With DrawAll this one call covers static and movable records alike, which is why the
        // second call is skipped for it.
        DrawCachedMeshes(State, Lists, true, DrawAll, Stack);
        // Stored before anything movable is drawn; otherwise a moving caster would be frozen into
        // the static shadow.
        if (TakeOver)
            RI->StoreStaticShadow();
    }
    if (!DrawAll)
        DrawCachedMeshes(State, Lists, false, false, Stack);
    // Follows the store for the same reason: these actors belong to this frame and not to the
    // cached lists.
    DrawLeafActors(State, Light, Lists);

    if (Viewer && GEngineServices.RenderWorld)
        GEngineServices.RenderWorld->SetRenderMode(Viewer, SavedMode);
    RI->PopState();
    // The node is returned to the caller and outlives this state, which sits in stack memory above
    // Mark.
    Node.RenderState = nullptr;
}
} // namespace

// Fills everything derived from the light's shape for this frame. RenderShadowMaps and the
// visibility tests depend on the flags and the volume set here.
void ComputeShadowMatrices(FShadowLightInfo& Light)
{
    AActor* Actor = Light.Actor;
    if (!Actor)
        return;
    const FLightShapeFields& Shape = Actor->LightShape;
    const int32_t W = std::max(GSceneDeviceOptions.ShadowMapWidth, 1);
    const int32_t H = std::max(GSceneDeviceOptions.ShadowMapHeight, 1);
    // The resolution fields are fractions of 256 less one. With a width of 512, a value of 127
    // gives 512 * 128 / 256 = 256 pixels and a UV scale of 0.5; 255 gives the full width.
    Light.ShadowViewport[0] = W * (int32_t(Shape.ShadowResolutionX) + 1) / 256;
    Light.ShadowViewport[1] = H * (int32_t(Shape.ShadowResolutionY) + 1) / 256;
    Light.ShadowUVScale[0] = float(Light.ShadowViewport[0]) / float(W);
    Light.ShadowUVScale[1] = float(Light.ShadowViewport[1]) / float(H);

    const FVector Location = Actor->msPosition.Location;
    const FCoords Unit(FVector(0.0f, 0.0f, 0.0f), FVector(1.0f, 0.0f, 0.0f), FVector(0.0f, 1.0f, 0.0f),
                       FVector(0.0f, 0.0f, 1.0f));
    const FCoords Axes = Unit.RotatedBy(Actor->msPosition.Rotation);
    Light.ShadowAxes[0] = Axes.XAxis;
    Light.ShadowAxes[1] = Axes.YAxis;
    Light.ShadowAxes[2] = Axes.ZAxis;
    const FVector& Forward = Axes.XAxis;

    FMatrix Projection = IdentityMatrix;
    FVector Eye = Location;
    float Near = 0.0f;
    float Far = 0.0f;
    // The shape flags are set afresh below, so a light whose kind changed doesn't keep the old
    // ones.
    Light.Flags &= ~(SLF_Parallel | SLF_Directional);
    if (Light.Kind == LK_DynamicFrustum)
    {
        const float Range = std::max(Actor->msUmbrallLighting.UmbrallRange, MinShadowExtent);
        const float HalfWidth = std::max(Actor->msUmbrallLighting.SpotWidth, MinShadowExtent);
        const float HalfHeight = std::max(Actor->msUmbrallLighting.SpotHeight, MinShadowExtent);
        // A cone factor that is not finite falls to the floor instead of spreading through the
        // matrices.
        const float S = std::isfinite(Shape.ConeFactor) ? std::max(Shape.ConeFactor, MinConeFactor) : MinConeFactor;
        Far = Range;
        if (S < ParallelConeFactor)
        {
            // A is how far behind the light the eye must stand for the sides to meet there. With S
            // 0.5 and Range 1000, A is 1000 and U is 2, so the view runs from 1000 to 2000. Depth
            // is 0 at distance A and 1 at A + Range, and the half size grows from S times the
            // given size to the full size.
            const float A = S * Range / (1.0f - S);
            const float U = (A + Range) / Range;
            Projection = FMatrix::FromRows(FPlane(A / (S * HalfHeight), 0, 0, 0), FPlane(0, A / (S * HalfWidth), 0, 0),
                                           FPlane(0, 0, U, 1), FPlane(0, 0, -U * A, 0));
            Eye = Location - Forward * A;
            Near += A;
            Far += A;
        }
        else
        {
            Projection = FMatrix::FromRows(FPlane(1.0f / HalfHeight, 0, 0, 0), FPlane(0, 1.0f / HalfWidth, 0, 0),
                                           FPlane(0, 0, 1.0f / Range, 0), FPlane(0, 0, 0, 1));
            Light.Flags |= SLF_Parallel;
        }
        // The sphere around the box that encloses the beam, centred halfway along the range. Half
        // sizes 300 and 400 with a range of 2400 give sqrt(90000 + 160000 + 1440000) = 1300.
        Light.Radius = std::sqrt(HalfWidth * HalfWidth + HalfHeight * HalfHeight + Range * Range * 0.25f);
        Light.BoundCentre = Location + Forward * (Range * 0.5f);
    }
    else
    {
        // Orthographic around the light: a point light (two faces) looks
        // from R behind it through twice its range, a hemisphere from the
        // light through its range.
        const float R = std::max(Light.Radius, MinShadowExtent);
        const bool Point = Light.Kind == LK_DynamicPoint;
        const float DepthScale = Point ? 0.5f : 1.0f;
        if (Point)
            Eye = Location - Forward * R;
        // For a point light with R 800 the eye stands 800 behind it and depth is z / 1600, so the
        // light itself lies at 0.5. For a hemisphere depth is z / 800 and starts at the light.
        Projection = FMatrix::FromRows(FPlane(-1.0f / R, 0, 0, 0), FPlane(0, -1.0f / R, 0, 0),
                                       FPlane(0, 0, DepthScale / R, 0), FPlane(0, 0, 0, 1));
        // Both kinds take the directional path of RenderShadowMaps; the missing SLF_Parallel is
        // what gives the point light its second face.
        Light.Flags |= Point ? SLF_Directional : (SLF_Directional | SLF_Parallel);
        Light.BoundCentre = Location;
        Light.Radius = R;
        Far = Point ? 2.0f * R : R;
    }
    Light.ShadowOrigin = Eye;
    Light.LightView = MakeView(Eye, Light.ShadowAxes);
    Light.LightProjection = Projection;
    // Vectors multiply from the left, so the view comes before the projection.
    const FMatrix ViewProjection = Light.LightView * Projection;
    ComputeFrustumCorners(ViewProjection, Light.LightVolume);
    Light.ShadowTextureMatrix = ViewProjection * GSceneDeviceOptions.ShadowBias;
    Light.ShadowLookupMatrix = ViewProjection * SubRectangle(Light.ShadowUVScale[0], Light.ShadowUVScale[1], W, H);
    // IsLightVolumeInView caches its answer in these flags. The volume has just changed, so an
    // answer for the old one must not survive.
    Light.Flags &= ~(SLF_ViewTested | SLF_InView);

    const float F = std::isfinite(Shape.NearFraction) ? std::clamp(Shape.NearFraction, 0.0f, MaxNearFraction) : 0.0f;
    // Stretches the far distance so that the true far end reaches only 1 - F of the depth range.
    // With Near 1000, Far 2000 and F 0.5 it becomes 3000, and the old far end then scales to 0.5.
    Far = (Far - Near * F) / (1.0f - F);
    Light.NearDistance = Near;
    Light.FarDistance = Far;
    // An empty range gives a scale of 0 rather than a division by zero.
    Light.DepthScale = Far > Near ? 1.0f / (Far - Near) : 0.0f;
}

FShadowSceneNode* RenderShadowMap(FWorldRenderState& State, FShadowLightInfo& Light, int32_t Face)
{
    FWorldSceneNode& Parent = *State.SceneNode;
    FRenderInterface* RI = State.RenderInterface;
    AActor* Actor = Light.Actor;
    // Any other value is treated as face 0, which keeps the index into Light.Faces in range.
    Face = Face == 1 ? 1 : 0;

    FShadowViewSetup Setup;
    Setup.ViewMatrix = Light.LightView;
    Setup.ProjectionMatrix = Light.LightProjection;
    // The face's volume replaces LightVolume here, because both the capture and the cached draw
    // cull against it; RenderShadowMaps puts the light's own volume back afterwards.
    if (Light.Flags & SLF_Directional)
    {
        // One face of a light seen all around: its own half of the range.
        const float Scale = (Face == 1 ? -1.0f : 1.0f) / std::max(Light.Radius, MinShadowExtent);
        // The scale brings the radius to 1, and the negative sign of face 1 turns all three axes
        // round. With radius 800, a view depth of 800 becomes 1 on face 0 and -1 on face 1.
        Setup.ViewMatrix = Light.LightView * MakeScaleMatrix(FVector(Scale, Scale, Scale));
        Setup.bDirectional = true;
        Setup.OrthoMatrix = GSceneDeviceOptions.ShadowFaceProjection;
        ComputeFrustumCorners(Setup.ViewMatrix * Setup.OrthoMatrix, Light.LightVolume);
    }
    for (int32_t I = 0; I < 5; ++I)
        Setup.FrustumPlanes[I] = Light.LightVolume.Planes[I];

    // Taken from the frame stack before RenderCachedShadow sets its own mark, so the node is still
    // there when it is returned and kept in Light.ShadowNode.
    FShadowSceneNode* Node = new (AllocateOnStack<FShadowSceneNode>(GRenderFrameStack))
        FShadowSceneNode(Parent.RenderTarget, Parent.Viewport, Actor, &Parent, Setup);
    Node->ParentView = &Parent;
    Node->Recursion = Parent.Recursion + 1;
    if (!Node->Level)
    {
        Node->Level = Parent.Level;
        Node->Model = Parent.Model;
    }
    // The light's own zone, from the model the view draws.
    Node->ViewOrigin = Actor->msPosition.Location;
    // The zone search is skipped for a view without visibility and for a node without a model,
    // which leaves ZoneNumber as the constructor set it.
    if (UModel* Model = Cast<UModel>(Node->Model); Model && !(Node->Viewport && Node->Viewport->bNoVisibility))
        Node->ZoneNumber = Model->LocatePointZone(nullptr, Node->ViewOrigin).ZoneNumber;
    Node->FarDistance = Light.FarDistance;

    // A dynamic light is rendered in full every time. GCapture isn't set for it, and clearing
    // SLF_ZoneRestricted keeps its lists from ever counting as valid.
    if (IsDynamicLightActor(Actor))
    {
        RI->SetShadowTarget(0);
        // While a beam light renders, its owner refuses dynamic lights.
        AActor* Holder = Actor->GetUsesLightBeam() ? Actor->Owner : nullptr;
        const uint8_t Saved = Holder ? Holder->LightingFlags : 0;
        if (Holder)
            Holder->LightingFlags |= ALF_RefusesDynamicLights;
        Node->Render(RI);
        Light.Flags &= ~SLF_ZoneRestricted;
        // Only the one borrowed bit is restored, so other lighting flags changed during the render
        // keep their new values.
        if (Holder)
            Holder->LightingFlags = uint8_t((Holder->LightingFlags & ~ALF_RefusesDynamicLights) |
                                            (Saved & ALF_RefusesDynamicLights));
    }
    else if (ListsAreValid(Light, Face))
        RenderCachedShadow(State, Light, Face, *Node);
    else
    {
        RI->SetShadowTarget(0);
        const FCapture Saved = GCapture;
        // Set only around this render so that the hook can recognise the view; the previous value
        // returns afterwards.
        GCapture = FCapture{&Light, Node, Face};
        Node->Render(RI);
        GCapture = Saved;
    }
    RI->SetRenderPass(0);
    return Node;
}

void RenderShadowMaps(FWorldRenderState& State)
{
    FRenderInterface* RI = State.RenderInterface;
    // A shadow view never draws shadow maps of its own.
    static bool Rendering = false;
    // The full render of a shadow view runs the world render again and could come back here; the
    // static flag stops that recursion.
    if (!RI || !State.SceneNode || Rendering)
        return;
    Rendering = true;
    // The shadow targets, viewports and write masks stay with the maps.
    RI->PushState();
    for (FLightListNode* Entry = State.VisibleShadowLights; Entry; Entry = Entry->Next)
    {
        if (!Entry->Light || !Entry->Light->IsShadowRecord())
            continue;
        auto& Light = static_cast<FShadowLightInfo&>(*Entry->Light);
        // An index of -1 means the light draws no shadow this frame. It is still rendered once if
        // its lists are unfilled, under a borrowed index of 10, and gets its -1 back afterwards.
        const bool Lent = Light.VisibleIndex == -1;
        if (Lent && (Light.Flags & SLF_ZoneRestricted))
            continue;
        if (Lent)
            Light.VisibleIndex = 10;
        RI->CurrentLight = &Light;
        FScopedPassStages Stages(0, 2);
        if (Light.Flags & SLF_Directional)
        {
            // RenderShadowMap overwrites LightVolume with each face's volume, while code after
            // this step needs the volume of the whole light.
            const FConvexVolume SavedVolume = Light.LightVolume;
            RI->SetRenderPass(7);
            Light.ShadowNode = RenderShadowMap(State, Light, 0);
            if (!(Light.Flags & SLF_Parallel))
            {
                // The pass is selected again because RenderShadowMap leaves it at 0.
                RI->SetRenderPass(7);
                RI->SecondFace = 1;
                // The second face renders under the next index, and the light's own index is
                // restored right after. ShadowNode ends up holding the view of face 1.
                ++Light.VisibleIndex;
                Light.ShadowNode = RenderShadowMap(State, Light, 1);
                --Light.VisibleIndex;
                RI->SecondFace = 0;
            }
            Light.LightVolume = SavedVolume;
        }
        else
        {
            RI->SetRenderPass(6);
            Light.ShadowNode = RenderShadowMap(State, Light, 0);
        }
        if (Lent)
            Light.VisibleIndex = -1;
    }
    RI->CurrentLight = nullptr;
    RI->PopState();
    // The shadow views set their own eye: the view's comes back.
    FWorldSceneNode& Node = *State.SceneNode;
    // Must follow PopState, so that the main view's matrices and its winding are what the next
    // passes find. A negative determinant means a mirrored view, which needs the other cull mode.
    RI->SetTransform(1, Node.WorldToCamera);
    RI->SetTransform(2, Node.Projection);
    RI->SetCullMode(Node.Determinant < 0.0f ? 1 : 0);
    Rendering = false;
}

namespace
{
// The hooks as they were before the install, with a flag telling whether they are currently
// replaced.
struct FSavedHooks
{
    bool On = false;
    FWorldRenderHooks Hooks;
} SavedHooks;

void PrepareShadowLight(FWorldRenderState&, FLightInfo& Light)
{
    // The cast is valid only for shadow records, so other lights are passed over.
    if (Light.IsShadowRecord())
        ComputeShadowMatrices(static_cast<FShadowLightInfo&>(Light));
}
} // namespace

void InstallShadowMapHooks()
{
    // A second install would save this module's own functions as the previous hooks, and the
    // uninstall could then never remove them.
    if (SavedHooks.On)
        return;
    SavedHooks.On = true;
    SavedHooks.Hooks = GWorldRenderHooks;
    GWorldRenderHooks.PrepareShadowLight = &PrepareShadowLight;
    GWorldRenderHooks.RenderShadowMaps = &RenderShadowMaps;
    GWorldRenderHooks.ShadowViewRendered = &CaptureShadowLists;
}

void UninstallShadowMapHooks()
{
    if (!SavedHooks.On)
        return;
    SavedHooks.On = false;
    // Only the three replaced hooks are put back, so others set in the meantime stay.
    GWorldRenderHooks.PrepareShadowLight = SavedHooks.Hooks.PrepareShadowLight;
    GWorldRenderHooks.RenderShadowMaps = SavedHooks.Hooks.RenderShadowMaps;
    GWorldRenderHooks.ShadowViewRendered = SavedHooks.Hooks.ShadowViewRendered;
}
