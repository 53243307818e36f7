// Path smoothing along the corridor's wall chain.

#include "ai/nav/NavPathSmoothing.h"

#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavScratch.h"
#include "core/math/Geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

// The lane tests use SSE2 where it exists; MG_NAV_SSE2=0 builds the scalar
// form, which gives the same answers.
#ifndef MG_NAV_SSE2
#if defined(__SSE2__) || defined(_M_X64)
#define MG_NAV_SSE2 1
#else
#define MG_NAV_SSE2 0
#endif
#endif
#if MG_NAV_SSE2
#include <emmintrin.h>
#endif

namespace
{
constexpr float PullDistance = 70.0f; // how far a corner on a real wall stays from its vertex
constexpr float InsetDistance = 2.0f; // how far a projection that misses moves inside the triangle
constexpr FVector FallbackDirection{1.0f, 0.0f, 0.0f};

float Cross2D(float AX, float AY, float BX, float BY)
{
    return AX * BY - AY * BX;
}

// The horizontal unit direction from A to B; zero when shorter than 1e-4.
void HorizontalUnit(float AX, float AY, float BX, float BY, float& OutX, float& OutY)
{
    const float X = BX - AX, Y = BY - AY;
    const float Squared = X * X + Y * Y;
    if (Squared < 1e-8f)
    {
        OutX = OutY = 0.0f;
        return;
    }
    const float Scale = 1.0f / std::sqrt(Squared);
    OutX = X * Scale;
    OutY = Y * Scale;
}

// Whether the horizontal segment from P (PX, PY) along (DX, DY) and the
// segment A-B cross (both parameters in [0, 1]; nearly parallel segments
// never cross).
[[maybe_unused]] bool SegmentsCross(float PX, float PY, float DX, float DY, float AX, float AY, float BX, float BY)
{
    const float EX = BX - AX, EY = BY - AY;
    const float Determinant = Cross2D(DX, DY, EX, EY);
    if (std::fabs(Determinant) < 0.001f)
        return false;
    const float WX = AX - PX, WY = AY - PY;
    const float S = Cross2D(WX, WY, EX, EY) / Determinant;
    const float T = Cross2D(WX, WY, DX, DY) / Determinant;
    return S >= 0.0f && S <= 1.0f && T >= 0.0f && T <= 1.0f;
}

// Sorts Count values in place by insertion, drops repeats and answers how
// many stay (the short lists of a triangle's candidates).
int32_t SortUniqueShort(int32_t* Values, int32_t Count)
{
    // The sorted values stay in front of the one being read.
    int32_t Kept = 0;
    for (int32_t Read = 0; Read < Count; ++Read)
    {
        const int32_t Value = Values[Read];
        int32_t At = Kept;
        while (At > 0 && Values[At - 1] > Value)
            --At;
        if (At > 0 && Values[At - 1] == Value)
            continue;
        for (int32_t I = Kept; I > At; --I)
            Values[I] = Values[I - 1];
        Values[At] = Value;
        ++Kept;
    }
    return Kept;
}

// Sorts the values and drops repeats.
void SortUnique(std::vector<int32_t>& Values)
{
    if (Values.size() > 16)
    {
        std::sort(Values.begin(), Values.end());
        Values.erase(std::unique(Values.begin(), Values.end()), Values.end());
        return;
    }
    Values.resize(size_t(SortUniqueShort(Values.data(), int32_t(Values.size()))));
}

bool HasVertex(const FNavTriangle& Triangle, int32_t Vertex)
{
    return Triangle.Vertex[0] == Vertex || Triangle.Vertex[1] == Vertex || Triangle.Vertex[2] == Vertex;
}

// Lists of the edges (or corner edges) that touch each vertex, kept as linked
// slots: slot 2e is end From of edge e, slot 2e + 1 end To.
struct FIncidence
{
    FNavIndexMap Head; // vertex -> first slot (stamped: emptied in constant time)
    std::vector<int32_t> Next;

    template <class FEnds>
    void Build(int32_t Count, int32_t VertexCount, FEnds&& Ends)
    {
        Head.Begin(VertexCount);
        Next.assign(size_t(Count) * 2, -1);
        for (int32_t E = Count - 1; E >= 0; --E)
        {
            int32_t From = 0, To = 0;
            Ends(E, From, To);
            for (int32_t End = 0; End < 2; ++End)
            {
                const int32_t Vertex = End == 0 ? From : To;
                const int32_t Slot = 2 * E + End;
                Next[size_t(Slot)] = Head.Find(Vertex);
                Head.Set(Vertex, Slot);
            }
        }
    }
    // Calls Visit(e) for every edge with the vertex as an end (an edge with
    // both ends on it once per end).
    template <class FVisit>
    void ForEach(int32_t Vertex, FVisit&& Visit) const
    {
        if (Vertex < 0)
            return;
        for (int32_t Slot = Head.Find(Vertex); Slot >= 0; Slot = Next[size_t(Slot)])
            Visit(Slot >> 1);
    }
};

// The corridor's boundary edges in chain order.
using FWallChain = std::vector<FNavWallEdge>;

// The chain's edges in blocks of consecutive chain positions, each block
// and each group of blocks with its horizontal box. The chain runs along the
// corridor, so a block's edges lie close together and a segment meets the
// boxes of few blocks; building it is one pass over the chain. Ends, vertex
// indices and boxes are stored lane by lane, eight to a row, so that the
// groups' boxes, a group's block boxes and a block's edges are each tested
// against the segment in one sweep of four-wide comparisons that yields the
// bit mask of those that pass: the test has few branches to mispredict.
class FEdgeBlocks
{
public:
    static constexpr int32_t Lanes = 8; // edges in a block, blocks in a group, groups in a row

