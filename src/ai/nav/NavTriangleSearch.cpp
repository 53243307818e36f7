// The triangle search and its step costs.

#include "ai/nav/NavTriangleSearch.h"

#include "ai/nav/NavScratch.h"
#include "core/math/MathUtil.h"

#include <cmath>

// Prices steps between adjacent triangles and runs an A* over them whose nodes live in a
// per-thread array and refer to each other by index. The search, StepCost and through it
// MeasurePath share one cost function, so a corridor measured later is priced by the same rules
// that chose it. Costs run from entry point to entry point, so a length starts at the first
// triangle's centre and ends where the last triangle is entered. FindTrianglePath and
// FindNearestFreeTriangle bracket their work with two BuildCostMap calls, while
// SearchNavMeshTriangles expects a prepared map.
FNavScratch& NavThreadScratch()
{
    static thread_local FNavScratch Scratch;
    return Scratch;
}

// The first matching edge wins, and the outputs stay untouched on false. Next is only compared,
// never used as an index, so NavNone would match the first edge without a neighbour.
bool FindSharedEdge(const UNavMesh& Mesh, int32_t Current, int32_t Next, int32_t& OutFrom, int32_t& OutTo)
{
    if (!Mesh.IsValidTriangle(Current))
        return false;
    const FNavTriangle& T = Mesh.Triangles[Current];
    for (int32_t Edge = 0; Edge < 3; ++Edge)
        if (T.Neighbour[Edge] == Next)
        {
            OutFrom = T.Vertex[Edge];
            OutTo = T.Vertex[(Edge + 1) % 3];
            return true;
        }
    return false;
}

// Neither index is checked, so both must name triangles of the mesh.
float TriangleCenterDistance(const UNavMesh& Mesh, int32_t A, int32_t B)
{
    return (Mesh.Triangles[A].Center - Mesh.Triangles[B].Center).Length();
}

namespace
{
inline float Distance(const FVector& A, const FVector& B)
{
    return std::sqrt((A - B).SizeSquared());
}

// The cost of leaving From over its edge Edge into To (see StepCost).
inline float CrossingCost(const UNavMesh& Mesh, const FNavTriangle& From, const FNavTriangle& To, int32_t Edge,
                          const FVector& PreviousEntry, FVector& OutEntry)
{
    const FVector* Vertices = Mesh.Vertices.GetData();
    // Set before any surface rule is tried, so a weighted step still hands the midpoint on as the
    // start of the next one.
    OutEntry = (Vertices[From.Vertex[Edge]] + Vertices[From.Vertex[Edge == 2 ? 0 : Edge + 1]]) * 0.5f;
    const int32_t F = From.Flags;
    const int32_t N = To.Flags;
    // The order decides when several bits are shared: a pair with both the x6 and the x10 bit
    // costs 6 times the centre distance.
    if (F & N & NAVTRI_Cost6)
        return 6.0f * Distance(From.Center, To.Center);
    if (F & N & NAVTRI_Cost10)
        return 10.0f * Distance(From.Center, To.Center);
    if (F & N & NAVTRI_Cost5)
        return 5.0f * Distance(From.Center, To.Center);
    // Each side needs some bit of the group, not the same one: 0x100 beside 0x400 both match
    // 0x700, so centres 50 units apart cost 400.
    if ((F & NAVTRI_Cost8Group) && (N & NAVTRI_Cost8Group))
        return 8.0f * Distance(From.Center, To.Center);
    if ((F & NAVTRI_Cost6Group) && (N & NAVTRI_Cost6Group))
        return 6.0f * Distance(From.Center, To.Center);
    return Distance(OutEntry, PreviousEntry);
}
} // namespace

float StepCost(const UNavMesh& Mesh, int32_t Next, int32_t Current, const FVector& PreviousEntry, FVector& OutEntry)
{
    if (!Mesh.IsValidTriangle(Current) || !Mesh.IsValidTriangle(Next))
        return 0.0f;
    const FNavTriangle& From = Mesh.Triangles[Current];
    for (int32_t Edge = 0; Edge < 3; ++Edge)
        if (From.Neighbour[Edge] == Next)
            return CrossingCost(Mesh, From, Mesh.Triangles[Next], Edge, PreviousEntry, OutEntry);
    return 0.0f;
}

namespace
{
// The integer part of level x step + exposure.
int32_t AddExposure(int32_t Exposure, int32_t Level, float Step)
{
    // The fraction is lost at every step, so the sum depends on how a way is divided: exposure 10
    // with level 3 and step 4.5 gives 23, while three steps of 0.5 at level 1 add nothing to 0.
    return TruncateToInt(double(float(Level) * Step + float(Exposure)));
}

} // namespace

