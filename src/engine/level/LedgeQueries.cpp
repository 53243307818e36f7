// The ledge queries of walking pawns over the ledge elements near them.

#include "engine/level/LedgeQueries.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Finds the ledge a pawn faces, the edge it can grab from below and the edge it can drop from.
// Each query raises a probe point from the pawn's location, reads the ledge elements into FEdge,
// throws out those at the wrong height and keeps the nearest that passes its distance and
// direction tests. Distances are horizontal; height only filters. An accepted edge shortens the
// limit for the next one, so at equal distance the earlier element stays. The angle limits take
// Direction to be a unit vector.
constexpr int32_t GrabFromBelow = GEF_Excluded; // bit 8: edges to grab from below
constexpr int32_t HalfTurn = 32768;

// One ledge as the queries see it. As N points away from the wall, a move toward the wall has a
// negative dot product with N, and a move out over the edge a positive one.
struct FEdge
{
    FVector P1;
    FVector P2;
    FVector N; // away from the wall, toward the open side
    float Length = 0.0f;
    FVector U; // (P2 - P1) over the horizontal length
};

// GrabBit picks one of two groups: zero takes only elements without the GrabFromBelow flag,
// another value only those with it. An element therefore serves either FindGrabLedge or the other
// two queries. Edge is not written when the element is refused.
bool ReadLedge(FGeometryElement* Element, int32_t GrabBit, FEdge& Edge)
{
    if (!Element || Element->GetKind() != GEK_Ledge || (Element->TestFlag(GrabFromBelow) != 0) != (GrabBit != 0))
        return false;
    Element->GetCurrentSegment(Edge.P1, Edge.P2);
    // Nothing here makes N perpendicular to the edge; it is as square to it as the two points are.
    Edge.N = (Element->CurrentPoint3 - Element->CurrentPoint1).NormalOrZero();
    const FVector Span = Edge.P2 - Edge.P1;
    Edge.Length = std::sqrt(Span.X * Span.X + Span.Y * Span.Y);
    // Divided by the horizontal length, so a step of U * 21 covers 21 units on the ground even
    // along a sloping edge. The test avoids a division by zero for a vertical edge.
    Edge.U = Edge.Length > 0.0f ? Span / Edge.Length : FVector();
    return true;
}

float Horizontal(const FVector& V)
{
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}

FVector Flat(const FVector& V)
{
    return FVector(V.X, V.Y, 0.0f);
}

// Projects the point on the line and clamps to the ends: from (0,0,0) to (10,0,0), the point
// (14,3,0) gives T = 1.4, clamped to 1, which is P2. Equal ends answer P1 instead of dividing by
// zero.
FVector NearestOnSegment(const FVector& P1, const FVector& P2, const FVector& Point)
{
    const FVector Span = P2 - P1;
    const float LengthSquared = Span.SizeSquared();
    if (LengthSquared <= 0.0f)
        return P1;
    const float T = std::clamp(((Point - P1) | Span) / LengthSquared, 0.0f, 1.0f);
    return P1 + Span * T;
}

// Pulls a point of the edge shifted by Shift in from the ends: E from P1 or P2.
FVector KeepFromEnds(const FEdge& Edge, const FVector& Nearest, const FVector& Point, const FVector& Shift,
                     float EndMargin)
{
    const float E = EndMargin + 1.0f;
    // With an EndMargin of 20, a point whose nearest edge point is 5 from P1 moves to 21 from P1.
    // P1 is tested first and wins when both ends are too near.
    if (Horizontal(Nearest - Edge.P1) < E)
        return Edge.P1 + Edge.U * E + Shift;
    if (Horizontal(Nearest - Edge.P2) < E)
        return Edge.P2 - Edge.U * E + Shift;
    return Point;
}