    void Build(const UNavMesh& Mesh, const FWallChain& Chain)
    {
        Count = int32_t(Chain.size());
        NumBlocks = (Count + Lanes - 1) / Lanes;
        NumGroups = (NumBlocks + Lanes - 1) / Lanes;
        Edges.resize(size_t(NumBlocks));
        Ids.resize(size_t(NumBlocks));
        Boxes.resize(size_t(NumGroups));
        GroupBoxes.resize(size_t((NumGroups + Lanes - 1) / Lanes));
        float Largest = 0.0f;
        FBox Group;
        for (int32_t K = 0; K < NumGroups * Lanes; ++K)
        {
            FBox Box;
            for (int32_t Lane = 0; K < NumBlocks && Lane < Lanes; ++Lane)
            {
                FLaneRows& Block = Edges[size_t(K)];
                FLaneIds& BlockIds = Ids[size_t(K)];
                const int32_t I = K * Lanes + Lane;
                if (I >= Count)
                {
                    Block.Row[0][Lane] = Block.Row[1][Lane] = Block.Row[2][Lane] = Block.Row[3][Lane] = 0.0f;
                    BlockIds.From[Lane] = BlockIds.To[Lane] = NavNone;
                    continue;
                }
                const FNavWallEdge& Edge = Chain[size_t(I)];
                const FVector& From = Mesh.Vertices[Edge.From];
                const FVector& To = Mesh.Vertices[Edge.To];
                Block.Row[0][Lane] = From.X;
                Block.Row[1][Lane] = From.Y;
                Block.Row[2][Lane] = To.X;
                Block.Row[3][Lane] = To.Y;
                BlockIds.From[Lane] = Edge.From;
                BlockIds.To[Lane] = Edge.To;
                Box.Add(From.X, From.Y);
                Box.Add(To.X, To.Y);
            }
            if (K < NumBlocks)
                Largest = std::max(
                    {Largest, std::fabs(Box.MinX), std::fabs(Box.MaxX), std::fabs(Box.MinY), std::fabs(Box.MaxY)});
            // Lanes past the last block or group hold an empty box, which
            // nothing meets.
            SetLane(Boxes[size_t(K / Lanes)], K % Lanes, Box);
            Group.Add(Box);
            if (K % Lanes == Lanes - 1)
            {
                SetLane(GroupBoxes[size_t(K / (Lanes * Lanes))], (K / Lanes) % Lanes, Group);
                Group = FBox{};
            }
        }
        for (int32_t G = NumGroups; G < int32_t(GroupBoxes.size()) * Lanes; ++G)
            SetLane(GroupBoxes[size_t(G / Lanes)], G % Lanes, FBox{});
        // Crossings are computed in single precision: a box is passed over
        // only when the segment misses it by more than the rounding can move
        // a crossing.
        Margin = 1.0f + 1e-4f * Largest;
        for (std::vector<FBoxRows>* Rows : {&Boxes, &GroupBoxes})
            for (FBoxRows& Row : *Rows)
                for (int32_t Lane = 0; Lane < Lanes; ++Lane)
                {
                    Row.Row[4][Lane] = Row.Row[0][Lane] - Margin;
                    Row.Row[5][Lane] = Row.Row[1][Lane] - Margin;
                    Row.Row[6][Lane] = Row.Row[2][Lane] + Margin;
                    Row.Row[7][Lane] = Row.Row[3][Lane] + Margin;
                }
    }

    // Whether the horizontal segment A-B crosses (SegmentsCross) an edge
    // that comes within the margin of it and has neither Corner1 nor Corner2
    // as an end: an edge in a block whose box, and whose group's box, the
    // segment meets, with its ends not both well off to one side of the
    // segment's line.
    bool AnyCrossing(const FVector& A, const FVector& B, int32_t Corner1, int32_t Corner2) const
    {
        FSegment Segment;
        Segment.AX = A.X;
        Segment.AY = A.Y;
        Segment.DX = B.X - A.X;
        Segment.DY = B.Y - A.Y;
        Segment.Box.Add(A.X, A.Y);
        Segment.Box.Add(B.X, B.Y);
        Segment.Slack = Margin * std::sqrt(Segment.DX * Segment.DX + Segment.DY * Segment.DY);
        // A single group's box holds all its blocks' boxes, so a segment that
        // misses it misses them too: its test would only repeat theirs.
        if (NumGroups == 1)
            return AnyCrossingInGroup(0, Segment, Corner1, Corner2);
        for (int32_t R = 0; R < int32_t(GroupBoxes.size()); ++R)
            for (uint32_t Groups = BoxMask(GroupBoxes[size_t(R)], NumGroups - R * Lanes, Segment); Groups != 0;
                 Groups &= Groups - 1)
            {
                const int32_t G = R * Lanes + std::countr_zero(Groups);
                if (G >= NumGroups)
                    break;
                if (AnyCrossingInGroup(G, Segment, Corner1, Corner2))
                    return true;
            }
        return false;
    }

    struct FEnds
    {
        float FromX, FromY, ToX, ToY;
    };
    int32_t Num() const { return Count; }
    // The horizontal ends of the edge at a chain position.
    FEnds EndsAt(int32_t Position) const
    {
        const FLaneRows& Block = Edges[size_t(Position / Lanes)];
        const int32_t Lane = Position % Lanes;
        return FEnds{Block.Row[0][Lane], Block.Row[1][Lane], Block.Row[2][Lane], Block.Row[3][Lane]};
    }

private:
    struct FBox
    {
        float MinX = std::numeric_limits<float>::infinity();
        float MinY = std::numeric_limits<float>::infinity();
        float MaxX = -std::numeric_limits<float>::infinity();
        float MaxY = -std::numeric_limits<float>::infinity();

        void Add(float X, float Y)
        {
            MinX = std::min(MinX, X);
            MinY = std::min(MinY, Y);
            MaxX = std::max(MaxX, X);
            MaxY = std::max(MaxY, Y);
        }
        void Add(const FBox& Other)
        {
            MinX = std::min(MinX, Other.MinX);
            MinY = std::min(MinY, Other.MinY);
            MaxX = std::max(MaxX, Other.MaxX);
            MaxY = std::max(MaxY, Other.MaxY);
        }
    };
    // Four rows of eight lanes: a block's edge ends (from x, from y, to x,
    // to y).
    struct alignas(16) FLaneRows
    {
        float Row[4][Lanes];
    };
    // Eight boxes: min x, min y, max x, max y, then the same grown by the
    // margin.
    struct alignas(16) FBoxRows
    {
        float Row[8][Lanes];
    };
    struct alignas(16) FLaneIds
    {
        int32_t From[Lanes];
        int32_t To[Lanes];
    };
    struct FSegment
    {
        float AX = 0.0f, AY = 0.0f, DX = 0.0f, DY = 0.0f;
        float Slack = 0.0f; // the margin times the segment's length
        FBox Box;
    };

