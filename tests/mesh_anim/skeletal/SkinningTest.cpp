// Software skinning: influence words, the skinned result against a reference
// computed here from the same weights and frames, shared points, the older
// layout and the streams that are refused.

#include "mesh_anim/skeletal/Skinning.h"
#include "mesh_anim/skeletal/SkeletalMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// p -> origin + (X . p, Y . p, Z . p): how the skinning reads a frame.
FVector ApplyFrame(const FCoords& F, const FVector& P)
{
    return F.Origin + FVector(F.XAxis | P, F.YAxis | P, F.ZAxis | P);
}

// The same rotation as ApplyFrame without the origin, because a normal is a direction and must not
// move with the bone.
FVector RotateByFrame(const FCoords& F, const FVector& V)
{
    return FVector(F.XAxis | V, F.YAxis | V, F.ZAxis | V);
}

void ExpectNear(const FVector& A, const FVector& B, float Eps = 1e-3f)
{
    EXPECT_NEAR(A.X, B.X, Eps);
    EXPECT_NEAR(A.Y, B.Y, Eps);
    EXPECT_NEAR(A.Z, B.Z, Eps);
}

uint32_t FloatWord(float F)
{
    return std::bit_cast<uint32_t>(F);
}

struct FInfluence
{
    int32_t Bone;
    float Weight;
};

// Builds skin streams record by record.
struct FStreamBuilder
{
    std::vector<uint32_t> Words;
    bool Current = true;

    // The current layout opens with a marker word, while the older one starts straight with its
    // first record, so the layout must be settled before any record is added.
    explicit FStreamBuilder(bool InCurrent = true) : Current(InCurrent)
    {
        if (Current)
            Words.push_back(SkinStreamCurrentLayout);
    }
    // Packs the weight as 16 bits from bit 12 up, with the bone times 6 below it. Bone 5 at weight
    // 1.0 gives 65535 << 12 | 30, or 0x0FFFF01E. A bone above 682 would spill into the weight,
    // since 683 * 6 is 4098.
    static uint32_t Word(const FInfluence& I)
    {
        return (uint32_t(std::lround(I.Weight * 65535.0f)) << 12) | uint32_t(I.Bone * 6);
    }
    // Writes what follows the influence words: nine words in the current layout, but just U and V
    // in the older one, which drops the other arguments.
    void Data(float U, float V, const FVector& Tangent, float Sign, const FVector& Normal)
    {
        Words.push_back(FloatWord(U));
        Words.push_back(FloatWord(V));
        if (!Current)
            return;
        for (float F : {Tangent.X, Tangent.Y, Tangent.Z, Sign, Normal.X, Normal.Y, Normal.Z})
            Words.push_back(FloatWord(F));
    }
    void Point(const std::vector<FInfluence>& Influences, bool Shared, float U, float V,
               const FVector& Tangent = FVector(1, 0, 0), const FVector& Normal = FVector(0, 0, 1))
    {
        for (size_t I = 0; I < Influences.size(); ++I)
        {
            uint32_t W = Word(Influences[I]);
            // The first word also carries the influence count less one in bits 28 to 30 and the
            // shared flag in bit 31: four influences on a shared point put 0xB in the top four
            // bits. Eight would give 0xF, which is what Reference writes, so shared points here
            // need fewer.
            if (I == 0)
                W |= uint32_t(Influences.size() - 1) << 28 | (Shared ? 0x80000000u : 0u);
            Words.push_back(W);
        }
        Data(U, V, Tangent, -1.0f, Normal);
    }
    void Reference(uint32_t Entry, float U, float V)
    {
        // The low bits hold the shared point's place in the cache, times 6 like a bone. The zero
        // tangent, sign and normal written after it are filler, as the cached point supplies the
        // real ones.
        Words.push_back(0xF0000000u | Entry * 6);
        Data(U, V, ZeroVector, 0.0f, ZeroVector);
    }
    void End() { Words.push_back(SkinStreamEnd); }
};

struct FRig
{
    std::vector<FCoords> InverseRef, Current;
    std::vector<FSkinMatrix> Palette;
};

