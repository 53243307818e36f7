// The skeletal mesh object: its class, after-load step and the skin checks.

#include "mesh_anim/skeletal/asset/SkeletalMesh.h"

#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"

// Once a mesh is loaded, AfterLoad brings it to a usable state: a legacy skin is converted first,
// then default levels are generated if none were stored. LoadSkin is the gate to the skin arrays,
// loading and checking them together and emptying all six on a fault. The draw bounds come from
// the actor's mesh instance and fall back to the mesh's own box and sphere.
MG_IMPLEMENT_CLASS(USkeletalMesh)

void FSkeletalLodModel::Reset()
{
    SkinStream.Empty();
    RenderVertices.Empty();
    SkinVertexCount = 0;
    Sections.Empty();
    RigidSections.Empty();
    // Only the indices go; the buffer's Revision stays, so the next build can count on from it.
    IndexBuffer.Indices.Empty();
    RigidIndexBuffer.Indices.Empty();
    Rigid.Vertices.Vertices.Empty();
    Influences.Empty();
    Wedges.Empty();
    Faces.Empty();
    Points.Empty();
    SizeThreshold = 0.0f;
    SizeHysteresis = 0.0f;
    SharedPointCount = 0;
    MaxInfluences = 0;
    LodWords[0] = LodWords[1] = 0;
    MemoryOnly.Empty();
}

UClass* USkeletalMesh::GetInstanceClass()
{
    // Found by name: only asked when an instance is made, and the instance
    // class is registered by its own module.
    auto* Found = static_cast<UClass*>(
        UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"SkeletalMeshInstance", true));
    return Found ? Found : ULodMesh::GetInstanceClass();
}

void USkeletalMesh::AfterLoad()
{
    ULodMesh::AfterLoad();
    // Conversion comes before the level check because the levels are generated from the skin
    // arrays it fills.
    if (LodVersion < 2)
        ConvertLegacySkin();
    if (LodLevels.Num() == 0)
    {
        // Level 0 keeps the full skin with up to four influences per point. The coarser levels
        // keep about 70, 35 and 10 percent of the points and one influence each.
        GenerateLodLevel(0, 1.0f, 1.0f, 4, false);
        GenerateLodLevel(1, 0.7f, 0.5f, 1, false);
        GenerateLodLevel(2, 0.35f, 0.3f, 1, false);
        GenerateLodLevel(3, 0.1f, 0.17f, 1, false);
    }
}

namespace
{
const char16_t* ValidateSkin(const USkeletalMesh& Mesh)
{
    const int32_t Points = Mesh.SkinPoints.Num();
    const int32_t Wedges = Mesh.SkinWedges.Num();
    // A 16-bit index reaches 0 to 65535, so exactly 65536 entries are still allowed.
    if (Points > 0x10000 || Wedges > 0x10000)
        return u"the skin holds more points or wedges than 16-bit indices reach";
    for (const FSkinWedge& Wedge : Mesh.SkinWedges)
        if (Wedge.PointIndex >= Points)
            return u"a skin wedge points past the skin points";
    for (const FSkinFace& Face : Mesh.SkinFaces)
        for (uint16_t W : Face.Wedges)
            if (W >= Wedges)
                return u"a skin face points past the skin wedges";
    for (const FSkinInfluence& Influence : Mesh.SkinInfluences)
        if (Influence.PointIndex >= Points)
            return u"a skin influence points past the skin points";
    return nullptr;
}
} // namespace

bool USkeletalMesh::LoadSkin()
{
    // All six arrays are loaded before the check, since wedges, faces and influences are tested
    // against the sizes of the others.
    SkinPoints.LoadDeferred();
    SkinWedges.LoadDeferred();
    SkinFaces.LoadDeferred();
    SkinInfluences.LoadDeferred();
    SkinCollapseLinks.LoadDeferred();
    SkinFaceLevels.LoadDeferred();
    const char16_t* Fault = ValidateSkin(*this);
    if (!Fault)
        return true;
    char16_t Path[512];
    ObjectWarning(NAME_Warning, u"SkeletalMesh %s: skin dropped: %s", WritePathName(nullptr, Path, 512), Fault);
    // All six are emptied, not just the faulty one, so no array is left indexing into another that
    // is gone.
    EmptySkin();
    return false;
}

void USkeletalMesh::EmptySkin()
{
    SkinPoints.Empty();
    SkinWedges.Empty();
    SkinFaces.Empty();
    SkinInfluences.Empty();
    SkinCollapseLinks.Empty();
    SkinFaceLevels.Empty();
}

USkeletalMesh* AsSkeletalMesh(UObject* Object)
{
    return Cast<USkeletalMesh>(Object);
}

FBox USkeletalMesh::GetDrawBounds(AActor* Owner)
{
    UMeshInstance* Instance = GetInstanceForActor(this, Owner);
    return Instance ? Instance->GetDrawBounds(Owner) : BoundingBox;
}

FSphere USkeletalMesh::GetDrawSphere(AActor* Owner)
{
    UMeshInstance* Instance = GetInstanceForActor(this, Owner);
    return Instance ? Instance->GetDrawSphere(Owner) : BoundingSphere;
}