    bool AnyCrossingInGroup(int32_t G, const FSegment& Segment, int32_t Corner1, int32_t Corner2) const
    {
        for (uint32_t Visit = BoxMask(Boxes[size_t(G)], NumBlocks - G * Lanes, Segment); Visit != 0; Visit &= Visit - 1)
        {
            const int32_t K = G * Lanes + std::countr_zero(Visit);
            if (K >= NumBlocks)
                break;
            const int32_t InBlock = std::min(Lanes, Count - K * Lanes);
            if (CrossMask(Edges[size_t(K)], Ids[size_t(K)], InBlock, Segment, Corner1, Corner2) &
                ((1u << InBlock) - 1u))
                return true;
        }
        return false;
    }

    static void SetLane(FBoxRows& Rows, int32_t Lane, const FBox& Box)
    {
        Rows.Row[0][Lane] = Box.MinX;
        Rows.Row[1][Lane] = Box.MinY;
        Rows.Row[2][Lane] = Box.MaxX;
        Rows.Row[3][Lane] = Box.MaxY;
    }

    // The boxes of the rows that the segment comes within the margin of, as
    // bits: their boxes overlap, and the box's corners are not all well off
    // to one side of the segment's line (a signed cross product is the
    // distance times the segment's length). Anything undefined counts as
    // meeting.
    //
    // The cross product grows with Y when DX >= 0 and falls with X when
    // DY >= 0 (rounding keeps that order), so the corners with the least and
    // the greatest value are known from the signs: two products decide what
    // the four would. Lanes from Used on hold no box and are not tested (the
    // callers stop before them), so a row of one to four boxes costs one
    // sweep.
    static uint32_t BoxMask(const FBoxRows& Rows, int32_t Used, const FSegment& S)
    {
        const float* MinX = Rows.Row[0];
        const float* MinY = Rows.Row[1];
        const float* MaxX = Rows.Row[2];
        const float* MaxY = Rows.Row[3];
        const float* GrownMinX = Rows.Row[4];
        const float* GrownMinY = Rows.Row[5];
        const float* GrownMaxX = Rows.Row[6];
        const float* GrownMaxY = Rows.Row[7];
        const float* XLow = S.DY >= 0.0f ? MaxX : MinX;
        const float* XHigh = S.DY >= 0.0f ? MinX : MaxX;
        const float* YLow = S.DX >= 0.0f ? MinY : MaxY;
        const float* YHigh = S.DX >= 0.0f ? MaxY : MinY;
        uint32_t Mask = 0;
#if MG_NAV_SSE2
        const __m128 AX = _mm_set1_ps(S.AX), AY = _mm_set1_ps(S.AY);
        const __m128 DX = _mm_set1_ps(S.DX), DY = _mm_set1_ps(S.DY);
        const __m128 Slack = _mm_set1_ps(S.Slack), Negative = _mm_set1_ps(-S.Slack);
        const __m128 SMinX = _mm_set1_ps(S.Box.MinX), SMaxX = _mm_set1_ps(S.Box.MaxX);
        const __m128 SMinY = _mm_set1_ps(S.Box.MinY), SMaxY = _mm_set1_ps(S.Box.MaxY);
        for (int32_t L = 0; L < Lanes && L < Used; L += 4)
        {
            const __m128 Apart = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(_mm_load_ps(GrownMaxX + L), SMinX),
                                                     _mm_cmpgt_ps(_mm_load_ps(GrownMinX + L), SMaxX)),
                                           _mm_or_ps(_mm_cmplt_ps(_mm_load_ps(GrownMaxY + L), SMinY),
                                                     _mm_cmpgt_ps(_mm_load_ps(GrownMinY + L), SMaxY)));
            const __m128 Low = _mm_sub_ps(_mm_mul_ps(DX, _mm_sub_ps(_mm_load_ps(YLow + L), AY)),
                                          _mm_mul_ps(DY, _mm_sub_ps(_mm_load_ps(XLow + L), AX)));
            const __m128 High = _mm_sub_ps(_mm_mul_ps(DX, _mm_sub_ps(_mm_load_ps(YHigh + L), AY)),
                                           _mm_mul_ps(DY, _mm_sub_ps(_mm_load_ps(XHigh + L), AX)));
            const __m128 Off = _mm_or_ps(Apart, _mm_or_ps(_mm_cmpgt_ps(Low, Slack), _mm_cmplt_ps(High, Negative)));
            Mask |= uint32_t(~_mm_movemask_ps(Off) & 0xf) << L;
        }
#else
        for (int32_t L = 0; L < Lanes && L < Used; ++L)
        {
            const bool Apart = (GrownMaxX[L] < S.Box.MinX) | (GrownMinX[L] > S.Box.MaxX) | (GrownMaxY[L] < S.Box.MinY) |
                               (GrownMinY[L] > S.Box.MaxY);
            const float Low = Cross2D(S.DX, S.DY, XLow[L] - S.AX, YLow[L] - S.AY);
            const float High = Cross2D(S.DX, S.DY, XHigh[L] - S.AX, YHigh[L] - S.AY);
            Mask |= uint32_t(!(Apart | (Low > S.Slack) | (High < -S.Slack))) << L;
        }
#endif
        return Mask;
    }

    // The block's edges that the segment crosses, as bits, among those whose
    // ends are not both well off to one side of the segment's line and that
    // do not end at either corner (the same arithmetic as SegmentsCross,
    // lane by lane). Lanes from Used on (past the chain's end) are not tested.
    static uint32_t CrossMask(const FLaneRows& Block, const FLaneIds& BlockIds, int32_t Used, const FSegment& S,
                              int32_t Corner1, int32_t Corner2)
    {
        uint32_t Mask = 0;
#if MG_NAV_SSE2
        const __m128 AX = _mm_set1_ps(S.AX), AY = _mm_set1_ps(S.AY);
        const __m128 DX = _mm_set1_ps(S.DX), DY = _mm_set1_ps(S.DY);
        const __m128 Slack = _mm_set1_ps(S.Slack), Negative = _mm_set1_ps(-S.Slack);
        const __m128 Zero = _mm_setzero_ps(), One = _mm_set1_ps(1.0f), Least = _mm_set1_ps(0.001f);
        const __m128 Magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128i C1 = _mm_set1_epi32(Corner1), C2 = _mm_set1_epi32(Corner2);
        for (int32_t L = 0; L < Lanes && L < Used; L += 4)
        {
            const __m128 FromX = _mm_load_ps(Block.Row[0] + L), FromY = _mm_load_ps(Block.Row[1] + L);
            const __m128 ToX = _mm_load_ps(Block.Row[2] + L), ToY = _mm_load_ps(Block.Row[3] + L);
            const __m128 WX = _mm_sub_ps(FromX, AX), WY = _mm_sub_ps(FromY, AY);
            const __m128 SideFrom = _mm_sub_ps(_mm_mul_ps(DX, WY), _mm_mul_ps(DY, WX));
            const __m128 SideTo = _mm_sub_ps(_mm_mul_ps(DX, _mm_sub_ps(ToY, AY)), _mm_mul_ps(DY, _mm_sub_ps(ToX, AX)));
            const __m128 Left = _mm_and_ps(_mm_cmpgt_ps(SideFrom, Slack), _mm_cmpgt_ps(SideTo, Slack));
            const __m128 Right = _mm_and_ps(_mm_cmplt_ps(SideFrom, Negative), _mm_cmplt_ps(SideTo, Negative));
            const __m128i From = _mm_load_si128(reinterpret_cast<const __m128i*>(BlockIds.From + L));
            const __m128i To = _mm_load_si128(reinterpret_cast<const __m128i*>(BlockIds.To + L));
            const __m128 AtCorner =
                _mm_castsi128_ps(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(From, C1), _mm_cmpeq_epi32(To, C1)),
                                              _mm_or_si128(_mm_cmpeq_epi32(From, C2), _mm_cmpeq_epi32(To, C2))));
            const __m128 EX = _mm_sub_ps(ToX, FromX), EY = _mm_sub_ps(ToY, FromY);
            const __m128 Determinant = _mm_sub_ps(_mm_mul_ps(DX, EY), _mm_mul_ps(DY, EX));
            const __m128 Along = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(WX, EY), _mm_mul_ps(WY, EX)), Determinant);
            const __m128 Across = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(WX, DY), _mm_mul_ps(WY, DX)), Determinant);
            const __m128 Crosses =
                _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(_mm_and_ps(Determinant, Magnitude), Least),
                                      _mm_and_ps(_mm_cmpge_ps(Along, Zero), _mm_cmple_ps(Along, One))),
                           _mm_and_ps(_mm_cmpge_ps(Across, Zero), _mm_cmple_ps(Across, One)));
            const __m128 Skip = _mm_or_ps(_mm_or_ps(Left, Right), AtCorner);
            Mask |= uint32_t(_mm_movemask_ps(_mm_andnot_ps(Skip, Crosses))) << L;
        }
