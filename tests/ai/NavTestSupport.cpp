/*
 * Builds navigation streams in two ways, by hand and through SerializeNavMeshData, and compares
 * the meshes that come out of them. The hand-built stream is put together byte by byte under its
 * own version checks, without the serializer, so it states the layout independently. Order is the
 * format here: a write that is moved, added or left out shifts everything a reader takes after it.
 * Bytes from either way go to LoadNavData, and two meshes go to ExpectSameStoredData. Names are
 * stored as table indices, so the name table has to be running before any of this is used.
 */
#include "NavTestSupport.h"

#include "ai/nav/NavMeshFormat.h"
#include "core/CompactIndex.h"

#include <bit>
#include <cstring>

// Lowest byte first, whatever the host's byte order: 0x18 becomes 18 00 00 00. The cast to
// unsigned makes the shifts well defined for negative values, so -1 becomes four bytes of FF.
FNavStreamWriter& FNavStreamWriter::Int(int32_t Value)
{
    for (int32_t I = 0; I < 4; ++I)
        Bytes.AddItem(uint8_t(uint32_t(Value) >> (8 * I)));
    return *this;
}

// Stores the bit pattern and not a converted number, so negative zero and NaN payloads reach the
// stream unchanged.
FNavStreamWriter& FNavStreamWriter::Float(float Value)
{
    return Int(std::bit_cast<int32_t>(Value));
}

FNavStreamWriter& FNavStreamWriter::Byte(uint8_t Value)
{
    Bytes.AddItem(Value);
    return *this;
}

FNavStreamWriter& FNavStreamWriter::Count(int32_t Value)
{
    // Five bytes is the room given to one encoded index; only the Length bytes actually used are
    // appended.
    uint8_t Encoded[5];
    const int32_t Length = EncodeCompactIndex(Value, Encoded);
    for (int32_t I = 0; I < Length; ++I)
        Bytes.AddItem(Encoded[I]);
    return *this;
}

// The count includes the closing zero, so "spot" is stored as 5 followed by five bytes. The loop
// runs to I <= Length to take that zero along. An empty string is the count 0 alone, with no
// terminator.
FNavStreamWriter& FNavStreamWriter::Text(const char* Ascii)
{
    const int32_t Length = int32_t(std::strlen(Ascii));
    if (Length == 0)
        return Count(0);
    Count(Length + 1);
    for (int32_t I = 0; I <= Length; ++I)
        Bytes.AddItem(uint8_t(Ascii[I]));
    return *this;
}

// Only the index in the running name table is stored, never the characters, so a reader has to
// resolve it against the same table.
FNavStreamWriter& FNavStreamWriter::Name(const char16_t* Text)
{
    return Count(FName(Text).GetIndex());
}

// The mesh is not const because the same SerializeNavMeshData serves reading and writing; the
// stream type decides the direction.
TArray<uint8_t> SaveNavData(UNavMesh& Mesh)
{
    TArray<uint8_t> Bytes;
    FNavNameWriter Stream(Bytes);
    SerializeNavMeshData(Stream, Mesh);
    return Bytes;
}

// An empty result means success. Bytes that remain after a successful load count as a failure too,
// which catches a version rule that reads fewer fields than were written.
std::u16string LoadNavData(const TArray<uint8_t>& Bytes, UNavMesh& Mesh)
{
    FNavNameReader Stream(Bytes);
    FString Problem;
    const bool Loaded = SerializeNavMeshData(Stream, Mesh, &Problem);
    if (Loaded && Stream.GetPosition() != Bytes.Num())
        return u"bytes left over";
    return Loaded ? std::u16string() : ToText(Problem);
}

std::u16string ToText(const FString& Text)
{
    return std::u16string(*Text);
}

