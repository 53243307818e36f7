// The navigation data's stored form: one transfer routine per record kind
// that reads and writes, with the version rules of each field beside it.

#include "ai/nav/NavMeshFormat.h"

#include "ai/nav/NavMesh.h"
#include "core/CompactIndex.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "core/StringFormat.h"

#include <cstdarg>
#include <type_traits>
#include <utility>

namespace
{
// Stored sizes of the fixed parts, used to refuse counts the stream cannot hold.
constexpr int64_t VertexBytes = 12;

// Moves the navigation data of a mesh to or from a stream and refuses a load whose data does not
// hold together. SerializeNavMeshData handles the version, then TransferNavigationData walks the
// arrays in their stored order, passing each record to a method here that serves both directions.
// The first fault lands in Problem or in the stream's error flag, and the record loops stop on
// either. Indices are checked only after everything is read, since records may name others stored
// later. The methods ending in Bytes must stay in step with their record methods, because Count
// uses them as the smallest possible size.
class FNavMeshStream
{
public:
    FNavMeshStream(FSerializer& InAr, int32_t InVersion) : Ar(InAr), V(InVersion), Loading(InAr.IsLoading()) {}

    FSerializer& Ar;
    const int32_t V; // the stored version (the current one when writing)
    const bool Loading;
    FString Problem; // the first fault met while loading

    // Tests the stream's flag as well as Problem, because a plain field read past the end sets no
    // message of its own. Loops ask before each record, so none starts after a fault.
    bool Failed() const { return !Problem.IsEmpty() || Ar.Error != 0; }

    void Fail(const char16_t* Format, ...)
    {
        // The innermost fault is reported first and has the best description. When a region group
        // fails, the enclosing array also calls Fail, and that broader message must not replace
        // it.
        if (!Problem.IsEmpty())
            return;
        va_list Args;
        va_start(Args, Format);
        Problem = FormatToString(Format, Args);
        va_end(Args);
    }

    // The count of an array: Num when writing; when loading, refused when it
    // is negative or when Count elements of at least MinBytes each cannot fit
    // in what the stream still holds.
    bool Count(int32_t& Value, int32_t Num, int64_t MinBytes, const char16_t* What)
    {
        Value = Num;
        SerializeCompactIndex(Ar, Value);
        if (!Loading)
            return true;
        if (Ar.Error)
        {
            Fail(u"the stream ends inside the count of %s", What);
            return false;
        }
        if (Value < 0)
        {
            Fail(u"negative count %i of %s", Value, What);
            return false;
        }
        // A negative result means the stream cannot tell its size. The fit test is then skipped
        // and the reading loops have to notice the end themselves.
        const int64_t Left = StreamBytesLeft(Ar);
        // The product is taken in 64 bits so a large count cannot wrap around and pass. With 12
        // bytes per vertex, 1000 vertices need 12000 bytes: 12000 left is accepted, 11999 is
        // refused.
        if (Left >= 0 && MinBytes > 0 && int64_t(Value) * MinBytes > Left)
        {
            Fail(u"%i %s cannot fit in the %i bytes left", Value, What, int32_t(Left));
            return false;
        }
        return true;
    }

    // Loading: empties the array and makes room for Count elements.
    template <class T>
    void Prepare(TArray<T>& Array, int32_t CountValue)
    {
        // When writing, the array is the source of the data and must keep its elements.
        if (!Loading)
            return;
        // A stream that cannot tell its size gets no advance allocation.
        Array.Empty(StreamBytesLeft(Ar) >= 0 ? CountValue : 0);
    }

    // Fixed-size counts and values.
    void Int(int32_t& Value) { Ar << Value; }
    void Float(float& Value) { Ar << Value; }
    void Byte(uint8_t& Value) { Ar << Value; }
    void Vector(FVector& Value) { Ar << Value; }

    // -----------------------------------------------------------------------
    // Records.

    // Location, Marked (v19+), Label (v26, or when writing; older files get
    // one made from the location).
    void PointBase(FNavPointBase& Point)
    {
        // The order of the fields is the stored order. When writing, V is the current version, so
        // every version test passes and each field is stored; the else branches only fill in what
        // an older file lacks.
        Vector(Point.Location);
        if (V >= 19)
            Byte(Point.Marked);
        else if (Loading)
            Point.Marked = 0;
        if (V >= 26 || !Loading)
            Ar << Point.Label;
        else
            Point.Label = FString::FromFormat(u"X %.0f\tY %.0f \tZ %.0f", double(Point.Location.X),
                                              double(Point.Location.Y), double(Point.Location.Z));
    }
    // A label counts as one byte, the least its length can take when it is empty. A current point
    // base is therefore at least 12 + 1 + 1 = 14 bytes, and one from version 18 is 12.
    int64_t PointBaseBytes() const { return 12 + (V >= 19 ? 1 : 0) + (V >= 26 ? 1 : 0); }

