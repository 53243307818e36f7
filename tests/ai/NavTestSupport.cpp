#include "NavTestSupport.h"

#include "ai/nav/NavMeshFormat.h"
#include "core/CompactIndex.h"

#include <bit>
#include <cstring>

FNavTestStream::FNavTestStream(TArray<uint8_t>& InBytes, bool Load) : Bytes(InBytes)
{
    Loading = Load ? 1 : 0;
    Saving = Load ? 0 : 1;
    Persistent = 1;
}

void FNavTestStream::TransferBytes(void* Data, int32_t Count)
{
    if (Count <= 0)
        return;
    if (Loading)
    {
        if (Error || Position > Bytes.Num() - Count)
        {
            Error = 1;
            std::memset(Data, 0, size_t(Count));
            return;
        }
        std::memcpy(Data, Bytes.GetData() + Position, size_t(Count));
    }
    else
    {
        if (Position + Count > Bytes.Num())
            Bytes.AddZeroed(Position + Count - Bytes.Num());
        std::memcpy(Bytes.GetData() + Position, Data, size_t(Count));
    }
    Position += Count;
}

FSerializer& FNavTestStream::TransferName(FName& Name)
{
    int32_t Index = Name.GetIndex();
    SerializeCompactIndex(*this, Index);
    if (Loading)
    {
        if (FName::IsValidIndex(Index))
            Name = FName(Index);
        else
        {
            Error = 1;
            Name = FName();
        }
    }
    return *this;
}

FNavStreamWriter& FNavStreamWriter::Int(int32_t Value)
{
    for (int32_t I = 0; I < 4; ++I)
        Bytes.AddItem(uint8_t(uint32_t(Value) >> (8 * I)));
    return *this;
}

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
    uint8_t Encoded[5];
    const int32_t Length = EncodeCompactIndex(Value, Encoded);
    for (int32_t I = 0; I < Length; ++I)
        Bytes.AddItem(Encoded[I]);
    return *this;
}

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

FNavStreamWriter& FNavStreamWriter::Name(const char16_t* Text)
{
    return Count(FName(Text).GetIndex());
}

TArray<uint8_t> SaveNavData(UNavMesh& Mesh)
{
    TArray<uint8_t> Bytes;
    FNavTestStream Stream(Bytes, false);
    SerializeNavMeshData(Stream, Mesh);
    return Bytes;
}

std::u16string LoadNavData(const TArray<uint8_t>& Bytes, UNavMesh& Mesh)
{
    TArray<uint8_t> Copy(Bytes);
    FNavTestStream Stream(Copy, true);
    FString Problem;
    const bool Loaded = SerializeNavMeshData(Stream, Mesh, &Problem);
    if (Loaded && Stream.Position != Bytes.Num())
        return u"bytes left over";
    return Loaded ? std::u16string() : ToText(Problem);
}

std::u16string ToText(const FString& Text)
{
    return std::u16string(*Text);
}

namespace
{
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

void NavTest::SetUp()
{
    if (!NamesInitialized())
        RegisterBuiltInNames();
}
