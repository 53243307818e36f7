/*
 * Turns an FMeshSource into a skeletal mesh with its animation and saves them in one package.
 * WriteMeshPackage makes the package and hands it as Outer to BuildSkeletalMesh, which fills the
 * mesh in a fixed order: skeleton, reference places, skin, collision set, body shapes, joint
 * records, then the animation. The skeleton comes first because later steps index its bones, and
 * the source's bone order is the index order throughout. Failures come back as null or false with
 * Error filled.
 */
#include "tools/meshbuild/MeshWrite.h"

#include "core/LogOutput.h"
#include "core/Names.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/MotionTrack.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/PackageSave.h"
#include "tools/mapbuild/ToolText.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace
{
using tooltext::Narrow;
using tooltext::Vec;
using tooltext::Wide;
using FFirstError = tooltext::FFirstErrorLine;

// OF_Public is also the flag that WriteMeshPackage hands to SavePackageFile, so keep the two
// alike. The cast holds because the object is created from T's own class.
template <class T>
T* Construct(UObject* Outer, const std::string& Name)
{
    return static_cast<T*>(
        UObject::CreateAndConstruct(T::StaticClass(), Outer, FName(Wide(Name).c_str(), FNAME_Add), OF_Public));
}

// An unknown name gives 0, the same answer as for the root bone, so callers cannot tell the two
// apart.
int32_t BoneIndex(const FMeshSource& Source, const std::string& Name)
{
    for (size_t I = 0; I < Source.Bones.size(); ++I)
        if (Source.Bones[I].Name == Name)
            return int32_t(I);
    return 0;
}

// Bones are added in source order, so an index from BoneIndex is valid for the skeleton too. A
// parent has to stand before its children, because its ChildCount is raised while the child is
// being added. Rotation is not set and keeps its default.
void BuildSkeleton(const FMeshSource& Source, FSkeleton& Skeleton)
{
    for (const FMeshBoneSource& In : Source.Bones)
    {
        FSkeletonBone Bone;
        Bone.Name = FName(Wide(In.Name).c_str(), FNAME_Add);
        Bone.Offset = Vec(In.Offset);
        Bone.ParentIndex = In.Parent.empty() ? 0 : BoneIndex(Source, In.Parent);
        Bone.Length = Bone.Offset.Length();
        // The extent follows the bone's length: offset (3, 4, 0) gives length 5 and extent (5, 2,
        // 2). A bone without an offset gets 4, so its extent is not flat.
        Bone.Extent = FVector(Bone.Length > 0.0f ? Bone.Length : 4.0f, 2.0f, 2.0f);
        // The first bone has ParentIndex 0, which is itself, and is not in the array yet, so there
        // is no parent to count it.
        if (Skeleton.SkeletonBones.Num() > 0)
            Skeleton.SkeletonBones[Bone.ParentIndex].ChildCount++;
        Skeleton.SkeletonBones.AddItem(Bone);
    }
    for (const FMeshAliasSource& In : Source.Aliases)
    {
        // Three parallel arrays: the entries at one index together describe one alias.
        Skeleton.AliasNames.AddItem(FName(Wide(In.Name).c_str(), FNAME_Add));
        Skeleton.AliasBones.AddItem(FName(Wide(In.Bone).c_str(), FNAME_Add));
        Skeleton.AliasCoords.AddItem(UnitCoords.RotatedBy(FRotator(In.Turn[0], In.Turn[1], In.Turn[2])));
    }
    Skeleton.RebuildTables();
}

// A quad across each bone at its reference place, bound to the bone alone:
// enough skin to draw the figure and to give it bounds.
void BuildSkin(USkeletalMesh& Mesh, const std::vector<FVector>& Places)
{
    for (size_t B = 0; B < Places.size(); ++B)
    {
        // Wedge and point numbers are 16 bits wide. Bone B owns wedges 4B to 4B + 3, and the
        // points run in step with them, since each corner adds one of both.
        const uint16_t FirstWedge = uint16_t(Mesh.SkinWedges.Num());
        const FVector Corner[4] = {{0, -3, -3}, {0, 3, -3}, {0, 3, 3}, {0, -3, 3}};
        for (int32_t K = 0; K < 4; ++K)
        {
            const uint16_t Point = uint16_t(Mesh.SkinPoints.AddItem(Places[B] + Corner[K]));
            FSkinWedge Wedge;
            Wedge.PointIndex = Point;
            // Corners 0 to 3 get (0, 0), (1, 0), (1, 1) and (0, 1), so U follows the corner's Y
            // and V its Z.
            Wedge.U = float(K == 1 || K == 2);
            Wedge.V = float(K >> 1);
            Wedge.Normal = FVector(1, 0, 0);
            Wedge.Tangent = FVector(0, 1, 0);
            Wedge.TangentSign = 1.0f;
            Mesh.SkinWedges.AddItem(Wedge);
            Mesh.SkinInfluences.AddItem(FSkinInfluence{1.0f, Point, uint16_t(B)});
        }
        // Splits the quad into two triangles around its first corner: Offset 0 gives corners 0, 1,
        // 2 and Offset 2 gives 0, 2, 3.
        for (const uint16_t Offset : {uint16_t(0), uint16_t(2)})
        {
            FSkinFace Face;
            Face.Wedges[0] = FirstWedge;
            Face.Wedges[1] = uint16_t(FirstWedge + 1 + Offset / 2);
            Face.Wedges[2] = uint16_t(FirstWedge + 2 + Offset / 2);
            Face.SmoothingMask = 1;
            Mesh.SkinFaces.AddItem(Face);
        }
    }
    // Each wedge collapses onto the one before it; a face lives while its
    // highest point is kept.
    for (int32_t W = 0; W < Mesh.SkinWedges.Num(); ++W)
        Mesh.SkinCollapseLinks.AddItem(uint16_t(W > 0 ? W - 1 : 0));
    // The second bone's triangles use points 4, 5, 6 and 4, 6, 7, so their levels are 6 and 7.
    for (const FSkinFace& Face : Mesh.SkinFaces)
    {
        uint16_t Level = 0;
        for (uint16_t W : Face.Wedges)
            Level = std::max(Level, Mesh.SkinWedges[W].PointIndex);
        Mesh.SkinFaceLevels.AddItem(Level);
    }
}

// Every bone holds its reference pose; the root track moves the sequence's
// root motion evenly, keyed at every frame.
FCompressedMotionChunk BuildChunk(const FSkeleton& Skeleton, const FMeshSequenceSource& Sequence)
{
    FCompressedMotionChunk Chunk;
    Chunk.ChunkDuration = float(Sequence.Frames);
    for (int32_t B = 0; B < Skeleton.SkeletonBones.Num(); ++B)
    {
        FMotionTrack Track;
        FQuatKey16 Rot;
        EncodeRotKey(Skeleton.SkeletonBones[B].Rotation, Rot);
        FVecKey16 Pos;
        EncodePosKey(Skeleton.SkeletonBones[B].Offset, Pos);
        Track.RotKeys.AddItem(Rot);
        Track.PosKeys.AddItem(Pos);
        Track.KeyTimes.AddItem(0);
        Chunk.Tracks.AddItem(Track);
        // Tracks stand in bone order, so the map is the identity.
        Chunk.BoneMap.AddItem(B);
    }
    const FVector Motion = Vec(Sequence.RootMotion);
    for (int32_t Frame = 0; Frame < Sequence.Frames; ++Frame)
    {
        FQuatKey16 Rot;
        EncodeRotKey(FQuat(0, 0, 0, 1), Rot);
        FVecKey16 Pos;
        // Dividing by the last frame number lets the final key carry the whole motion: with 5
        // frames the keys hold 0, 1/4, 1/2, 3/4 and all of it.
        EncodePosKey(Motion * (float(Frame) / float(Sequence.Frames - 1)), Pos);
        Chunk.RootMotionTrack.RotKeys.AddItem(Rot);
        Chunk.RootMotionTrack.PosKeys.AddItem(Pos);
        Chunk.RootMotionTrack.KeyTimes.AddItem(int16_t(Frame));
    }
    return Chunk;
}
// One shape set per bone that has body lines, in the order the bones first
// appear; a set on the root bone takes the collision capsule's place (two
// sets on one bone would give the bone no body at all).
void BuildBodyShapes(const FMeshSource& Source, USkeletalMesh& Mesh)
{
    for (const FMeshBodyShapeSource& In : Source.BodyShapes)
    {
        const FName Bone(Wide(In.Bone).c_str(), FNAME_Add);
        // Looked up afresh for each line, since adding a set may move the array and invalidate an
        // older pointer.
        FBoneShapeSet* Set = nullptr;
        for (FBoneShapeSet& Existing : Mesh.BoneShapeSets)
            if (Existing.Bone == Bone)
                Set = &Existing;
        // Slot 0 is the collision set that BuildSkeletalMesh added before this call. The first
        // body line on its bone clears the capsule; later lines find none left and just add their
        // shape.
        if (!Set)
        {
            FBoneShapeSet Added;
            Added.Bone = Bone;
            Set = &Mesh.BoneShapeSets[Mesh.BoneShapeSets.AddItem(Added)];
        }
        else if (Set == &Mesh.BoneShapeSets[0] && Set->Shapes.Capsules.Num() > 0)
            Set->Shapes.Capsules.Empty();
        if (In.bBox)
        {
            FPhysicsBox Box;
            Box.Center = Vec(In.Center);
            Box.Extent = Vec(In.Size);
            Box.Rotation = FQuat(0, 0, 0, 1);
            Set->Shapes.Boxes.AddItem(Box);
        }
        else
        {
            FPhysicsSphere Sphere;
            Sphere.Center = Vec(In.Center);
            // A sphere uses only the first size component.
            Sphere.Radius = In.Size[0];
            Set->Shapes.Spheres.AddItem(Sphere);
        }
    }
}

// The joint records, in the slots the rag-doll reads them from: the first
// body's bone and the second's name, the joint's place in the first body's
// frame (the child bone's reference place; the bones keep their reference
// axes), the first body as the reference whose frame the second derives,
// positions locked and the three turns limited, no projection and no break.
void BuildJointRecords(const FMeshSource& Source, const std::vector<FVector>& Places, USkeletalMesh& Mesh)
{
    constexpr uint8_t Limited = 1, Locked = 2;
    for (const FMeshJointSource& In : Source.Joints)
    {
        FBoneBody Record;
        Record.Bone = FName(Wide(In.Bone).c_str(), FNAME_Add);
        FPhysicsBodyRecord& R = Record.Body;
        R.BodyName = FName(Wide(In.Child).c_str(), FNAME_Add);
        // As no bone is turned, a plain difference of places will do: a child at (0, 0, 50) and a
        // bone at (0, 0, 40) give (0, 0, 10).
        R.BodyVectors[0] = Places[size_t(BoneIndex(Source, In.Child))] - Places[size_t(BoneIndex(Source, In.Bone))];
        R.BodyVectors[1] = FVector(0, 0, 0);
        R.BodyBytes[0] = 0; // the joined bodies do not collide
        R.BodyBytes[1] = 1; // reference body 1, both anchor and axes derived
        R.BodyBytes[2] = R.BodyBytes[3] = R.BodyBytes[4] = Locked;
        R.BodyBytes[5] = R.BodyBytes[6] = R.BodyBytes[7] = Limited;
        // A twist of 20 and a swing of 45 fill the five limits with 0, -20, 20, 45 and 45.
        const float Values[5] = {0.0f, -In.Twist, In.Twist, In.Swing, In.Swing};
        for (int32_t L = 0; L < 5; ++L)
        {
            R.LimitBlock.Limits[L].Enabled = 1;
            R.LimitBlock.Limits[L].Values[0] = Values[L];
            R.LimitBlock.Limits[L].Values[1] = 0.0f;
            R.LimitBlock.Limits[L].Values[2] = 0.0f;
        }
        R.BodyFloats[0] = R.BodyFloats[1] = R.BodyFloats[2] = 0;
        Mesh.BoneBodies.AddItem(Record);
    }
    // Stores the float's bit pattern, not a rounded number: a ratio of 1.0 becomes 0x3F800000, so
    // a reader must cast the bits back.
    Mesh.PhysicsWord = std::bit_cast<uint32_t>(Source.MassRatio);
}
} // namespace

