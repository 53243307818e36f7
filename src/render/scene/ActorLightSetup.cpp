/*
 * Chooses the lights and projectors that drawn actors are rendered with, and draws records with
 * that choice applied. PrepareActorLighting drives the work: SetupActorLights walks the BSP leaves
 * of a record's actor, sorts the lights found there into the record's lists and pairs the children
 * attached to a skeletal mesh with their top-level record. Paired children copy their parent's
 * list pointers, so that step has to follow the set-up of the parents. The draw functions then
 * read the finished lists. List nodes come from GRenderFrameStack, and results travel through the
 * record and FWorldRenderState.
 */
#include "render/scene/ActorLightSetup.h"

#include "core/MemoryStack.h"
#include "engine/Projector.h"
#include "engine/actor/Actor.h"
#include "engine/model/Model.h"
#include "engine/render/EngineRenderWorld.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "render/actors/ActorListRender.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/ActorLightList.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render/scene/ShadowSlots.h"
#include "render/scene/StaticMeshDecals.h"
#include "render/scene/ViewQueries.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <cmath>

namespace
{
constexpr uint32_t LF_Bit4 = 0x10;

// Puts a light at the head of a list unless it is already there. An actor that spans several
// leaves meets the same light once per leaf, and the scan keeps it to one node.
bool PushUnique(FLightListNode*& List, FLightInfo* Light)
{
    for (FLightListNode* Node = List; Node; Node = Node->Next)
        if (Node->Light == Light)
            return false;
    FLightListNode* Node = NewOnStack<FLightListNode>(GRenderFrameStack);
    Node->Light = Light;
    Node->Next = List;
    List = Node;
    return true;
}

void PushPair(FRecordPairNode*& List, FActorRenderRecord* Parent, FActorRenderRecord* Child)
{
    FRecordPairNode* Node = NewOnStack<FRecordPairNode>(GRenderFrameStack);
    Node->Parent = Parent;
    Node->Child = Child;
    Node->Next = List;
    List = Node;
}

bool IsSkeletalMeshActor(AActor* Actor)
{
    return Actor->GetDrawType() == DT_Mesh && Cast<USkeletalMesh>(Actor->GetMesh()) != nullptr;
}

// The actor filter of the passes, with the attachment to a skeletal base
// not counted against the child.
bool IsAttachedChildDrawable(AActor* Child, FWorldSceneNode& Node)
{
    // A child without an attachment bone is not treated as attached, even though it stands in
    // AttachedActors.
    if (!Child || Child->IsBeingDeleted() || Child->AttachmentBone.IsNone())
        return false;
    const FActorViewInfo Info = ActiveRenderWorld().GetActorViewInfo(Child);
    if (Info.bHidden || (Info.bCustomVisibility && !Info.bLightQuery) || (Info.bNeedsBase && !Info.bHasBase))
        return false;
    return Node.IsActorVisibleToView(Child) && Node.ShouldDrawActorInNode(Child);
}

// The actor whose unlit bit decides: the base chain of actors that render
// with their base.
AActor* RenderRoot(AActor* Actor)
{
    // The limit of 64 steps ends the walk if the base chain loops back on itself.
    for (int32_t Depth = 0; Depth < 64 && (Actor->msDisplay.DisplayFlags & DF_RenderWithBase); ++Depth)
    {
        AActor* Base = Actor->msPhysics.Base;
        if (!Base)
            break;
        Actor = Base;
    }
    return Actor;
}

bool ZoneFilterPasses(AActor* Light, AActor* Actor)
{
    if (Light->msLight.LightFlags & LF_OwnZoneOnly)
        return Light->msPosition.ZoneRegion.ZoneNumber == Actor->msPosition.ZoneRegion.ZoneNumber;
    return true;
}

// The working state of one SetupActorLights call, passed through all leaves of the actor. Centre
// and Radius are the sphere the lights are tested against, and Candidates points to an array owned
// by the caller.
struct FGatherContext
{
    FWorldRenderState& State;
    FActorRenderRecord& Record;
    const FPlaneVolume& Frustum;
    FVector Centre;
    float Radius = 0.0f;
    int32_t Mode = 5;
    FLightInfo** Candidates = nullptr;
    int32_t CandidateCount = 0;
    bool Examined = false;
};

// One light of a leaf (step 5 of the set-up).
void ConsiderLight(FGatherContext& Context, AActor* LightActor)
{
    AActor* Actor = Context.Record.Actor;
    FLightInfo& Light = GetActorLightRecord(LightActor);
    // Set ahead of the filters, so a light that is looked at and then turned down still counts for
    // the batch answer of SetupActorLights.
    Context.Examined = true;
    if (!ZoneFilterPasses(LightActor, Actor) || LightActor->msLight.LightType == 0)
        return;
    // Mode 36 adds to a separate list and then falls through, so the same light may also enter the
    // ordinary lists below.
    if (Context.Mode == 36)
    {
        const float* Alternate = LightActor->LightShape.AlternateIntensity;
        const float Reach = LightActor->GetAlternateLightRadius() + Context.Radius;
        // The two spheres must touch, compared in squares to avoid a root. With a light radius of
        // 300 and an actor radius of 50, a light 340 away passes because 122500 is at least
        // 115600.
        if (Alternate[0] != 0.0f && Alternate[1] != 0.0f && Reach * Reach >= (Light.Position - Context.Centre).SizeSquared())
            PushUnique(Context.Record.AlternateLights, &Light);
    }
    // Dynamic kinds end here whatever the outcome. They go to DynamicLights and never compete for
    // the limited places in the candidate list.
    if (IsDynamicLightKind(Light.Kind))
    {
        // The IsShadowRecord test has to stand before the static_cast below, which is valid for
        // shadow records alone.
        if (!Light.IsShadowRecord() || LightActor->msLight.LightMultiplier == 0.0f ||
            !IsLightRelevantToActor(Actor, LightActor))
            return;
        auto& Shadow = static_cast<FShadowLightInfo&>(Light);
        if (IsLightVolumeInView(Context.State, Context.Frustum, Shadow) &&
            SphereInsideFrustum(Shadow.LightVolume, Context.Centre, Context.Radius))
            PushUnique(Context.Record.DynamicLights, &Light);
        return;
    }
    const uint32_t LightFlags = LightActor->msLight.LightFlags;
    // The exclusive or leaves LF_SpecialLit set when just one side has it, so special lights reach
    // special actors and ordinary lights reach ordinary ones.
    if (((LightFlags ^ Actor->msLight.LightFlags) & LF_SpecialLit) != 0 || (LightFlags & LF_Bit4) != 0)
        return;
    // A directional light has no distance limit. For the others the radii are added: 400 and 60
    // let a light through up to 460 units away.
    if (Light.Kind != LK_Directional)
    {
        const float Reach = Light.Radius + Context.Radius;
        if ((Light.Position - Context.Centre).SizeSquared() > Reach * Reach)
            return;
    }
    for (int32_t I = 0; I < Context.CandidateCount; ++I)
        if (Context.Candidates[I] == &Light)
            return;
    // There is no bounds check at this write. Both loops of GatherLeafLights test CandidateCount
    // before each call, and a call adds at most one candidate.
    Context.Candidates[Context.CandidateCount++] = &Light;
}

// Feeds ConsiderLight from two sources: the lights stored with the model's leaf and the lights
// listed for that leaf in the render state. The caller must pass a leaf that is not negative,
// since it is used as an index with an upper check alone.
void GatherLeafLights(FGatherContext& Context, int32_t Leaf)
{
    UModel* Model = Context.State.Model;
    // LeafLink is the start of a run in LightActors that ends at a null entry. A negative link
    // means the leaf has no run.
    if (Model && Leaf < Model->Leaves.Num())
        for (int32_t Link = Model->Leaves[Leaf].LeafLink; Link >= 0 && Link < Model->LightActors.Num() &&
                                                          Model->LightActors[Link] &&
                                                          Context.CandidateCount < MaxActorLightCandidates;
             ++Link)
            ConsiderLight(Context, Model->LightActors[Link]);
    AActor* Actor = Context.Record.Actor;
    if ((Actor->LightingFlags & ALF_RefusesDynamicLights) || !Context.State.LeafLights ||
        Leaf >= Context.State.LeafCount || !Context.State.LeafLights[Leaf])
        return;
    // The leaf's array is closed by a null pointer, and records without an actor are passed over.
    for (FLightInfo** Light = Context.State.LeafLights[Leaf];
         *Light && Context.CandidateCount < MaxActorLightCandidates; ++Light)
        if ((*Light)->Actor)
            ConsiderLight(Context, (*Light)->Actor);
}

// Whether a record's box lies wholly behind one of the projector's planes.
bool OutsideProjector(const FActorRenderRecord& Record, const FProjectorRenderInfo& Info)
{
    FVector Centre, Extent;
    Record.BoundingBox.CenterAndHalfSize(Centre, Extent);
    // The absolute sum is how far the box reaches along the plane's normal. With normal (1,0,0)
    // and a half size of 10 in X, a centre at distance -12 is outside and one at -8 still crosses
    // the plane. A box beyond a corner but not behind any single plane is kept, so the test can
    // accept too much but does not drop a box that is touched.
    for (const FPlane& Plane : Info.FrustumPlanes)
        if (Plane.PlaneDot(Centre) <
            -(std::fabs(Plane.X * Extent.X) + std::fabs(Plane.Y * Extent.Y) + std::fabs(Plane.Z * Extent.Z)))
            return true;
    return false;
}

// The dynamic projectors of a leaf the actor occupies (step 5 of the
// set-up): each one looked at counts as examined; one is taken when it
// projects onto the actor's kind of mesh and its volume reaches the box.
void GatherLeafProjectors(FGatherContext& Context, int32_t Leaf)
{
    const FWorldRenderState& State = Context.State;
    if (!State.LeafProjectors || Leaf < 0 || Leaf >= State.LeafCount || !State.LeafProjectors[Leaf])
        return;
    FActorRenderRecord& Record = Context.Record;
    AActor* Actor = Record.Actor;
    for (FProjectorRenderInfo** Entry = State.LeafProjectors[Leaf]; *Entry; ++Entry)
    {
        FProjectorRenderInfo* Info = *Entry;
        Context.Examined = true;
        if ((!(Info->ProjectorFlags & PRF_ProjectOnMeshes) && Actor->GetMesh()) ||
            (!(Info->ProjectorFlags & PRF_ProjectOnStaticMeshes) && Actor->GetStaticMesh()))
            continue;
        // The same projector can be listed in several leaves of the actor, so it is looked up
        // first to avoid projecting twice.
        bool Held = false;
        for (FProjectorListNode* Node = Record.Projectors; Node && !Held; Node = Node->Next)
            Held = Node->Projector == Info;
        if (Held || OutsideProjector(Record, *Info))
            continue;
        FProjectorListNode* Node = NewOnStack<FProjectorListNode>(GRenderFrameStack);
        Node->Projector = Info;
        Node->Next = Record.Projectors;
        Record.Projectors = Node;
    }
}

// Batching needs a static mesh that has batch references and no projector records attached to its
// actor.
bool MayJoinBatch(const FActorRenderRecord& Record)
{
    AActor* Actor = Record.Actor;
    return Actor->GetDrawType() == DT_StaticMesh && Record.BatchRefs.Num() > 0 && Actor->ProjectorRecords.Num() == 0 &&
           Actor->GetStaticMesh();
}
} // namespace

