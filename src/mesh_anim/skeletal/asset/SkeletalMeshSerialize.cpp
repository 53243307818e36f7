// The stored form of the skeletal mesh and its LOD levels.
//
// Loading, saving and counting walk the same steps. Obsolete arrays of old
// packages are read into temporaries and dropped; saving never writes them.
// The skin arrays are deferred (they stay in the package until the mesh
// needs them, USkeletalMesh::LoadSkin checks them then); the skeleton and the
// LOD levels are checked as soon as they are read, and a mesh whose data
// points outside itself is refused: the stream's error is set, a warning
// names the fault and the faulty part is emptied.

#include "mesh_anim/skeletal/asset/SkeletalMesh.h"

#include "core/CompactIndex.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/StreamForms.h"
#include "render_base/resources/StreamCounts.h"

namespace
{
// The package versions between which three obsolete arrays follow the aliases.
constexpr int32_t ObsoleteArraysFirst = 125;
// The end is exclusive: the load tests Version < 213, so 212 is the last version that holds the
// arrays.
constexpr int32_t ObsoleteArraysEnd = 213;
// The licensee version from which those arrays carry their last word.
constexpr int32_t ObsoleteWordLicensee = 9;

// Four vectors of 12 bytes each make up the 48 bytes per element that TransferCoordsArray gives as
// the stored size.
void TransferCoords(FSerializer& Ar, FCoords& C)
{
    Ar << C.Origin << C.XAxis << C.YAxis << C.ZAxis;
}

void TransferCoordsArray(FSerializer& Ar, TArray<FCoords>& Array)
{
    Ar.AccountMemory(Array.Num() * int32_t(sizeof(FCoords)), Array.Capacity() * int32_t(sizeof(FCoords)));
    // When the count cannot be transferred the elements are left alone.
    if (!TransferArrayCount(Ar, Array, 48))
        return;
    for (FCoords& C : Array)
        TransferCoords(Ar, C);
}

// A lazily loaded array read in place: on load and save a word holding the
// stream position just past the array comes first; other streams see only
// the array.
template <class T>
void TransferLazyInPlace(FSerializer& Ar, TArray<T>& Array)
{
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        Ar << Array;
        return;
    }
    if (Ar.IsLoading())
    {
        // The end position is read only to move past it; the array follows directly and is read at
        // once.
        int32_t End = 0;
        Ar << End << Array;
        return;
    }
    // The end is unknown until the array is written, so a 0 holds its place and is overwritten
    // afterwards. With the word at 100 and an array of 60 bytes, the end 164 is written at 100.
    const int32_t Start = Ar.GetPosition();
    int32_t End = 0;
    Ar << End << Array;
    End = Ar.GetPosition();
    // A stream that reports a negative position cannot be patched, and its placeholder stays 0.
    if (Start >= 0 && End >= 0)
    {
        Ar.SetPosition(Start);
        Ar << End;
        // Returns to the end of the array, or the next value would be written over its start.
        Ar.SetPosition(End);
    }
}

// The obsolete records of packages between versions 125 and 212.
struct FObsoleteFour
{
    uint32_t Words[4] = {};
};
struct FObsoleteFive
{
    uint32_t Words[5] = {1, 1, 1, 1, 1};
};
struct FObsoleteLast
{
    uint32_t Words[4] = {1, 1, 1, 1};
};

} // namespace

static FSerializer& operator<<(FSerializer& Ar, FObsoleteFour& R)
{
    return Ar << R.Words[0] << R.Words[1] << R.Words[2] << R.Words[3];
}

static FSerializer& operator<<(FSerializer& Ar, FObsoleteFive& R)
{
    // The stored order differs from the order in memory. The records are dropped, but the number
    // of bytes must be right, 16 or 20 each, or whatever follows in the package would be read from
    // the wrong place.
    Ar << R.Words[0] << R.Words[1] << R.Words[4] << R.Words[2];
    if (Ar.SecondVersion >= ObsoleteWordLicensee)
        Ar << R.Words[3];
    return Ar;
}

static FSerializer& operator<<(FSerializer& Ar, FObsoleteLast& R)
{
    // Three words, or four from the licensee version on, so 12 or 16 bytes per record.
    Ar << R.Words[0] << R.Words[3] << R.Words[1];
    if (Ar.SecondVersion >= ObsoleteWordLicensee)
        Ar << R.Words[2];
    return Ar;
}

