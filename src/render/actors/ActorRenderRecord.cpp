/*
 * Turns an actor into what the scene renderer needs, then draws it. Update works in a fixed order:
 * the placement matrix first, since the inverse, the mirroring sign and the primitive's world
 * bounds derive from it, then bounds by draw type, then the translucency flags, and the stamp
 * last. Draw later takes the record, sets the stencil state and sends the actor to the static mesh
 * draw or to the hook for its draw type. The hooks in GActorDrawHooks also answer questions during
 * Update, and each is tested for null before use.
 */
#include "render/actors/ActorRenderRecord.h"

#include "engine/EngineSubsystems.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/Primitive.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/actors/StaticMeshProjector.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/SceneNode.h"
#include "render/scene/ViewQueries.h"

#include <algorithm>
#include <cmath>

FActorDrawHooks GActorDrawHooks;
FStencilOverride GStencilOverride;

namespace
{
FBox EmptyBox()
{
    return FBox();
}

// The empty box extended by the point.
FBox PointBox(const FVector& Point)
{
    FBox Box;
    Box.AddPoint(Point);
    return Box;
}

// The sphere runs through the box's corners: half sizes 3, 4 and 0 give a radius of 5.
FSphere SphereAroundBox(const FBox& Box)
{
    FVector Centre, HalfSize;
    Box.CenterAndHalfSize(Centre, HalfSize);
    return FSphere(Centre, std::sqrt(HalfSize.SizeSquared()));
}

// The first three rows are the transformed axes. Squared lengths are compared so that a single
// root is taken at the end; axis lengths 1, 2 and 3 return 3.
float LongestAxisScale(const FMatrix& M)
{
    float Longest = 0.0f;
    for (int32_t Row = 0; Row < 3; ++Row)
    {
        const FVector Axis(M.M[Row][0], M.M[Row][1], M.M[Row][2]);
        Longest = std::max(Longest, Axis.SizeSquared());
    }
    return std::sqrt(Longest);
}

// The primitive whose render bounds place the actor: its static mesh, its
// brush, else none (the actor's location stands for it).
UPrimitive* RenderPrimitiveOf(AActor* Actor)
{
    switch (Actor->GetDrawType())
    {
    case DT_StaticMesh:
        return CastToStaticMesh(Actor->GetStaticMesh());
    case DT_Brush:
        return Cast<UPrimitive>(Actor->GetBrush());
    default:
        return nullptr;
    }
}

bool IsMaterialTranslucent(UObject* Object)
{
    UMaterial* Material = CastToMaterial(Object);
    return Material && Material->IsTranslucent();
}

// The translucent / also-opaque walk over a list of section materials.
void ClassifyMaterials(const TArray<UObject*>& Materials, int32_t& Translucent, int32_t& AlsoOpaque)
{
    // Both outputs must come in as zero, because the walk raises Translucent but does not clear
    // it. A null material, or an object that is no material, counts as opaque. One opaque and one
    // translucent section give 1 and 1, only translucent ones give 1 and 0, only opaque ones 0 and
    // 0. Once both kinds are seen, later sections cannot change the answer, so the walk stops.
    bool SeenOpaque = false;
    for (int32_t Index = 0; Index < Materials.Num(); ++Index)
    {
        if (IsMaterialTranslucent(Materials[Index]))
            Translucent = 1;
        else
            SeenOpaque = true;
        if (Translucent && SeenOpaque)
        {
            AlsoOpaque = 1;
            return;
        }
    }
    if (Translucent)
        AlsoOpaque = SeenOpaque ? 1 : 0;
}
} // namespace

// The actor's skin for the section wins over the mesh's own material. An empty skin slot falls
// through to the mesh, and null comes back when neither has one, which the classification counts
// as opaque.
UObject* GetStaticMeshSectionMaterial(AActor* Actor, UStaticMesh* Mesh, int32_t Section)
{
    if (Actor && Section < Actor->GetSkinCount())
        if (UObject* Skin = Actor->GetSkin(Section))
            return Skin;
    if (Mesh && Section >= 0 && Section < Mesh->Materials.Num() && Mesh->Materials[Section].Material)
        return Mesh->Materials[Section].Material;
    return nullptr;
}