// The light's own LF_DynamicLight bit decides which of the actor's two refusal bits is consulted.
bool IsLightRelevantToActor(AActor* Actor, AActor* Light)
{
    const bool Dynamic = (Light->msLight.LightFlags & LF_DynamicLight) != 0;
    return (Actor->LightingFlags & (Dynamic ? ALF_RefusesDynamicLights : ALF_RefusesStaticLights)) == 0;
}

bool ActorAcceptsLight(AActor* Actor, AActor* Light)
{
    return (Actor->msDisplay.DisplayFlags & DF_Unlit) == 0 && IsLightRelevantToActor(Actor, Light);
}

int32_t SetupActorLights(FWorldRenderState& State, FActorRenderRecord& Record, const FPlaneVolume& Frustum,
                         bool AllowLights)
{
    AActor* Actor = Record.Actor;
    const int32_t Mode = State.RenderMode;
    // The lists are emptied before any early return, so a record never keeps nodes from an earlier
    // set-up.
    Record.Lights = nullptr;
    Record.DynamicLights = nullptr;
    Record.AlternateLights = nullptr;
    Record.Projectors = nullptr;
    FVector Centre(Record.BoundingSphere.X, Record.BoundingSphere.Y, Record.BoundingSphere.Z);
    if (IsSkeletalMeshActor(Actor))
    {
        // The lights are chosen around the skeleton's root, wherever the
        // animation carried it from the actor's location.
        FVector Root;
        if (GetSkeletalRootOrigin(Actor, Root))
            Centre += Root - Actor->msPosition.Location;
        // Attached children copy this record's lists. When one of them went to AttachedPairsB, the
        // lights are gathered even if the caller did not ask for them. The call must also come
        // before the mode 38 return, as it is what fills the pair lists.
        if (GatherAttachedPairs(State, nullptr, Record))
            AllowLights = true;
    }
    // Mode 38 gathers no lights or projectors, so the batch answer depends on the record alone.
    if (Mode == 38)
        return MayJoinBatch(Record) ? Record.Translucent : 0;

    FLightInfo* Candidates[MaxActorLightCandidates];
    FGatherContext Context{State,
                           Record,
                           Frustum,
                           Centre,
                           Record.BoundingSphere.W,
                           Mode,
                           Candidates,
                           0,
                           false};
    // Mode 36 ignores the unlit bit. Otherwise an actor rendered with its base follows the bit of
    // the root of that chain.
    const bool GatherLights =
        AllowLights && (Mode == 36 || (RenderRoot(Actor)->msDisplay.DisplayFlags & DF_Unlit) == 0);
    if (GatherLights)
        for (int32_t L = 0; L < Actor->Zones.Num(); ++L)
            if (Actor->Zones[L] >= 0)
                GatherLeafLights(Context, Actor->Zones[L]);
    if (Context.CandidateCount > 0)
        Record.Lights = BuildActorLightList(Record, MakeLightListContext(State.Level), Context.Centre, Context.Radius,
                                            Candidates, Context.CandidateCount);
    // The dynamic projectors that fall on a receiving mesh this frame.
    const uint8_t DrawType = Actor->GetDrawType();
    // This does not depend on GatherLights, so an unlit actor can still receive projectors.
    if (Mode == RenderMode_Normal && (Actor->msCollision.CollisionFlags & ProjectorReceiver_Accepts) &&
        (DrawType == DT_Mesh || DrawType == DT_StaticMesh || DrawType == 15))
        for (int32_t L = 0; L < Actor->Zones.Num(); ++L)
            GatherLeafProjectors(Context, Actor->Zones[L]);
    if (Record.Projectors || Actor->ProjectorRecords.Num() > 0)
        PushRecord(State.AttachedActors, Record, GRenderFrameStack);
    // The footprints on its mesh are drawn as the frame's decals (a
    // translucent record's of blend kind 0 only: the translucent pass draws
    // the others right after the record).
    if (Mode == RenderMode_Normal && Record.StaticMeshProjectors.Num() > 0)
        AddStaticMeshDecals(Record, Record.Translucent ? EDecalBlendKinds::OnlyZero : EDecalBlendKinds::All,
                            GFrameDecalBatches, GRenderFrameStack);
    // A record with entries in one of these lists needs its own draw, because a batch draw does
    // not read a record's lists.
    if (!MayJoinBatch(Record) || Record.Lights || Record.AlternateLights || Record.Projectors)
        return 0;
    return Context.Examined ? 1 : Record.Translucent;
}

