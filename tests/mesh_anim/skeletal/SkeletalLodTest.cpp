// Building a skeletal mesh's LOD levels: which levels exist, the reduced
// faces, the compaction, the influence cleaning, the skin stream word by
// word, the sections, the face order, the legacy skin and the bounds; and a
// built level skinned against a reference computed here from the weights.

#include "../MeshTestSupport.h"
#include "SkeletalFixture.h"

#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// SmallMesh serves the case that spells out a whole skin stream by hand; the other cases start
// from the full fixture mesh and either run AfterLoad or build single levels with
// GenerateLodLevel.
class SkeletalLodTest : public MeshAnimTest
{
protected:
    // Three points, four wedges (point 0 used by wedges 0 and 3), two faces.
    // Point 0 has nine influences (weight k on bone k), point 1 none, point 2
    // one on a bone past the skeleton.
    USkeletalMesh* SmallMesh()
    {
        // Starting from the full mesh keeps its skeleton, materials and inverse reference pose.
        // The skin arrays index one another, so they are emptied together. Collapse links and face
        // levels stay empty, which suits the unreduced level 0 only.
        USkeletalMesh* Mesh = MakeTestSkeletalMesh();
        Mesh->SkinPoints.Empty();
        Mesh->SkinWedges.Empty();
        Mesh->SkinFaces.Empty();
        Mesh->SkinInfluences.Empty();
        Mesh->SkinCollapseLinks.Empty();
        Mesh->SkinFaceLevels.Empty();
        Mesh->SkinPoints.AddItem(FVector(0, 0, 0));
        Mesh->SkinPoints.AddItem(FVector(10, 0, 0));
        Mesh->SkinPoints.AddItem(FVector(0, 10, 0));
        for (uint16_t Point : {0, 1, 2, 0})
        {
            FSkinWedge Wedge;
            Wedge.PointIndex = Point;
            Wedge.U = float(Point) * 0.25f;
            Wedge.V = 0.5f;
            Wedge.Tangent = FVector(1, 0, 0);
            Wedge.TangentSign = -1.0f;
            Wedge.Normal = FVector(0, 0, 1);
            Mesh->SkinWedges.AddItem(Wedge);
        }
        FSkinFace A, B;
        A.Wedges[0] = 0;
        A.Wedges[1] = 1;
        A.Wedges[2] = 2;
        B.Wedges[0] = 3;
        B.Wedges[1] = 1;
        B.Wedges[2] = 2;
        Mesh->SkinFaces.AddItem(A);
        Mesh->SkinFaces.AddItem(B);
        // The weights 1 to 9 sum to 45. When the two lightest are dropped, bones 3 to 9 remain
        // with a sum of 42, the divisor used when the stream is checked.
        for (uint16_t Bone = 1; Bone <= 9; ++Bone)
            Mesh->SkinInfluences.AddItem(FSkinInfluence{float(Bone), 0, Bone});
        Mesh->SkinInfluences.AddItem(FSkinInfluence{1.0f, 2, 40});
        return Mesh;
    }
};

// Gives the bit pattern of a float, so stream words are compared exactly: even 0.0 and -0.0 would
// differ.
uint32_t FloatWord(float Value)
{
    uint32_t Word = 0;
    std::memcpy(&Word, &Value, 4);
    return Word;
}

