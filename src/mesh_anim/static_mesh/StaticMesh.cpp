// The static mesh's construction, render streams, placement and primitive
// operations.

#include "mesh_anim/static_mesh/StaticMesh.h"

#include "engine/actor/Actor.h"
#include "engine/collision/CheckHit.h"
#include "mesh_anim/static_mesh/CollisionTree.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Property.h"
#include "render_base/materials/Material.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// Packs a static mesh's vertex arrays into one interleaved stream, declares its material list to
// the property system, and answers point, line and bounds queries for a mesh placed by an actor.
// PointCheck and LineCheck hand actors that collide as cylinders to UPrimitive; for others
// MakeMeshPlacement turns the actor into matrices and the tree walks test the triangles. The walks
// return 1 on a hit, whereas the mesh's queries return 0 on a hit and 1 on a miss. The bounds
// functions all rest on GetCollisionBounds, so extent and centre describe the same box.
MG_IMPLEMENT_CLASS(UStaticMesh)
MG_IMPLEMENT_CLASS(UStaticMeshInstance)

// ---------------------------------------------------------------------------
// Streams.

FStaticMeshTexCoordStream::FStaticMeshTexCoordStream() : CacheId(MakeRenderCacheId(RCT_VertexStream))
{
}

int32_t FStaticMeshTexCoordStream::GetComponents(FVertexComponent* Components)
{
    Components[0] = {VCT_Float2, VU_TexCoord0 + Channel};
    return 1;
}

void FStaticMeshTexCoordStream::CopyData(void* Destination)
{
    // An empty array may have no storage, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (UVs.Num())
        std::memcpy(Destination, UVs.GetData(), size_t(GetByteSize()));
}

// The owner is only stored here: the mesh passes itself while it is still being constructed, so
// its members must not be read yet.
FStaticMeshInterleavedStream::FStaticMeshInterleavedStream(UStaticMesh* InOwner)
    : Owner(InOwner), CacheId(MakeRenderCacheId(RCT_VertexStream))
{
}

// The stride has to equal what CopyData writes for one vertex: the render vertex, 4 bytes of
// colour and 8 bytes for each texture coordinate stream.
int32_t FStaticMeshInterleavedStream::GetStride()
{
    int32_t Stride = Owner->RenderVertices.GetStride() + Owner->VertexColors.GetStride();
    for (FStaticMeshTexCoordStream& Stream : Owner->TexCoordStreams)
        Stride += Stream.GetStride();
    return Stride;
}

int32_t FStaticMeshInterleavedStream::GetByteSize()
{
    return Owner->RenderVertices.Vertices.Num() * GetStride();
}

// Components are listed in the order CopyData lays them out: render vertex, colour, then the
// texture coordinate streams.
int32_t FStaticMeshInterleavedStream::GetComponents(FVertexComponent* Components)
{
    int32_t Count = Owner->RenderVertices.GetComponents(Components);
    Count += Owner->VertexColors.GetComponents(Components + Count);
    for (FStaticMeshTexCoordStream& Stream : Owner->TexCoordStreams)
    {
        // Streams past the limit are not declared, yet they still count in the stride and are
        // still copied, so the next vertex starts where the stride says.
        if (Count >= MaxVertexComponents)
            break;
        Count += Stream.GetComponents(Components + Count);
    }
    return Count;
}

void FStaticMeshInterleavedStream::CopyData(void* Destination)
{
    uint8_t* Out = static_cast<uint8_t*>(Destination);
    const TArray<FStaticMeshRenderVertex>& Vertices = Owner->RenderVertices.Vertices;
    for (int32_t I = 0; I < Vertices.Num(); ++I)
    {
        std::memcpy(Out, &Vertices[I], sizeof(FStaticMeshRenderVertex));
        Out += sizeof(FStaticMeshRenderVertex);
        // The render vertices set the count; a shorter colour or coordinate array is filled up
        // with default values so that every vertex has the full stride.
        const FColor Color = I < Owner->VertexColors.Colors.Num() ? Owner->VertexColors.Colors[I] : FColor();
        std::memcpy(Out, &Color, 4);
        Out += 4;
        for (FStaticMeshTexCoordStream& Stream : Owner->TexCoordStreams)
        {
            const FMeshUV UV = I < Stream.UVs.Num() ? Stream.UVs[I] : FMeshUV();
            std::memcpy(Out, &UV, 8);
            Out += 8;
        }
    }
}