// The skeleton is checked before its parent indices are followed, and the animation before it
// becomes the mesh's default. Null means that creating the objects or one of these checks failed.
USkeletalMesh* BuildSkeletalMesh(const FMeshSource& Source, UObject* Outer, std::string& Error)
{
    auto* Mesh = Construct<USkeletalMesh>(Outer, Source.Name);
    auto* Animation = Construct<UMeshAnimation>(Outer, Source.Name + "Anims");
    if (!Mesh || !Animation)
    {
        Error = "the mesh objects could not be made";
        return nullptr;
    }
    Mesh->LodVersion = 4; // the current skin form
    BuildSkeleton(Source, Mesh->Skeleton);
    if (const char16_t* Problem = Mesh->Skeleton.Validate())
    {
        Error = "the skeleton does not check out: " + Narrow(Problem);
        return nullptr;
    }
    const TArray<FSkeletonBone>& Bones = Mesh->Skeleton.SkeletonBones;
    std::vector<FVector> Places;
    // Offsets add up along the parent chain, so the parent's place must already be in the list. A
    // root at (0, 0, 40) and a child offset of (0, 0, 10) put the child at (0, 0, 50).
    for (int32_t B = 0; B < Bones.Num(); ++B)
        Places.push_back(B == 0 ? Bones[0].Offset : Places[size_t(Bones[B].ParentIndex)] + Bones[B].Offset);
    Mesh->Materials.AddItem(nullptr);
    BuildSkin(*Mesh, Places);
    // With unturned axes, the inverse of a bone's pose is just its negated place.
    for (const FVector& Place : Places)
        Mesh->InverseRefPose.AddItem(FCoords(ZeroVector - Place, FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)));

    // The collision capsule stands on the root bone, upright.
    FBoneShapeSet Collision;
    Collision.Bone = Bones[0].Name;
    FPhysicsCapsule Capsule;
    Capsule.Rotation = FQuat(0, 0, 0, 1);
    Capsule.Radius = Source.CapsuleRadius;
    // Length is the straight part between the round ends: radius 20 and half height 50 give 60,
    // and two radii more make the full 100.
    Capsule.Length = 2.0f * (Source.CapsuleHalfHeight - Source.CapsuleRadius);
    Collision.Shapes.Capsules.AddItem(Capsule);
    // Must be the first set added, because BuildBodyShapes takes slot 0 for the collision set.
    Mesh->BoneShapeSets.AddItem(Collision);
    BuildBodyShapes(Source, *Mesh);
    BuildJointRecords(Source, Places, *Mesh);

    // The count is still 0 when the first bone is added, so the root gets parent -1 here, where
    // the skeleton itself stores 0.
    for (const FSkeletonBone& Bone : Bones)
        Animation->Data.TrackBoneNames.AddItem(
            FTrackBone{Bone.Name, Bone.Flags, Animation->Data.TrackBoneNames.Num() ? Bone.ParentIndex : -1});
    // Running total that lays the sequences end to end: lengths of 30 and 20 frames start at 0 and
    // 30.
    int32_t StartFrame = 0;
    for (const FMeshSequenceSource& In : Source.Sequences)
    {
        FSequenceRecord Sequence;
        Sequence.Name = FName(Wide(In.Name).c_str(), FNAME_Add);
        Sequence.StartFrame = StartFrame;
        Sequence.NumFrames = In.Frames;
        Sequence.Rate = In.Rate;
        // Stored by function name: loading turns each into the notify
        // object that calls the owner's function.
        for (const FMeshNotifySource& Notify : In.Notifies)
            Sequence.Notifies.AddItem(FSequenceNotify{Notify.Time, FName(Wide(Notify.Function).c_str(), FNAME_Add)});
        StartFrame += In.Frames;
        // Record and chunk are added together, so a sequence and its motion share one index.
        Animation->Data.Sequences.AddItem(Sequence);
        Animation->Data.MotionChunks.AddItem(BuildChunk(Mesh->Skeleton, In));
    }
    if (const char16_t* Problem = Animation->Data.Validate())
    {
        Error = "the animation does not check out: " + Narrow(Problem);
        return nullptr;
    }
    Mesh->DefaultAnimation = Animation;
    Mesh->UpdateSkinBounds();
    return Mesh;
}

bool WriteMeshPackage(const FMeshSource& Source, const std::u16string& FileName, std::string& Error)
{
    const std::u16string PackageName = tooltext::PackageNameOfFile(FileName);
    if (PackageName.empty())
    {
        Error = "no package name in the file name";
        return false;
    }
    UPackage* Package = FindOrMakePackage(nullptr, FName(PackageName.c_str()));
    USkeletalMesh* Mesh = BuildSkeletalMesh(Source, Package, Error);
    if (!Mesh)
        return false;
    FFirstError Errors;
    if (!SavePackageFile(Package, nullptr, OF_Public, FileName.c_str(), &Errors))
    {
        // The first captured error line is preferred; the general text serves when none was
        // captured.
        Error = Errors.First.empty() ? "the package could not be written" : Errors.First;
        return false;
    }
    return true;
}