#else
        for (int32_t L = 0; L < Lanes && L < Used; ++L)
        {
            const float SideFrom = Cross2D(S.DX, S.DY, Block.Row[0][L] - S.AX, Block.Row[1][L] - S.AY);
            const float SideTo = Cross2D(S.DX, S.DY, Block.Row[2][L] - S.AX, Block.Row[3][L] - S.AY);
            const bool Left = (SideFrom > S.Slack) & (SideTo > S.Slack);
            const bool Right = (SideFrom < -S.Slack) & (SideTo < -S.Slack);
            const int32_t From = BlockIds.From[L], To = BlockIds.To[L];
            if (Left | Right | (From == Corner1) | (To == Corner1) | (From == Corner2) | (To == Corner2))
                continue;
            Mask |= uint32_t(SegmentsCross(S.AX, S.AY, S.DX, S.DY, Block.Row[0][L], Block.Row[1][L], Block.Row[2][L],
                                           Block.Row[3][L]))
                    << L;
        }
#endif
        return Mask;
    }

    int32_t Count = 0;
    int32_t NumBlocks = 0;
    int32_t NumGroups = 0;
    float Margin = 1.0f;
    std::vector<FLaneRows> Edges; // by block
    std::vector<FLaneIds> Ids;    // by block
    std::vector<FBoxRows> Boxes;  // the block boxes, by group
    std::vector<FBoxRows> GroupBoxes;
};

// A point as emitted: where, from which corridor triangle, on which corner
// vertex (or none), and its kind.
struct FEmittedPoint
{
    FVector Location;
    int32_t Triangle = NavNone;
    int32_t Corner = NavNone;
    uint8_t Kind = NAVPOINT_Plain;
};

struct FSmoothScratch
{
    std::vector<FNavWallEdge> Edges;
    std::vector<int32_t> EdgeAt;     // chaining: position -> edge
    std::vector<int32_t> PositionOf; // chaining: edge -> position
    FWallChain Chain;                // the edges in chain order
    FIncidence EdgeIncidence;        // by edge (PositionOf gives its chain position)
    std::vector<int32_t> Corners;    // chain positions of the corner edges, in chain order
    FWallChain CornerEdges;          // the corner edges, in chain order
    FIncidence CornerIncidence;      // by index into Corners
    // One bit per mesh vertex, set while the vertex ends a corner edge: most
    // vertices of the corridor end none, and the bit answers for them from a
    // table small enough to stay cached.
    std::vector<uint64_t> CornerVertexBits;
    std::vector<int32_t> Candidates;
    FNavIndexMap FirstPositionOf;        // triangle -> its first chain position
    std::vector<int32_t> NextOfTriangle; // chain position -> next position of the same triangle
    FEdgeBlocks Blocks;

    // Working lists of the emitted points, linked so removal costs nothing.
    std::vector<FEmittedPoint> Points;
    std::vector<int32_t> NextPoint;
};