FActorRenderRecord::FActorRenderRecord(AActor* InActor) : Actor(InActor)
{
    // Differs from any actor stamp but -1, so the first GetActorRenderInfo call builds the record.
    Stamp = -1;
    FrameStamp = 0;
    BoundingBox = EmptyBox();
    LightBoundingBox = EmptyBox();
    Bounds = EmptyBox();
    AlsoDrawOpaque = 0;
}

uint64_t GActorRenderRecordsFreed = 0;

FActorRenderRecord::~FActorRenderRecord()
{
    ++GActorRenderRecordsFreed;
    if (StaticMeshProjectors.Num())
        ReleaseStaticMeshProjectors(StaticMeshProjectors);
}

void FActorRenderRecord::Update()
{
    const uint8_t DrawType = Actor->GetDrawType();
    if (DrawType == DT_Mesh && Actor->GetMesh())
    {
        // Without a mesh matrix the record cannot be placed. It gets empty boxes and returns
        // before the stamp is written, so the next GetActorRenderInfo call tries again while the
        // stamps differ. The matrices derived below, the sphere and the flags are not refreshed on
        // this path.
        if (!GActorDrawHooks.GetMeshToWorld || !GActorDrawHooks.GetMeshToWorld(Actor, LocalToWorld))
        {
            BoundingBox = EmptyBox();
            Bounds = BoundingBox;
            return;
        }
    }
    else
        AActor::BuildLocalToWorld(LocalToWorld, Actor, true);

    // Both need the finished LocalToWorld. The determinant is negative for a mirrored placement: a
    // scale of -1, 1, 1 gives -1. Its size also carries the scale, so only its sign tells of
    // mirroring.
    WorldToLocal = LocalToWorld.Inverted();
    MirrorSign = LocalToWorld.Determinant();
    const FVector Location = Actor->msPosition.Location;

    // Cleared for emitters, whose flags are settled in their own branch. ClassifyTranslucency
    // would set AlsoDrawOpaque back to 0 for them and lose the EmitterDrawsOpaque answer.
    bool ClassifyAfter = true;
    if (DrawType == DT_Emitters)
    {
        Translucent = 1;
        AlsoDrawOpaque = 0;
        FBox EmitterBox;
        if (GActorDrawHooks.GetEmitterBounds && GActorDrawHooks.GetEmitterBounds(Actor, EmitterBox) &&
            !EmitterBox.IsEmpty())
        {
            BoundingBox = EmitterBox;
            BoundingSphere = SphereAroundBox(EmitterBox);
        }
        else
        {
            // With no usable box the actor is reduced to the point where it stands, so its box is
            // not empty.
            BoundingBox = PointBox(Location);
            BoundingSphere = FSphere();
        }
        if (GActorDrawHooks.EmitterDrawsOpaque && GActorDrawHooks.EmitterDrawsOpaque(Actor))
            AlsoDrawOpaque = 1;
        ClassifyAfter = false;
    }
    else if (DrawType == DT_Rope || DrawType == DT_Cloth)
    {
        FBox MeshBox;
        if (GActorDrawHooks.GetPhysicsMeshBounds && GActorDrawHooks.GetPhysicsMeshBounds(Actor, MeshBox) &&
            !MeshBox.IsEmpty())
        {
            BoundingBox = MeshBox;
            BoundingSphere = SphereAroundBox(MeshBox);
        }
        else
        {
            BoundingBox = PointBox(Location);
            BoundingSphere = FSphere();
        }
    }
    else if (DrawType == DT_SoftBody)
    {
        // The soft body's bounds already stand in the world.
        UPrimitive* Body = Actor->GetPrimitive();
        const FBox BodyBox = Body ? Body->GetRenderBoundingBox(Actor) : EmptyBox();
        BoundingBox = BodyBox.IsEmpty() ? PointBox(Location) : BodyBox;
        BoundingSphere = BodyBox.IsEmpty() ? FSphere(Location, 0.0f) : SphereAroundBox(BodyBox);
    }
    else if (UPrimitive* Primitive = RenderPrimitiveOf(Actor))
    {
        UStaticMesh* Mesh = CastToStaticMesh(Primitive);
        // These bounds are in the actor's space, unlike those of the emitter, rope, cloth and soft
        // body branches, which are taken as they come. An empty box stays empty and is not
        // transformed.
        const FBox LocalBox = Mesh ? Mesh->GetDrawBounds(Actor) : Primitive->GetRenderBoundingBox(Actor);
        BoundingBox = LocalBox.IsEmpty() ? EmptyBox() : LocalBox.TransformedByCoords(LocalToWorld);
        const FSphere LocalSphere = Mesh ? Mesh->GetDrawSphere(Actor) : Primitive->GetRenderBoundingSphere(Actor);
        // The radius grows by the longest axis so that the sphere still encloses the mesh under
        // uneven scale: radius 10 with axis scales 1, 2 and 3 becomes 30.
        BoundingSphere = FSphere(LocalToWorld.TransformPoint(LocalSphere), LocalSphere.W * LongestAxisScale(LocalToWorld));
    }
    else
    {
        BoundingBox = PointBox(Location);
        BoundingSphere = FSphere(Location, 0.0f);
    }

    if (ClassifyAfter)
    {
        if (Actor->GetUsesLightBeam() && Actor->GetLightBeamMesh())
        {
            // The beam box is in actor space, so it is brought into the world before it is merged.
            // Adding its minimum and maximum corners is enough to make BoundingBox cover all of
            // it.
            const FBox Beam = GetLightBeamBox(Actor);
            if (!Beam.IsEmpty())
            {
                const FBox WorldBeam = Beam.TransformedByCoords(LocalToWorld);
                BoundingBox.AddPoint(WorldBeam.Min);
                BoundingBox.AddPoint(WorldBeam.Max);
            }
        }
        // A yes from this hook overrides the materials: the actor is translucent and has no opaque
        // part.
        if (GActorDrawHooks.IsAlwaysTranslucent && GActorDrawHooks.IsAlwaysTranslucent(Actor))
        {
            Translucent = 1;
            AlsoDrawOpaque = 0;
        }
        else
            ClassifyTranslucency(Actor, Translucent, AlsoDrawOpaque);
    }

    AmbientColor = FColor(0, 0, 0, 255);
    Bounds = BoundingBox;
    // Written last, as it marks the record current: GetActorRenderInfo will not rebuild it until
    // the actor's stamp differs again.
    Stamp = Actor->RenderStamp;
}