// Gives every bone two unrelated random frames, which is enough to test how they are combined; the
// first is not the inverse of anything. Expected positions are worked out from the rig itself,
// because the order in which the arguments draw their random numbers is up to the compiler.
FRig MakeRig(int32_t Bones, uint32_t Seed)
{
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<float> Angle(-3.0f, 3.0f), Offset(-50.0f, 50.0f);
    FRig Rig;
    for (int32_t I = 0; I < Bones; ++I)
    {
        auto Frame = [&]
        {
            FQuat Q(Angle(Random), Angle(Random), Angle(Random), Angle(Random));
            Q.Normalize();
            return QuatToCoordsAt(Q, FVector(Offset(Random), Offset(Random), Offset(Random)));
        };
        Rig.InverseRef.push_back(Frame());
        Rig.Current.push_back(Frame());
        Rig.Palette.push_back(MakeSkinMatrix(Rig.InverseRef.back(), Rig.Current.back()));
    }
    return Rig;
}

TEST(Skinning, InfluenceWordsDecode)
{
    EXPECT_EQ(SkinWordBone(0x0FFFF000u), 0);
    EXPECT_NEAR(SkinWordWeight(0x0FFFF000u), 1.0f, 1e-6f);
    EXPECT_EQ(SkinWordBone(0x0FFFF000u | 30u), 5);
    // The bone bits are not masked out of the weight: 30 out of 0x0FFFF000 adds about 1.1e-7,
    // close to one float step at 1.0.
    EXPECT_GT(double(SkinWordWeight(0x0FFFF000u | 30u)), double(SkinWordWeight(0x0FFFF000u)));
    EXPECT_NEAR(SkinWordWeight(0x0FFFF000u | 30u) - SkinWordWeight(0x0FFFF000u), 1.1e-7f, 2e-8f);
}

TEST(Skinning, MatchesWeightedFramesAndSharesPoints)
{
    const FRig Rig = MakeRig(6, 7);
    const std::vector<FSkinRenderVertex> Render = {
        {FVector(1, 2, 3), 0, 0}, {FVector(-4, 5, 6), 0, 0}, {FVector(7, -8, 9), 0, 0}};
    const std::vector<std::vector<FInfluence>> Influences = {
        {{0, 1.0f}}, {{1, 0.25f}, {2, 0.25f}, {3, 0.25f}, {5, 0.25f}}, {{4, 0.6f}, {2, 0.4f}}};
    FStreamBuilder Builder;
    Builder.Point(Influences[0], false, 0.1f, 0.2f);
    Builder.Point(Influences[1], true, 0.3f, 0.4f, FVector(0, 1, 0), FVector(1, 0, 0));
    Builder.Point(Influences[2], false, 0.5f, 0.6f);
    Builder.Reference(0, 0.7f, 0.8f); // the second wedge of the shared point
    Builder.End();

    TArray<FSkinnedVertex> Out;
    // A cache size of 1 is just enough for the one shared point.
    ASSERT_TRUE(SkinStream(Builder.Words, Render, 1, Rig.Palette, Out));
    ASSERT_EQ(Out.Num(), 4);
    for (int32_t I = 0; I < 3; ++I)
    {
        FVector Position, Normal;
        for (const FInfluence& Influence : Influences[size_t(I)])
        {
            // The weight is read back from the packed word because packing rounds it: 0.25 becomes
            // 16384 / 65535, so the four weights add up to slightly more than 1.
            const float Weight = SkinWordWeight(FStreamBuilder::Word(Influence));
            const FCoords& Inv = Rig.InverseRef[size_t(Influence.Bone)];
            const FCoords& Cur = Rig.Current[size_t(Influence.Bone)];
            Position = Position + ApplyFrame(Cur, ApplyFrame(Inv, Render[size_t(I)].Position)) * Weight;
            const FVector N = I == 1 ? FVector(1, 0, 0) : FVector(0, 0, 1);
            // The blended normal stays the plain weighted sum and is not brought back to unit
            // length.
            Normal = Normal + RotateByFrame(Cur, RotateByFrame(Inv, N)) * Weight;
        }
        ExpectNear(Out[I].Position, Position);
        ExpectNear(Out[I].Normal, Normal);
        EXPECT_EQ(Out[I].TangentSign, -1.0f);
    }
    EXPECT_EQ(Out[0].U, 0.1f);
    // The reference wedge copies the shared point and keeps its own U and V.
    EXPECT_EQ(Out[3].Position, Out[1].Position);
    EXPECT_EQ(Out[3].Normal, Out[1].Normal);
    EXPECT_EQ(Out[3].Tangent, Out[1].Tangent);
    EXPECT_EQ(Out[3].U, 0.7f);
    EXPECT_EQ(Out[3].V, 0.8f);
}