FSmoothScratch& SmoothScratch()
{
    static thread_local FSmoothScratch Scratch;
    return Scratch;
}

// Fills the front of Edges (which only grows) and answers how many.
int32_t GatherBoundaryEdges(const UNavMesh& Mesh, const TArray<int32_t>& Corridor, std::vector<FNavWallEdge>& Edges)
{
    const int32_t Count = Corridor.Num();
    // Every edge is written and only the boundary ones are kept (the write
    // position advances by the test): which edges a triangle keeps follows
    // no pattern a branch predictor could learn.
    if (Edges.size() < size_t(Count) * 3)
        Edges.resize(size_t(Count) * 3);
    FNavWallEdge* Out = Edges.data();
    // The corridor's triangles lie scattered over the mesh: ask for those a
    // few steps ahead while this one is read.
    constexpr int32_t Ahead = 6;
    for (int32_t I = 0; I < Count; ++I)
    {
        if (I + Ahead < Count)
            __builtin_prefetch(&Mesh.Triangles[Corridor[I + Ahead]]);
        const FNavTriangle& Triangle = Mesh.Triangles[Corridor[I]];
        const int32_t Previous = I > 0 ? Corridor[I - 1] : NavNone;
        const int32_t Following = I + 1 < Count ? Corridor[I + 1] : NavNone;
        for (int32_t Edge = 0; Edge < 3; ++Edge)
        {
            const int32_t Neighbour = Triangle.Neighbour[Edge];
            Out->From = Triangle.Vertex[Edge];
            Out->To = Triangle.Vertex[Edge == 2 ? 0 : Edge + 1];
            Out->Triangle = Corridor[I];
            Out->IsWall = Neighbour == NavNone ? 1 : 0;
            Out->Marked = 0;
            Out += (Neighbour == NavNone) | ((Neighbour != Previous) & (Neighbour != Following));
        }
    }
    return int32_t(Out - Edges.data());
}

// Chains the edges end to end: each position takes the first edge at or
// after it that touches the previous edge's end, turned to start there.
void ChainEdges(int32_t Count, int32_t VertexCount, FSmoothScratch& S)
{
    std::vector<FNavWallEdge>& Edges = S.Edges;
    S.EdgeAt.resize(size_t(Count));
    S.PositionOf.resize(size_t(Count));
    for (int32_t E = 0; E < Count; ++E)
        S.EdgeAt[size_t(E)] = S.PositionOf[size_t(E)] = E;
    S.EdgeIncidence.Build(Count, VertexCount,
                          [&Edges](int32_t E, int32_t& From, int32_t& To)
                          {
                              From = Edges[size_t(E)].From;
                              To = Edges[size_t(E)].To;
                          });
    for (int32_t Position = 1; Position < Count; ++Position)
    {
        const int32_t Vertex = Edges[size_t(S.EdgeAt[size_t(Position) - 1])].To;
        int32_t Best = -1;
        S.EdgeIncidence.ForEach(Vertex,
                                [&](int32_t E)
                                {
                                    const int32_t At = S.PositionOf[size_t(E)];
                                    if (At >= Position && (Best < 0 || At < S.PositionOf[size_t(Best)]))
                                        Best = E;
                                });
        if (Best < 0)
            continue;
        FNavWallEdge& Found = Edges[size_t(Best)];
        if (Found.From != Vertex)
            std::swap(Found.From, Found.To);
        const int32_t Was = S.PositionOf[size_t(Best)];
        const int32_t Displaced = S.EdgeAt[size_t(Position)];
        S.EdgeAt[size_t(Position)] = Best;
        S.EdgeAt[size_t(Was)] = Displaced;
        S.PositionOf[size_t(Best)] = Position;
        S.PositionOf[size_t(Displaced)] = Was;
    }
}

// The boundary edges of a corridor of valid triangles, chained (into S.Chain).
void BuildWallChain(const UNavMesh& Mesh, const TArray<int32_t>& Corridor, FSmoothScratch& S)
{
    ChainEdges(GatherBoundaryEdges(Mesh, Corridor, S.Edges), Mesh.Vertices.Num(), S);
    S.Chain.resize(S.EdgeAt.size());
    for (size_t Position = 0; Position < S.EdgeAt.size(); ++Position)
        S.Chain[Position] = S.Edges[size_t(S.EdgeAt[Position])];
}

// Emits the points of one corridor triangle (step "corners" of the file
// comment): an edge midpoint across special surfaces, else the corner the
// corridor turns around inside this triangle.
class FPointEmitter
{
public:
    FPointEmitter(const UNavMesh& InMesh, const FWallChain& InChain, FSmoothScratch& InS)
        : Mesh(InMesh), Chain(InChain), S(InS)
    {
    }

    void Emit(const FVector& Location, int32_t Triangle, int32_t Corner, uint8_t Kind)
    {
        S.Points.push_back(FEmittedPoint{Location, Triangle, Corner, Kind});
    }

    // Most triangles of a corridor have no corner vertex and emit nothing:
    // this part, inlined in the walk, answers for them.
    void Triangle(int32_t T, int32_t Next, int32_t Previous)
    {
        const FNavTriangle& Tri = Mesh.Triangles[T];
        const int32_t NextFlags = Next != NavNone ? Mesh.Triangles[Next].Flags : 0;
        if ((Tri.Flags | NextFlags) & NAVTRI_NoShortcut)
        {
            KeepToMiddle(Tri, T, Next);
            return;
        }
        auto IsCornerVertex = [this](int32_t Vertex)
        { return (S.CornerVertexBits[size_t(Vertex) >> 6] >> (Vertex & 63)) & 1u; };
        if (IsCornerVertex(Tri.Vertex[0]) | IsCornerVertex(Tri.Vertex[1]) | IsCornerVertex(Tri.Vertex[2]))
            TurnAtCorner(Tri, T, Next, Previous);
    }