TEST_F(SkeletalLodTest, LevelsAreAddedRemovedAndClamped)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    // On a mesh without levels, AfterLoad builds the default set of four. Only level 0 keeps four
    // influences per point; the coarser ones get by with one.
    Mesh->AfterLoad();
    ASSERT_EQ(Mesh->LodLevels.Num(), 4);
    const float Thresholds[4] = {1.0f, 0.5f, 0.3f, 0.17f};
    const int32_t Influences[4] = {4, 1, 1, 1};
    for (int32_t L = 0; L < 4; ++L)
    {
        EXPECT_EQ(Mesh->LodLevels[L].SizeThreshold, Thresholds[L]);
        EXPECT_EQ(Mesh->LodLevels[L].SizeHysteresis, 0.02f);
        EXPECT_EQ(Mesh->LodLevels[L].MaxInfluences, Influences[L]);
        EXPECT_EQ(ValidateLodModel(Mesh->LodLevels[L]), nullptr);
    }
    // Coarser levels keep fewer faces.
    EXPECT_EQ(Mesh->LodLevels[0].Faces.Num(), Mesh->SkinFaces.Num());
    EXPECT_LT(Mesh->LodLevels[1].Faces.Num(), Mesh->LodLevels[0].Faces.Num());
    EXPECT_LE(Mesh->LodLevels[3].Faces.Num(), Mesh->LodLevels[2].Faces.Num());

    Mesh->GenerateLodLevel(1, 0.0f, 0.5f, 1, false); // not the last: nothing
    EXPECT_EQ(Mesh->LodLevels.Num(), 4);
    // A size threshold of 0 asks for removal, and this works only on the last level, so the list
    // has no gaps. The out-of-range indices 9 and -1 below are ignored.
    Mesh->GenerateLodLevel(3, 0.0f, 0.5f, 1, false);
    EXPECT_EQ(Mesh->LodLevels.Num(), 3);
    Mesh->GenerateLodLevel(9, 1.0f, 0.5f, 1, false);
    Mesh->GenerateLodLevel(-1, 1.0f, 0.5f, 1, false);
    EXPECT_EQ(Mesh->LodLevels.Num(), 3);

    Mesh->LodLevels.Empty();
    // The influence count is clamped to 1 to 7: 0 becomes 1 here, and 12 becomes 7 for level 5.
    Mesh->GenerateLodLevel(0, 1.0f, 1.0f, 0, false);
    EXPECT_EQ(Mesh->LodLevels[0].MaxInfluences, 1);
    // Asking for level 5 when only level 0 exists fills the gap with placeholders: levels 1 to 4
    // have an empty stream and threshold 0, and need building before use.
    Mesh->GenerateLodLevel(5, 1.0f, 0.1f, 12, false);
    ASSERT_EQ(Mesh->LodLevels.Num(), 6);
    EXPECT_EQ(Mesh->LodLevels[5].MaxInfluences, 7);
    for (int32_t L = 1; L <= 4; ++L)
    {
        EXPECT_EQ(Mesh->LodLevels[L].SkinStream.Num(), 0);
        EXPECT_EQ(Mesh->LodLevels[L].SizeThreshold, 0.0f);
    }
}

TEST_F(SkeletalLodTest, ReductionWithoutCollapseLinksLeavesAnEmptyLevel)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    Mesh->SkinCollapseLinks.Empty();
    // Level 0 takes all faces over as they are and needs no collapse links. Level 1 has to reduce,
    // and without links no face survives.
    Mesh->GenerateLodLevel(0, 1.0f, 1.0f, 4, false);
    Mesh->GenerateLodLevel(1, 0.5f, 0.5f, 4, false);
    const FSkeletalLodModel& Full = Mesh->LodLevels[0];
    const FSkeletalLodModel& Half = Mesh->LodLevels[1];
    EXPECT_EQ(Full.Faces.Num(), Mesh->SkinFaces.Num());
    EXPECT_EQ(Half.Faces.Num(), 0);
    EXPECT_EQ(Half.Wedges.Num(), 0);
    EXPECT_EQ(Half.Points.Num(), 0);
    EXPECT_EQ(Half.Influences.Num(), 0);
    // Even an empty level has a well-formed stream: the layout word followed by the end word.
    ASSERT_EQ(Half.SkinStream.Num(), 2);
    EXPECT_EQ(Half.SkinStream[0], SkinStreamCurrentLayout);
    EXPECT_EQ(Half.SkinStream[1], SkinStreamEnd);
}

