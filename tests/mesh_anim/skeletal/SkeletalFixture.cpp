/*
 * Builds the shared skeletal test data: a 30-bone skeleton, keyed motion over it, and a mesh and
 * an animation object filled from them. The order in which bones are added fixes the indices that
 * tracks, skin weights and inverse reference coordinates rely on, so inserting a bone shifts all
 * of these. MakeTestSkeletalMesh makes its own skeleton, while MakeTestChunk and MakeTestAnimation
 * work over the one the caller passes. Offsets of 10 units and identity reference rotations let
 * tests work out the expected places by hand.
 */
#include "SkeletalFixture.h"

#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// The parent is looked up by name among the bones added so far, so parents have to be added before
// their children. The first bone becomes the root: it has itself (index 0) as parent, a zero
// offset, and is not counted as its own child.
void AddBone(FSkeleton& Skeleton, const char16_t* Name, const char16_t* Parent)
{
    FSkeletonBone Bone;
    Bone.Name = FName(Name);
    Bone.ParentIndex = Parent ? Skeleton.FindBoneLinear(FName(Parent)) : 0;
    Bone.Offset = Skeleton.SkeletonBones.Num() == 0 ? ZeroVector : FVector(10.0f, 0.0f, 0.0f);
    Bone.Length = 10.0f;
    Bone.Extent = FVector(10.0f, 2.0f, 2.0f);
    if (Skeleton.SkeletonBones.Num() > 0)
        Skeleton.SkeletonBones[Bone.ParentIndex].ChildCount++;
    Skeleton.SkeletonBones.AddItem(Bone);
}
} // namespace

FSkeleton MakeTestSkeleton()
{
    FSkeleton Skeleton;
    AddBone(Skeleton, u"S1_Pelvis", nullptr);
    AddBone(Skeleton, u"Spine", u"S1_Pelvis");
    AddBone(Skeleton, u"Spine1", u"Spine");
    AddBone(Skeleton, u"Spine2", u"Spine1");
    AddBone(Skeleton, u"Neck", u"Spine2");
    AddBone(Skeleton, u"Head", u"Neck");
    for (const char16_t* Side : {u"L_", u"R_"})
    {
        const std::u16string S(Side);
        const std::u16string Clavicle = S + u"Clavicle", UpperArm = S + u"UpperArm", ArmRoll = S + u"ArmRoll",
                             ForeArm = S + u"ForeArm", ForeRoll = S + u"ForeArmRoll", Hand = S + u"Hand",
                             Finger0 = S + u"Finger0", Finger1 = S + u"Finger1";
        AddBone(Skeleton, Clavicle.c_str(), u"Spine2");
        AddBone(Skeleton, UpperArm.c_str(), Clavicle.c_str());
        AddBone(Skeleton, ArmRoll.c_str(), UpperArm.c_str());
        // The forearm hangs from the upper arm, not from the roll bone, so the roll bones are
        // leaves beside the main chain and add no 10-unit step to the hand's place.
        AddBone(Skeleton, ForeArm.c_str(), UpperArm.c_str());
        AddBone(Skeleton, ForeRoll.c_str(), ForeArm.c_str());
        AddBone(Skeleton, Hand.c_str(), ForeArm.c_str());
        AddBone(Skeleton, Finger0.c_str(), Hand.c_str());
        AddBone(Skeleton, Finger1.c_str(), Hand.c_str());
    }
    for (const char16_t* Side : {u"L_", u"R_"})
    {
        const std::u16string S(Side);
        AddBone(Skeleton, (S + u"Thigh").c_str(), u"S1_Pelvis");
        AddBone(Skeleton, (S + u"Calf").c_str(), (S + u"Thigh").c_str());
        AddBone(Skeleton, (S + u"Foot").c_str(), (S + u"Calf").c_str());
        AddBone(Skeleton, (S + u"Toe0").c_str(), (S + u"Foot").c_str());
    }
    // The tables are derived from the finished bone list, so this has to follow the last AddBone.
    Skeleton.RebuildTables();
    return Skeleton;
}