// The hang point on the edge shifted by Shift where the move line crosses its
// vertical plane; false when the move runs along the plane.
bool HangPoint(const FEdge& Edge, const FVector& Shift, const FVector& Probe, const FVector& Direction, float EndMargin,
               FVector& Out)
{
    const FVector A = Edge.P1 + Shift;
    // The horizontal normal of the plane. A vertical edge has none, which the null test below
    // catches.
    const FVector Normal = ((Edge.P2 - Edge.P1) ^ FVector(0.0f, 0.0f, 1.0f)).NormalOrZero();
    // The factor cancels out in the crossing; it only scales the test for a move along the plane.
    const FVector Move = Direction * 100.0f;
    const float Denominator = Normal | Move;
    if (Normal.IsNullVector() || std::fabs(Denominator) < 1e-6f)
        return false;
    // For a plane 50 ahead of the probe the ratio is 50 / 100, so half of Move reaches it. The
    // ratio may be negative, which puts the crossing behind the probe; the callers test directions
    // themselves. A crossing beyond an end has that end as its nearest point, so KeepFromEnds
    // pulls it in.
    const FVector Crossing = Probe + Move * ((Normal | (A - Probe)) / Denominator);
    const FVector Nearest = NearestOnSegment(Edge.P1, Edge.P2, Crossing);
    Out = KeepFromEnds(Edge, Nearest, Crossing, Shift, EndMargin);
    return true;
}

bool LongEnough(const FEdge& Edge, const FLedgeTuning& Tuning)
{
    // Leaves room for the margin at both ends: with an EndMargin of 20 the edge must be longer
    // than 41.
    return Edge.Length > 2.0f * Tuning.EndMargin + 1.0f;
}

int32_t YawOf(const FVector& N, bool Facing)
{
    // Facing turns the yaw to look against N, at the wall. The sum is not wrapped back into one
    // turn.
    return N.ToYaw() + (Facing ? HalfTurn : 0);
}

FVector ProbeOf(const APawn* Pawn, const FVector& ProbeOffset)
{
    return Pawn->msPosition.Location + ProbeOffset;
}
} // namespace

FGeometryElement* FindLedgeAhead(const TArray<FGeometryElement*>& Elements, const FLedgeTuning& Tuning,
                                 const FVector& ProbeOffset, const APawn* Pawn, const FVector& Direction,
                                 float& Distance, int32_t* OutYaw)
{
    FVector Probe = ProbeOf(Pawn, ProbeOffset);
    Probe.Z += 96.0f - Pawn->ProbeHeightOffset;
    // Distance is the reach on entry and the distance found on return. With an EndMargin of 20 and
    // a Distance of 10 the search starts at 47. When nothing is found, Distance and OutYaw keep
    // their values.
    float Limit = Tuning.EndMargin + Distance + 17.0f;
    const float R = Tuning.EndMargin;
    FGeometryElement* Answer = nullptr;
    int32_t Yaw = 0;
    for (FGeometryElement* Element : Elements)
    {
        FEdge Edge;
        if (!ReadLedge(Element, 0, Edge))
            continue;
        const float DZ = Probe.Z - Edge.P1.Z;
        // The edge may lie less than 1 above the probe or less than 33 below it, and the move must
        // point at the wall within about 45 degrees.
        if (!(DZ > -1.0f && DZ < 33.0f) || !((Direction | Edge.N) < -0.71f))
            continue;
        const FVector Q = NearestOnSegment(Edge.P1, Edge.P2, Probe);
        const float H = Horizontal(Probe - Q);
        // The second test wants the probe on the open side of the edge.
        if (!(H < Limit) || !(((Probe - Q) | Edge.N) > 0.0f))
            continue;
        // Near an end the edge is dropped here, not pulled in as KeepFromEnds does.
        if (!(Flat(Edge.P1 - Q).SizeSquared() > R * R) || !(Flat(Edge.P2 - Q).SizeSquared() > R * R))
            continue;
        Answer = Element;
        Limit = H;
        Yaw = YawOf(Edge.N, true);
    }
    if (Answer)
    {
        Distance = Limit;
        if (OutYaw)
            *OutYaw = Yaw;
    }
    return Answer;
}