// ---------------------------------------------------------------------------
// Placement.

FMeshPlacement MakeMeshPlacement(AActor* Actor)
{
    FMeshPlacement Placement;
    Placement.Actor = Actor;
    // Without an actor the placement keeps its default values.
    if (!Actor)
        return Placement;
    const FVector Scale = Actor->msDisplay.DrawScale3D * Actor->msDisplay.DrawScale;
    // The factors apply from left to right: pivot, scale, rotation, location. With pivot (10, 0,
    // 0), scale 2, no rotation and location (100, 0, 0), the local point (15, 0, 0) goes to 5,
    // then 10, then 110 in X. Scaling after the rotation would skew a mesh with unequal scales.
    Placement.LocalToWorld =
        MakeTranslationMatrix(-Actor->msDisplay.PivotOffset) * MakeScaleMatrix(Scale) *
        MakeRotationMatrixFromAngles(Actor->msPosition.Rotation.Roll, Actor->msPosition.Rotation.Yaw,
                                     Actor->msPosition.Rotation.Pitch) *
        MakeTranslationMatrix(Actor->msPosition.Location);
    Placement.WorldToLocal = Placement.LocalToWorld.Inverted();
    // This must stay the same bit that CollidesAsCylinder tests, or the checks and the placed
    // queries would disagree about an actor.
    Placement.bUseCylinderCollision = (Actor->msCollision.CollisionFlags & CF_Bit6) != 0;
    return Placement;
}

UStaticMesh* CastToStaticMesh(UObject* Object)
{
    return Cast<UStaticMesh>(Object);
}

// ---------------------------------------------------------------------------
// The mesh.

UStaticMesh::UStaticMesh() : InterleavedStream(this)
{
    BoundingBox.MakeEmpty();
    BoundingSphere = FSphere();
    RenderIndices.CacheId = MakeRenderCacheId(RCT_IndexBuffer);
}

void UStaticMesh::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    Class->HiddenCategories.AddItem(FName(u"Object", FNAME_Add));

    auto* Entry = static_cast<UStruct*>(
        UObject::MakeObject(UStruct::StaticClass(), Class, FName(u"StaticMeshMaterial", FNAME_Add), OF_Public));
    // Without the struct there is nothing for the list's elements to refer to, so Materials stays
    // undeclared and the defaults below are not set.
    if (!Entry)
        return;
    // Declared last to first: each joins the front of the member list.
    DeclareProperty<UBoolProperty>(Entry, u"EnableCollision", int32_t(offsetof(FStaticMeshMaterial, EnableCollision)),
                                   PropEditable);
    auto* Material = DeclareProperty<UObjectProperty>(Entry, u"Material",
                                                      int32_t(offsetof(FStaticMeshMaterial, Material)), PropEditable);
    Material->ObjectClass = UMaterial::StaticClass();
    // The array holds native FStaticMeshMaterial elements, so the described size has to be the C++
    // size, padding included.
    Entry->ValueBlockSize = int32_t(sizeof(FStaticMeshMaterial));
    FSerializer Empty;
    Entry->LinkProperties(Empty, 0);

    // The editor's flags for the material list.
    constexpr uint32_t MaterialsFlags = PropEditable | 0x40;
    auto* Materials = DeclareProperty<UArrayProperty>(
        Class, u"Materials", NativeMemberOffset(Defaults, &UStaticMesh::Materials), MaterialsFlags);
    DeclareProperty<UStructProperty>(Materials, u"StructProperty0", 0)->StructType = Entry;

    auto* Mesh = static_cast<UStaticMesh*>(Defaults);
    Mesh->PhysicsBody = nullptr;
    Mesh->CollisionType = UseVisualMeshAsPolySoup;
}

