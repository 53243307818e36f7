// The macro node search and the two-level path search.

#include "ai/nav/NavHierarchicalSearch.h"

#include "ai/nav/NavScratch.h"
#include "ai/nav/NavTriangleSearch.h"

namespace
{
bool IsValidMacroNode(const UNavMesh& Mesh, int32_t Node)
{
    return Node >= 0 && Node < Mesh.MacroNodes.Num();
}

// Sums of exposures wrap like the 32-bit words they are.
int32_t AddWrapped(int32_t A, int32_t B)
{
    return int32_t(uint32_t(A) + uint32_t(B));
}
int32_t SubtractWrapped(int32_t A, int32_t B)
{
    return int32_t(uint32_t(A) - uint32_t(B));
}

uint8_t RegionOf(const UNavMesh& Mesh, int32_t Triangle)
{
    return Mesh.IsValidTriangle(Triangle) ? Mesh.Triangles[Triangle].Region : NavNoRegion;
}

FVector CenterOf(const UNavMesh& Mesh, int32_t Triangle)
{
    return Mesh.IsValidTriangle(Triangle) ? Mesh.Triangles[Triangle].Center : FVector();
}

// The first link of From that leads to To, or null.
const FNavMacroLink* FindLink(const UNavMesh& Mesh, int32_t From, int32_t To)
{
    for (const FNavMacroLink& Link : Mesh.MacroNodes[From].Links)
        if (Link.Target == To)
            return &Link;
    return nullptr;
}

// Whether the node links to a node (other than itself) that a group of the
// region lists.
bool LinksIntoRegion(const UNavMesh& Mesh, int32_t Node, int32_t Region)
{
    for (const FNavMacroLink& Link : Mesh.MacroNodes[Node].Links)
        if (Link.Target != Node && IsMacroNodeInRegion(Mesh, Region, Link.Target))
            return true;
    return false;
}

float HorizontalSquared(const FVector& A, const FVector& B)
{
    const float DX = A.X - B.X, DY = A.Y - B.Y;
    return DX * DX + DY * DY;
}

// The first macro node: a node of the previous macro path if the start
// region lists one (taken at once), else the one that best lies between
// start and goal, climbs counting four times. Only nodes with links count.
int32_t ChooseStartNode(const UNavMesh& Mesh, int32_t Region, const TArray<int32_t>& Previous, const FVector& Start,
                        const FVector& Goal)
{
    int32_t Best = NavNone;
    float BestScore = 0.0f;
    for (const FNavRegionGroup& Group : Mesh.RegionGroups[Region])
        for (int32_t Member : Group.Members)
        {
            if (Mesh.MacroNodes[Member].Links.Num() == 0)
                continue;
            if (Previous.ContainsItem(Member))
                return Member;
            const FVector C = MacroNodeCenter(Mesh, Member);
            float Score = HorizontalSquared(C, Goal) + HorizontalSquared(Start, C);
            if (C.Z > Start.Z)
                Score += 4.0f * (C.Z - Start.Z) * (C.Z - Start.Z);
            if (Goal.Z > C.Z)
                Score += 4.0f * (Goal.Z - C.Z) * (Goal.Z - C.Z);
            if (Best == NavNone || Score < BestScore)
            {
                Best = Member;
                BestScore = Score;
            }
        }
    return Best;
}

// The last macro node: with several candidates the enabled one nearest to
// both ends that can serve (alone in its group, the region's only group, or
// linked to another node of the region); else the region's first node.
int32_t ChooseGoalNode(const UNavMesh& Mesh, int32_t Region, const FVector& Start, const FVector& Goal)
{
    const TArray<FNavRegionGroup>& Groups = Mesh.RegionGroups[Region];
    if (Groups.Num() == 0)
        return NavNone;
    if (Groups.Num() == 1 && Groups[0].Members.Num() <= 1)
        return Groups[0].Members.Num() == 1 ? Groups[0].Members[0] : NavNone;

    int32_t Best = NavNone;
    float BestScore = 0.0f;
    for (const FNavRegionGroup& Group : Groups)
        for (int32_t Member : Group.Members)
        {
            if (Mesh.MacroNodes[Member].Enabled == 0)
                continue;
            const FVector C = MacroNodeCenter(Mesh, Member);
            const float Score = (C - Start).SizeSquared() + (C - Goal).SizeSquared();
            if (Best != NavNone && !(Score < BestScore))
                continue;
            if (Group.Members.Num() == 1 || Groups.Num() == 1 || LinksIntoRegion(Mesh, Member, Region))
            {
                Best = Member;
                BestScore = Score;
            }
        }
    return Best;
}

} // namespace