    void RoutePoint(FNavRoutePoint& Point)
    {
        PointBase(Point);
        // The two tests differ on purpose of the format: version 20 stores Tag without Param2, and
        // from version 21 on Param2 comes before Tag.
        if (V > 20)
            Int(Point.Param2);
        if (V >= 20)
            Ar << Point.Tag;
    }
    // Tag is left out because its stored length is not fixed here. A minimum may be too low, but
    // one that is too high would refuse good files.
    int64_t RoutePointBytes() const { return PointBaseBytes() + (V > 20 ? 4 : 0); }

    // List B.
    void SpotForm(FNavSpot& Spot)
    {
        PointBase(Spot);
        Int(Spot.Param1);
        Int(Spot.Param2);
        // From version 22 on both fields are present. Before that each has its own starting
        // version: a version 10 file stores Param3 but not Param4, which becomes 0, and a version
        // 5 file stores neither, so Param3 becomes 30.
        if (V > 21)
        {
            Float(Spot.Param3);
            Int(Spot.Param4);
            return;
        }
        if (V > 5)
            Float(Spot.Param3);
        else
            Spot.Param3 = 30.0f;
        if (V > 17)
            Int(Spot.Param4);
        else
            Spot.Param4 = 0;
    }
    // For version 10 this gives 12 for the point base, 8 for the first two parameters and 4 for
    // Param3, 24 in all. For version 26 it is 14 + 8 + 8 = 30.
    int64_t SpotBytes() const { return PointBaseBytes() + 8 + (V > 21 ? 8 : (V > 5 ? 4 : 0) + (V > 17 ? 4 : 0)); }

    // List C.
    void ListCForm(FNavSpot& Spot)
    {
        // Up to version 21 this list has a layout of its own: Param4 comes before Param3 and
        // Param2 is absent. Reading it with the spot form would put values into the wrong fields.
        if (V > 21)
        {
            SpotForm(Spot);
            return;
        }
        PointBase(Spot);
        Int(Spot.Param1);
        Int(Spot.Param4);
        Float(Spot.Param3);
        Spot.Param2 = 0;
    }
    int64_t ListCBytes() const { return PointBaseBytes() + (V > 21 ? 16 : 12); }

    void Zone(FNavZone& Zone)
    {
        PointBase(Zone);
        for (int32_t& Value : Zone.Data)
            Int(Value);
        Ar << Zone.Bounds;
    }
    // The seven integers take 28 bytes and the bounds are counted as 25, so a current zone needs
    // at least 14 + 28 + 25 = 67 bytes.
    int64_t ZoneBytes() const { return PointBaseBytes() + 7 * 4 + 25; }

    void Triangle(FNavTriangle& Triangle)
    {
        for (int32_t& Index : Triangle.Vertex)
            Int(Index);
        for (int32_t& Index : Triangle.Neighbour)
            Int(Index);
        Vector(Triangle.Center);
        if (V > 1)
            Int(Triangle.Flags);
        else if (Loading)
            Triangle.Flags = 0;
        // The value is no longer kept but still has to be consumed, otherwise the region byte and
        // every later record would be read from the wrong place. Writing never gets here, as the
        // current version is past the range.
        if (Loading && V > 3 && V < 25)
        {
            int32_t Dropped = 0;
            Int(Dropped);
        }
        if (V >= 7)
            Byte(Triangle.Region);
        else if (Loading)
            Triangle.Region = NavNoRegion;
    }
    int64_t TriangleBytes() const
    {
        // Version 10 needs 24 + 12 + 4 + 4 + 1 = 45 bytes with the dropped integer, version 26
        // needs 41 without it, and version 1 needs 36.
        return 6 * 4 + 12 + (V > 1 ? 4 : 0) + (V > 3 && V < 25 ? 4 : 0) + (V >= 7 ? 1 : 0);
    }