void ClassifyTranslucency(AActor* Actor, int32_t& OutTranslucent, int32_t& OutAlsoOpaque)
{
    // Zeroed first because ClassifyMaterials relies on it, and because the cases that leave early
    // then mean opaque.
    OutTranslucent = 0;
    OutAlsoOpaque = 0;
    switch (Actor->GetDrawType())
    {
    case DT_Mesh:
    {
        TArray<UObject*> Materials;
        // With no mesh, no hook or no instance the flags stay 0 and the actor counts as opaque.
        if (Actor->GetMesh() && GActorDrawHooks.GetMeshSectionMaterials &&
            GActorDrawHooks.GetMeshSectionMaterials(Actor, Materials))
            ClassifyMaterials(Materials, OutTranslucent, OutAlsoOpaque);
        break;
    }
    case DT_StaticMesh:
        if (UStaticMesh* Mesh = CastToStaticMesh(Actor->GetStaticMesh()))
        {
            TArray<UObject*> Materials;
            for (int32_t Section = 0; Section < Mesh->RenderSections.Num(); ++Section)
                Materials.AddItem(GetStaticMeshSectionMaterial(Actor, Mesh, Section));
            ClassifyMaterials(Materials, OutTranslucent, OutAlsoOpaque);
        }
        break;
    case DT_Rope:
    case DT_Cloth:
        // Only the first skin decides for ropes and cloth; with no skins they are opaque.
        if (Actor->GetSkinCount() > 0 && IsMaterialTranslucent(Actor->GetSkin(0)))
            OutTranslucent = 1;
        break;
    // These types are translucent whatever their materials are.
    case DT_Sprite:
    case DT_Brush:
    case DT_RainVolume:
    case DT_Emitters:
    case 11:
    case DT_SoftBody:
        OutTranslucent = 1;
        break;
    default:
        break;
    }
}