bool IsMacroNodeInRegion(const UNavMesh& Mesh, int32_t Region, int32_t Node)
{
    if (Region < 0 || Region >= Mesh.RegionGroups.Num())
        return false;
    for (const FNavRegionGroup& Group : Mesh.RegionGroups[Region])
        if (Group.Members.ContainsItem(Node))
            return true;
    return false;
}

FVector MacroNodeCenter(const UNavMesh& Mesh, int32_t Node)
{
    return IsValidMacroNode(Mesh, Node) ? CenterOf(Mesh, Mesh.MacroNodes[Node].Triangle) : FVector();
}

float MacroNodeDistance(const UNavMesh& Mesh, int32_t A, int32_t B)
{
    return (MacroNodeCenter(Mesh, A) - MacroNodeCenter(Mesh, B)).Length();
}

float SearchMacroNodes(const UNavMesh& Mesh, int32_t StartNode, int32_t GoalNode, TArray<int32_t>* Path,
                       int32_t* OutExposure)
{
    if (!IsValidMacroNode(Mesh, StartNode) || !IsValidMacroNode(Mesh, GoalNode))
        return -1.0f;
    if (StartNode == GoalNode && Path)
    {
        Path->AddItem(GoalNode);
        if (OutExposure)
            *OutExposure = 0;
        return 0.0f;
    }

    FNavScratch& Scratch = NavThreadScratch();
    std::vector<FNavMacroSearchNode>& Nodes = Scratch.MacroNodes;
    FNavIndexMap& NodeOf = Scratch.NodeOf;
    FNavOpenList& Open = Scratch.Open;
    Nodes.clear();
    NodeOf.Begin(Mesh.MacroNodes.Num());
    Open.Reset();

    const FVector GoalCenter = MacroNodeCenter(Mesh, GoalNode);
    FNavMacroSearchNode& First = Nodes.emplace_back();
    First.Node = StartNode;
    First.H = MacroNodeDistance(Mesh, GoalNode, StartNode);
    NodeOf.Set(StartNode, 0);
    // Without levels the open list keeps plain F order, newest first among equals.
    Open.Insert(0, First.G + First.H, 0);

    while (!Open.IsEmpty())
    {
        const int32_t CurrentIndex = Open.PopFront();
        const FNavMacroSearchNode Current = Nodes[size_t(CurrentIndex)];
        if (Current.Node == GoalNode)
        {
            if (OutExposure)
                *OutExposure = Current.Exposure;
            if (Path)
                WriteSearchPath(Nodes, CurrentIndex, &FNavMacroSearchNode::Node, *Path);
            return Current.G;
        }
        for (const FNavMacroLink& Link : Mesh.MacroNodes[Current.Node].Links)
        {
            // A link back to the node itself leads nowhere (and would copy the
            // node without end when the goal cannot be reached).
            if (Link.Target == Current.Node)
                continue;
            // A negative or undefined length (damaged data) would let costs
            // fall for ever.
            if (!(Link.Length >= 0.0f))
                continue;
            const float G = Current.G + Link.Length;
            const int32_t Exposure = AddWrapped(Current.Exposure, Link.Exposure);
            const int32_t NodeIndex = NodeForStep(Nodes, NodeOf, Open, &FNavMacroSearchNode::Node, Link.Target, G);
            if (NodeIndex < 0)
                continue;
            FNavMacroSearchNode& Node = Nodes[size_t(NodeIndex)];
            Node.Parent = CurrentIndex;
            Node.G = G;
            Node.Exposure = Exposure;
            Node.H = (MacroNodeCenter(Mesh, Link.Target) - GoalCenter).Length();
            Open.Insert(NodeIndex, Node.G + Node.H, 0);
        }
        Nodes[size_t(CurrentIndex)].Closed = true;
    }
    return -1.0f;
}