TEST_F(SkeletalLodTest, SkinStreamWordsInfluencesAndSharedPoints)
{
    USkeletalMesh* Mesh = SmallMesh();
    // The request for 12 influences is cut to 7, so point 0 loses bones 1 and 2. It is the one
    // shared point, being used by wedges 0 and 3, yet each of the four wedges still yields a
    // vertex.
    Mesh->GenerateLodLevel(0, 1.0f, 1.0f, 12, false);
    const FSkeletalLodModel& Model = Mesh->LodLevels[0];
    EXPECT_EQ(Model.SharedPointCount, 1);
    EXPECT_EQ(Model.SkinVertexCount, 4);

    // Point 0 keeps its seven heaviest influences, renormalised to sum 1.
    float Sum = 0.0f;
    int32_t OfPoint0 = 0;
    for (const FSkinInfluence& Influence : Model.Influences)
        if (Influence.PointIndex == 0)
        {
            ++OfPoint0;
            Sum += Influence.Weight;
            EXPECT_GE(Influence.BoneIndex, 3);
        }
    EXPECT_EQ(OfPoint0, 7);
    EXPECT_NEAR(Sum, 1.0f, 1e-6f);

    std::vector<uint32_t> Expected = {SkinStreamCurrentLayout};
    // Appends the nine floats that follow a wedge's influence words, in stream order. It has to be
    // called right after those words are pushed, since the position in Expected is all that ties
    // them together.
    auto Data = [&](int32_t W)
    {
        const FSkinWedge& Wedge = Model.Wedges[W];
        for (float V : {Wedge.U, Wedge.V, Wedge.Tangent.X, Wedge.Tangent.Y, Wedge.Tangent.Z, Wedge.TangentSign,
                        Wedge.Normal.X, Wedge.Normal.Y, Wedge.Normal.Z})
            Expected.push_back(FloatWord(V));
    };
    // Influences are written heaviest first. The weight is cut, not rounded, to 16 bits above the
    // 12 bits for the bone: bone 9 gives 9 / 42 x 65535 = 14043 and a bone field of 54. The first
    // word also carries the influence count minus one, here 6, from bit 28.
    for (int32_t Bone = 9; Bone >= 3; --Bone)
    {
        uint32_t Word = (uint32_t(float(Bone) / 42.0f * 65535.0f) << 12) | uint32_t(Bone * 6);
        if (Bone == 9)
            Word |= 0x80000000u | (6u << 28);
        Expected.push_back(Word);
    }
    Data(0);
    Expected.push_back(0x0FFFF000u); // no influences
    Data(1);
    Expected.push_back(0x0FFFF000u); // weight 1 on a bone past the skeleton: bone 0
    Data(2);
    // The three bits from bit 28 hold 7 here, a value that seven influences (6) do not reach, so
    // the word can say that the point is repeated. No weights follow it, but the wedge's own nine
    // floats do.
    Expected.push_back(0xF0000000u); // the shared point again
    Data(3);
    Expected.push_back(SkinStreamEnd);
    // The total is 48 words: the layout word, 7 + 9 for the first wedge, 1 + 9 for each of the
    // other three, and the end word.
    EXPECT_EQ(std::vector<uint32_t>(Model.SkinStream.begin(), Model.SkinStream.end()), Expected);

    // Render normals: both faces lie in the XY plane; the packed normal
    // points along Z.
    ASSERT_EQ(Model.RenderVertices.Num(), 3);
    const FVector N = UnpackNormal10(Model.RenderVertices[0].PackedNormal);
    EXPECT_EQ(N.X, 0.0f);
    EXPECT_EQ(N.Y, 0.0f);
    EXPECT_NE(N.Z, 0.0f);
    // Each component maps from -1..1 to 0..1022, with X in the lowest ten bits, then Y, then Z.
    // Zero becomes exactly 511, which is why the unpacked X and Y above can be compared with 0.0
    // exactly.
    EXPECT_EQ(PackNormal10(FVector(0, 0, 1)), 511u | (511u << 10) | (1022u << 20));
    EXPECT_EQ(PackNormal10(FVector(-1, 0, 0)), 0u | (511u << 10) | (511u << 20));
}