FSerializer& operator<<(FSerializer& Ar, FSkinRenderVertex& V)
{
    // Packages before version 212 hold no extra word, and loading one leaves that field as it was.
    Ar << V.Position << V.PackedNormal;
    if (Ar.Version >= SkeletalFullRecordVersion)
        Ar << V.Word;
    return Ar;
}

// Nine of the ten values; the sixth stays in memory.
FSerializer& operator<<(FSerializer& Ar, FSkeletalSection& S)
{
    return Ar << S.MaterialIndex << S.Bone << S.LowestWedge << S.HighestWedge << S.WedgeRange << S.Values[0]
              << S.Values[1] << S.FirstFace << S.FaceCount;
}

// Lets arrays of cached sections go through the generic array operator while the format stays in
// SerializeCachedSection.
FSerializer& operator<<(FSerializer& Ar, FCachedSection& Section)
{
    SerializeCachedSection(Ar, Section);
    return Ar;
}

// A rigid vertex: position, normal, U, V; from version 212 its tangent sign
// and tangent.
static FSerializer& TransferRigidVertex(FSerializer& Ar, FSkinnedVertex& V)
{
    Ar << V.Position << V.Normal << V.U << V.V;
    if (Ar.Version >= SkeletalFullRecordVersion)
        Ar << V.TangentSign << V.Tangent;
    return Ar;
}

static void TransferRigidData(FSerializer& Ar, FSkeletalRigidData& Rigid)
{
    // The object references travel only on in-memory streams, so a package begins this record with
    // the three words.
    if (!Ar.Persistent)
        Ar.TransferObjectRef(Rigid.RenderObjects[0]).TransferObjectRef(Rigid.RenderObjects[1]);
    Ar << Rigid.Words[0] << Rigid.Words[1] << Rigid.Words[2];
    TArray<FSkinnedVertex>& Vertices = Rigid.Vertices.Vertices;
    // Position, normal, U and V take 32 bytes, the smaller of the two stored forms; from version
    // 212 a vertex takes 48.
    if (!TransferArrayCount(Ar, Vertices, 32))
        return;
    for (FSkinnedVertex& V : Vertices)
        TransferRigidVertex(Ar, V);
}

static void TransferIndexBuffer(FSerializer& Ar, FIndexBufferResource& Buffer)
{
    // The revision is stored behind the indices, so a loaded buffer continues from its saved
    // count.
    Ar << Buffer.Indices << Buffer.Revision;
}

FSerializer& operator<<(FSerializer& Ar, FBoneShapeSet& Set)
{
    SerializePhysicsShapeSet(Ar, Set.Shapes);
    Ar << Set.Bone;
    // Packages before 209 do not store the switch, so on load it is turned on explicitly.
    if (Ar.Version >= 209)
        Ar << Set.Enabled;
    else if (Ar.IsLoading())
        Set.Enabled = 1;
    // Before version 220 the eight bytes are not in the stream, and a new record keeps its
    // defaults of 255.
    if (Ar.Version >= 220)
        for (uint8_t& Byte : Set.ShapeSettings)
            Ar << Byte;
    return Ar;
}

FSerializer& operator<<(FSerializer& Ar, FBoneBody& Body)
{
    SerializePhysicsBodyRecord(Ar, Body.Body);
    // Before version 239 the body's name comes between the physics record and the bone name.
    if (Ar.Version < 239)
        Ar << Body.Body.BodyName;
    return Ar << Body.Bone;
}

FSerializer& operator<<(FSerializer& Ar, FLegacyInfluenceGroup& Group)
{
    return Ar << Group.Points << Group.FirstInfluence;
}

FSerializer& operator<<(FSerializer& Ar, FLegacyInfluence& Influence)
{
    return Ar << Influence.Weight << Influence.Bone;
}

FSerializer& operator<<(FSerializer& Ar, FRuntimeWords& Words)
{
    for (uint16_t& Value : Words.Values)
        Ar << Value;
    return Ar;
}