TEST(Skinning, OlderLayoutTakesThePackedNormal)
{
    FRig Rig;
    Rig.Palette.push_back(MakeSkinMatrix(UnitCoords, UnitCoords));
    // Each component takes ten bits and is stored with 511 added, so 611 reads back as 100. That
    // length must survive the skinning.
    const uint32_t Packed = 511u | (611u << 10) | (511u << 20); // (0, 100, 0)
    const std::vector<FSkinRenderVertex> Render = {{FVector(1, 2, 3), Packed, 0}};
    FStreamBuilder Builder(false);
    Builder.Point({{0, 1.0f}}, false, 0.5f, 0.25f);
    Builder.End();
    TArray<FSkinnedVertex> Out;
    ASSERT_TRUE(SkinStream(Builder.Words, Render, 0, Rig.Palette, Out));
    ASSERT_EQ(Out.Num(), 1);
    ExpectNear(Out[0].Position, FVector(1, 2, 3));
    ExpectNear(Out[0].Normal, FVector(0, 100, 0), 1e-2f);
    // This layout stores no tangent or sign, so these are the values the skinning fills in; the -1
    // that Point passes never reaches the words.
    EXPECT_EQ(Out[0].Tangent, ZeroVector);
    EXPECT_EQ(Out[0].TangentSign, 1.0f);
    EXPECT_EQ(Out[0].V, 0.25f);
}

TEST(Skinning, MalformedStreamsAreRefused)
{
    const FRig Rig = MakeRig(2, 3);
    const std::vector<FSkinRenderVertex> Render = {{FVector(1, 0, 0), 0, 0}};
    // Starts each case from a fresh builder with the marker word in place, so a stream is wrong
    // just in the way its lambda makes it.
    auto Stream = [](auto Fill)
    {
        FStreamBuilder Builder;
        Fill(Builder);
        return Builder.Words;
    };
    const std::vector<std::vector<uint32_t>> Refused = {
        Stream(
            [](FStreamBuilder& B) {
                B.Point({{0, 1.0f}}, false, 0, 0);
            }), // no end word
        Stream(
            [](FStreamBuilder& B)
            {
                B.Point({{0, 1.0f}}, false, 0, 0);
                B.End();
                B.Words.push_back(0); // words past the end word
            }),
        Stream(
            [](FStreamBuilder& B)
            {
                B.Reference(0, 0, 0); // no shared point cached yet
                B.End();
            }),
        Stream(
            [](FStreamBuilder& B)
            {
                B.Point({{0, 1.0f}}, false, 0, 0);
                B.Point({{0, 1.0f}}, false, 0, 0); // one render vertex only
                B.End();
            }),
        Stream(
            [](FStreamBuilder& B)
            {
                B.Point({{0, 1.0f}}, true, 0, 0); // no room in a cache of 0
                B.End();
            }),
        Stream(
            [](FStreamBuilder& B)
            {
                B.Point({{0, 0.5f}, {1, 0.5f}}, false, 0, 0);
                // The record has 2 influence words and 9 data words; dropping 4 leaves 5 data
                // words, so the stream ends inside the record.
                B.Words.resize(B.Words.size() - 4); // record cut short
            }),
    };
    for (size_t I = 0; I < Refused.size(); ++I)
    {
        TArray<FSkinnedVertex> Out;
        EXPECT_FALSE(SkinStream(Refused[I], Render, 0, Rig.Palette, Out)) << I;
        // A refused stream must leave no partial output, even where a good record came before the
        // bad part.
        EXPECT_EQ(Out.Num(), 0) << I;
    }
    // A bone past the palette is held at its last bone.
    FStreamBuilder Clamped;
    Clamped.Point({{9, 1.0f}}, false, 0, 0);
    Clamped.End();
    TArray<FSkinnedVertex> Out;
    ASSERT_TRUE(SkinStream(Clamped.Words, Render, 0, Rig.Palette, Out));
    // Bone 9 in a palette of two must give the same position as bone 1.
    ExpectNear(Out[0].Position, ApplyFrame(Rig.Current[1], ApplyFrame(Rig.InverseRef[1], FVector(1, 0, 0))));
}
} // namespace