UStaticMesh::~UStaticMesh()
{
    // The mesh owns its body record and frees it here; a mesh without one holds null, which delete
    // ignores.
    delete PhysicsBody;
    PhysicsBody = nullptr;
}

// Looks in the actor's skins first, then in the mesh's own materials, then takes the placeholder
// of the default material. An empty slot falls through just like an index past the end: index 3
// with two skins and five materials gives Materials[3].Material if set. Only a negative index, or
// a missing default object or placeholder, gives null.
UObject* UStaticMesh::HitMaterial(AActor* Actor, int32_t Index) const
{
    if (Index < 0)
        return nullptr;
    if (Actor && Index < Actor->msVisual.Skins.Num() && Actor->msVisual.Skins[Index])
        return Actor->msVisual.Skins[Index];
    if (Index < Materials.Num() && Materials[Index].Material)
        return Materials[Index].Material;
    UObject* Defaults = UMaterial::StaticClass()->GetDefaultObject();
    return Defaults ? static_cast<UMaterial*>(Defaults)->PlaceholderMaterial : nullptr;
}

int32_t UStaticMesh::CollidePoint(FCheckHit& Hit, AActor* Actor, const FVector& Point, const FVector& Extent, uint32_t)
{
    return CollidePointPlaced(Hit, MakeMeshPlacement(Actor), Point, Extent);
}

int32_t UStaticMesh::CollideLine(FCheckHit& Hit, AActor* Actor, const FVector& End, const FVector& Start,
                                 const FVector& Extent, uint32_t, uint32_t)
{
    return CollideLinePlaced(Hit, MakeMeshPlacement(Actor), End, Start, Extent);
}

int32_t UStaticMesh::PointCheck(FCheckHit& Hit, AActor* Owner, const FVector& Location, const FVector& Extent,
                                uint32_t ExtraNodeFlags)
{
    // The null test comes first because CollidesAsCylinder answers 0 for a null actor, which would
    // otherwise send it on to the triangles.
    if (!Owner || CollidesAsCylinder(Owner))
        return UPrimitive::PointCheck(Hit, Owner, Location, Extent, ExtraNodeFlags);
    Hit.Time = 1.0f;
    if (CollidePoint(Hit, Owner, Location, Extent, ExtraNodeFlags))
        return 1;
    Hit.Actor = Owner;
    Hit.Primitive = this;
    return 0;
}

int32_t UStaticMesh::LineCheck(FCheckHit& Hit, AActor* Owner, const FVector& End, const FVector& Start,
                               const FVector& Extent, uint32_t ExtraNodeFlags, uint32_t TraceFlags)
{
    if (!Owner || CollidesAsCylinder(Owner))
        return UPrimitive::LineCheck(Hit, Owner, End, Start, Extent, ExtraNodeFlags, TraceFlags);
    // The time is reset here because neither CollideLine nor CollideLinePlaced does it; code that
    // calls those directly passes in its own Hit.Time.
    Hit.Time = 1.0f;
    if (CollideLine(Hit, Owner, End, Start, Extent, ExtraNodeFlags, TraceFlags))
        return 1;
    Hit.Actor = Owner;
    Hit.Primitive = this;
    return 0;
}

FBox UStaticMesh::GetCollisionBoundingBox(const AActor* Owner)
{
    // The placement reads the actor without changing it.
    return GetCollisionBounds(const_cast<AActor*>(Owner));
}

bool UStaticMesh::UseCylinderCollision(const AActor* Owner)
{
    return CollidesAsCylinder(const_cast<AActor*>(Owner)) != 0;
}

int32_t UStaticMesh::CollidePointPlaced(FCheckHit& Hit, const FMeshPlacement& Placement, const FVector& Point,
                                        const FVector& Extent)
{
    // An actor that collides as a cylinder never reaches the triangles; its
    // cylinder belongs to the actor's own collision.
    if (Placement.bUseCylinderCollision)
        return 1;
    // Turns the walk's 1 for a hit into the 0 that the mesh's queries return for one.
    return CollisionPointWalk(*this, GetQuerySet(*this), Placement, Hit, Point, Extent) ? 0 : 1;
}