    void MacroNode(FNavMacroNode& Node)
    {
        Int(Node.Triangle);
        int32_t LinkCount = 0;
        // A refused link count leaves the node half read. That is harmless to the caller's loop,
        // which sees the recorded problem and stops before the next node.
        if (!Count(LinkCount, Node.Links.Num(), 12 + (V > 7 ? 4 : 0), u"macro links"))
            return;
        Prepare(Node.Links, LinkCount);
        for (int32_t I = 0; I < LinkCount && !Failed(); ++I)
        {
            // Loading appends a link and fills it, while writing visits the links already there.
            // The reference is used only within this pass, before another Add can move the array.
            FNavMacroLink& Link = Loading ? Node.Links[Node.Links.Add()] : Node.Links[I];
            Int(Link.Target);
            Int(Link.Exposure);
            Float(Link.Length);
            if (V > 7)
                Int(Link.Aux);
            else if (Loading)
                Link.Aux = NavNone;
        }
        if (V > 9)
            Int(Node.Enabled);
        else if (Loading)
            Node.Enabled = 1;
    }
    // The single byte stands for the smallest link count, that of a node without links. Links
    // themselves are checked against the stream when their own count is read.
    int64_t MacroNodeBytes() const { return 4 + 1 + (V > 9 ? 4 : 0); }

    // An array of records: the count, then each record through Transfer.
    template <class T, class F>
    void Records(TArray<T>& Array, int64_t MinBytes, const char16_t* What, F&& Transfer)
    {
        // Nothing here undoes a partial load: after a fault the array keeps the records read so
        // far, and SerializeNavMeshData empties the whole mesh.
        int32_t CountValue = 0;
        if (!Count(CountValue, Array.Num(), MinBytes, What))
            return;
        Prepare(Array, CountValue);
        for (int32_t I = 0; I < CountValue && !Failed(); ++I)
            Transfer(Loading ? Array[Array.Add()] : Array[I]);
        if (Loading && Ar.Error)
            Fail(u"the stream ends inside the %s", What);
    }