TEST_F(SkeletalLodTest, IndexBufferSectionsAndFaceOrder)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    Mesh->GenerateLodLevel(0, 1.0f, 1.0f, 4, false);
    const FSkeletalLodModel& Model = Mesh->LodLevels[0];
    EXPECT_EQ(Model.IndexBuffer.Indices.Num(), Model.Faces.Num() * 3);
    const int32_t Revision = Model.IndexBuffer.Revision;
    EXPECT_GE(Revision, 1);
    // Bones alternate between two materials: one section of two faces per bone.
    ASSERT_EQ(Model.Sections.Num(), Mesh->Skeleton.SkeletonBones.Num());
    // The first quad uses wedges 0 to 4, its seam wedge included, so the range is 4 - 0 + 1 = 5.
    // Sections follow runs of faces: bones 0 and 2 have the same material, but bone 1 lies between
    // them and keeps them apart.
    const FSkeletalSection& First = Model.Sections[0];
    EXPECT_EQ(First.MaterialIndex, 0);
    EXPECT_EQ(First.FirstFace, 0);
    EXPECT_EQ(First.FaceCount, 2);
    EXPECT_EQ(First.LowestWedge, 0);
    EXPECT_EQ(First.HighestWedge, 4);
    EXPECT_EQ(First.WedgeRange, 5);
    EXPECT_EQ(Model.Sections[1].MaterialIndex, 1);
    EXPECT_EQ(Model.Sections[1].FirstFace, 2);
    // Rebuilding an existing level has to carry its index buffer's revision on by one instead of
    // starting afresh, so that a change can be told from the number.
    Mesh->GenerateLodLevel(0, 1.0f, 1.0f, 4, false);
    EXPECT_EQ(Mesh->LodLevels[0].IndexBuffer.Revision, Revision + 1);

    // Reordering keeps the faces (a permutation) and starts with face 0.
    USkeletalMesh* Reordered = MakeTestSkeletalMesh();
    std::reverse(Reordered->SkinFaces.begin(), Reordered->SkinFaces.end());
    Reordered->GenerateLodLevel(0, 1.0f, 1.0f, 4, true);
    const FSkeletalLodModel& R = Reordered->LodLevels[0];
    ASSERT_EQ(R.Faces.Num(), Model.Faces.Num());
    EXPECT_EQ(ValidateLodModel(R), nullptr);
    // The two faces of a quad share two wedges: they end up next to each other.
    for (int32_t F = 0; F + 1 < R.Faces.Num(); F += 2)
    {
        // Different quads have no wedge in common, so a single match among the nine pairs is
        // enough to show that both faces belong to one quad.
        int32_t Shared = 0;
        for (uint16_t A : R.Faces[F].Wedges)
            for (uint16_t B : R.Faces[F + 1].Wedges)
                Shared += A == B;
        EXPECT_GE(Shared, 1) << F;
    }
}