bool FindPath(const UNavMesh& Mesh, int32_t Start, int32_t Goal, TArray<int32_t>* MacroPath,
              TArray<int32_t>* TrianglePath, FNavCostMap& Map, float* OutLength, int32_t* OutExposure, int32_t Mode)
{
    auto Fail = [OutLength]()
    {
        if (OutLength)
            *OutLength = -1.0f;
        return false;
    };
    const int32_t StartRegion = RegionOf(Mesh, Start);
    const int32_t GoalRegion = RegionOf(Mesh, Goal);
    if (TrianglePath)
        TrianglePath->Empty();

    const int32_t NumRegions = Mesh.RegionGroups.Num();
    auto HasEntry = [&](int32_t Region) { return Region < NumRegions; };
    auto HasGroups = [&](int32_t Region) { return HasEntry(Region) && Mesh.RegionGroups[Region].Num() > 0; };
    if ((NumRegions >= 2 && (!HasGroups(StartRegion) || !HasGroups(GoalRegion))) ||
        (StartRegion != GoalRegion && (!HasEntry(StartRegion) || !HasEntry(GoalRegion))))
        return Fail();

    if (StartRegion == GoalRegion)
    {
        if (MacroPath)
            MacroPath->Empty();
        if (TrianglePath || (OutLength && OutExposure))
        {
            TArray<int32_t> Temporary;
            const float Length = FindTrianglePath(
                Mesh, Map, Mode, Start, Goal, TrianglePath ? TrianglePath : &Temporary, OutExposure, StartRegion, 0.0f);
            if (OutLength)
                *OutLength = Length;
            return Length != -1.0f;
        }
        return true;
    }
    if (!MacroPath)
        return Fail();

    const FVector StartCenter = CenterOf(Mesh, Start);
    const FVector GoalCenter = CenterOf(Mesh, Goal);
    const int32_t StartNode = ChooseStartNode(Mesh, StartRegion, *MacroPath, StartCenter, GoalCenter);
    MacroPath->Empty();
    const int32_t GoalNode = ChooseGoalNode(Mesh, GoalRegion, StartCenter, GoalCenter);
    if (StartNode == NavNone || GoalNode == NavNone)
        return Fail();

    int32_t Exposure = 0;
    float Length = SearchMacroNodes(Mesh, StartNode, GoalNode, MacroPath, &Exposure);
    if (Length == -1.0f)
        return Fail();

    // Nodes inside the start or goal region are reached by the triangle legs.
    TArray<int32_t>& Macro = *MacroPath;
    while (Macro.Num() > 1 && IsMacroNodeInRegion(Mesh, StartRegion, Macro[1]))
    {
        if (const FNavMacroLink* Link = FindLink(Mesh, Macro[0], Macro[1]))
        {
            Length -= Link->Length;
            Exposure = SubtractWrapped(Exposure, Link->Exposure);
        }
        Macro.Remove(0);
    }
    while (Macro.Num() > 1 && IsMacroNodeInRegion(Mesh, GoalRegion, Macro[Macro.Num() - 2]))
    {
        if (const FNavMacroLink* Link = FindLink(Mesh, Macro[Macro.Num() - 2], Macro.Last()))
        {
            Length -= Link->Length;
            Exposure = SubtractWrapped(Exposure, Link->Exposure);
        }
        Macro.Remove(Macro.Num() - 1);
    }
    if (!TrianglePath && !(OutLength && OutExposure))
        return true;

    const int32_t FirstTriangle = Mesh.MacroNodes[Macro[0]].Triangle;
    if (Start == NavNone || FirstTriangle == NavNone)
        return Fail();
    TArray<int32_t> Temporary;
    int32_t LegExposure = 0;
    const float FirstLeg = FindTrianglePath(Mesh, Map, Mode, Start, FirstTriangle,
                                            TrianglePath ? TrianglePath : &Temporary, &LegExposure, StartRegion, 0.0f);
    if (FirstLeg == -1.0f)
        return Fail();
    Length += FirstLeg;
    Exposure = AddWrapped(Exposure, LegExposure);

    const int32_t LastTriangle = Mesh.MacroNodes[Macro.Last()].Triangle;
    if (LastTriangle == NavNone || Goal == NavNone)
        return Fail();
    const float LastLeg =
        FindTrianglePath(Mesh, Map, Mode, LastTriangle, Goal, &Temporary, &LegExposure, GoalRegion, 0.0f);
    if (LastLeg == -1.0f)
        return Fail();
    Length += LastLeg;
    Exposure = AddWrapped(Exposure, LegExposure);

    if (OutLength)
        *OutLength = Length;
    if (OutExposure)
        *OutExposure = Exposure;
    return true;
}