    // A retired array of older files: its records are read and dropped.
    void SkipRetired(int32_t IntsPerRecord, bool TrailingByte, const char16_t* What)
    {
        int32_t CountValue = 0;
        // Num is 0 because this is used only for loading. The minimum size is built from the same
        // parts the loop consumes, with the point base following the version of the file.
        if (!Count(CountValue, 0, PointBaseBytes() + 4 * IntsPerRecord + (TrailingByte ? 1 : 0), What))
            return;
        for (int32_t I = 0; I < CountValue && !Failed(); ++I)
        {
            // Reading the base through PointBase applies its version rules, so the marker byte is
            // skipped only in files that have it.
            FNavPointBase Point;
            PointBase(Point);
            for (int32_t J = 0; J < IntsPerRecord; ++J)
            {
                int32_t Dropped = 0;
                Int(Dropped);
            }
            if (TrailingByte)
            {
                uint8_t Dropped = 0;
                Byte(Dropped);
            }
        }
        if (Ar.Error)
            Fail(u"the stream ends inside the %s", What);
    }
};

void TransferVertices(FNavMeshStream& S, TArray<FVector>& Vertices)
{
    int32_t CountValue = 0;
    if (!S.Count(CountValue, Vertices.Num(), VertexBytes, u"vertices"))
        return;
    // The vertices travel as one raw block of memory, which is valid only while the type has no
    // padding and can be copied byte by byte.
    static_assert(sizeof(FVector) == VertexBytes && std::is_trivially_copyable_v<FVector>);
    if (!S.Loading)
    {
        SerializeDetail::TransferByteRun(S.Ar, Vertices.GetData(), int64_t(CountValue) * VertexBytes);
        return;
    }
    Vertices.Empty();
    // A stream of unknown size is read in bounded steps, so a hostile count
    // never allocates far beyond what the stream delivers.
    constexpr int32_t Step = 1 << 16;
    for (int32_t Done = 0; Done < CountValue && !S.Ar.Error;)
    {
        // When the size is known, Count has already shown that the block fits, so it is read at
        // once. Otherwise at most 65536 vertices are taken per pass: 100000 vertices arrive as
        // 65536 and then 34464.
        const int32_t Take =
            StreamBytesLeft(S.Ar) >= 0 ? CountValue - Done : (CountValue - Done < Step ? CountValue - Done : Step);
        Vertices.AddUninitialized(Take);
        // The data pointer is fetched again in each pass because growing the array may have moved
        // it.
        SerializeDetail::TransferByteRun(S.Ar, Vertices.GetData() + Done, int64_t(Take) * VertexBytes);
        Done += Take;
    }
    if (S.Ar.Error)
        S.Fail(u"the stream ends inside the vertices");
}

void TransferRegionGroups(FNavMeshStream& S, TArray<TArray<FNavRegionGroup>>& Regions)
{
    // Three levels are nested: regions, their groups, and the members of each group. A region
    // needs at least one byte for its group count, and a group needs four for Value plus one for
    // its member count.
    S.Records(Regions, 1, u"regions",
              [&S](TArray<FNavRegionGroup>& Groups)
              {
                  S.Records(Groups, 4 + 1, u"region groups",
                            [&S](FNavRegionGroup& Group)
                            {
                                S.Int(Group.Value);
                                // Plain numbers: the count, then one block (the stream refuses a
                                // count it cannot hold).
                                S.Ar << Group.Members;
                                // The array operator reports trouble only through the stream's
                                // flag, so the message is added here, before the outer levels can
                                // record a less exact one.
                                if (S.Loading && S.Ar.Error)
                                    S.Fail(u"the member list of a region group does not fit in the stream");
                            });
              });
}

void TransferSpots19(FNavMeshStream& S, TArray<FNavSpotEx>& Spots)
{
    if (!S.Loading || S.V > 21)
    {
        S.Records(Spots, S.SpotBytes(), u"spots of list D", [&S](FNavSpotEx& Spot) { S.SpotForm(Spot); });
        return;
    }
    // Older files keep list D in the list B form.
    TArray<FNavSpot> Stored;
    // The list is read into a temporary array and converted afterwards. If the read fails part
    // way, the records already stored are still converted, and the caller then discards them with
    // the mesh.
    S.Records(Stored, S.SpotBytes(), u"spots of list D", [&S](FNavSpot& Spot) { S.SpotForm(Spot); });
    Spots.Empty(Stored.Num());
    for (const FNavSpot& Old : Stored)
    {
        FNavSpotEx& Spot = Spots[Spots.Add()];
        Spot.Location = Old.Location;
        Spot.Marked = Old.Marked;
        Spot.Param1 = Old.Param1;
        Spot.Param2 = Old.Param2;
        Spot.Param3 = Old.Param3;
        Spot.Param4 = 0;
    }
}

void TransferNavigationData(FNavMeshStream& S, UNavMesh& Mesh)
{
    // The calls below are the file layout, so their order cannot change without a new version. An
    // array whose version test fails is not touched here.
    const int32_t V = S.V;
    TransferVertices(S, Mesh.Vertices);
    S.Records(Mesh.Triangles, S.TriangleBytes(), u"triangles", [&S](FNavTriangle& T) { S.Triangle(T); });
    if (V > 1)
        S.Records(Mesh.TrianglePairs, 8, u"triangle pairs",
                  [&S](FNavTrianglePair& Pair)
                  {
                      S.Int(Pair.A);
                      S.Int(Pair.B);
                  });
    if (V > 2)
        S.Records(Mesh.RoutePoints, S.RoutePointBytes(), u"route points",
                  [&S](FNavRoutePoint& Point) { S.RoutePoint(Point); });
    if (V > 4)
        S.Records(Mesh.Spots18, S.SpotBytes(), u"spots of list B", [&S](FNavSpot& Spot) { S.SpotForm(Spot); });
    if (V > 8)
    {
        S.Records(Mesh.Spots20, S.ListCBytes(), u"spots of list C", [&S](FNavSpot& Spot) { S.ListCForm(Spot); });
        TransferSpots19(S, Mesh.Spots19);
    }
    if (V >= 7)
    {
        TransferRegionGroups(S, Mesh.RegionGroups);
        S.Records(Mesh.MacroNodes, S.MacroNodeBytes(), u"macro nodes",
                  [&S](FNavMacroNode& Node) { S.MacroNode(Node); });
    }
    if (V > 10)
        S.Records(Mesh.Zones, S.ZoneBytes(), u"zones", [&S](FNavZone& Zone) { S.Zone(Zone); });
    // The record size depends on the version: 6 integers in version 12, 7 in version 14, 9 in
    // version 15, 9 and a byte in version 16, then 7 and a byte from version 17 to 22. A wrong
    // size would shift everything read after it.
    if (S.Loading && V > 11 && V < 23)
        S.SkipRetired(5 + 1 + (V > 13 ? 1 : 0) + (V > 14 && V < 17 ? 2 : 0), V >= 16, u"retired records");
    if (S.Loading && V > 12 && V < 24)
        S.SkipRetired(5, false, u"second retired records");
}

// The route point's reset takes no argument while the other record types take a pointer, passed
// here as null, so the call is chosen at compile time.
template <class T>
void ResetAll(TArray<T>& Records)
{
    for (T& Record : Records)
    {
        if constexpr (std::is_same_v<T, FNavRoutePoint>)
            Record.ResetRecord();
        else
            Record.ResetRecord(nullptr);
    }
}
} // namespace