namespace
{
// Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ, while a NaN equals a NaN
// with the same bits.
uint32_t Bits(float Value)
{
    return std::bit_cast<uint32_t>(Value);
}

void ExpectSameVector(const FVector& A, const FVector& B, const char* What)
{
    EXPECT_EQ(Bits(A.X), Bits(B.X)) << What;
    EXPECT_EQ(Bits(A.Y), Bits(B.Y)) << What;
    EXPECT_EQ(Bits(A.Z), Bits(B.Z)) << What;
}

void ExpectSameBase(const FNavPointBase& A, const FNavPointBase& B, const char* What)
{
    ExpectSameVector(A.Location, B.Location, What);
    EXPECT_EQ(A.Marked, B.Marked) << What;
    EXPECT_EQ(ToText(A.Label), ToText(B.Label)) << What;
}

void ExpectSameSpot(const FNavSpot& A, const FNavSpot& B, const char* What)
{
    ExpectSameBase(A, B, What);
    EXPECT_EQ(A.Param1, B.Param1) << What;
    EXPECT_EQ(A.Param2, B.Param2) << What;
    EXPECT_EQ(Bits(A.Param3), Bits(B.Param3)) << What;
    EXPECT_EQ(A.Param4, B.Param4) << What;
}
} // namespace

// Each list's length is asserted before its elements are visited, because the loops index both
// meshes by the first one's count. A failed ASSERT returns from this function only; the calling
// test carries on unless it checks for fatal failures itself.
void ExpectSameStoredData(const UNavMesh& E, const UNavMesh& A)
{
    ASSERT_EQ(E.Vertices.Num(), A.Vertices.Num());
    for (int32_t I = 0; I < E.Vertices.Num(); ++I)
        ExpectSameVector(E.Vertices[I], A.Vertices[I], "vertex");
    ASSERT_EQ(E.Triangles.Num(), A.Triangles.Num());
    for (int32_t I = 0; I < E.Triangles.Num(); ++I)
    {
        const FNavTriangle& X = E.Triangles[I];
        const FNavTriangle& Y = A.Triangles[I];
        ExpectSameVector(X.Center, Y.Center, "triangle centre");
        for (int32_t C = 0; C < 3; ++C)
        {
            EXPECT_EQ(X.Vertex[C], Y.Vertex[C]) << "triangle " << I;
            EXPECT_EQ(X.Neighbour[C], Y.Neighbour[C]) << "triangle " << I;
        }
        EXPECT_EQ(X.Flags, Y.Flags) << "triangle " << I;
        EXPECT_EQ(X.Region, Y.Region) << "triangle " << I;
    }
    ASSERT_EQ(E.TrianglePairs.Num(), A.TrianglePairs.Num());
    for (int32_t I = 0; I < E.TrianglePairs.Num(); ++I)
    {
        EXPECT_EQ(E.TrianglePairs[I].A, A.TrianglePairs[I].A);
        EXPECT_EQ(E.TrianglePairs[I].B, A.TrianglePairs[I].B);
    }
    ASSERT_EQ(E.RoutePoints.Num(), A.RoutePoints.Num());
    for (int32_t I = 0; I < E.RoutePoints.Num(); ++I)
    {
        ExpectSameBase(E.RoutePoints[I], A.RoutePoints[I], "route point");
        EXPECT_EQ(E.RoutePoints[I].Param2, A.RoutePoints[I].Param2);
        EXPECT_TRUE(E.RoutePoints[I].Tag == A.RoutePoints[I].Tag);
    }
    ASSERT_EQ(E.Spots18.Num(), A.Spots18.Num());
    for (int32_t I = 0; I < E.Spots18.Num(); ++I)
        ExpectSameSpot(E.Spots18[I], A.Spots18[I], "spot B");
    ASSERT_EQ(E.Spots20.Num(), A.Spots20.Num());
    for (int32_t I = 0; I < E.Spots20.Num(); ++I)
        ExpectSameSpot(E.Spots20[I], A.Spots20[I], "spot C");
    ASSERT_EQ(E.Spots19.Num(), A.Spots19.Num());
    for (int32_t I = 0; I < E.Spots19.Num(); ++I)
        ExpectSameSpot(E.Spots19[I], A.Spots19[I], "spot D");
    ASSERT_EQ(E.RegionGroups.Num(), A.RegionGroups.Num());
    for (int32_t R = 0; R < E.RegionGroups.Num(); ++R)
    {
        ASSERT_EQ(E.RegionGroups[R].Num(), A.RegionGroups[R].Num());
        for (int32_t G = 0; G < E.RegionGroups[R].Num(); ++G)
        {
            EXPECT_EQ(E.RegionGroups[R][G].Value, A.RegionGroups[R][G].Value);
            ASSERT_EQ(E.RegionGroups[R][G].Members.Num(), A.RegionGroups[R][G].Members.Num());
            for (int32_t M = 0; M < E.RegionGroups[R][G].Members.Num(); ++M)
                EXPECT_EQ(E.RegionGroups[R][G].Members[M], A.RegionGroups[R][G].Members[M]);
        }
    }
    ASSERT_EQ(E.MacroNodes.Num(), A.MacroNodes.Num());
    for (int32_t N = 0; N < E.MacroNodes.Num(); ++N)
    {
        const FNavMacroNode& X = E.MacroNodes[N];
        const FNavMacroNode& Y = A.MacroNodes[N];
        EXPECT_EQ(X.Triangle, Y.Triangle);
        EXPECT_EQ(X.Enabled, Y.Enabled);
        ASSERT_EQ(X.Links.Num(), Y.Links.Num());
        for (int32_t L = 0; L < X.Links.Num(); ++L)
        {
            EXPECT_EQ(X.Links[L].Target, Y.Links[L].Target);
            EXPECT_EQ(X.Links[L].Aux, Y.Links[L].Aux);
            EXPECT_EQ(X.Links[L].Exposure, Y.Links[L].Exposure);
            EXPECT_EQ(Bits(X.Links[L].Length), Bits(Y.Links[L].Length));
        }
    }
    ASSERT_EQ(E.Zones.Num(), A.Zones.Num());
    for (int32_t I = 0; I < E.Zones.Num(); ++I)
    {
        ExpectSameBase(E.Zones[I], A.Zones[I], "zone");
        for (int32_t D = 0; D < 7; ++D)
            EXPECT_EQ(E.Zones[I].Data[D], A.Zones[I].Data[D]);
        ExpectSameVector(E.Zones[I].Bounds.Min, A.Zones[I].Bounds.Min, "zone bounds");
        ExpectSameVector(E.Zones[I].Bounds.Max, A.Zones[I].Bounds.Max, "zone bounds");
    }
}

