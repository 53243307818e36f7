/*
 * Gives the geometry tests a draw interface that keeps its calls in two lists, and a writer that
 * lays out an element's bytes for a chosen package version. ElementBytes sets up a table-backed
 * writer and hands it to WriteElement, which picks the fields from the version; ToVector copies
 * the engine's array into a standard vector.
 */
#pragma once
// Pieces shared by the geometry element tests: a drawing interface that
// records, and the stored form of one element written by hand, version by
// version.

#include "../model/ModelTestSupport.h"

#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "engine/geometry/GeometryElement.h"

#include <vector>

struct FDrawnLine
{
    const FGeometryElement* Element = nullptr;
    FVector Start;
    FVector End;
    FPlane Color;
};

class FRecordingGeometryDraw final : public FGeometryDrawInterface
{
public:
    void DrawLine(const FGeometryElement* Element, const FVector& Start, const FVector& End,
                  const FPlane& Color) override
    {
        Lines.push_back({Element, Start, End, Color});
    }
    void DrawQuad(const FGeometryElement*, const FVector& A, const FVector&, const FVector&, const FVector& D,
                  const FPlane& Color) override
    {
        // The quad reuses the line record: Start holds corner A and End holds corner D. The
        // element is not kept, so Element is null here.
        Quads.push_back({nullptr, A, D, Color});
    }
    std::vector<FDrawnLine> Lines;
    std::vector<FDrawnLine> Quads; // first and last corner
};

inline std::vector<uint8_t> ToVector(const TArray<uint8_t>& Bytes)
{
    return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

// One element as a package of the version stores it.
inline void WriteElement(FSerializer& Writer, int32_t Kind, int32_t Version, int32_t Flags, int32_t Aux, uint8_t Mask,
                         int32_t GlobalIndex, UObject* Linked, FVector A, FVector B, FVector C)
{
    Writer << Kind;
    if (Version >= 194)
    {
        uint8_t One = 1;
        Writer << One << One << One;
    }
    if (Version > 210)
    {
        FString Unknown(u"Unknown");
        Writer << Unknown;
    }
    Writer << Flags << Aux << Mask;
    // Version 174 goes from the mask straight to the points; 175 is the first with the index and
    // 188 the first with the object reference.
    if (Version > 174)
        Writer << GlobalIndex;
    if (Version > 187)
        Writer.TransferObjectRef(Linked);
    Writer << A << B;
    // Ladders and pipes store the third point at every version, the other kinds from 196 on. At
    // 195 a C passed for another kind is left out.
    if (Kind == GEK_Ladder || Kind == GEK_Pipe || Version >= 196)
        Writer << C;
}

inline TArray<uint8_t> ElementBytes(int32_t Kind, int32_t Version, int32_t Flags, int32_t Aux, uint8_t Mask,
                                    int32_t GlobalIndex, FObjectTable* Table, UObject* Linked, FVector A, FVector B,
                                    FVector C)
{
    TArray<uint8_t> Data;
    FTableWriter Writer(Data, *Table, Version);
    WriteElement(Writer, Kind, Version, Flags, Aux, Mask, GlobalIndex, Linked, A, B, C);
    return Data;
}