FBox GetLightBeamBox(AActor* Actor)
{
    FLightBeamShape Shape;
    if (!GActorDrawHooks.GetLightBeamShape || !GActorDrawHooks.GetLightBeamShape(Actor, Shape))
        return FBox();
    // The box begins at the actor's origin and runs along X. With Length 200 and Scale 0.5 it ends
    // at 100.
    const float X = Shape.Scale * Shape.Length;
    float Half1 = Shape.HalfSize1;
    float Half2 = Shape.HalfSize2;
    // The half sizes belong to the far end, so a tapering beam is narrowed to its width at Scale.
    // D runs from NearWidth at scale 0 to 1 at scale 1: NearWidth 0.5 and Scale 0.5 give 0.75,
    // which turns a half size of 40 into 30. From 0.99 upwards the beam is taken as straight.
    if (Shape.NearWidth < 0.99f)
    {
        const float D = Shape.NearWidth + Shape.Scale * (1.0f - Shape.NearWidth);
        Half1 *= D;
        Half2 *= D;
    }
    return FBox(FVector(0.0f, -Half1, -Half2), FVector(X, Half1, Half2));
}

namespace
{
void CallHook(FActorDrawHook Hook, FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
              FLightListNode* LeafLights, FProjectorListNode* Projectors)
{
    if (Hook)
        Hook(RI, Record, Node, LeafLights, Projectors);
}
} // namespace

void FActorRenderRecord::Draw(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                              FLightListNode* LeafLights, FProjectorListNode* Projectors)
{
    AActor* Actor = Record.Actor;
    FScopedActorHit HitProxy(Node, Actor);

    if (Actor->Level)
        Actor->LastDrawnTime = Actor->Level->TimeSeconds;

    // In pass 8 a beam actor draws its beam mesh and nothing else. The mesh and draw type are
    // swapped on the actor itself, because DrawStaticMeshActor is handed only the record, and both
    // must be put back before anyone else reads the actor. The record is not rebuilt for the swap.
    if (Actor->GetUsesLightBeam() && RI->CurrentPass == 8)
    {
        if (UObject* BeamMesh = Actor->GetLightBeamMesh())
        {
            UObject* SavedMesh = Actor->GetStaticMesh();
            const uint8_t SavedType = Actor->GetDrawType();
            Actor->SetStaticMesh(BeamMesh);
            Actor->SetDrawType(DT_StaticMesh);
            DrawStaticMeshActor(RI, Record, Node, LeafLights, Projectors);
            Actor->SetStaticMesh(SavedMesh);
            Actor->SetDrawType(SavedType);
        }
    }
    else
    {
        // The order matters: a view with a parent wins over the override, and the override wins
        // over the actor's own stencil byte. The last argument is the write mask: 0 leaves the
        // stencil alone, 255 writes every bit, and 127 keeps the top bit as it was.
        if (Node.ParentView)
            RI->SetStencilOp(3, 127, 127, 1, 1, 1, 0);
        else if (GStencilOverride.On)
            RI->SetStencilOp(8, GStencilOverride.Value, 127, 1, 1, 3, 255);
        else
            RI->SetStencilOp(8, Actor->StencilByte, 127, 1, 1, 3, 127);

        switch (Actor->GetDrawType())
        {
        case DT_Sprite:
            CallHook(GActorDrawHooks.DrawSprite, RI, Record, Node, LeafLights, Projectors);
            break;
        case DT_Mesh:
            if (Actor->GetMesh())
                CallHook(GActorDrawHooks.DrawMesh, RI, Record, Node, LeafLights, Projectors);
            break;
        case DT_StaticMesh:
            if (Actor->GetStaticMesh())
                DrawStaticMeshActor(RI, Record, Node, LeafLights, Projectors);
            break;
        case DT_RainVolume:
            CallHook(GActorDrawHooks.DrawRainVolume, RI, Record, Node, LeafLights, Projectors);
            break;
        case DT_Emitters:
            // Emitters are handed the record's dynamic lights in place of the leaf's lights.
            if (GetViewRenderMode(Node) != 38 && RI->CurrentPass != 2)
                CallHook(GActorDrawHooks.DrawEmitter, RI, Record, Node, Record.DynamicLights, Projectors);
            break;
        case DT_SoftBody:
            CallHook(GActorDrawHooks.DrawSoftBody, RI, Record, Node, LeafLights, Projectors);
            break;
        case DT_Rope:
        case DT_Cloth:
            CallHook(GActorDrawHooks.DrawPhysicsMesh, RI, Record, Node, LeafLights, Projectors);
            break;
        // Other types, brushes among them, draw nothing here.
        default:
            break;
        }
    }
}