namespace
{
// Marked is stored from version 19 and the label from version 26. For older versions the arguments
// are silently dropped, so the location is all that is written.
void WritePointBase(FNavStreamWriter& W, int32_t V, const FVector& Location, uint8_t Marked, const char* Label)
{
    W.Vector(Location);
    if (V >= 19)
        W.Byte(Marked);
    if (V >= 26)
        W.Text(Label);
}

// Spot form (list B) with the given parameters.
void WriteSpot(FNavStreamWriter& W, int32_t V, const FVector& Location, int32_t P1, int32_t P2, float P3, int32_t P4)
{
    WritePointBase(W, V, Location, 1, "spot");
    W.Int(P1).Int(P2);
    // From version 22 all four parameters are present. Below that P3 starts at version 6 and P4 at
    // version 18, so version 5 holds P1 and P2 only and version 10 holds P1, P2 and P3.
    if (V > 21)
    {
        W.Float(P3).Int(P4);
        return;
    }
    if (V > 5)
        W.Float(P3);
    if (V > 17)
        W.Int(P4);
}

} // namespace

TArray<uint8_t> WriteHandBuiltStream(int32_t V)
{
    FNavStreamWriter W;
    W.Int(V);
    // Vertices: a unit square split in two.
    W.Count(4).Vector({0, 0, 0}).Vector({100, 0, 0}).Vector({100, 100, 0}).Vector({0, 100, 0});
    W.Count(2);
    const int32_t Corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    const int32_t Neighbours[2][3] = {{-1, -1, 1}, {0, -1, -1}};
    for (int32_t T = 0; T < 2; ++T)
    {
        for (int32_t C : Corners[T])
            W.Int(C);
        for (int32_t N : Neighbours[T])
            W.Int(N);
        W.Vector(FVector(50.0f + float(T), 40.0f, 0.0f));
        if (V > 1)
            W.Int(T == 0 ? 0x18 : 0x4);
        // Present in versions 4 to 24 only. It sits between the flags and the region, so a reader
        // that forgets to skip it misreads the region and all that follows.
        if (V > 3 && V < 25)
            W.Int(0x7EADBEEF); // dropped
        if (V >= 7)
            W.Byte(uint8_t(T));
    }
    if (V > 1)
        W.Count(1).Int(0).Int(-1);
    if (V > 2)
    {
        W.Count(1);
        WritePointBase(W, V, {12.4f, -7.6f, 100.0f}, 1, "route");
        if (V > 20)
            W.Int(77);
        if (V >= 20)
            W.Name(u"NavMesh");
    }
    if (V > 4)
    {
        W.Count(1);
        WriteSpot(W, V, {1, 2, 3}, 11, 12, 13.5f, 14);
    }
    if (V > 8)
    {
        // List C: the old form stores Param1, Param4, Param3.
        W.Count(1);
        // The old record has no place for Param2, so 22 is in the stream from version 22 on only.
        if (V > 21)
            WriteSpot(W, V, {4, 5, 6}, 21, 22, 23.5f, 24);
        else
        {
            WritePointBase(W, V, {4, 5, 6}, 1, "spot");
            W.Int(21).Int(24).Float(23.5f);
        }
        // List D in the list B form.
        W.Count(1);
        WriteSpot(W, V, {7, 8, 9}, 31, 32, 33.5f, 34);
    }
    if (V >= 7)
    {
        W.Count(2);                        // regions
        W.Count(1).Int(5).Count(1).Int(0); // region 0: one group {0}
        W.Count(1).Int(6).Count(1).Int(1); // region 1: one group {1}
        W.Count(2);                        // macro nodes
        for (int32_t N = 0; N < 2; ++N)
        {
            W.Int(N);
            // Each node links to the other, with target 1 - N. One more int follows from version 8
            // and another from version 10.
            W.Count(1).Int(1 - N).Int(3).Float(141.5f);
            if (V > 7)
                W.Int(9);
            if (V > 9)
                W.Int(0);
        }
    }
    if (V > 10)
    {
        W.Count(1);
        WritePointBase(W, V, {10, 11, 12}, 0, "zone");
        for (int32_t D = 0; D < 7; ++D)
            W.Int(100 + D);
        W.Vector({-1, -2, -3}).Vector({1, 2, 3}).Byte(1);
    }
    // First retired array, versions 12 to 22. The record grows in steps that overlap: six ints, a
    // seventh from 14, two more in 15 and 16 only, and a byte from 16. Version 16 thus has nine
    // ints and the byte, version 17 seven ints and the byte.
    if (V > 11 && V < 23)
    {
        W.Count(1);
        WritePointBase(W, V, {0, 0, 0}, 0, "old");
        for (int32_t I = 0; I < 6; ++I)
            W.Int(I);
        if (V > 13)
            W.Int(6);
        if (V > 14 && V < 17)
            W.Int(7).Int(8);
        if (V >= 16)
            W.Byte(1);
    }
    // Second retired array, versions 13 to 23. It outlives the first by one version, so version 23
    // has this one alone.
    if (V > 12 && V < 24)
    {
        W.Count(1);
        WritePointBase(W, V, {0, 0, 0}, 0, "old2");
        for (int32_t I = 0; I < 5; ++I)
            W.Int(I);
    }
    return W.Bytes;
}

void NavTest::SetUp()
{
    // The table is shared by the whole process and outlasts a single test, so only the first test
    // to get here fills it.
    if (!NamesInitialized())
        RegisterBuiltInNames();
}