namespace
{
void TransferCachedSet(FSerializer& Ar, FCachedSectionSet& Set)
{
    Ar << Set.Word0 << Set.Halves << Set.Word1 << Set.Sections;
}

// Holds the deferred-array switch at a value for a scope.
class FKeepArraysOnDisk
{
public:
    FKeepArraysOnDisk() : Saved(GKeepDeferredArraysOnDisk) { GKeepDeferredArraysOnDisk = 1; }
    ~FKeepArraysOnDisk() { GKeepDeferredArraysOnDisk = Saved; }
    // Copying is forbidden because each copy would write its saved value back again when it ended.
    FKeepArraysOnDisk(const FKeepArraysOnDisk&) = delete;
    FKeepArraysOnDisk& operator=(const FKeepArraysOnDisk&) = delete;

private:
    int32_t Saved;
};

// Reports the fault and sets the stream's error, but leaves the mesh as it is; the caller has to
// empty the faulty part itself.
void Refuse(USkeletalMesh& Mesh, FSerializer& Ar, const char16_t* Fault)
{
    char16_t Path[512];
    ObjectWarning(NAME_Warning, u"SkeletalMesh %s refused: %s", Mesh.WritePathName(nullptr, Path, 512), Fault);
    Ar.Error = 1;
}
} // namespace

// The two pad bytes are not stored, so a record takes 38 bytes from version 212 on and 10 before
// that, against 40 in memory. Older records leave normal, tangent and sign untouched.
FSerializer& operator<<(FSerializer& Ar, FSkinWedge& Wedge)
{
    Ar << Wedge.PointIndex << Wedge.U << Wedge.V;
    if (Ar.Version >= SkeletalFullRecordVersion)
        Ar << Wedge.Normal << Wedge.Tangent << Wedge.TangentSign;
    return Ar;
}

FSerializer& operator<<(FSerializer& Ar, FSkinFace& Face)
{
    return Ar << Face.Wedges[0] << Face.Wedges[1] << Face.Wedges[2] << Face.MaterialIndex << Face.AuxMaterialIndex
              << Face.SmoothingMask;
}

FSerializer& operator<<(FSerializer& Ar, FSkinInfluence& Influence)
{
    return Ar << Influence.Weight << Influence.PointIndex << Influence.BoneIndex;
}

FSerializer& operator<<(FSerializer& Ar, FSkinLodFace& Face)
{
    return Ar << Face.Wedges[0] << Face.Wedges[1] << Face.Wedges[2] << Face.MaterialIndex;
}

// The sequence of transfers is the stored format for loading and saving alike, so a new field
// needs a version test and must not shift the existing ones. MemoryOnly is not transferred.
FSerializer& operator<<(FSerializer& Ar, FSkeletalLodModel& Model)
{
    Ar << Model.SkinStream << Model.RenderVertices << Model.SkinVertexCount << Model.Sections << Model.RigidSections;
    TransferIndexBuffer(Ar, Model.IndexBuffer);
    TransferIndexBuffer(Ar, Model.RigidIndexBuffer);
    TransferRigidData(Ar, Model.Rigid);
    // On load and save each of these four arrays is preceded by its end position. The arrays above
    // are streamed without one.
    TransferLazyInPlace(Ar, Model.Influences);
    TransferLazyInPlace(Ar, Model.Wedges);
    TransferLazyInPlace(Ar, Model.Faces);
    TransferLazyInPlace(Ar, Model.Points);
    Ar << Model.SizeThreshold << Model.SizeHysteresis << Model.SharedPointCount << Model.MaxInfluences
       << Model.LodWords[0] << Model.LodWords[1];
    return Ar;
}