bool GatherAttachedPairs(FWorldRenderState& State, FActorRenderRecord* Parent, FActorRenderRecord& Record)
{
    bool ToB = false;
    if (Parent)
    {
        // A translucent record that is also drawn opaque goes into both lists, while any other
        // goes into exactly one.
        if (!Record.Translucent || Record.AlsoDrawOpaque)
            PushPair(State.AttachedPairsA, Parent, &Record);
        if (Record.Translucent)
        {
            PushPair(State.AttachedPairsB, Parent, &Record);
            ToB = true;
        }
    }
    AActor* Actor = Record.Actor;
    if (!IsSkeletalMeshActor(Actor) || !State.SceneNode)
        return ToB;
    // Deeper children are paired with the topmost record, not with their direct parent. If A
    // carries B and B carries C, the pairs are (A, B) and (A, C), so C needs no finished lists
    // from B.
    FActorRenderRecord* Top = Parent ? Parent : &Record;
    const TArray<AActor*>& Children = Actor->AttachedActors;
    for (int32_t I = 0; I < Children.Num(); ++I)
        if (IsAttachedChildDrawable(Children[I], *State.SceneNode) &&
            GatherAttachedPairs(State, Top, GetActorRenderInfo(Children[I])))
            ToB = true;
    return ToB;
}

