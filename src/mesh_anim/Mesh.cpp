// Mesh base classes, the instance lookup and the class casts.

#include "mesh_anim/Mesh.h"

#include "core/CompactIndex.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "render_base/resources/StreamCounts.h"

#include <cstring>
#include <string>

MG_IMPLEMENT_CLASS(UMesh)
MG_IMPLEMENT_CLASS(ULodMesh)
MG_IMPLEMENT_CLASS(UMeshInstance)
MG_IMPLEMENT_CLASS(ULodMeshInstance)

namespace
{
// The object when its class or a super class carries the name.
UObject* CastByClassName(UObject* Object, const char16_t* Name)
{
    if (!Object)
        return nullptr;
    // Starts at the object's own class and climbs, so objects of derived classes match too.
    for (UClass* Class = Object->GetClass(); Class; Class = Class->GetSuperClass())
    {
        const char16_t* ClassName = Class->GetName();
        // The length plus one takes in the terminator, so only whole names match: for
        // "SkeletalMesh" 13 units are compared, and "SkeletalMeshInstance" differs at the last.
        if (ClassName &&
            std::char_traits<char16_t>::compare(ClassName, Name, std::char_traits<char16_t>::length(Name) + 1) == 0)
            return Object;
    }
    return nullptr;
}

// An array of object references: the count as a compact index, then each.
void TransferReferences(FSerializer& Ar, TArray<UObject*>& References)
{
    if (!TransferArrayCount(Ar, References, 1))
        return;
    for (UObject*& Reference : References)
        Ar.TransferObjectRef(Reference);
}
} // namespace

static FSerializer& operator<<(FSerializer& Ar, FLegacyMeshFace& Face)
{
    return Ar << Face.Wedges[0] << Face.Wedges[1] << Face.Wedges[2] << Face.MaterialIndex << Face.AuxMaterialIndex;
}

static FSerializer& operator<<(FSerializer& Ar, FLegacyMeshWedge& Wedge)
{
    // The fields go through one by one in stream order: 2 + 2 + 9 * 4 = 40 bytes.
    Ar << Wedge.PointIndex << Wedge.Pad[0] << Wedge.Pad[1];
    for (float& Value : Wedge.Values)
        Ar << Value;
    return Ar;
}

// An obsolete 40-byte record of old LOD meshes, read and dropped.
struct FObsoleteLodRecord
{
    uint8_t Bytes[40] = {};
};
static FSerializer& operator<<(FSerializer& Ar, FObsoleteLodRecord& Record)
{
    Ar.TransferBytes(Record.Bytes, 40);
    return Ar;
}

// ---------------------------------------------------------------------------
// Meshes.

void UMesh::SerializeContents(FSerializer& Ar)
{
    UPrimitive::SerializeContents(Ar);
    if (!Ar.Persistent)
        ObjStream::TypedRef(Ar, SharedInstance);
}

UMeshInstance* UMesh::GetInstanceForActor(UMesh* Mesh, AActor* Actor)
{
    if (!Mesh)
        return nullptr;
    // The place that will hold a new instance, on the mesh or on the actor, so both paths share
    // the creation code below.
    UObject** Slot = nullptr;
    // Bit 0x1 of the actor's flags sends it to the mesh's shared instance, as if no actor had been
    // given.
    if (!Actor || (Actor->ActorFlags & 0x1))
    {
        if (Mesh->SharedInstance)
            return Mesh->SharedInstance;
        Slot = reinterpret_cast<UObject**>(&Mesh->SharedInstance);
    }
    else
    {
        Slot = &Actor->msVisual.MeshInstance;
        // A held instance is reused only when both its actor and its mesh match. Otherwise the
        // slot is emptied: an instance with the Kept bit has its whole status replaced by
        // ReleaseWhenIdle and lives on, while one without it is deleted at once.
        if (UMeshInstance* Held = Cast<UMeshInstance>(*Slot))
        {
            // A copy may hold an instance whose actor is the one it was copied from, so ownership
            // is tested through that actor's CopyLink instead of the actor itself.
            AActor* Owner = Actor->CopyState == COPY_Copy ? Held->GetActorCounterpart() : Held->GetActor();
            if (Owner == Actor && Held->GetMesh() == Mesh)
                return Held;
            // Stale: it belongs to another mesh or actor.
            if (Held->GetStatus() & MeshInstanceStatus_Kept)
                Held->SetStatus(2);
            else
                delete Held;
            *Slot = nullptr;
        }
        // A copy only borrows a matching instance and never gets one made for it, so callers must
        // expect null here.
        if (Actor->CopyState == COPY_Copy)
            return nullptr;
        // Reported before the actor's slot receives its new instance; the shared path changes no
        // actor and skips this.
        Actor->NoteChange();
    }
    UClass* Class = Mesh->GetInstanceClass();
    if (!Class)
        Class = UMeshInstance::StaticClass();
    auto* Instance =
        static_cast<UMeshInstance*>(UObject::MakeObject(Class, Mesh->GetOuter(), FName(), MeshInstanceObjectFlags));
    // On failure the slot stays null, so the next call tries again.
    if (!Instance)
        return nullptr;
    // Must run before the setters: the field initialisers of ULodMeshInstance would otherwise
    // reset its mesh and actor to null.
    UObject::RunNativeConstructor(Instance);
    *Slot = Instance;
    // The next lookup compares these two values to decide whether the instance can be reused.
    Instance->SetMesh(Mesh);
    Instance->SetActor(Actor);
    return Instance;
}