    int32_t LastCorner = NavNone; // the last emitted corner vertex

private:
    [[gnu::noinline]] void KeepToMiddle(const FNavTriangle& Tri, int32_t T, int32_t Next)
    {
        // Across special surfaces the path keeps to the shared edge's middle.
        for (int32_t Edge = 0; Next != NavNone && Edge < 3; ++Edge)
            if (Tri.Neighbour[Edge] == Next)
            {
                const FVector& A = Mesh.Vertices[Tri.Vertex[Edge]];
                const FVector& B = Mesh.Vertices[Tri.Vertex[(Edge + 1) % 3]];
                Emit((A + B) * 0.5f, T, NavNone, NAVPOINT_Plain);
                LastCorner = NavNone;
                break;
            }
    }

    [[gnu::noinline]] void TurnAtCorner(const FNavTriangle& Tri, int32_t T, int32_t Next, int32_t Previous)
    {
        // Only corner edges with an end in T can change anything: walk those
        // in corner order.
        // A triangle has a handful: they are gathered on the stack, and only
        // a longer list (a vertex many corner edges meet at) uses the heap.
        constexpr int32_t ShortList = 16;
        int32_t Short[ShortList];
        int32_t NumShort = 0;
        for (int32_t Vertex : Tri.Vertex)
            if ((S.CornerVertexBits[size_t(Vertex) >> 6] >> (Vertex & 63)) & 1u)
                S.CornerIncidence.ForEach(Vertex, [&Short, &NumShort](int32_t C)
                                          { Short[NumShort < ShortList ? NumShort : ShortList - 1] = C, ++NumShort; });
        if (NumShort == 0)
            return; // no corner edge ends here: nothing to emit
        const int32_t* Candidates = Short;
        const int32_t* CandidatesEnd = Short;
        if (NumShort <= ShortList)
            CandidatesEnd = Short + SortUniqueShort(Short, NumShort);
        else
        {
            S.Candidates.clear();
            for (int32_t Vertex : Tri.Vertex)
                if ((S.CornerVertexBits[size_t(Vertex) >> 6] >> (Vertex & 63)) & 1u)
                    S.CornerIncidence.ForEach(Vertex, [this](int32_t C) { S.Candidates.push_back(C); });
            SortUnique(S.Candidates);
            Candidates = S.Candidates.data();
            CandidatesEnd = Candidates + S.Candidates.size();
        }

        const int32_t NumCorners = int32_t(S.Corners.size());
        const FNavTriangle* NextTri = Next != NavNone ? &Mesh.Triangles[Next] : nullptr;
        const FNavTriangle* PreviousTri = Previous != NavNone ? &Mesh.Triangles[Previous] : nullptr;
        auto InNext = [NextTri](int32_t V) { return NextTri && HasVertex(*NextTri, V); };
        int32_t Pending = NavNone;
        bool PendingClamp = false;
        uint8_t PendingKind = 0;
        for (const int32_t* Candidate = Candidates; Candidate != CandidatesEnd; ++Candidate)
        {
            const int32_t C = *Candidate;
            const FNavWallEdge& E = S.CornerEdges[size_t(C)];
            const FNavWallEdge& Before = S.CornerEdges[size_t(C == 0 ? NumCorners - 1 : C - 1)];
            const FNavWallEdge& After = S.CornerEdges[size_t(C + 1 == NumCorners ? 0 : C + 1)];
            const bool FromIn = HasVertex(Tri, E.From);
            const bool ToIn = HasVertex(Tri, E.To);
            const uint8_t Kind = E.Marked ? NAVPOINT_MarkedCorner : NAVPOINT_Corner;
            if (FromIn && ToIn && (E.From == LastCorner || E.To == LastCorner))
            {
                // The corridor turned around this edge's other end already.
                EmitCorner(E.From == LastCorner ? E.To : E.From, T, E.IsWall != 0, Kind, E.IsWall != 0);
                return;
            }
            if (FromIn && ToIn)
            {
                if (Next == NavNone)
                    continue;
                Pending = !InNext(E.From) ? E.To : E.From;
                PendingClamp = E.IsWall || Before.IsWall || After.IsWall;
                PendingKind = uint8_t(Kind + (Pending == E.To && PendingClamp ? NAVPOINT_Pulled : 0));
            }
            else if (FromIn || ToIn)
            {
                if (Next == NavNone)
                    continue;
                const int32_t Vertex = FromIn ? E.From : E.To;
                const FNavWallEdge& Beside = FromIn ? Before : After;
                if (Vertex == LastCorner && InNext(Vertex))
                    return;
                const bool KeepPending =
                    Pending != NavNone && PreviousTri && InNext(Vertex) && HasVertex(*PreviousTri, Pending);
                if (!KeepPending)
                {
                    Pending = Vertex;
                    PendingClamp = E.IsWall || Beside.IsWall;
                    PendingKind = uint8_t(Kind + (PendingClamp ? NAVPOINT_Pulled : 0));
                }
            }
        }
        if (Pending != NavNone)
            EmitCorner(Pending, T, PendingClamp, PendingKind, false);
    }

    // A corner at the vertex, or pulled towards T's centre when Clamp.
    // AddPulled adds the pulled bit to Kind (immediate emissions).
    void EmitCorner(int32_t Vertex, int32_t T, bool Clamp, uint8_t Kind, bool AddPulled)
    {
        if (Clamp)
        {
            Emit(ClampNearVertex(Mesh, Vertex, Mesh.Triangles[T].Center), T, NavNone,
                 uint8_t(Kind + (AddPulled ? NAVPOINT_Pulled : 0)));
            LastCorner = NavNone;
        }
        else
        {
            Emit(Mesh.Vertices[Vertex], T, Vertex, Kind);
            LastCorner = Vertex;
        }
    }

    const UNavMesh& Mesh;
    const FWallChain& Chain;
    FSmoothScratch& S;
};

void MarkChain(FWallChain& Chain, int32_t FirstTriangle, int32_t LastTriangle)
{
    for (FNavWallEdge& Edge : Chain)
    {
        if (Edge.Triangle == LastTriangle)
        {
            Edge.Marked = 1;
            return;
        }
        if (Edge.Triangle != FirstTriangle)
            Edge.Marked = 1;
    }
}