TEST_F(SkeletalLodTest, BuiltLevelSkinsLikeTheWeightsSay)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    Mesh->GenerateLodLevel(0, 1.0f, 1.0f, 4, false);
    const FSkeletalLodModel& Model = Mesh->LodLevels[0];
    const int32_t Bones = Mesh->Skeleton.SkeletonBones.Num();
    // Every bone lifted by its index along Z and turned a quarter about Z
    // around its reference place.
    std::vector<FSkinMatrix> Palette;
    std::vector<FCoords> Current;
    for (int32_t B = 0; B < Bones; ++B)
    {
        // The inverse reference origin is the negated place, so negating it again gives the bone's
        // reference place.
        const FVector Place = ZeroVector - Mesh->InverseRefPose[B].Origin;
        Current.push_back(
            FCoords(Place + FVector(0, 0, float(B)), FVector(0, 1, 0), FVector(-1, 0, 0), FVector(0, 0, 1)));
        // The palette is indexed by bone, so it has to be filled in skeleton order, with an entry
        // for each bone the stream can name.
        Palette.push_back(MakeSkinMatrix(Mesh->InverseRefPose[B], Current.back()));
    }
    TArray<FSkinnedVertex> Out;
    ASSERT_TRUE(SkinStream(Model.SkinStream, Model.RenderVertices, Model.SharedPointCount, Palette, Out));
    ASSERT_EQ(Out.Num(), Model.Wedges.Num());
    for (int32_t W = 0; W < Model.Wedges.Num(); ++W)
    {
        const int32_t P = Model.Wedges[W].PointIndex;
        // Sums each bone's moved position times its weight; no division is needed, as the weights
        // sum to 1. A point of bone 1, for example, has 0.75 on bone 1 (lifted by 1) and 0.25 on
        // the root (lifted by 0), so it rises by 0.75.
        FVector Expected;
        for (const FSkinInfluence& Influence : Model.Influences)
            if (Influence.PointIndex == P)
            {
                const FCoords& C = Current[Influence.BoneIndex];
                // Adding the inverse origin subtracts the reference place, which puts the point
                // relative to the bone before the frame turns it. With these axes a local (1, 0,
                // 0) ends up at (0, -1, 0) from the frame's origin.
                const FVector Local = Model.Points[P] + Mesh->InverseRefPose[Influence.BoneIndex].Origin;
                // A frame takes p to origin + (X . p, Y . p, Z . p).
                const FVector Moved = C.Origin + FVector(C.XAxis | Local, C.YAxis | Local, C.ZAxis | Local);
                Expected += Moved * Influence.Weight;
            }
        // Weights travel in 16 bits: about 1.5e-5 of the distance.
        EXPECT_NEAR(Out[W].Position.X, Expected.X, 0.01f) << W;
        EXPECT_NEAR(Out[W].Position.Y, Expected.Y, 0.01f) << W;
        EXPECT_NEAR(Out[W].Position.Z, Expected.Z, 0.01f) << W;
        EXPECT_EQ(Out[W].U, Model.Wedges[W].U);
    }
}

TEST_F(SkeletalLodTest, LegacySkinIsConverted)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    // An old version number makes AfterLoad rebuild the skin arrays from the legacy ones,
    // replacing what the fixture put there.
    Mesh->LodVersion = 1;
    Mesh->LegacyPoints.AddItem(FVector(0, 0, 0));
    Mesh->LegacyPoints.AddItem(FVector(4, 0, 0));
    Mesh->LegacyPoints.AddItem(FVector(0, 4, 0));
    // A group's position gives the influences per point: one in the first group, two in the
    // second. Starting at influence 1, the second group gives entries 1 and 2 to point 1, and
    // entries 3 and 4 to point 2.
    FLegacyInfluenceGroup One, Two;
    One.Points.AddItem(0);
    One.FirstInfluence = 0;
    Two.Points.AddItem(1);
    Two.Points.AddItem(2);
    Two.FirstInfluence = 1;
    Mesh->LegacyInfluenceGroups.AddItem(One);
    Mesh->LegacyInfluenceGroups.AddItem(Two);
    // With a single influence the weight is implied: the stored 0 is ignored and 1 comes out.
    Mesh->LegacyInfluences.AddItem(FLegacyInfluence{0, 3});     // group 0: weight 1
    // The two weights of point 1 sum to 65535, so dividing by that gives about 0.75 and 0.25.
    Mesh->LegacyInfluences.AddItem(FLegacyInfluence{49151, 1}); // point 1
    Mesh->LegacyInfluences.AddItem(FLegacyInfluence{16384, 2});
    Mesh->LegacyInfluences.AddItem(FLegacyInfluence{65535, 500}); // point 2: bone past the skeleton
    Mesh->LegacyInfluences.AddItem(FLegacyInfluence{0, 4});
    for (uint16_t Point : {0, 1, 2})
    {
        FLegacyMeshWedge Wedge;
        Wedge.PointIndex = Point;
        Wedge.Values[0] = 0.5f;
        Wedge.Values[8] = 1.0f;
        Mesh->LegacyWedges.AddItem(Wedge);
    }
    FLegacyMeshFace Face;
    Face.Wedges[1] = 1;
    Face.Wedges[2] = 2;
    Face.MaterialIndex = 1;
    Mesh->LegacyFaces.AddItem(Face);
    Mesh->LegacyCollapseLinks.AddItem(0);
    Mesh->LegacyFaceLevels.AddItem(3);

    Mesh->AfterLoad();
    ASSERT_EQ(Mesh->SkinPoints.Num(), 3);
    ASSERT_EQ(Mesh->SkinInfluences.Num(), 5);
    EXPECT_EQ(Mesh->SkinInfluences[0].Weight, 1.0f);
    EXPECT_EQ(Mesh->SkinInfluences[0].BoneIndex, 3);
    EXPECT_NEAR(Mesh->SkinInfluences[1].Weight, 49151.0f / 65535.0f, 1e-6f);
    EXPECT_EQ(Mesh->SkinInfluences[1].PointIndex, 1);
    // An influence on a bone past the skeleton keeps its slot, so the count stays at five, but it
    // is neutralised to weight 0 on bone 0 despite its stored 65535.
    EXPECT_EQ(Mesh->SkinInfluences[3].Weight, 0.0f);
    EXPECT_EQ(Mesh->SkinInfluences[3].BoneIndex, 0);
    EXPECT_EQ(Mesh->SkinInfluences[3].PointIndex, 2);
    ASSERT_EQ(Mesh->SkinFaces.Num(), 1);
    EXPECT_EQ(Mesh->SkinFaces[0].SmoothingMask, 1u);
    EXPECT_EQ(Mesh->SkinFaces[0].MaterialIndex, 1);
    // U comes from the first of the wedge's stored values and the tangent sign from the ninth.
    EXPECT_EQ(Mesh->SkinWedges[2].U, 0.5f);
    EXPECT_EQ(Mesh->SkinWedges[2].TangentSign, 1.0f);
    EXPECT_EQ(Mesh->SkinFaceLevels[0], 3);
    EXPECT_EQ(Mesh->LegacyInfluences.Num(), 0);
    EXPECT_EQ(Mesh->LegacyWedges.Num(), 0);
    ASSERT_EQ(Mesh->LodLevels.Num(), 4);
    // One face instead of the fixture's 60 shows that the conversion ran before the levels were
    // built.
    EXPECT_EQ(Mesh->LodLevels[0].Faces.Num(), 1);
}

