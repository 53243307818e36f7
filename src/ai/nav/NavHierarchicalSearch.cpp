// The macro node search and the two-level path search.

#include "ai/nav/NavHierarchicalSearch.h"

#include "ai/nav/NavScratch.h"
#include "ai/nav/NavTriangleSearch.h"

#include <algorithm>
#include <bit>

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
    // Unsigned arithmetic gives a defined wrap, where signed overflow would be undefined. Taking
    // off what AddWrapped added restores the earlier sum even when it wrapped in between.
    return int32_t(uint32_t(A) - uint32_t(B));
}

uint8_t RegionOf(const UNavMesh& Mesh, int32_t Triangle)
{
    // Lets FindPathWith ask for the region of an invalid start or goal without reading outside the
    // triangle array.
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
            // A repeated search thus keeps entering through a node it used before, even when
            // another now scores a little better. This works only while the caller still hands
            // over its last macro path.
            if (Previous.ContainsItem(Member))
                return Member;
            const FVector C = MacroNodeCenter(Mesh, Member);
            float Score = HorizontalSquared(C, Goal) + HorizontalSquared(Start, C);
            // Only rises cost extra: a node 3 units above the start adds 4 * 9 = 36, one below it
            // adds nothing. The rise from the node to the goal is weighed the same way.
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
    // A lone candidate is taken without looking at Enabled or its links; an empty group gives
    // NavNone.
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
            // Tested before LinksIntoRegion, which walks links and groups, so that only a better
            // score pays for that walk. Of equal scores the earlier node stays.
            if (Best != NavNone && !(Score < BestScore))
                continue;
            if (Group.Members.Num() == 1 || Groups.Num() == 1 || LinksIntoRegion(Mesh, Member, Region))
            {
                Best = Member;
                BestScore = Score;
            }
        }
    // Still NavNone when no candidate can serve, and FindPathWith then fails.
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

