#pragma once
// Software skinning of a LOD level's skin stream. The stream is a run of
// 32-bit words, one record per wedge, ended by 0xFFFFFFFF. A record is
// either influence words (bone in the low twelve bits as bone x 6, weight in
// the low 28 bits in units of 1/(65535 x 4096); the first word's bits 28-30
// hold the count less one and bit 31 marks a point shared by later wedges) or
// one reference word (top four bits set) naming a cached shared point; then
// the data words: U, V, tangent X, Y, Z, tangent sign, normal X, Y, Z in the
// current layout (first word 0x5573), or U and V alone in the older one.
//
// Streams come from packages: a record that names a missing render vertex,
// an unfilled cache entry or a cache past its size, or a stream that does not
// end exactly at its end word, is refused; bone numbers past the palette are
// held at its last bone.

#include "core/Array.h"
#include "core/math/Coords.h"

#include <cstdint>
#include <span>

inline constexpr uint32_t SkinStreamCurrentLayout = 0x5573;
inline constexpr uint32_t SkinStreamEnd = 0xFFFFFFFF;
inline constexpr float SkinWeightUnit = 3.725347e-9f;

// A render vertex of a LOD level: position, packed normal, a further word.
struct FSkinRenderVertex
{
    FVector Position;
    uint32_t PackedNormal = 0;
    uint32_t Word = 0;
};
static_assert(sizeof(FSkinRenderVertex) == 20);

// The 48-byte skinned vertex.
struct FSkinnedVertex
{
    FVector Position;
    FVector Normal;
    FVector Tangent;
    float TangentSign = 0.0f;
    float U = 0.0f;
    float V = 0.0f;
};
static_assert(sizeof(FSkinnedVertex) == 48);

// p -> R p + T as three rows of (R row, T component).
struct FSkinMatrix
{
    float M[3][4] = {};

    FVector TransformPoint(const FVector& P) const
    {
        return {M[0][0] * P.X + M[0][1] * P.Y + M[0][2] * P.Z + M[0][3],
                M[1][0] * P.X + M[1][1] * P.Y + M[1][2] * P.Z + M[1][3],
                M[2][0] * P.X + M[2][1] * P.Y + M[2][2] * P.Z + M[2][3]};
    }
    FVector TransformVector(const FVector& V) const
    {
        return {M[0][0] * V.X + M[0][1] * V.Y + M[0][2] * V.Z, M[1][0] * V.X + M[1][1] * V.Y + M[1][2] * V.Z,
                M[2][0] * V.X + M[2][1] * V.Y + M[2][2] * V.Z};
    }
};

// The transform taking a reference-pose mesh-space point to its place in the
// current pose: the inverse reference frame followed by the bone's current
// frame, each read as p -> origin + (X . p, Y . p, Z . p).
FSkinMatrix MakeSkinMatrix(const FCoords& InverseRef, const FCoords& Current);

// Bone and weight of an influence word.
int32_t SkinWordBone(uint32_t Word);
float SkinWordWeight(uint32_t Word);

// Skins Stream into Out (one vertex per wedge record). False, with Out
// emptied, when the stream is refused.
bool SkinStream(std::span<const uint32_t> Stream, std::span<const FSkinRenderVertex> RenderVertices,
                int32_t SharedPointCount, std::span<const FSkinMatrix> Palette, TArray<FSkinnedVertex>& Out);