// Copies pointers, not nodes, so parent and child share the same lists. The parent must have been
// through SetupActorLights already.
void InheritParentLighting(FWorldRenderState& State, FActorRenderRecord& Parent, FActorRenderRecord& Child)
{
    FActorRenderRecord& Refreshed = GetActorRenderInfo(Child.Actor);
    Refreshed.Lights = Parent.Lights;
    Refreshed.DynamicLights = Parent.DynamicLights;
    Refreshed.AlternateLights = Parent.AlternateLights;
    Refreshed.Projectors = Parent.Projectors;
    if (Parent.Projectors || Child.Actor->ProjectorRecords.Num() > 0)
        PushRecord(State.AttachedActors, Refreshed, GRenderFrameStack);
}

namespace
{
// The frame of a record's draw: its own cull mode, its lights faded (or
// none), its projectors; the draw itself by the record or by draw type.
void DrawRecordFramed(FSceneNodeBase& Node, FRenderInterface* RI, FActorRenderRecord& Record, bool UseLights,
                      bool ByDrawType)
{
    RI->PushState();
    // Two mirrorings cancel out: a determinant of -1 with a mirror sign of -1 gives 1 and the
    // normal cull mode, while one mirroring alone flips it.
    RI->SetCullMode(Node.Determinant * Record.MirrorSign < 0.0f ? 1 : 0);
    FLightListNode* Lights = nullptr;
    if (UseLights && Record.Lights)
    {
        FWorldSceneNode* World = Node.AsWorldNode();
        // A node that is no world node passes a null level to MakeLightListContext.
        ApplyActorLightFades(Record, MakeLightListContext(World ? World->Level : nullptr));
        Lights = Record.Lights;
    }
    if (ByDrawType)
        DrawActorByType(Record, Node, Lights, Record.Projectors, RI);
    else
        FActorRenderRecord::Draw(RI, Record, Node, Lights, Record.Projectors);
    RI->PopState();
}
} // namespace