// Chain positions of the edges where the wall turns inward (a right turn
// seen along the chain, not straight on).
void FindCorners(const FEdgeBlocks& Blocks, std::vector<int32_t>& Corners)
{
    Corners.clear();
    const int32_t Count = Blocks.Num();
    for (int32_t I = 0; I < Count; ++I)
    {
        const FEdgeBlocks::FEnds Before = Blocks.EndsAt(I == 0 ? Count - 1 : I - 1);
        const FEdgeBlocks::FEnds Edge = Blocks.EndsAt(I);
        const float QX = Before.FromX, QY = Before.FromY;
        const float RX = Edge.FromX, RY = Edge.FromY, SX = Edge.ToX, SY = Edge.ToY;
        if (Cross2D(QX - RX, QY - RY, SX - RX, SY - RY) >= 0.0f)
            continue;
        float InX, InY, OutX, OutY;
        HorizontalUnit(QX, QY, RX, RY, InX, InY);
        HorizontalUnit(RX, RY, SX, SY, OutX, OutY);
        if (std::fabs(InX * OutX + InY * OutY) < 1.0f)
            Corners.push_back(I);
    }
}

// Removes every point whose neighbours see each other past the chain's edges.
void Prune(const UNavMesh& Mesh, const FWallChain& Chain, FSmoothScratch& S)
{
    const int32_t NumPoints = int32_t(S.Points.size());
    const int32_t NumEdges = int32_t(Chain.size());
    S.NextPoint.resize(size_t(NumPoints));
    for (int32_t I = 0; I < NumPoints; ++I)
        S.NextPoint[size_t(I)] = I + 1 < NumPoints ? I + 1 : -1;

    // Where each corridor triangle's edges stand in the chain: only the side
    // tests at corner vertices need it, and paths whose points are all
    // pulled off their corners have none.
    bool PositionsKnown = false;
    auto KnowPositions = [&]()
    {
        if (PositionsKnown)
            return;
        PositionsKnown = true;
        S.FirstPositionOf.Begin(Mesh.NumTriangles());
        S.NextOfTriangle.assign(size_t(NumEdges), -1);
        for (int32_t Position = NumEdges - 1; Position >= 0; --Position)
        {
            const int32_t T = Chain[Position].Triangle;
            S.NextOfTriangle[size_t(Position)] = S.FirstPositionOf.Find(T);
            S.FirstPositionOf.Set(T, Position);
        }
    };

    // Whether P lies left of (behind) the edge at the chain position.
    auto LeftOf = [&S](int32_t Position, const FVector& P)
    {
        const FEdgeBlocks::FEnds E = S.Blocks.EndsAt(Position);
        return Cross2D(E.ToX - E.FromX, E.ToY - E.FromY, P.X - E.FromX, P.Y - E.FromY) > 0.0f;
    };

    for (int32_t V = 0; V >= 0;)
    {
        const int32_t Middle = S.NextPoint[size_t(V)];
        const int32_t Far = Middle >= 0 ? S.NextPoint[size_t(Middle)] : -1;
        if (Far < 0)
            break;
        const FVector& P1 = S.Points[size_t(V)].Location;
        const FVector& P2 = S.Points[size_t(Far)].Location;
        const int32_t Corner1 = S.Points[size_t(V)].Corner;
        const int32_t Corner2 = S.Points[size_t(Far)].Corner;

        bool Blocked = false;
        if (Corner1 >= 0 || Corner2 >= 0)
        {
            KnowPositions();
            // The range: after the first edge of V's triangle, up to the end of
            // the run of Far's triangle that follows it.
            const int32_t First = S.FirstPositionOf.Find(S.Points[size_t(V)].Triangle);
            int32_t RunEnd = NumEdges - 1;
            for (int32_t At = S.FirstPositionOf.Find(S.Points[size_t(Far)].Triangle); At >= 0;
                 At = S.NextOfTriangle[size_t(At)])
                if (At > First)
                {
                    RunEnd = At;
                    while (RunEnd + 1 < NumEdges && Chain[RunEnd + 1].Triangle == Chain[At].Triangle)
                        ++RunEnd;
                    break;
                }
            auto InRange = [First, RunEnd](int32_t Position) { return Position > First && Position <= RunEnd; };

            // Edges at a corner vertex: in range they block when the other point
            // lies behind them; out of range they are ignored. (The chaining's
            // incidence lists still hold: they list edges by vertex, whichever
            // way round the chaining turned them.)
            auto SideTest = [&](int32_t EdgeIndex)
            {
                const int32_t Position = S.PositionOf[size_t(EdgeIndex)];
                const FNavWallEdge& Edge = Chain[Position];
                if (!InRange(Position))
                    return;
                if (Corner1 >= 0 && (Edge.From == Corner1 || Edge.To == Corner1) && LeftOf(Position, P2))
                    Blocked = true;
                if (Corner2 >= 0 && (Edge.From == Corner2 || Edge.To == Corner2) && LeftOf(Position, P1))
                    Blocked = true;
            };
            S.EdgeIncidence.ForEach(Corner1, SideTest);
            if (!Blocked)
                S.EdgeIncidence.ForEach(Corner2, SideTest);
        }
        // Every other edge blocks when the segment crosses it (only edges
        // near the segment can).
        if (!Blocked)
            Blocked = S.Blocks.AnyCrossing(P1, P2, Corner1, Corner2);

        if (!Blocked)
            S.NextPoint[size_t(V)] = Far; // drop the middle point, test V again
        else
            V = Middle;
    }
}
} // namespace

bool ProjectOntoTriangle(const UNavMesh& Mesh, int32_t Triangle, const FVector& P, FVector& OutQ)
{
    float Distance = 0.0f;
    if (NavRayDownHitsTriangle(Mesh, Triangle, P, Distance))
    {
        OutQ = FVector(P.X, P.Y, P.Z - Distance);
        return true;
    }
    const FNavTriangle& T = Mesh.Triangles[Triangle];
    FVector Nearest;
    float BestSquared = 0.0f;
    for (int32_t Edge = 0; Edge < 3; ++Edge)
    {
        const FVector Point =
            NearestPointOnSegment(Mesh.Vertices[T.Vertex[Edge]], Mesh.Vertices[T.Vertex[(Edge + 1) % 3]], P);
        const float Squared = (Point - P).SizeSquared();
        if (Edge == 0 || Squared < BestSquared)
        {
            Nearest = Point;
            BestSquared = Squared;
        }
    }
    const FVector Inward = T.Center - Nearest;
    const float Squared = Inward.SizeSquared();
    const FVector Direction = Squared < 1e-8f ? FallbackDirection : Inward * (1.0f / std::sqrt(Squared));
    OutQ = Nearest + Direction * InsetDistance;
    return false;
}