// Transfers the fields in stored order and, after a load, checks the skeleton and levels before
// rebuilding the derived tables. The skin arrays are not checked here; LoadSkin does that when
// they are needed.
void USkeletalMesh::SerializeContents(FSerializer& Ar)
{
    ULodMesh::SerializeContents(Ar);
    Ar << LegacyPoints << Skeleton.SkeletonBones;
    ObjStream::TypedRef(Ar, DefaultAnimation);
    Ar << SkeletalWord << LegacyInfluenceGroups << LegacyInfluences << Skeleton.AliasNames << Skeleton.AliasBones;
    TransferCoordsArray(Ar, Skeleton.AliasCoords);
    // The arrays lie in the middle of the data, so they have to be read to reach what follows.
    // They go into locals and are released at the end of the block.
    if (Ar.IsLoading() && Ar.Version >= ObsoleteArraysFirst && Ar.Version < ObsoleteArraysEnd)
    {
        TArray<FObsoleteFour> Four;
        TArray<FObsoleteFive> Five;
        TArray<FObsoleteLast> Last;
        Ar << Four << Five << Last;
    }
    // These three fields came in at different versions: the shape sets are present from 192, the
    // bodies from 193 and the word from 263. Each test must match what such a package really
    // holds.
    if (Ar.Version > 191)
        Ar << BoneShapeSets;
    if (Ar.Version > 192)
        Ar << BoneBodies;
    if (Ar.Version > 262)
        Ar << PhysicsWord;
    if (LodVersion < 2)
    {
        // A legacy package has two section arrays and a list of 16-bit values here, which are read
        // and dropped. AfterLoad builds the levels from the converted skin instead.
        if (Ar.IsLoading())
        {
            TArray<FCachedSection> First, Second;
            TArray<uint16_t> Halves;
            Ar << First << Second << Halves;
        }
    }
    else
    {
        // While this object lives, the deferred arrays streamed in this block stay on disk. The
        // switch returns to its earlier value when the block ends.
        FKeepArraysOnDisk Deferred;
        Ar << LodLevels;
        Ar.TransferObjectRef(DefaultAnimationKey);
        Ar << SkinPoints << SkinWedges << SkinFaces << SkinInfluences << SkinCollapseLinks << SkinFaceLevels;
    }
    if (!Ar.Persistent)
    {
        Ar << RuntimeWordArray;
        for (FCachedSectionSet& Set : CachedSections)
            TransferCachedSet(Ar, Set);
        TransferCoordsArray(Ar, InverseRefPose);
    }
    if (Ar.Version >= 120)
        Ar << LodLastWords[1];

    // After a stream error the fields may be only partly read, so they are neither checked nor
    // used to rebuild tables.
    if (!Ar.IsLoading() || Ar.Error)
        return;
    if (const char16_t* Fault = Skeleton.Validate())
    {
        Refuse(*this, Ar, Fault);
        // The whole skeleton is replaced by an empty one, since its bones and alias tables refer
        // to each other. The load goes on, so the levels are still checked.
        Skeleton = FSkeleton();
    }
    for (const FSkeletalLodModel& Model : LodLevels)
        if (const char16_t* Fault = ValidateLodModel(Model))
        {
            Refuse(*this, Ar, Fault);
            LodLevels.Empty();
            // The loop has to stop here because the array it walks has just been emptied. One
            // faulty level discards them all.
            break;
        }
    if (LodLevels.Num() > SkeletalMaxLodLevels)
    {
        Refuse(*this, Ar, u"more LOD levels than nine");
        LodLevels.Empty();
    }
    // The array holds one frame per bone, so a different count cannot belong to this skeleton.
    // After a refused skeleton the bone count is 0 and any loaded frames are dropped too.
    if (!Ar.Persistent && InverseRefPose.Num() && InverseRefPose.Num() != Skeleton.SkeletonBones.Num())
        InverseRefPose.Empty();
    // Runs last so that the tables are derived from the skeleton that was accepted, or from the
    // empty one put in its place.
    Skeleton.RebuildTables();
}