FString FindNavMeshIndexProblem(const UNavMesh& Mesh)
{
    const int32_t NumVertices = Mesh.Vertices.Num();
    const int32_t NumTriangles = Mesh.Triangles.Num();
    const int32_t NumMacro = Mesh.MacroNodes.Num();
    const int32_t NumRegions = Mesh.RegionGroups.Num();
    // Accepts the "none" value as well as a real triangle. Vertex indices, group members and link
    // targets have no such value and are tested against their range directly.
    auto TriangleOrNone = [&](int32_t Index) { return Index == NavNone || (Index >= 0 && Index < NumTriangles); };

    for (int32_t T = 0; T < NumTriangles; ++T)
    {
        const FNavTriangle& Triangle = Mesh.Triangles[T];
        for (int32_t I = 0; I < 3; ++I)
        {
            if (Triangle.Vertex[I] < 0 || Triangle.Vertex[I] >= NumVertices)
                return FString::FromFormat(u"triangle %i names vertex %i of %i", T, Triangle.Vertex[I], NumVertices);
            if (!TriangleOrNone(Triangle.Neighbour[I]))
                return FString::FromFormat(u"triangle %i names neighbour %i of %i", T, Triangle.Neighbour[I],
                                           NumTriangles);
        }
        // Only the upper bound is tested because the region is stored as an unsigned byte and
        // cannot be negative.
        if (Triangle.Region != NavNoRegion && Triangle.Region >= NumRegions)
            return FString::FromFormat(u"triangle %i lies in region %i of %i", T, int32_t(Triangle.Region), NumRegions);
    }
    for (int32_t P = 0; P < Mesh.TrianglePairs.Num(); ++P)
    {
        const FNavTrianglePair& Pair = Mesh.TrianglePairs[P];
        if (!TriangleOrNone(Pair.A) || !TriangleOrNone(Pair.B))
            return FString::FromFormat(u"triangle pair %i names triangles %i and %i of %i", P, Pair.A, Pair.B,
                                       NumTriangles);
    }
    for (int32_t R = 0; R < NumRegions; ++R)
        for (const FNavRegionGroup& Group : Mesh.RegionGroups[R])
            for (int32_t Member : Group.Members)
                if (Member < 0 || Member >= NumMacro)
                    return FString::FromFormat(u"region %i lists macro node %i of %i", R, Member, NumMacro);
    for (int32_t N = 0; N < NumMacro; ++N)
    {
        const FNavMacroNode& Node = Mesh.MacroNodes[N];
        if (!TriangleOrNone(Node.Triangle))
            return FString::FromFormat(u"macro node %i stands on triangle %i of %i", N, Node.Triangle, NumTriangles);
        for (const FNavMacroLink& Link : Node.Links)
            if (Link.Target < 0 || Link.Target >= NumMacro)
                return FString::FromFormat(u"macro node %i links to macro node %i of %i", N, Link.Target, NumMacro);
    }
    return FString();
}

bool SerializeNavMeshData(FSerializer& Ar, UNavMesh& Mesh, FString* OutProblem)
{
    int32_t Version = NavMeshStoredVersion;
    Ar << Version;
    if (!Ar.IsLoading())
    {
        FNavMeshStream Stream(Ar, NavMeshStoredVersion);
        TransferNavigationData(Stream, Mesh);
        return true;
    }

    FString Problem;
    // The stream's flag comes first, since a version that was not read completely means nothing.
    if (Ar.Error)
        Problem = u"the stream ends before the version";
    else if (Version < 1)
        Problem = FString::FromFormat(u"unknown version %i", Version);
    else
    {
        // Later versions are read as the current one.
        FNavMeshStream Stream(Ar, Version > NavMeshStoredVersion ? NavMeshStoredVersion : Version);
        TransferNavigationData(Stream, Mesh);
        // The most exact message wins: a recorded problem, then a bare stream error. Only a mesh
        // that was read to its end has its indices checked.
        if (!Stream.Problem.IsEmpty())
            Problem = Stream.Problem;
        else if (Ar.Error)
            Problem = u"the stream ends inside the navigation data";
        else
            Problem = FindNavMeshIndexProblem(Mesh);
    }

    if (!Problem.IsEmpty())
    {
        // The flag tells code that goes on using the stream that the load failed. The mesh is
        // emptied so that no half-read arrays or bad indices reach the queries.
        Ar.Error = 1;
        Mesh.EmptyNavigationData();
        if (OutProblem)
            *OutProblem = Problem;
        return false;
    }
    // Run-time values are not stored: every record starts from its reset.
    ResetAll(Mesh.RoutePoints);
    ResetAll(Mesh.Spots18);
    ResetAll(Mesh.Spots20);
    ResetAll(Mesh.Spots19);
    Mesh.RebuildPointIndex(); // built once with the mesh, not on the first query
    return true;
}