FVector ClampNearVertex(const UNavMesh& Mesh, int32_t Vertex, const FVector& P)
{
    const FVector& Corner = Mesh.Vertices[Vertex];
    const FVector Offset = P - Corner;
    const float Distance = std::sqrt(Offset.SizeSquared());
    if (Distance <= PullDistance)
        return P;
    return Corner + Offset * (PullDistance / Distance);
}

void CollectCorridorWallEdges(const UNavMesh& Mesh, const TArray<int32_t>& Corridor, TArray<FNavWallEdge>& OutChain)
{
    OutChain.Empty();
    for (int32_t T : Corridor)
        if (!Mesh.IsValidTriangle(T))
            return;
    FSmoothScratch& S = SmoothScratch();
    BuildWallChain(Mesh, Corridor, S);
    OutChain.Empty(int32_t(S.Chain.size()));
    for (const FNavWallEdge& Edge : S.Chain)
        OutChain.AddItem(Edge);
}

float BuildSmoothedNavPath(const FVector& Goal, const UNavMesh& Mesh, const FVector& Start,
                           const TArray<int32_t>& Corridor, TArray<FNavPathPoint>& Points)
{
    Points.Empty(Points.Capacity()); // a caller that reuses its array keeps its storage
    bool Usable = Corridor.Num() > 0 && Mesh.NumTriangles() > 0;
    for (int32_t T : Corridor)
        Usable = Usable && Mesh.IsValidTriangle(T);
    if (!Usable)
    {
        Points.AddItem(FNavPathPoint{Start, NAVPOINT_Plain});
        Points.AddItem(FNavPathPoint{Goal, NAVPOINT_Plain});
        return (Goal - Start).Length();
    }

    const int32_t FirstTriangle = Corridor[0];
    const int32_t LastTriangle = Corridor.Last();
    const FVector Lift(0.0f, 0.0f, NavProbeHeight);
    FVector ProjectedStart, ProjectedGoal;
    ProjectOntoTriangle(Mesh, FirstTriangle, Start + Lift, ProjectedStart);
    ProjectOntoTriangle(Mesh, LastTriangle, Goal + Lift, ProjectedGoal);

    FSmoothScratch& S = SmoothScratch();
    BuildWallChain(Mesh, Corridor, S);
    FWallChain& Chain = S.Chain;
    MarkChain(Chain, FirstTriangle, LastTriangle);
    S.Blocks.Build(Mesh, Chain);
    FindCorners(S.Blocks, S.Corners);
    S.CornerEdges.resize(S.Corners.size());
    for (size_t C = 0; C < S.Corners.size(); ++C)
        S.CornerEdges[C] = Chain[size_t(S.Corners[C])];
    S.CornerIncidence.Build(int32_t(S.CornerEdges.size()), Mesh.Vertices.Num(),
                            [&](int32_t C, int32_t& From, int32_t& To)
                            {
                                From = S.CornerEdges[size_t(C)].From;
                                To = S.CornerEdges[size_t(C)].To;
                            });

    const size_t Words = (size_t(Mesh.Vertices.Num()) + 63) / 64;
    if (S.CornerVertexBits.size() < Words)
        S.CornerVertexBits.resize(Words, 0);
    auto MarkCornerVertices = [&S](bool Set)
    {
        for (const FNavWallEdge& E : S.CornerEdges)
            for (const int32_t Vertex : {E.From, E.To})
            {
                uint64_t& Word = S.CornerVertexBits[size_t(Vertex) >> 6];
                const uint64_t Bit = uint64_t(1) << (Vertex & 63);
                Word = Set ? Word | Bit : Word & ~Bit;
            }
    };
    MarkCornerVertices(true);

    S.Points.clear();
    FPointEmitter Emitter(Mesh, Chain, S);
    Emitter.Emit(ProjectedStart, FirstTriangle, NavNone, NAVPOINT_Plain);
    for (int32_t I = 0; I < Corridor.Num(); ++I)
        Emitter.Triangle(Corridor[I], I + 1 < Corridor.Num() ? Corridor[I + 1] : NavNone,
                         I >= 2 ? Corridor[I - 1] : NavNone);
    Emitter.Emit(ProjectedGoal, LastTriangle, NavNone, NAVPOINT_Plain);
    MarkCornerVertices(false);

    Prune(Mesh, Chain, S);

    float Length = 0.0f;
    if (Points.Capacity() < int32_t(S.Points.size()))
        Points.Empty(int32_t(S.Points.size())); // one allocation, however many points stay
    int32_t Kept = 0;
    for (int32_t I = 0; I >= 0; I = S.NextPoint[size_t(I)])
        ++Kept;
    // The kept points are written in place: one size change, not one a point.
    FNavPathPoint* Out = Points.GetData() + Points.AddUninitialized(Kept);
    const FVector* Previous = nullptr;
    for (int32_t I = 0; I >= 0; I = S.NextPoint[size_t(I)])
    {
        const FEmittedPoint& Point = S.Points[size_t(I)];
        if (Previous)
            Length += std::sqrt((Point.Location - *Previous).SizeSquared());
        new (Out++) FNavPathPoint{Point.Location, Point.Kind};
        Previous = &Point.Location;
    }
    return Length;
}

void SmoothNavPath(const TArray<int32_t>& Corridor, const FVector& Start, TArray<FVector>& Positions,
                   const UNavMesh& Mesh, const FVector& Goal)
{
    TArray<FNavPathPoint> Points;
    BuildSmoothedNavPath(Goal, Mesh, Start, Corridor, Points);
    Positions.Empty(Points.Num());
    for (const FNavPathPoint& Point : Points)
        Positions.AddItem(Point.Location);
}