// Tests a level in the order it is used: drawing data first, then the rigid part, the skin stream
// and the raw arrays. The first fault found ends the check, and an empty level passes.
const char16_t* ValidateLodModel(const FSkeletalLodModel& Model)
{
    // The index buffer and sections address the skinned vertices, so they are measured against
    // this count and not against the raw Wedges array, which is checked further down.
    const int32_t Wedges = Model.SkinVertexCount;
    if (Wedges < 0 || Wedges > 0x10000)
        return u"a LOD level's wedge count is out of range";
    if (Model.IndexBuffer.Indices.Num() % 3)
        return u"a LOD level's index buffer is not a triangle list";
    for (uint16_t Index : Model.IndexBuffer.Indices)
        if (Index >= Wedges)
            return u"a LOD level's index points past its wedges";
    const int32_t Triangles = Model.IndexBuffer.Indices.Num() / 3;
    for (const FSkeletalSection& Section : Model.Sections)
    {
        // The 16-bit values are added as int, so 65535 + 1 gives 65536 and cannot wrap round to a
        // small number.
        if (Section.FirstFace + Section.FaceCount > Triangles)
            return u"a LOD level's section reaches past its faces";
        // A section without faces draws nothing, so its wedge range is not looked at.
        if (Section.FaceCount && (Section.LowestWedge > Section.HighestWedge || Section.HighestWedge >= Wedges))
            return u"a LOD level's section range reaches past its wedges";
    }
    if (Model.RigidIndexBuffer.Indices.Num() % 3)
        return u"a LOD level's rigid index buffer is not a triangle list";
    for (uint16_t Index : Model.RigidIndexBuffer.Indices)
        if (Index >= Model.Rigid.Vertices.Vertices.Num())
            return u"a LOD level's rigid index points past its vertices";
    const int32_t RigidTriangles = Model.RigidIndexBuffer.Indices.Num() / 3;
    int32_t RigidFaces = 0;
    for (const FSkeletalSection& Section : Model.RigidSections)
        RigidFaces += Section.FaceCount;
    // For rigid sections only the sum of the face counts is compared with the triangles: counts of
    // 4 and 3 need at least 7.
    if (RigidFaces > RigidTriangles)
        return u"a LOD level's rigid sections reach past their faces";
    // An empty stream is accepted, and of a filled one only the last word is looked at.
    if (Model.SkinStream.Num() && Model.SkinStream.Last() != SkinStreamEnd)
        return u"a LOD level's skin stream has no end word";
    // A shared point has at least two wedges, so a stream from BuildRenderData stays well within
    // this limit.
    if (Model.SharedPointCount < 0 || Model.SharedPointCount > Wedges)
        return u"a LOD level's shared point count is out of range";
    // The raw arrays index one another: faces into wedges, wedges and influences into points. Each
    // is measured against the level's own arrays, not the mesh's skin.
    for (const FSkinLodFace& Face : Model.Faces)
        for (uint16_t W : Face.Wedges)
            if (W >= Model.Wedges.Num())
                return u"a LOD level's face points past its wedges";
    for (const FSkinWedge& Wedge : Model.Wedges)
        if (Wedge.PointIndex >= Model.Points.Num())
            return u"a LOD level's wedge points past its points";
    for (const FSkinInfluence& Influence : Model.Influences)
        if (Influence.PointIndex >= Model.Points.Num())
            return u"a LOD level's influence points past its points";
    return nullptr;
}

FSerializer& operator<<(FSerializer& Ar, FBoneController& C)
{
    Ar << C.BoneIndex << C.BoneName << C.Flags;
    // Both rotations are written component by component as X, Y, Z, W, the base rotation before
    // the target.
    for (FQuat* Q : {&C.BaseRotation, &C.TargetRotation})
        Ar << Q->X << Q->Y << Q->Z << Q->W;
    Ar << C.AimPoint << C.RotWeight << C.RotTargetWeight << C.RotBlendTime << C.BaseLocation << C.TargetLocation
       << C.MoveWeight << C.MoveTargetWeight << C.MoveBlendTime << C.RotSpeed << C.MoveSpeed;
    return Ar;
}

void SerializeSkeletalInstanceState(FSerializer& Ar, TArray<FBoneController>& Controllers,
                                    TArray<FBoneController>& WorldControllers, int32_t& LodIndex, float& LodDistance,
                                    TArray<uint32_t>& InstanceWords, TArray<FCoords>& BoneCoords)
{
    // Package streams are left untouched, so a package gains no bytes from this call.
    if (Ar.Persistent)
        return;
    Ar << Controllers << WorldControllers << LodIndex << LodDistance << InstanceWords;
    // The two local arrays keep their places in the stream. Saving writes them empty, and loading
    // reads whatever they hold and lets it go, so the bone coordinates behind them are found.
    TArray<FVector> DroppedPoints;
    TArray<uint32_t> DroppedWords;
    Ar << DroppedPoints << DroppedWords;
    TransferCoordsArray(Ar, BoneCoords);
}