// A best-first search over the macro links: G is the length so far, H the straight distance to the
// goal's centre. Exposure is summed along the way but has no say in which way is chosen. Returns
// the length, or -1 with Path and OutExposure untouched when the goal cannot be reached.
float SearchMacroNodes(const UNavMesh& Mesh, int32_t StartNode, int32_t GoalNode, TArray<int32_t>* Path,
                       int32_t* OutExposure)
{
    if (!IsValidMacroNode(Mesh, StartNode) || !IsValidMacroNode(Mesh, GoalNode))
        return -1.0f;
    // Without a Path the same question goes through the loop below, which ends at its first pop.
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
    // The scratch is reused between searches, so nodes, index map and open list must all be reset
    // before the first insert.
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
        // A copy, because NodeForStep can add to Nodes while the links are followed, and a
        // reference into the vector might then dangle.
        const FNavMacroSearchNode Current = Nodes[size_t(CurrentIndex)];
        // The goal counts as reached when it is taken from the open list, not when it is first
        // seen, since a shorter way to it may turn up until then.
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
            // From a node at G 300, a link of 120 gives G 420; with 200 left in a straight line
            // the target is queued at 620.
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

namespace
{
// A triangle leg of FindPath, from the memo when it has it. Path is always
// given (the memo keeps the corridor for a later caller that wants it).
float TriangleLeg(const UNavMesh& Mesh, FNavCostMap& Map, int32_t Mode, int32_t From, int32_t To,
                  TArray<int32_t>& Path, int32_t* OutExposure, int32_t Region, FNavPathMemo* Memo)
{
    uint64_t Key = 0;
    // Ends or regions that do not fit a key are searched directly and not remembered.
    if (!Memo || !FNavPathMemo::LegKey(From, To, Region, Key))
        return FindTrianglePath(Mesh, Map, Mode, From, To, &Path, OutExposure, Region, 0.0f);
    if (const FNavPathMemo::FRecord* Record = Memo->Find(Key))
    {
        Memo->CopyPath(*Record, Path);
        // A failed search leaves the exposure alone.
        if (OutExposure && Record->Length != -1.0f)
            *OutExposure = Record->Exposure;
        return Record->Length;
    }
    // Searched with its own exposure variable, even when the caller wants none, so that the record
    // is complete for a later caller who does.
    int32_t Exposure = 0;
    const float Length = FindTrianglePath(Mesh, Map, Mode, From, To, &Path, &Exposure, Region, 0.0f);
    // Failed searches are stored too, with length -1, so that asking again for an unreachable
    // triangle costs no new search.
    Memo->Store(Key, Length, Exposure, Path);
    if (OutExposure && Length != -1.0f)
        *OutExposure = Exposure;
    return Length;
}

// The macro search of FindPath (Path empty on entry), from the memo when it
// has it.
float MacroSearch(const UNavMesh& Mesh, int32_t StartNode, int32_t GoalNode, TArray<int32_t>& Path,
                  int32_t& Exposure, FNavPathMemo* Memo)
{
    uint64_t Key = 0;
    if (!Memo || !FNavPathMemo::MacroKey(StartNode, GoalNode, Key))
        return SearchMacroNodes(Mesh, StartNode, GoalNode, &Path, &Exposure);
    if (const FNavPathMemo::FRecord* Record = Memo->Find(Key))
    {
        Memo->CopyPath(*Record, Path);
        if (Record->Length != -1.0f)
            Exposure = Record->Exposure;
        return Record->Length;
    }
    int32_t Found = 0;
    const float Length = SearchMacroNodes(Mesh, StartNode, GoalNode, &Path, &Found);
    // Stores the whole of Path, which is why it has to be empty on entry: anything already in it
    // would be remembered as part of this result.
    Memo->Store(Key, Length, Found, Path);
    if (Length != -1.0f)
        Exposure = Found;
    return Length;
}

// Within one region the triangle search answers alone. Between regions, a macro node is chosen at
// each end, the macro search joins them, nodes that lie needlessly inside the end regions are cut
// off, and two triangle legs tie start and goal to what remains. MacroPath is input and output:
// the previous path guides the choice of the first node before the new one replaces it.
bool FindPathWith(const UNavMesh& Mesh, int32_t Start, int32_t Goal, TArray<int32_t>* MacroPath,
                  TArray<int32_t>* TrianglePath, FNavCostMap& Map, float* OutLength, int32_t* OutExposure,
                  int32_t Mode, FNavPathMemo* Memo)
{
    // Sets only the length on failure; OutExposure is not reset here.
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
    // With fewer than two region entries the group test is skipped, so a mesh without any regions
    // still works: both ends then have NavNoRegion and count as the same region.
    if ((NumRegions >= 2 && (!HasGroups(StartRegion) || !HasGroups(GoalRegion))) ||
        (StartRegion != GoalRegion && (!HasEntry(StartRegion) || !HasEntry(GoalRegion))))
        return Fail();

    if (StartRegion == GoalRegion)
    {
        if (MacroPath)
            MacroPath->Empty();
        // A caller that wants neither the triangles nor both length and exposure gets true without
        // a search, and a lone OutLength or OutExposure is not written.
        if (TrianglePath || (OutLength && OutExposure))
        {
            TArray<int32_t> Temporary;
            const float Length = TriangleLeg(Mesh, Map, Mode, Start, Goal, TrianglePath ? *TrianglePath : Temporary,
                                             OutExposure, StartRegion, Memo);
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
    // Only now, since ChooseStartNode has just read the previous path from it.
    MacroPath->Empty();
    const int32_t GoalNode = ChooseGoalNode(Mesh, GoalRegion, StartCenter, GoalCenter);
    if (StartNode == NavNone || GoalNode == NavNone)
        return Fail();

    int32_t Exposure = 0;
    float Length = MacroSearch(Mesh, StartNode, GoalNode, *MacroPath, Exposure, Memo);
    if (Length == -1.0f)
        return Fail();

    // Nodes inside the start or goal region are reached by the triangle legs.
    TArray<int32_t>& Macro = *MacroPath;
    // For a path A, B, C with A and B both in the start region and 200 between them, A is dropped
    // and 200 comes off the length; the first leg then runs straight to B. At least one node
    // always stays, so Macro[0] and Last() below are valid.
    while (Macro.Num() > 1 && IsMacroNodeInRegion(Mesh, StartRegion, Macro[1]))
    {
        if (const FNavMacroLink* Link = FindLink(Mesh, Macro[0], Macro[1]))
        {
            Length -= Link->Length;
            Exposure = SubtractWrapped(Exposure, Link->Exposure);
        }
        Macro.Remove(0);
    }
    // The mirror case at the goal: the last node goes while the one before it already lies in the
    // goal region.
    while (Macro.Num() > 1 && IsMacroNodeInRegion(Mesh, GoalRegion, Macro[Macro.Num() - 2]))
    {
        if (const FNavMacroLink* Link = FindLink(Mesh, Macro[Macro.Num() - 2], Macro.Last()))
        {
            Length -= Link->Length;
            Exposure = SubtractWrapped(Exposure, Link->Exposure);
        }
        Macro.Remove(Macro.Num() - 1);
    }
    // Callers that want only the macro path stop here, before any triangle leg is searched.
    if (!TrianglePath && !(OutLength && OutExposure))
        return true;

    const int32_t FirstTriangle = Mesh.MacroNodes[Macro[0]].Triangle;
    if (Start == NavNone || FirstTriangle == NavNone)
        return Fail();
    TArray<int32_t> Temporary;
    int32_t LegExposure = 0;
    const float FirstLeg = TriangleLeg(Mesh, Map, Mode, Start, FirstTriangle, TrianglePath ? *TrianglePath : Temporary,
                                       &LegExposure, StartRegion, Memo);
    if (FirstLeg == -1.0f)
        return Fail();
    // The total is made of three parts: 500 left between the macro nodes, a first leg of 120 and a
    // last leg of 80 give 700.
    Length += FirstLeg;
    Exposure = AddWrapped(Exposure, LegExposure);

    const int32_t LastTriangle = Mesh.MacroNodes[Macro.Last()].Triangle;
    if (LastTriangle == NavNone || Goal == NavNone)
        return Fail();
    // Goes into Temporary, so TrianglePath holds only the corridor to the first macro node; this
    // leg adds just its length and exposure.
    const float LastLeg = TriangleLeg(Mesh, Map, Mode, LastTriangle, Goal, Temporary, &LegExposure, GoalRegion, Memo);
    // A failure this late leaves the macro path and the first leg in the caller's arrays, so the
    // returned bool has to be checked before using them.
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
} // namespace

bool FindPath(const UNavMesh& Mesh, int32_t Start, int32_t Goal, TArray<int32_t>* MacroPath,
              TArray<int32_t>* TrianglePath, FNavCostMap& Map, float* OutLength, int32_t* OutExposure, int32_t Mode)
{
    return FindPathWith(Mesh, Start, Goal, MacroPath, TrianglePath, Map, OutLength, OutExposure, Mode, nullptr);
}

bool FindPathMemo(const UNavMesh& Mesh, int32_t Start, int32_t Goal, TArray<int32_t>* MacroPath,
                  TArray<int32_t>* TrianglePath, FNavCostMap& Map, float* OutLength, int32_t* OutExposure,
                  int32_t Mode, FNavPathMemo& Memo)
{
    // Must come before any lookup: mesh, map and mode are not part of the keys, so records made
    // under others have to be dropped first.
    Memo.Prepare(Mesh, Map, Mode);
    return FindPathWith(Mesh, Start, Goal, MacroPath, TrianglePath, Map, OutLength, OutExposure, Mode, &Memo);
}

namespace
{
// Keys: two bits of kind, eight of region, 27 bits for each end.
constexpr int32_t MemoEndBits = 27;
// No kind is 0, so no key is ever 0, the value that marks a free slot in the table. Two, eight and
// twice 27 bits fill the 64 exactly.
constexpr uint64_t MemoLegKind = uint64_t(1) << 62;
constexpr uint64_t MemoMacroKind = uint64_t(2) << 62;
constexpr uint64_t MemoWholeKind = uint64_t(3) << 62;
// Past this many records the memo starts afresh rather than grow further.
constexpr size_t MaxMemoRecords = size_t(1) << 20;

bool FitsMemoEnd(int32_t Index)
{
    // Indices up to 134217727 fit. A larger one would spill into the bits of its neighbour in the
    // key and could match another search.
    return Index >= 0 && Index < (int32_t(1) << MemoEndBits);
}

uint64_t PackEnds(int32_t From, int32_t To)
{
    // From 3 to 5 packs as 3 * 134217728 + 5 = 402653189; swapping the ends gives another key, so
    // each direction has its own record.
    return (uint64_t(uint32_t(From)) << MemoEndBits) | uint64_t(uint32_t(To));
}

size_t MemoHash(uint64_t Key)
{
    // The table uses only the low bits of the hash, and the low bits of a key are just its To end.
    // Without mixing, all searches towards one goal would start at the same slot.
    Key ^= Key >> 33;
    Key *= 0xff51afd7ed558ccdull;
    Key ^= Key >> 33;
    return size_t(Key);
}
} // namespace

void FNavPathMemo::Clear()
{
    // Every key belongs to a record: without records the table is clear.
    if (Records.empty())
        return;
    // A table far larger than its last filling needed shrinks to what that
    // filling would need, so that one busy time does not make every later
    // emptying sweep (and every later filling touch) its whole size.
    const size_t Fit = std::max<size_t>(1024, std::bit_ceil(Records.size() * 2));
    if (Table.size() > Fit * 8)
        std::vector<FSlot>(Fit).swap(Table);
    else
        std::fill(Table.begin(), Table.end(), FSlot());
    if (Records.capacity() > Records.size() * 8)
        std::vector<FRecord>().swap(Records);
    if (Paths.capacity() > Paths.size() * 8)
        std::vector<int32_t>().swap(Paths);
    Records.clear();
    Paths.clear();
}

void FNavPathMemo::Prepare(const UNavMesh& InMesh, const FNavCostMap& InMap, int32_t InMode)
{
    const uint64_t InMeshRevision = InMesh.GetNavigationRevision();
    // The revisions catch changes made in place, where the addresses stay the same.
    if (Mesh == &InMesh && MeshRevision == InMeshRevision && Map == &InMap && MapRevision == InMap.Revision &&
        Mode == InMode)
        return;
    Clear();
    Mesh = &InMesh;
    MeshRevision = InMeshRevision;
    Map = &InMap;
    MapRevision = InMap.Revision;
    Mode = InMode;
}

bool FNavPathMemo::LegKey(int32_t From, int32_t To, int32_t Region, uint64_t& OutKey)
{
    if (!FitsMemoEnd(From) || !FitsMemoEnd(To) || Region < 0 || Region > 255)
        return false;
    OutKey = MemoLegKind | (uint64_t(Region) << (2 * MemoEndBits)) | PackEnds(From, To);
    return true;
}

bool FNavPathMemo::MacroKey(int32_t From, int32_t To, uint64_t& OutKey)
{
    if (!FitsMemoEnd(From) || !FitsMemoEnd(To))
        return false;
    OutKey = MemoMacroKind | PackEnds(From, To);
    return true;
}

bool FNavPathMemo::WholeKey(int32_t From, int32_t To, int32_t Variant, uint64_t& OutKey)
{
    if (!FitsMemoEnd(From) || !FitsMemoEnd(To) || Variant < 0 || Variant > 255)
        return false;
    // Variant uses the bits that hold the region in a leg key; the kind bits keep the two apart.
    OutKey = MemoWholeKind | (uint64_t(Variant) << (2 * MemoEndBits)) | PackEnds(From, To);
    return true;
}

const FNavPathMemo::FRecord* FNavPathMemo::Find(uint64_t Key) const
{
    const FSlot* Slot = FindSlot(Key);
    // Points into Records, so it holds only until the next Store or Clear.
    return Slot ? &Records[size_t(Slot->Record)] : nullptr;
}

bool FNavPathMemo::FindLength(uint64_t Key, float& OutLength) const
{
    const FSlot* Slot = FindSlot(Key);
    // The slot carries its own copy of the length, so this lookup never touches Records.
    if (Slot)
        OutLength = Slot->Length;
    return Slot != nullptr;
}

const FNavPathMemo::FSlot* FNavPathMemo::FindSlot(uint64_t Key) const
{
    // An empty table has no slot to probe, and its size less one would wrap to a huge mask.
    if (Table.empty())
        return nullptr;
    const size_t Mask = Table.size() - 1;
    // Walks from the hashed slot to the next ones, from the last back to slot 0, until it meets
    // the key or a free slot. It ends because Store never lets the table get more than half full.
    for (size_t Slot = MemoHash(Key) & Mask;; Slot = (Slot + 1) & Mask)
    {
        if (Table[Slot].Key == Key)
            return &Table[Slot];
        if (Table[Slot].Key == 0)
            return nullptr;
    }
}

void FNavPathMemo::Store(uint64_t Key, float Length, int32_t Exposure, const TArray<int32_t>& Path)
{
    // Done before the size check below because Clear can also shrink the table.
    if (Records.size() >= MaxMemoRecords)
        Clear();
    // At most half full, so that a search always meets a free slot.
    if ((Records.size() + 1) * 2 > Table.size())
        Grow();
    const size_t Mask = Table.size() - 1;
    size_t Slot = MemoHash(Key) & Mask;
    while (Table[Slot].Key != 0 && Table[Slot].Key != Key)
        Slot = (Slot + 1) & Mask;
    // The first result for a key stays; a second one, with its path, is dropped.
    if (Table[Slot].Key == Key)
        return;
    // The index is taken before the record is appended, so it is the place the new record will
    // get.
    Table[Slot] = FSlot{Key, int32_t(Records.size()), Length};
    FRecord& Record = Records.emplace_back();
    Record.Length = Length;
    Record.Exposure = Exposure;
    // All paths lie end to end in one array, and a record keeps only its start and count.
    Record.PathStart = int32_t(Paths.size());
    Record.PathCount = Path.Num();
    Paths.insert(Paths.end(), Path.GetData(), Path.GetData() + Path.Num());
}

void FNavPathMemo::CopyPath(const FRecord& Record, TArray<int32_t>& Path) const
{
    Path.Empty(Record.PathCount);
    for (int32_t I = 0; I < Record.PathCount; ++I)
        Path.AddItem(Paths[size_t(Record.PathStart + I)]);
}

void FNavPathMemo::Grow()
{
    std::vector<FSlot> Old(std::max<size_t>(1024, Table.size() * 2));
    Old.swap(Table);
    const size_t Mask = Table.size() - 1;
    for (const FSlot& Moving : Old)
        if (Moving.Key != 0)
        {
            // Every key must be placed anew because the mask has changed. Keys in the old table
            // are distinct, so looking for a free slot is enough; the records stay where they are,
            // as slots refer to them by index.
            size_t Slot = MemoHash(Moving.Key) & Mask;
            while (Table[Slot].Key != 0)
                Slot = (Slot + 1) & Mask;
            Table[Slot] = Moving;
        }
}