UClass* ULodMesh::GetInstanceClass()
{
    return ULodMeshInstance::StaticClass();
}

void ULodMesh::SerializeContents(FSerializer& Ar)
{
    UMesh::SerializeContents(Ar);
    // Set before anything is written, so all version tests below choose the newest layout: the
    // obsolete arrays are left out, the record and the last word are included.
    if (Ar.IsSaving())
        LodVersion = 4;
    Ar << LodVersion << LodValueA;
    Ar << LodWords;
    // Versions 0 and 1 have two extra arrays, here and after the rotation origin. They go into
    // locals only to bring the stream to the next field.
    if (LodVersion < 2)
    {
        TArray<FObsoleteLodRecord> Obsolete;
        Ar << Obsolete;
    }
    TransferReferences(Ar, Materials);
    Ar << MeshScale << MeshOrigin << RotationOrigin;
    if (LodVersion < 2)
    {
        TArray<uint16_t> Obsolete;
        Ar << Obsolete;
    }
    Ar << LegacyFaceLevels << LegacyFaces << LegacyCollapseLinks << LegacyWedges << LegacyPairs;
    // The order is that of the stream, not of the declarations, and must stay so for existing data
    // to load.
    Ar << ScaledRadius << LodValueSix << LodDistanceFactor << LodMinPoints << LodValueFour << LodDepthOffset;
    // A version 2 mesh ends before this block and keeps the defaults; version 3 adds the record,
    // version 4 also the first of LodLastWords.
    if (LodVersion >= 3)
    {
        Ar << LodCentreOnRoot;
        Ar.TransferObjectRef(LodRecord.Object);
        Ar << LodRecord.C << LodRecord.A << LodRecord.B;
        // The bytes travel in the order 2, 1, 0, 3.
        Ar << LodRecord.Bytes[2] << LodRecord.Bytes[1] << LodRecord.Bytes[0] << LodRecord.Bytes[3];
        Ar << LodRecord.D;
    }
    if (LodVersion >= 4)
        Ar << LodLastWords[0];
}

// ---------------------------------------------------------------------------
// Instances.

const FString& UMeshInstance::NotifyTextAt(UObject*, int32_t)
{
    // Static because a reference is returned, which must outlive the call.
    static const FString Empty;
    return Empty;
}

int32_t UMeshInstance::PointCheck(FCheckHit& Hit, AActor* Owner, const FVector& Location, const FVector& Extent,
                                  uint32_t ExtraNodeFlags)
{
    UMesh* Mesh = GetMesh();
    // 1 means no hit; without a mesh, Hit is left untouched.
    return Mesh ? Mesh->PointCheck(Hit, Owner, Location, Extent, ExtraNodeFlags) : 1;
}

int32_t UMeshInstance::LineCheck(FCheckHit& Hit, AActor* Owner, const FVector& End, const FVector& Start,
                                 const FVector& Extent, uint32_t ExtraNodeFlags, uint32_t TraceFlags)
{
    UMesh* Mesh = GetMesh();
    return Mesh ? Mesh->LineCheck(Hit, Owner, End, Start, Extent, ExtraNodeFlags, TraceFlags) : 1;
}

FBox UMeshInstance::GetDrawBounds(AActor*)
{
    UMesh* Mesh = GetMesh();
    FBox Box;
    Box.MakeEmpty();
    // The mesh's stored box is returned as it is; the actor argument has no effect on it.
    return Mesh ? Mesh->BoundingBox : Box;
}

FSphere UMeshInstance::GetDrawSphere(AActor*)
{
    UMesh* Mesh = GetMesh();
    return Mesh ? Mesh->BoundingSphere : FSphere();
}

AActor* ULodMeshInstance::GetActorCounterpart()
{
    return Actor ? Actor->CopyLink : nullptr;
}

UObject* CastToSkeletalMesh(UObject* Object)
{
    // Matching by name lets this code do without the skeletal class's declaration.
    return CastByClassName(Object, u"SkeletalMesh");
}

UObject* CastToSkeletalMeshInstance(UObject* Object)
{
    return CastByClassName(Object, u"SkeletalMeshInstance");
}