// Works in three passes: collect the edges facing toward and away from the pawn, pair the two
// faces of thin walls, then keep the nearest front edge in each of two classes. The outputs are
// written even when the answer is null, so test the answer before using them.
FGeometryElement* FindGrabLedge(const TArray<FGeometryElement*>& Elements, const FLedgeTuning& Tuning,
                                const APawn* Pawn, const FVector& Direction, float Reach, const FVector& ProbeOffset,
                                uint8_t& OutConstruction, uint8_t& OutHigh, int32_t& OutYaw, FVector& OutPoint)
{
    FVector Probe = ProbeOf(Pawn, ProbeOffset);
    Probe.Z += 80.0f - Pawn->ProbeHeightOffset;
    struct FCandidate
    {
        FGeometryElement* Element;
        FEdge Edge;
        bool Front;
        bool Paired = false;
    };
    std::vector<FCandidate> Candidates;
    for (FGeometryElement* Element : Elements)
    {
        FEdge Edge;
        if (!ReadLedge(Element, GrabFromBelow, Edge))
            continue;
        const float DZ = Probe.Z - Edge.P1.Z;
        // The edge may lie from less than 1 below the probe to less than 81 above it.
        if (!(DZ > -81.0f && DZ < 1.0f) || !LongEnough(Edge, Tuning))
            continue;
        const float D = Direction | Edge.N;
        // A move within about 10 degrees of the edge's own line fits neither test, and the edge is
        // dropped.
        if (D < -0.17f)
            Candidates.push_back({Element, Edge, true});
        else if (D > 0.17f)
            Candidates.push_back({Element, Edge, false});
    }
    // The two faces of a thin wall pair up.
    for (FCandidate& Back : Candidates)
    {
        if (Back.Front)
            continue;
        for (FCandidate& Front : Candidates)
        {
            if (!Front.Front || Front.Paired)
                continue;
            const FEdge& F = Front.Edge;
            const FEdge& B = Back.Edge;
            // The faces must look in opposite directions and their ends must match in height
            // within 1.
            if (!((B.N | F.N) < -0.98f) || !(std::fabs(F.P1.Z - B.P1.Z) < 1.0f) || !(std::fabs(F.P2.Z - B.P2.Z) < 1.0f))
                continue;
            const float First = (F.P1 - NearestOnSegment(B.P1, B.P2, F.P1)).Length();
            const float Second = (F.P2 - NearestOnSegment(B.P1, B.P2, F.P2)).Length();
            // Equal distances at both ends mean that the faces run parallel: 24 and 24.5 pair up,
            // 24 and 26 do not, nor does a wall thicker than 32.
            if (First <= 32.0f && std::fabs(Second - First) < 1.0f)
            {
                Front.Paired = Back.Paired = true;
                break;
            }
        }
    }
    struct FClass
    {
        float Reach = 0.0f;
        float Inset = 0.0f;
        FGeometryElement* Element = nullptr;
        FVector Point;
        int32_t Yaw = 0;
        uint8_t Construction = 0;
    };
    const float HighReach = Reach - Tuning.HangInset;
    FClass High;
    High.Reach = HighReach;
    High.Inset = Tuning.HangInset;
    FClass Low;
    // The low class reaches 40 less: a Reach of 330 with a HangInset of 10 gives 320 for high
    // edges and 280 for low ones.
    Low.Reach = HighReach - 40.0f;
    Low.Inset = Tuning.LowHangInset;
    for (const FCandidate& Candidate : Candidates)
    {
        if (!Candidate.Front)
            continue;
        const FEdge& Edge = Candidate.Edge;
        // A thin wall counts as high whatever its height; a single face does only when it is more
        // than 40 above the probe.
        FClass& Class = (Candidate.Paired || Edge.P1.Z > Probe.Z + 40.0f) ? High : Low;
        FVector Point;
        // The first construction hangs the pawn at the class's own inset and needs a long reach.
        // The point must lie within about 30 degrees of the move and 60 degrees of straight at the
        // wall. An edge that fails here still gets the second construction below.
        if (((Probe - Edge.P1) | Edge.N) > 0.0f && Reach > 300.0f &&
            HangPoint(Edge, Edge.N * Class.Inset, Probe, Direction, Tuning.EndMargin, Point))
        {
            const FVector V = Flat(Point - Probe);
            const float L = V.Length();
            if (L < Class.Reach && (Direction | V) >= 0.87f * L && (Edge.N | V) <= -0.5f * L)
            {
                Class.Element = Candidate.Element;
                Class.Point = Point;
                Class.Reach = L;
                Class.Yaw = YawOf(Edge.N, true);
                Class.Construction = 1;
                continue;
            }
        }
        if (!HangPoint(Edge, Edge.N * Tuning.EndMargin, Probe, Direction, Tuning.EndMargin, Point))
            continue;
        const float L = Horizontal(Point - Probe);
        if (!(L < Class.Reach))
            continue;
        // Takes the forward part of ProbeOffset back out before measuring the angles: with an
        // offset of 20 ahead, a point 5 before the probe counts as 25 away. Below a length of 1
        // the direction means little, so the angle tests are waived.
        const FVector W = Flat((Point - Probe) + Direction * (ProbeOffset | Direction));
        const float M = W.Length();
        if (((Direction | W) >= 0.5f * M || M < 1.0f) && ((Edge.N | W) <= -0.17f * M || M < 1.0f))
        {
            Class.Element = Candidate.Element;
            Class.Point = Point;
            Class.Reach = L;
            Class.Yaw = YawOf(Edge.N, true);
            Class.Construction = 0;
        }
    }
    // A high edge wins over a low one even when the low one is nearer.
    const FClass& Chosen = High.Element ? High : Low;
    OutPoint = Chosen.Point;
    OutYaw = Chosen.Yaw;
    OutConstruction = Chosen.Construction;
    OutHigh = High.Element ? 1 : 0;
    return Chosen.Element;
}