int32_t UStaticMesh::CollideLinePlaced(FCheckHit& Hit, const FMeshPlacement& Placement, const FVector& End,
                                       const FVector& Start, const FVector& Extent)
{
    if (Placement.bUseCylinderCollision)
        return 1;
    const FCollisionSetView Set = GetQuerySet(*this);
    // A zero extent is a plain ray; any other extent sweeps a cylinder through the tree.
    const bool Ray = Extent.IsNullVector();
    if (!(Ray ? CollisionRayWalk(*this, Set, Placement, Hit, End, Start)
              : CollisionExtentWalk(*this, Set, Placement, Hit, End, Start, Extent)))
        return 1;
    // After a ray these fields stay as the ray walk left them; LineCheck sets the actor and
    // primitive for both kinds.
    if (!Ray)
    {
        Hit.Actor = Placement.Actor;
        Hit.Primitive = this;
        Hit.Normal.NormalizeIfLong();
    }
    const float Length = (End - Start).Length();
    // The hit is moved back towards the start, but never before it. Were the pull-back 0.01, a hit
    // at 0.5 would become 0.49 and one at 0.005 would become 0. A segment of no length gets time 0
    // without asking for a pull-back.
    const float Time = Length > 0.0f ? std::fmin(std::fmax(Hit.Time - LineCheckPullBack(Length), 0.0f), 1.0f) : 0.0f;
    Hit.Time = Time;
    // The location is worked out from the pulled-back time, so the two always agree: time 0.49 on
    // a segment of 100 units lies 49 units from Start.
    Hit.Location = Start + (End - Start) * Time;
    return 0;
}

// Gives the mesh's own box in local space when there is no actor, and a world-space box otherwise.
FBox UStaticMesh::GetCollisionBounds(AActor* Actor) const
{
    if (!Actor)
        return BoundingBox;
    const FMeshPlacement Placement = MakeMeshPlacement(Actor);
    if (Placement.bUseCylinderCollision)
    {
        // The mesh's shape plays no part here: location (100, 0, 50) with extent (20, 20, 40)
        // gives the box from (80, -20, 10) to (120, 20, 90).
        const FVector Extent = Actor->GetCollisionExtent();
        const FVector Location = Actor->msPosition.Location;
        return FBox(Location - Extent, Location + Extent);
    }
    return BoundingBox.TransformedByCoords(Placement.LocalToWorld);
}

FVector UStaticMesh::GetEncroachExtent(const AActor* Owner)
{
    return GetOverlapExtent(const_cast<AActor*>(Owner));
}

FVector UStaticMesh::GetEncroachCenter(const AActor* Owner)
{
    return GetOverlapCentre(const_cast<AActor*>(Owner));
}

int32_t UStaticMesh::CollidesAsCylinder(AActor* Actor) const
{
    return Actor && (Actor->msCollision.CollisionFlags & CF_Bit6) ? 1 : 0;
}

// Half the size of the collision bounds, not the full size: a box from (0, 0, 0) to (10, 10, 40)
// gives (5, 5, 20).
FVector UStaticMesh::GetOverlapExtent(AActor* Actor) const
{
    const FBox Box = GetCollisionBounds(Actor);
    return (Box.Max - Box.Min) * 0.5f;
}

// The middle of the bounds, which differs from the actor's location when the mesh is not centred
// on its pivot.
FVector UStaticMesh::GetOverlapCentre(AActor* Actor) const
{
    const FBox Box = GetCollisionBounds(Actor);
    return (Box.Min + Box.Max) * 0.5f;
}

// Gives both values from one box, so the placement and its inverse matrix are built once instead
// of once for each of the two functions above.
void UStaticMesh::GetCenterAndExtent(AActor* Actor, FVector& Center, FVector& Extent) const
{
    const FBox Box = GetCollisionBounds(Actor);
    Box.CenterAndHalfSize(Center, Extent);
}
