/*
 * Turns a stream of 32-bit words into skinned vertices on the CPU. MakeSkinMatrix builds matrices
 * of the kind the palette holds; SkinStream walks the words once, blends palette matrices by the
 * bone and weight in each influence word, and moves the next render vertex by the result. Records
 * marked as shared also save their result in a cache that later reference records read back. Only
 * influence records consume render vertices, strictly in order, so the stream and the vertex array
 * must belong together.
 */
#include "mesh_anim/skeletal/Skinning.h"

#include "mesh_anim/skeletal/SkeletalMath.h"

#include <bit>
#include <cstring>
#include <vector>

FSkinMatrix MakeSkinMatrix(const FCoords& InverseRef, const FCoords& Current)
{
    const FVector* CurRows[3] = {&Current.XAxis, &Current.YAxis, &Current.ZAxis};
    const FVector* InvRows[3] = {&InverseRef.XAxis, &InverseRef.YAxis, &InverseRef.ZAxis};
    const float CurOrigin[3] = {Current.Origin.X, Current.Origin.Y, Current.Origin.Z};
    FSkinMatrix Result;
    for (int32_t Row = 0; Row < 3; ++Row)
    {
        // Current(Inverse(p)) has the linear part C . (inverse rows), and its translation is the
        // current origin plus C dotted with the inverse origin.
        const FVector& C = *CurRows[Row];
        // Row of the product of the current rows with the inverse rows.
        const FVector Product = *InvRows[0] * C.X + *InvRows[1] * C.Y + *InvRows[2] * C.Z;
        Result.M[Row][0] = Product.X;
        Result.M[Row][1] = Product.Y;
        Result.M[Row][2] = Product.Z;
        Result.M[Row][3] = CurOrigin[Row] + (C | InverseRef.Origin);
    }
    return Result;
}

int32_t SkinWordBone(uint32_t Word)
{
    // The low bits hold bone x 6, so 18 gives bone 3; the largest result is 4095 / 6 = 682, which
    // is why SkinStream checks it against the palette.
    return int32_t(Word & 0xFFF) / 6;
}

float SkinWordWeight(uint32_t Word)
{
    // The bone bits stay in the product and add less than 4096 units, about 0.000015. A full
    // weight, 0x0FFFF000, comes out as 1.
    return float(Word & 0x0FFFFFFF) * SkinWeightUnit;
}

namespace
{
bool IsReference(uint32_t Word)
{
    // The end word matches this test too, so SkinStream has to look for the end first.
    return (Word & 0xF0000000u) == 0xF0000000u;
}

float AsFloat(uint32_t Word)
{
    return std::bit_cast<float>(Word);
}

struct FCachedPoint
{
    FVector Position, Normal, Tangent;
    float TangentSign;
};
} // namespace

bool SkinStream(std::span<const uint32_t> Stream, std::span<const FSkinRenderVertex> RenderVertices,
                int32_t SharedPointCount, std::span<const FSkinMatrix> Palette, TArray<FSkinnedVertex>& Out)
{
    Out.Empty();
    // With nothing to skin with, only a stream made of the end word alone is accepted.
    if (Stream.empty() || Palette.empty() || SharedPointCount < 0)
        return Stream.size() == 1 && Stream[0] == SkinStreamEnd;
    const bool Current = Stream[0] == SkinStreamCurrentLayout;
    const size_t DataWords = Current ? 9 : 2;
    const int32_t LastBone = int32_t(Palette.size()) - 1;
    std::vector<FCachedPoint> Cache(static_cast<size_t>(SharedPointCount));
    size_t CacheUsed = 0;
    size_t NextRender = 0;
    size_t At = Current ? 1 : 0;

    auto Refuse = [&Out]
    {
        Out.Empty();
        return false;
    };
    while (true)
    {
        if (At >= Stream.size())
            return Refuse();
        const uint32_t First = Stream[At];
        if (First == SkinStreamEnd)
            return At + 1 == Stream.size() ? true : Refuse();
        FSkinnedVertex Vertex;
        if (IsReference(First))
        {
            // Entries are stored x 6 like bones: 0xF000000C names entry 2.
            const uint32_t Entry = (First & 0x0FFFFFFF) / 6;
            if (Entry >= CacheUsed || At + 1 + DataWords > Stream.size())
                return Refuse();
            const FCachedPoint& Cached = Cache[Entry];
            Vertex.Position = Cached.Position;
            Vertex.Normal = Cached.Normal;
            Vertex.Tangent = Cached.Tangent;
            Vertex.TangentSign = Cached.TangentSign;
            Vertex.U = AsFloat(Stream[At + 1]);
            Vertex.V = AsFloat(Stream[At + 2]);
            // In the current layout this also steps over the tangent and normal words, which the
            // cached values replace.
            At += 1 + DataWords;
        }
        else
        {
            const size_t Influences = size_t((First >> 28) & 0x7) + 1;
            const bool Shared = (First & 0x80000000u) != 0;
            // The whole record is checked before any of it is read.
            if (At + Influences + DataWords > Stream.size() || NextRender >= RenderVertices.size() ||
                (Shared && CacheUsed >= Cache.size()))
                return Refuse();
            // The weighted palette first, then one transform per vertex.
            FSkinMatrix Blend;
            for (size_t I = 0; I < Influences; ++I)
            {
                const uint32_t Word = Stream[At + I];
                int32_t Bone = SkinWordBone(Word);
                if (Bone > LastBone)
                    Bone = LastBone;
                const float Weight = SkinWordWeight(Word);
                const float* Source = &Palette[size_t(Bone)].M[0][0];
                float* Dest = &Blend.M[0][0];
                for (int32_t K = 0; K < 12; ++K)
                    Dest[K] += Source[K] * Weight;
            }
            const size_t Data = At + Influences;
            const FSkinRenderVertex& Render = RenderVertices[NextRender++];
            Vertex.Position = Blend.TransformPoint(Render.Position);
            Vertex.U = AsFloat(Stream[Data]);
            Vertex.V = AsFloat(Stream[Data + 1]);
            if (Current)
            {
                Vertex.Tangent = Blend.TransformVector(
                    FVector(AsFloat(Stream[Data + 2]), AsFloat(Stream[Data + 3]), AsFloat(Stream[Data + 4])));
                Vertex.TangentSign = AsFloat(Stream[Data + 5]);
                Vertex.Normal = Blend.TransformVector(
                    FVector(AsFloat(Stream[Data + 6]), AsFloat(Stream[Data + 7]), AsFloat(Stream[Data + 8])));
            }
            else
            {
                Vertex.Normal = Blend.TransformVector(UnpackNormal10(Render.PackedNormal));
                Vertex.TangentSign = 1.0f;
            }
            // Entries are numbered by the order in which shared records appear.
            if (Shared)
                Cache[CacheUsed++] = FCachedPoint{Vertex.Position, Vertex.Normal, Vertex.Tangent, Vertex.TangentSign};
            At = Data + DataWords;
        }
        Out.AddItem(Vertex);
    }
}