FCompressedMotionChunk MakeTestChunk(const FSkeleton& Skeleton, int32_t Frames, int32_t KeyStep, float Turn,
                                     float Forward)
{
    FCompressedMotionChunk Chunk;
    Chunk.ChunkDuration = float(Frames);
    const int32_t Bones = Skeleton.SkeletonBones.Num();
    auto AddKeys = [&](FMotionTrack& Track, float Angle, float Distance)
    {
        // Keys stop before Frames: 30 frames with a step of 5 give keys at 0, 5, ... 25. The last
        // key thus holds 25/30 of the full turn and distance. KeyStep has to be positive or the
        // loop does not end.
        for (int32_t Frame = 0; Frame < Frames; Frame += KeyStep)
        {
            const float T = float(Frame) / float(Frames);
            FQuatKey16 Rot;
            EncodeRotKey(FQuat(0.0f, 0.0f, std::sin(Angle * T / 2), std::cos(Angle * T / 2)), Rot);
            FVecKey16 Pos;
            // Distance is added to a base of 10, so bone tracks (distance 0) stay at the 10-unit
            // offset, while a root track with Forward 120 runs from 10 to 110 at frame 25.
            EncodePosKey(FVector(10.0f + Distance * T, 0.0f, 0.0f), Pos);
            Track.RotKeys.AddItem(Rot);
            Track.PosKeys.AddItem(Pos);
            Track.KeyTimes.AddItem(int16_t(Frame));
        }
    };
    for (int32_t Bone = 0; Bone < Bones; ++Bone)
    {
        FMotionTrack Track;
        AddKeys(Track, Turn * float(Bone + 1) / float(Bones), 0.0f);
        Chunk.Tracks.AddItem(Track);
        Chunk.BoneMap.AddItem(Bone);
    }
    AddKeys(Chunk.RootMotionTrack, 0.0f, Forward);
    return Chunk;
}

USkeletalMesh* MakeTestSkeletalMesh(int32_t Materials)
{
    auto* Mesh = static_cast<USkeletalMesh*>(
        UObject::MakeObject(USkeletalMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Mesh);
    Mesh->LodVersion = 4; // the current skin form: no legacy conversion
    Mesh->Skeleton = MakeTestSkeleton();
    const TArray<FSkeletonBone>& Bones = Mesh->Skeleton.SkeletonBones;
    // Reference rotations are the identity, so a bone's mesh-space place is
    // the sum of the offsets up its chain.
    std::vector<FVector> Places;
    // Relies on parents standing before their children: the parent's place must already be in the
    // list. The head, five bones from the root, lands at X = 50.
    for (int32_t B = 0; B < Bones.Num(); ++B)
        Places.push_back(B == 0 ? Bones[0].Offset : Places[size_t(Bones[B].ParentIndex)] + Bones[B].Offset);
    for (int32_t M = 0; M < Materials; ++M)
        Mesh->Materials.AddItem(nullptr);
    for (int32_t B = 0; B < Bones.Num(); ++B)
    {
        const uint16_t First = uint16_t(Mesh->SkinPoints.Num());
        const FVector Corner[4] = {{0, -2, -2}, {0, 2, -2}, {0, 2, 2}, {0, -2, 2}};
        for (int32_t K = 0; K < 4; ++K)
        {
            const uint16_t Point = uint16_t(First + K);
            // Each corner is also moved K units along X, so the four points do not lie in one
            // plane across the bone.
            Mesh->SkinPoints.AddItem(Places[size_t(B)] + Corner[K] + FVector(float(K), 0, 0));
            FSkinWedge Wedge;
            Wedge.PointIndex = Point;
            Wedge.U = float(K & 1);
            Wedge.V = float(K >> 1);
            Wedge.Normal = FVector(1, 0, 0);
            Wedge.Tangent = FVector(0, 1, 0);
            Wedge.TangentSign = 1.0f;
            Mesh->SkinWedges.AddItem(Wedge);
            // The weights of a point sum to 1 in both cases: 1 for the root alone, otherwise 0.75
            // + 0.25.
            FSkinInfluence Own{B == 0 ? 1.0f : 0.75f, Point, uint16_t(B)};
            Mesh->SkinInfluences.AddItem(Own);
            if (B > 0)
                Mesh->SkinInfluences.AddItem(FSkinInfluence{0.25f, Point, uint16_t(Bones[B].ParentIndex)});
        }
        // A seam: the quad's first point again with other texture coordinates.
        FSkinWedge Seam = Mesh->SkinWedges[Mesh->SkinWedges.Num() - 4];
        Seam.U = 0.5f;
        // Taken before the seam wedge is added, since that changes the count. Each bone owns five
        // wedges: bone B has W = 5B and its seam wedge at 5B + 4.
        const uint16_t W = uint16_t(Mesh->SkinWedges.Num() - 4);
        const uint16_t SeamWedge = uint16_t(Mesh->SkinWedges.AddItem(Seam));
        // The faces meet along the diagonal from the first to the third point, but share only
        // wedge W + 2, because the second face reaches the first point through the seam wedge.
        FSkinFace A, C;
        A.Wedges[0] = W;
        A.Wedges[1] = uint16_t(W + 1);
        A.Wedges[2] = uint16_t(W + 2);
        C.Wedges[0] = SeamWedge;
        C.Wedges[1] = uint16_t(W + 2);
        C.Wedges[2] = uint16_t(W + 3);
        A.MaterialIndex = C.MaterialIndex = uint8_t(Materials > 1 && B % 2 ? 1 : 0);
        A.SmoothingMask = C.SmoothingMask = 1;
        Mesh->SkinFaces.AddItem(A);
        Mesh->SkinFaces.AddItem(C);
    }
    // Each wedge collapses onto the one before it; a face lives while its
    // highest point is kept.
    for (int32_t W = 0; W < Mesh->SkinWedges.Num(); ++W)
        Mesh->SkinCollapseLinks.AddItem(uint16_t(W > 0 ? W - 1 : 0));
    for (const FSkinFace& Face : Mesh->SkinFaces)
    {
        // Bone B owns points 4B to 4B + 3, so its two faces get the levels 4B + 2 and 4B + 3, and
        // faces of later bones drop out first.
        uint16_t Level = 0;
        for (uint16_t W : Face.Wedges)
            Level = std::max(Level, Mesh->SkinWedges[W].PointIndex);
        Mesh->SkinFaceLevels.AddItem(Level);
    }
    for (const FVector& Place : Places)
        Mesh->InverseRefPose.AddItem(FCoords(ZeroVector - Place, FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)));
    return Mesh;
}