TEST_F(SkeletalLodTest, BoundsLeaveRoomForAnimation)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    Mesh->SkinPoints.Empty();
    Mesh->SkinWedges.Empty();
    Mesh->SkinFaces.Empty();
    Mesh->SkinInfluences.Empty();
    Mesh->SkinPoints.AddItem(FVector(-1, -1, 0));
    Mesh->SkinPoints.AddItem(FVector(1, 1, 2));
    // The points span -1..1 in X and Y and 0..2 in Z. The box grows by 1 at the sides and the top,
    // but only by 0.1 at the bottom.
    Mesh->UpdateSkinBounds();
    EXPECT_NEAR(Mesh->BoundingBox.Min.X, -2.0f, 1e-6f);
    EXPECT_NEAR(Mesh->BoundingBox.Min.Y, -2.0f, 1e-6f);
    EXPECT_NEAR(Mesh->BoundingBox.Min.Z, -0.1f, 1e-6f);
    EXPECT_NEAR(Mesh->BoundingBox.Max.X, 2.0f, 1e-6f);
    EXPECT_NEAR(Mesh->BoundingBox.Max.Z, 3.0f, 1e-6f);
    // The radius is the distance from the centre to a corner of the ungrown box, sqrt(3), times
    // 1.4, or about 2.42. The centre is that of the ungrown box too: Z is 1, not the grown box's
    // 1.45.
    EXPECT_NEAR(Mesh->BoundingSphere.W, std::sqrt(3.0f) * 1.4f, 1e-5f);
    EXPECT_EQ(Mesh->BoundingSphere.Z, 1.0f);

    // Without points the earlier bounds have to be cleared, not kept: the box becomes empty and
    // the radius 0.
    Mesh->SkinPoints.Empty();
    Mesh->UpdateSkinBounds();
    EXPECT_TRUE(Mesh->BoundingBox.IsEmpty());
    EXPECT_EQ(Mesh->BoundingSphere.W, 0.0f);
}
} // namespace