float SearchNavMeshTriangles(int32_t Start, const UNavMesh& Mesh, int32_t Goal, const FNavCostMap& Map,
                             TArray<int32_t>* Path, int32_t* OutExposure, int32_t Region, float MaxCost)
{
    if (!Mesh.IsValidTriangle(Start) || !Mesh.IsValidTriangle(Goal))
        return -1.0f;
    const TArray<uint8_t>& Levels = Map.Levels;
    // Without a Path the loop below handles this case: the first node popped is the goal, with G 0
    // and the same exposure.
    if (Start == Goal && Path)
    {
        Path->AddItem(Goal);
        if (OutExposure)
            *OutExposure = NavCostLevel(Levels, Start);
        return 0.0f;
    }
    if (MaxCost == 0.0f)
        MaxCost = NavUnboundedCost;

    FNavScratch& Scratch = NavThreadScratch();
    std::vector<FNavSearchNode>& Nodes = Scratch.Nodes;
    FNavIndexMap& NodeOf = Scratch.NodeOf;
    FNavOpenList& Open = Scratch.Open;
    // These three are reset together because NodeOf and Open hold indices into Nodes; an entry
    // left from an earlier search would point at the wrong node.
    Nodes.clear();
    NodeOf.Begin(Mesh.NumTriangles());
    Open.Reset();

    const FNavTriangle* Triangles = Mesh.Triangles.GetData();
    const FVector GoalCenter = Triangles[Goal].Center;

    FNavSearchNode& First = Nodes.emplace_back();
    First.Triangle = Start;
    First.Exposure = NavCostLevel(Levels, Start);
    First.H = (GoalCenter - Triangles[Start].Center).Length();
    First.Entry = Triangles[Start].Center;
    NodeOf.Set(Start, 0);
    Open.Insert(0, First.G + First.H, First.Exposure);

    while (!Open.IsEmpty())
    {
        const int32_t CurrentIndex = Open.PopFront();
        // A copy, not a reference: NodeForStep may append to Nodes and move its storage while the
        // edges are walked.
        const FNavSearchNode Current = Nodes[size_t(CurrentIndex)];
        if (Current.Triangle == NavNone)
            return -1.0f;
        // The goal counts when it is popped, not when it is first reached, so a cheaper step found
        // in the meantime can still replace its parent and cost.
        if (Current.Triangle == Goal)
        {
            if (OutExposure)
                *OutExposure = Current.Exposure;
            if (Path)
                WriteSearchPath(Nodes, CurrentIndex, &FNavSearchNode::Triangle, *Path);
            return Current.G;
        }

        const FNavTriangle& CurrentTriangle = Triangles[Current.Triangle];
        for (int32_t Edge = 0; Edge < 3; ++Edge)
        {
            const int32_t Next = CurrentTriangle.Neighbour[Edge];
            // A triangle that names itself as a neighbour (damaged data) would
            // make copies of its own node without end.
            if (Next == NavNone || Next == Current.Triangle)
                continue;
            const FNavTriangle& NextTriangle = Triangles[Next];
            const uint8_t NextEntry = NavCostEntry(Levels, Next);
            // The goal has no exception here, unlike in the region test below: a blocked goal
            // other than Start ends in -1. Start itself is not tested.
            if ((NextTriangle.Flags & NAVTRI_NeverEnter) || (NextEntry & NavBlockedBit))
                continue;
            if (Region >= 0 && int32_t(NextTriangle.Region) != Region && Next != Goal)
                continue;

            // The step crosses the first edge that leads to Next.
            int32_t Shared = Edge;
            // StepCost takes the first matching edge too. If Next lies behind two edges, the
            // second visit yields an equal G and NodeForStep turns it down.
            for (int32_t Earlier = 0; Earlier < Edge; ++Earlier)
                if (CurrentTriangle.Neighbour[Earlier] == Next)
                {
                    Shared = Earlier;
                    break;
                }
            FVector Entry;
            const float Step = CrossingCost(Mesh, CurrentTriangle, NextTriangle, Shared, Current.Entry, Entry);
            const float G = Current.G + Step;
            // Beyond the bound (equal is taken). An undefined cost (a mesh
            // with undefined coordinates) is never taken either: it would
            // compare as an improvement for ever.
            if (!(G <= MaxCost))
                continue;
            const int32_t Level = NextEntry & 7;
            const int32_t Exposure = AddExposure(Current.Exposure, Level, Step);

            const int32_t NodeIndex = NodeForStep(Nodes, NodeOf, Open, &FNavSearchNode::Triangle, Next, G);
            if (NodeIndex < 0)
                continue;
            // The reference is taken only after NodeForStep, which may have moved the array. A
            // reopened node is overwritten in full, while nodes reached from it keep their old
            // costs until it is popped again.
            FNavSearchNode& Node = Nodes[size_t(NodeIndex)];
            Node.Parent = CurrentIndex;
            Node.Entry = Entry;
            Node.Exposure = Exposure;
            Node.G = G;
            Node.H = Distance(GoalCenter, NextTriangle.Center);
            // The second key is the level of the entered triangle alone, not the exposure summed
            // so far.
            Open.Insert(NodeIndex, Node.G + Node.H, Level);
        }
        Nodes[size_t(CurrentIndex)].Closed = true;
    }
    return -1.0f;
}