UMeshAnimation* MakeTestAnimation(const FSkeleton& Skeleton)
{
    auto* Animation = static_cast<UMeshAnimation*>(
        UObject::MakeObject(UMeshAnimation::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Animation);
    // The root is recognised by the still empty track list and gets parent -1 here, unlike in the
    // skeleton, where it names itself.
    for (const FSkeletonBone& Bone : Skeleton.SkeletonBones)
        Animation->Data.TrackBoneNames.AddItem(
            FTrackBone{Bone.Name, Bone.Flags, Animation->Data.TrackBoneNames.Num() ? Bone.ParentIndex : -1});
    // The chunks stand in the same order as the sequences below, and their lengths of 30 and 10
    // frames match NumFrames.
    Animation->Data.MotionChunks.AddItem(MakeTestChunk(Skeleton, 30, 5, 1.0f, 120.0f));
    Animation->Data.MotionChunks.AddItem(MakeTestChunk(Skeleton, 10, 5, 0.2f, 0.0f));
    FSequenceRecord Walk;
    Walk.Name = FName(u"Walk", FNAME_Add);
    Walk.Groups.AddItem(FName(u"Moving", FNAME_Add));
    Walk.NumFrames = 30;
    Walk.Rate = 30.0f;
    Walk.Notifies.AddItem(FSequenceNotify{0.25f, FName(), nullptr});
    Walk.Notifies.AddItem(FSequenceNotify{0.5f, FName(u"FootDown", FNAME_Add), nullptr});
    FSequenceRecord Idle;
    Idle.Name = FName(u"Idle", FNAME_Add);
    Idle.Groups.AddItem(FName(u"Resting", FNAME_Add));
    // Idle begins right after Walk's frames 0 to 29.
    Idle.StartFrame = 30;
    Idle.NumFrames = 10;
    Idle.Rate = 15.0f;
    Animation->Data.Sequences.AddItem(Walk);
    Animation->Data.Sequences.AddItem(Idle);
    return Animation;
}