void DrawAttachedRecord(FSceneNodeBase& Node, FRenderInterface* RI, FActorRenderRecord& Record, bool UseLights)
{
    DrawRecordFramed(Node, RI, Record, UseLights, false);
}

void DrawRecordByDrawType(FSceneNodeBase& Node, FRenderInterface* RI, FActorRenderRecord& Record)
{
    DrawRecordFramed(Node, RI, Record, true, true);
}

void DrawAttachedChildren(FSceneNodeBase& Node, FRenderInterface* RI, FActorRenderRecord& Record)
{
    FWorldSceneNode* World = Node.AsWorldNode();
    if (!World || !IsSkeletalMeshActor(Record.Actor))
        return;
    const TArray<AActor*>& Children = Record.Actor->AttachedActors;
    for (int32_t I = 0; I < Children.Num(); ++I)
    {
        if (!IsAttachedChildDrawable(Children[I], *World))
            continue;
        FActorRenderRecord& Child = GetActorRenderInfo(Children[I]);
        DrawAttachedRecord(Node, RI, Child, false);
        // Recursion goes on through skeletal children and returns at once for the other kinds.
        DrawAttachedChildren(Node, RI, Child);
    }
}

void PrepareActorLighting(FWorldRenderState& State)
{
    const int32_t Mode = State.RenderMode;
    if (Mode == 35)
        return;
    FPlaneVolume Frustum;
    if (State.SceneNode)
        State.SceneNode->GetViewFrustum(Frustum);
    // In the normal modes a record that is also drawn opaque is left to the translucent loop, so
    // it is set up once. Modes 36 and 38 return before that loop and must take it here.
    for (FRecordListNode* Node = State.OpaqueActors; Node; Node = Node->Next)
        if (Mode == 36 || Mode == 38 || !Node->Record->AlsoDrawOpaque)
            SetupActorLights(State, *Node->Record, Frustum, Mode == 36);
    if (Mode == 36 || Mode == 38)
    {
        // The alternative modes' opacity rules for attached children belong
        // to the vision work; their pairs are not drawn separately.
        State.AttachedPairsA = nullptr;
        State.AttachedPairsB = nullptr;
        return;
    }
    for (FTranslucentEntry* Entry = State.TranslucentActors; Entry; Entry = Entry->Next)
    {
        const int32_t Answer = SetupActorLights(State, *Entry->Record, Frustum, true);
        Entry->BatchFlag = (!Entry->Record->AlsoDrawOpaque && Answer) ? 1 : 0;
    }
    // Finds the null link at the end of the opaque list. Pushing onto that link appends, which
    // keeps the order of the records already there. The children arrive after the set-up loop,
    // which would otherwise have cleared their inherited lists.
    FRecordListNode** Tail = &State.OpaqueActors;
    while (*Tail)
        Tail = &(*Tail)->Next;
    for (FRecordPairNode* Pair = State.AttachedPairsA; Pair; Pair = Pair->Next)
    {
        InheritParentLighting(State, *Pair->Parent, *Pair->Child);
        PushRecord(*Tail, *Pair->Child, GRenderFrameStack);
        Tail = &(*Tail)->Next;
    }
    State.AttachedPairsA = nullptr;
    // Children that are also drawn opaque were in AttachedPairsA too and have inherited there.
    // Repeating it would push them to AttachedActors a second time.
    for (FRecordPairNode* Pair = State.AttachedPairsB; Pair; Pair = Pair->Next)
        if (!Pair->Child->AlsoDrawOpaque)
            InheritParentLighting(State, *Pair->Parent, *Pair->Child);
}