float FindTrianglePath(const UNavMesh& Mesh, FNavCostMap& Map, int32_t Mode, int32_t Start, int32_t Goal,
                       TArray<int32_t>* Path, int32_t* OutExposure, int32_t Region, float MaxCost)
{
    if (Start == NavNone || Goal == NavNone)
        return -1.0f;
    // The search appends when Start equals Goal and leaves Path alone when it fails, so emptying
    // it here gives one triangle or none in those cases.
    if (Path)
        Path->Empty();
    BuildCostMap(Mesh, Map, Mode, false);
    const float Length = SearchNavMeshTriangles(Start, Mesh, Goal, Map, Path, OutExposure, Region, MaxCost);
    // Reached after a failed search as well, so the map is put back whatever the result.
    BuildCostMap(Mesh, Map, Mode, true);
    return Length;
}

float MeasurePath(const UNavMesh& Mesh, const TArray<int32_t>& Path, const TArray<uint8_t>& Levels, int32_t MaxSteps,
                  int32_t* OutExposure)
{
    if (Path.Num() == 0 || !Mesh.IsValidTriangle(Path[0]))
    {
        if (OutExposure)
            *OutExposure = 0;
        return 0.0f;
    }
    // Starts with the first triangle's own level, as the search does, so that both sums are
    // comparable.
    int32_t Exposure = NavCostLevel(Levels, Path[0]);
    FVector Entry = Mesh.Triangles[Path[0]].Center;
    int32_t Steps = Path.Num() - 1;
    // A path of 5 triangles has 4 steps; MaxSteps 2 measures the first two.
    if (MaxSteps != 0 && MaxSteps < Steps)
        Steps = MaxSteps;
    float Length = 0.0f;
    for (int32_t I = 0; I < Steps; ++I)
    {
        // StepCost leaves its output alone for triangles that are not neighbours. Such a gap then
        // costs 0, and the next step is measured from the old entry.
        FVector NewEntry = Entry;
        const float Step = StepCost(Mesh, Path[I + 1], Path[I], Entry, NewEntry);
        Exposure = AddExposure(Exposure, NavCostLevel(Levels, Path[I + 1]), Step);
        Length += Step;
        Entry = NewEntry;
    }
    if (OutExposure)
        *OutExposure = Exposure;
    return Length;
}

void AdjustPathLengthForStart(const UNavMesh& Mesh, const TArray<int32_t>& Path, const FVector& P, float& Length)
{
    if (Path.Num() < 2 || !Mesh.IsValidTriangle(Path[0]))
        return;
    FVector Unused;
    const float ThroughCenter = StepCost(Mesh, Path[1], Path[0], Mesh.Triangles[Path[0]].Center, Unused);
    const float FromPoint = StepCost(Mesh, Path[1], Path[0], P, Unused);
    // With Length 100, a first step of 30 from the centre and P 40 units from it, a direct step of
    // 50 gives 100 + 40 = 140, and one of 20 gives 100 - 30 + 20 = 90. On a weighted surface both
    // steps cost the same, so Length stays as it was.
    if (ThroughCenter < FromPoint)
        Length += (P - Mesh.Triangles[Path[0]].Center).Length();
    else
        Length = Length - ThroughCenter + FromPoint;
}

// Nearest means the fewest edges crossed, not the shortest distance. The walk passes through
// neighbours whatever their flags or level, and within one generation the first in queue order
// wins.
int32_t FindNearestFreeTriangle(const UNavMesh& Mesh, FNavCostMap& Map, int32_t Start)
{
    if (!Mesh.IsValidTriangle(Start))
        return NavNone;
    BuildCostMap(Mesh, Map, 0, false);
    int32_t Found = NavNone;
    if (NavCostEntry(Map.Levels, Start) == 0)
        Found = Start;
    else
    {
        FNavScratch& Scratch = NavThreadScratch();
        FNavMarkSet& Visited = Scratch.Marks;
        Visited.Begin(Mesh.NumTriangles());
        std::vector<int32_t>& Generation = Scratch.Queue;
        std::vector<int32_t>& Following = Scratch.NextQueue;
        Generation.assign(1, Start);
        while (!Generation.empty() && Found == NavNone)
        {
            Following.clear();
            for (int32_t T : Generation)
            {
                // A triangle queued twice in one generation is taken once:
                // the second time adds nothing the first did not.
                if (!Visited.AddNew(T))
                    continue;
                if (NavCostLevel(Map.Levels, T) == 0)
                {
                    Found = T;
                    break;
                }
                for (int32_t Next : Mesh.Triangles[T].Neighbour)
                    if (Next != NavNone && !Visited.Contains(Next))
                        Following.push_back(Next);
            }
            // Swapping reuses the storage of both queues; the old generation is cleared at the top
            // of the next round.
            Generation.swap(Following);
        }
    }
    // Both outcomes of the walk come through here, so an early return added above would leave the
    // map in its prepared state.
    BuildCostMap(Mesh, Map, 0, true);
    return Found;
}