// Directed tries each edge along the move line in two ways, inset from the edge and close to it,
// and keeps the nearest of each. Otherwise the nearest edge within 100 is taken in whatever
// direction it lies. Without an answer, Reach and the optional outputs keep their values.
FGeometryElement* FindDropLedge(const TArray<FGeometryElement*>& Elements, const FLedgeTuning& Tuning,
                                const FVector& ProbeOffset, const APawn* Pawn, const FVector& Direction, float& Reach,
                                int32_t& OutAlongNormal, uint8_t Directed, uint8_t& OutBehind, uint8_t& OutInset,
                                int32_t* OutYaw, FVector* OutPoint)
{
    // Cleared up front, because the directed search does not set it.
    OutBehind = 0;
    FVector Probe = ProbeOf(Pawn, ProbeOffset);
    Probe.Z = Tuning.DropHeight - Pawn->ProbeHeightOffset + Probe.Z;
    struct FSlot
    {
        float Limit = 0.0f;
        FGeometryElement* Element = nullptr;
        FVector Point;
        int32_t Yaw = 0;
        int32_t AlongNormal = 0;
    };
    const float Start = Tuning.EndMargin + Reach + 17.0f;
    FSlot Inset;
    Inset.Limit = Start;
    FSlot EdgeSlot;
    EdgeSlot.Limit = Start;
    // Accepts a point nearer than the slot's own, within about 30 degrees of the move and 60
    // degrees of N times SideSign: 1 for a move out along N, -1 for one against it. Yaw and
    // AlongNormal are left to the caller.
    const auto Try = [&](FSlot& Slot, FGeometryElement* Element, const FVector& Point, float SideSign,
                         const FVector& N) -> bool
    {
        const FVector V = Flat(Point - Probe);
        const float L = V.Length();
        if (!(L < Slot.Limit) || !((Direction | V) >= 0.87f * L) || !((N | V) * SideSign >= 0.5f * L))
            return false;
        Slot.Limit = L;
        Slot.Element = Element;
        Slot.Point = Point;
        return true;
    };
    for (FGeometryElement* Element : Elements)
    {
        FEdge Edge;
        if (!ReadLedge(Element, 0, Edge))
            continue;
        const float DZ = Probe.Z - Edge.P1.Z;
        // The edge must be level with the probe within 1, so DropHeight decides which edges count.
        if (!(DZ > -1.0f && DZ < 1.0f) || !LongEnough(Edge, Tuning))
            continue;
        const float D = Direction | Edge.N;
        const FVector& N = Edge.N;
        FVector Point;
        if (Directed)
        {
            if (D > 0.17f)
            {
                const FVector InsetShift = N * -(Tuning.DropInset - 0.2f);
                // The inset hang is tried only while the probe is still on the wall side of the
                // edge.
                if (((Probe - Edge.P1) | N) < 0.0f &&
                    HangPoint(Edge, InsetShift, Probe, Direction, Tuning.EndMargin, Point) &&
                    Try(Inset, Element, Point, 1.0f, N))
                {
                    Inset.Yaw = YawOf(N, false);
                    // Goes to the output, not the slot: the last accepted inset is the one kept,
                    // and choosing the edge slot overwrites the value at the end.
                    OutAlongNormal = 1;
                }
                if (HangPoint(Edge, N * -6.8f, Probe, Direction, Tuning.EndMargin, Point) &&
                    Try(EdgeSlot, Element, Point, 1.0f, N))
                {
                    EdgeSlot.Yaw = YawOf(N, false);
                    EdgeSlot.AlongNormal = 1;
                }
            }
            else if (D < -0.17f)
            {
                const FVector InsetShift = N * (Tuning.DropInset - 0.2f);
                // The mirror case, moving against N: the probe must be on the open side, and the
                // pawn turns to face the wall.
                if (((Probe - Edge.P1) | N) > 0.0f &&
                    HangPoint(Edge, InsetShift, Probe, Direction, Tuning.EndMargin, Point) &&
                    Try(Inset, Element, Point, -1.0f, N))
                {
                    Inset.Yaw = YawOf(N, true);
                    OutAlongNormal = 0;
                }
                if (HangPoint(Edge, N * (Tuning.EndMargin + 1.2f), Probe, Direction, Tuning.EndMargin, Point) &&
                    Try(EdgeSlot, Element, Point, -1.0f, N))
                {
                    EdgeSlot.Yaw = YawOf(N, true);
                    EdgeSlot.AlongNormal = 0;
                }
            }
            continue;
        }
        const FVector Q = NearestOnSegment(Edge.P1, Edge.P2, Probe);
        const bool Along = D > 0.0f;
        const FVector Shift = Along ? N * -6.8f : N * (Tuning.EndMargin + 1.2f);
        // No move line is needed here: the point is the nearest one on the edge, shifted and kept
        // from the ends.
        Point = KeepFromEnds(Edge, Q, Q + Shift, Shift, Tuning.EndMargin);
        const float L = Horizontal(Point - Probe);
        if (L < EdgeSlot.Limit && L < 100.0f)
        {
            EdgeSlot.Limit = L;
            EdgeSlot.Element = Element;
            EdgeSlot.Point = Point;
            EdgeSlot.Yaw = YawOf(N, !Along);
            EdgeSlot.AlongNormal = Along ? 1 : 0;
            // Rewritten with each accepted edge, so it ends up describing the chosen one.
            OutBehind = (Direction | Flat(Point - Probe)) < 0.0f ? 1 : 0;
        }
    }
    if (!Inset.Element && !EdgeSlot.Element)
        return nullptr;
    // The edge slot wins a tie. An empty slot still holds the starting limit, which a filled one
    // is always below, so it cannot win against it.
    const bool UseEdge = EdgeSlot.Element && !(EdgeSlot.Limit > Inset.Limit);
    const FSlot& Chosen = UseEdge ? EdgeSlot : Inset;
    Reach = Chosen.Limit;
    if (OutYaw)
        *OutYaw = Chosen.Yaw;
    if (OutPoint)
        *OutPoint = Chosen.Point;
    OutInset = UseEdge ? 0 : 1;
    if (UseEdge)
        OutAlongNormal = EdgeSlot.AlongNormal;
    return Chosen.Element;
}

int32_t GetGeometryElementFlagB(const FGeometrySet& Set, int32_t Index)
{
    const FGeometryElement* Element = Set.GetElement(Index);
    // A null element answers 0, the same as a flag that is not set.
    return Element && Element->TestFlag(GEF_Flag08) ? 1 : 0;
}
