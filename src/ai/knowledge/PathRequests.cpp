// Path requests of knowledge entries.

#include "ai/knowledge/PathRequests.h"

#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavHierarchicalSearch.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavTriangleSearch.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// The most unpinned distances a request remembers.
constexpr size_t MaxUnpinnedDistances = 15;

// Shared by all threads. While it is off PassFor returns null and the distances are searched
// without the memo, whose contents stay in place.
std::atomic<bool> GPathCostMemoEnabled{true};

// The knowledge base whose pass is open on the calling thread.
thread_local UAIKnowledgeBase* GPassKb = nullptr;

// The memo of the pass open for Kb on this thread, or null.
FPathCostMemo* PassFor(const UAIKnowledgeBase& Kb)
{
    // Both conditions matter: a pass open for another knowledge base must not lend its memo, since
    // those lengths belong to that one's cost map and pawn position.
    return GPassKb == &Kb && GPathCostMemoEnabled.load(std::memory_order_relaxed) ? Kb.PathCosts.get() : nullptr;
}

// A length of -1 is the mark for "no path" that the distance functions below test for. The goal's
// triangle and its distance cache are left as they are.
void MarkUnreachable(FAIPathInfo& Info)
{
    Info.ReachablePoint = UnreachablePoint;
    Info.PathLength = -1.0f;
    Info.MacroPath.Empty();
    Info.TrianglePath.Empty();
}

// The index is not checked, so callers test it with IsValidTriangle first.
FVector TriangleCenter(const UNavMesh& Mesh, int32_t Triangle)
{
    return Mesh.Triangles[Triangle].Center;
}

float HorizontalDistanceSquared(const FVector& A, const FVector& B)
{
    const float X = A.X - B.X, Y = A.Y - B.Y;
    return X * X + Y * Y;
}

// Where the corridor meets the pawn's triangle: its own index, or the first
// triangle beside it (only from an open triangle); -1 when the pawn left.
int32_t FindPawnOnCorridor(const UNavMesh& Mesh, const TArray<int32_t>& Corridor, int32_t PawnTriangle)
{
    if (!Mesh.IsValidTriangle(PawnTriangle))
        return -1;
    // With any of these flag bits set on the pawn's triangle, only the triangle itself counts as
    // being on the corridor.
    const bool Open = (Mesh.Triangles[PawnTriangle].Flags & 0x766) == 0;
    for (int32_t I = 0; I < Corridor.Num(); ++I)
    {
        // The first hit wins, so a neighbour earlier in the corridor comes before the triangle
        // itself. For corridor {4, 8, 12} and a pawn on 12, an open triangle bordering 8 gives 1,
        // a closed one 2.
        if (Corridor[I] == PawnTriangle)
            return I;
        if (Open && Mesh.IsValidTriangle(Corridor[I]))
            for (int32_t Edge = 0; Edge < 3; ++Edge)
                if (Mesh.Triangles[Corridor[I]].Neighbour[Edge] == PawnTriangle)
                    return I;
    }
    return -1;
}

const FNavMacroLink* LinkBetween(const UNavMesh& Mesh, int32_t From, int32_t To)
{
    const TArray<FNavMacroLink>& Links = Mesh.MacroNodes[From].Links;
    for (const FNavMacroLink& Link : Links)
        if (Link.Target == To)
            return &Link;
    // Without a link to To the node's first link stands in, so the result is null only for a node
    // with no links, which the caller has to test for.
    return Links.Num() > 0 ? &Links[0] : nullptr;
}

// A triangle search with the map's plain levels, the map put back after.
float SearchLeg(const UNavMesh& Mesh, FNavCostMap& Map, int32_t From, int32_t To, int32_t Region,
                TArray<int32_t>& Corridor, int32_t& Exposure)
{
    BuildCostMap(Mesh, Map, 0, false);
    const float Length = SearchNavMeshTriangles(From, Mesh, To, Map, &Corridor, &Exposure, Region, 0.0f);
    // Map is the knowledge base's own cost map, which FindPath and MeasurePath also read, so it
    // must be rebuilt before this returns. The length waits in a local for that reason.
    BuildCostMap(Mesh, Map, 0, true);
    return Length;
}

void AppendWithoutFirst(TArray<int32_t>& Path, const TArray<int32_t>& Leg)
{
    // A leg begins on the triangle where the path so far ends: {5, 9} and the leg {9, 12, 14}
    // become {5, 9, 12, 14}. An empty leg adds nothing.
    for (int32_t I = 1; I < Leg.Num(); ++I)
        Path.AddItem(Leg[I]);
}

// The path length from triangle From to Goal, corrected for the pawn's own
// position when StartAdjust; -1 when there is none. Inside a pass the
// length is searched once however many requests ask for it.
float SearchDistance(UAIKnowledgeBase& Kb, int32_t From, int32_t Goal, bool StartAdjust)
{
    UNavMesh* Mesh = Kb.NavMesh;
    if (!Mesh || !Mesh->IsValidTriangle(From) || !Mesh->IsValidTriangle(Goal))
        return -1.0f;
    FPathCostMemo* Pass = PassFor(Kb);
    uint64_t Key = 0;
    // The correction for the start holds for the pawn's place when the pass
    // opened.
    const bool Remembered = Pass && FNavPathMemo::WholeKey(From, Goal, StartAdjust ? 1 : 0, Key) &&
                            (!StartAdjust || Kb.Snapshot.SelfLocation == Pass->SelfLocation);
    // Lengths corrected for the start have a memo of their own, so they can be dropped when the
    // pawn moves while the plain ones stay. The pointer is used only under Remembered, which
    // implies an open pass.
    FNavPathMemo* Lengths = Pass ? (StartAdjust ? &Pass->FromSelf : &Pass->Searches) : nullptr;
    if (Remembered)
    {
        Lengths->Prepare(*Mesh, Kb.CostMap, 0);
        float Length = 0.0f;
        if (Lengths->FindLength(Key, Length))
            return Length;
    }
    float Distance = -1.0f;
    TArray<int32_t> Macro;
    TArray<int32_t> Corridor;
    int32_t Exposure = 0;
    // The corridor is needed for the start correction alone, so a plain distance is searched
    // without asking for it.
    TArray<int32_t>* Wanted = StartAdjust ? &Corridor : nullptr;
    if (Pass)
        FindPathMemo(*Mesh, From, Goal, &Macro, Wanted, Kb.CostMap, &Distance, &Exposure, 0, Pass->Searches);
    else
        FindPath(*Mesh, From, Goal, &Macro, Wanted, Kb.CostMap, &Distance, &Exposure, 0);
    // A failed search stays at exactly -1; correcting it would blur the mark.
    if (StartAdjust && Distance >= 0.0f)
        AdjustPathLengthForStart(*Mesh, Corridor, Kb.Snapshot.SelfLocation, Distance);
    // A failure is stored too, so an unreachable pair is not searched again while the memo holds
    // it. The corridor is left empty because lookups here read just the length.
    if (Remembered)
        Lengths->Store(Key, Distance, 0, TArray<int32_t>());
    return Distance;
}

// The cached distance from X's goal to triangle Goal, searched and cached
// when missing; StartAdjust corrects it for the pawn's own position.
float CachedDistance(UAIKnowledgeBase& Kb, FAIPathInfo& X, int32_t Goal, bool BothLocated, bool StartAdjust)
{
    // The cache has two parts: first PinnedCacheCount distances between two located entries, which
    // do not age out, then the others, newest first. A pair that is not fully located looks in the
    // second part alone.
    const size_t Start = BothLocated ? 0 : size_t(std::max(0, X.PinnedCacheCount));
    for (size_t I = Start; I < X.DistanceCache.size(); ++I)
        if (X.DistanceCache[I].Triangle == Goal)
            return X.DistanceCache[I].Distance;
    const float Distance = SearchDistance(Kb, X.Triangle, Goal, StartAdjust);
    // A pinned distance goes to the very front, any other to the front of the second part. The
    // limit keeps the insertion inside the vector should the count exceed its size.
    const size_t At = std::min(Start, X.DistanceCache.size());
    X.DistanceCache.insert(X.DistanceCache.begin() + std::ptrdiff_t(At), FAIPathDistance{Goal, Distance});
    if (BothLocated)
        ++X.PinnedCacheCount;
    const size_t Pinned = size_t(std::max(0, X.PinnedCacheCount));
    // With 2 pinned and 15 others, one more unpinned distance makes 18 and the oldest at the back
    // is dropped. A pinned one raises both sides of the comparison and pushes nothing out.
    if (X.DistanceCache.size() > Pinned + MaxUnpinnedDistances)
        X.DistanceCache.pop_back();
    return Distance;
}


// Factor in 1/32768 steps: 0 below 0.95, full from 1.2, a straight line between. At 1.0 it is
// 6553, about a fifth; at 1.075 about half.
uint32_t Ramp(float X)
{
    if (X < 0.95f)
        return 0;
    if (X >= 1.2f)
        return 32768;
    return uint32_t((X - 0.95f) * 131071.96875f);
}
} // namespace

FPathCostPassScope::FPathCostPassScope(UAIKnowledgeBase& Kb)
{
    Previous = GPassKb;
    // A scope nested directly in one for the same knowledge base finds the memo ready and skips
    // the setup.
    if (Previous != &Kb)
    {
        if (!Kb.PathCosts)
            Kb.PathCosts = std::make_unique<FPathCostMemo>();
        // Lengths allowed for the pawn's start hold only where it stood.
        FPathCostMemo& Memo = *Kb.PathCosts;
        // Only the corrected lengths are cleared. Those in Searches run from triangle to triangle
        // and do not depend on where the pawn stands.
        if (!(Memo.SelfLocation == Kb.Snapshot.SelfLocation))
        {
            Memo.FromSelf.Clear();
            Memo.SelfLocation = Kb.Snapshot.SelfLocation;
        }
    }
    GPassKb = &Kb;
}

FPathCostPassScope::~FPathCostPassScope()
{
    // Restoring the outer pass lets scopes nest, so they must end in reverse order and on the
    // thread that opened them.
    GPassKb = Previous;
}

void SetPathCostMemoEnabled(bool Enabled)
{
    GPathCostMemoEnabled.store(Enabled);
}

bool IsPathCostMemoEnabled()
{
    return GPathCostMemoEnabled.load();
}

// Places the goal on the mesh, then tries to keep or shorten the path it has, and searches from
// the pawn's triangle only when neither works. It acts once until ResolvedThisStep is reset;
// MeasureObjectiveDistances resets it to force a search.
void ResolveAIPathRequest(UAIKnowledgeBase& Kb, FAIPathInfo& Info, const FVector& Goal)
{
    if (Info.ResolvedThisStep == 1)
        return;
    // Set before the work, so that each early return below also counts as resolved.
    Info.ResolvedThisStep = 1;
    UNavMesh* Mesh = Kb.NavMesh;
    if (!Mesh || Mesh->NumTriangles() == 0)
    {
        MarkUnreachable(Info);
        return;
    }
    FNavRuntimeScope Scope(*Mesh);
    // The old place and length are read before the placement overwrites them; the checks further
    // down compare against them.
    const FVector OldPoint = Info.ReachablePoint;
    const int32_t OldTriangle = Info.Triangle;
    const float OldLength = Info.PathLength;

    if (!Info.Located)
    {
        int32_t Triangle = -1;
        const float Moved = (Goal - OldPoint).Length();
        // A goal that moved less than 1000 units is looked for around its old triangle before the
        // whole mesh is asked. A move of 200 gives that search a limit of 700.
        if (OldTriangle >= 0 && Moved < 1000.0f)
        {
            // Near the old place first.
            int32_t Nearest = -1;
            Triangle = FindTriangleNearby(*Mesh, OldTriangle, Goal, Moved + 500.0f, Nearest);
            if (Triangle < 0 && Nearest >= 0)
                Triangle = Nearest;
        }
        if (Triangle < 0)
            Triangle = FindTriangle(*Mesh, Goal, -1);
        if (Triangle >= 0)
            Info.ReachablePoint = Goal;
        else
        {
            // The goal lies on no triangle, so the nearest point on the mesh takes its place and
            // the path leads there.
            FVector OnMesh;
            Triangle = FindNearestPointOnMesh(*Mesh, Goal, OldTriangle, 90.0f, 0, true, OnMesh);
            if (Triangle < 0)
            {
                MarkUnreachable(Info);
                return;
            }
            Info.ReachablePoint = OnMesh;
        }
        if (Triangle != Info.Triangle)
        {
            // The cached distances all start from the goal's old triangle. The pinned count must
            // be zeroed with them, since CachedDistance uses it as an index into the cache.
            Info.DistanceCache.clear();
            Info.PinnedCacheCount = 0;
        }
        Info.Triangle = Triangle;
    }
    else if (Info.Triangle < 0)
    {
        // A located entry is not placed again, so one that found no triangle is unreachable each
        // time it is resolved.
        MarkUnreachable(Info);
        return;
    }

    // An unreachable goal that has not moved is not searched again (a goal
    // never searched for is not known to be unreachable).
    if (Info.Searched && OldLength == -1.0f && (Goal - OldPoint).SizeSquared() < 50.0f)
        return;

    const int32_t PawnTriangle = Kb.Snapshot.NavTriangle;
    if (!Kb.Snapshot.ForceReplan && Info.TrianglePath.Num() > 0 && Info.Triangle == OldTriangle &&
        Mesh->IsValidTriangle(PawnTriangle))
    {
        // Still near the start of a path to the same goal: keep it.
        if (Info.Triangle != Kb.Snapshot.PathGoalTriangle && Info.PathLength != -1.0f &&
            Mesh->IsValidTriangle(Info.TrianglePath[0]))
        {
            // The constant is 1/225, so the path is kept while the pawn is within a fifteenth of
            // its length from the first triangle, heights ignored. A length of 3000 allows 200
            // units. A goal on the snapshot's PathGoalTriangle skips this and is matched against
            // the corridor instead.
            const float L = Info.PathLength;
            if (L * L * 0.0044444446f > HorizontalDistanceSquared(TriangleCenter(*Mesh, Info.TrianglePath[0]),
                                                                  TriangleCenter(*Mesh, PawnTriangle)))
            {
                if (Info.TrianglePath.Num() < 5)
                    AdvancePathRequest(Info, Kb);
                return;
            }
        }
        // Advanced along it: drop what lies behind.
        const int32_t At = FindPawnOnCorridor(*Mesh, Info.TrianglePath, PawnTriangle);
        if (At >= 0)
        {
            if (At > 0)
            {
                // The difference of the two measurements is the part walked. It is subtracted,
                // rather than taking After as the length, because PathLength also counts macro
                // links not yet laid out as triangles: 5000 with 1200 before and 900 after gives
                // 4700.
                const float Before = MeasurePath(*Mesh, Info.TrianglePath, Kb.CostMap.Levels, 0, nullptr);
                Info.TrianglePath.Remove(0, At);
                int32_t Exposure = 0;
                const float After = MeasurePath(*Mesh, Info.TrianglePath, Kb.CostMap.Levels, 0, &Exposure);
                Info.PathLength = std::max(0.0f, Info.PathLength - (Before - After));
                Info.PathExposure = Exposure;
            }
            if (Info.NextMacroNode != -1 && Mesh->MacroNodes.IsValidIndex(Info.NextMacroNode))
            {
                // Once the pawn is within 500 units of the next macro node, the following leg is
                // laid out so the corridor does not run short.
                const int32_t Representative = Mesh->MacroNodes[Info.NextMacroNode].Triangle;
                if (Mesh->IsValidTriangle(Representative) &&
                    (TriangleCenter(*Mesh, Representative) - Kb.Snapshot.SelfLocation).SizeSquared() < 250000.0f)
                    AdvancePathRequest(Info, Kb);
            }
            return;
        }
    }

    // The pawn left the corridor (or there is none): search anew.
    float Length = -1.0f;
    int32_t Exposure = 0;
    if (Mesh->IsValidTriangle(PawnTriangle))
    {
        FindPath(*Mesh, PawnTriangle, Info.Triangle, &Info.MacroPath, &Info.TrianglePath, Kb.CostMap, &Length,
                 &Exposure, 0);
        // Set only when a search really ran. A pawn standing off the mesh also leaves the length
        // at -1, but that says nothing about the goal.
        Info.Searched = 1;
    }
    Info.PathLength = Length;
    Info.PathExposure = Exposure;
    if (Length == -1.0f)
    {
        MarkUnreachable(Info);
        Info.ReachablePoint = UnreachablePoint;
    }
    else
        AdjustPathLengthForStart(*Mesh, Info.TrianglePath, Kb.Snapshot.SelfLocation, Info.PathLength);
    // After a failure both paths are empty, so this becomes -1 and AdvancePathRequest returns at
    // once.
    Info.NextMacroNode = Info.MacroPath.Num() > 0 ? Info.MacroPath[0] : -1;
    if (Info.TrianglePath.Num() < 5)
        AdvancePathRequest(Info, Kb);
}

// Lays out one more leg of the macro path as triangles, from NextMacroNode to the node after it
// or, from the last node, to the goal. Each call adds at most one leg, and -1 in NextMacroNode
// means none is left.
void AdvancePathRequest(FAIPathInfo& Info, UAIKnowledgeBase& Kb)
{
    UNavMesh* Mesh = Kb.NavMesh;
    if (Info.NextMacroNode == -1 || !Mesh)
        return;
    const int32_t Count = Info.MacroPath.Num();
    int32_t I = 0;
    while (I < Count && Info.MacroPath[I] != Info.NextMacroNode)
        ++I;
    if (I >= Count || !Mesh->MacroNodes.IsValidIndex(Info.MacroPath[I]))
    {
        Info.NextMacroNode = -1;
        return;
    }
    const int32_t From = Mesh->MacroNodes[Info.MacroPath[I]].Triangle;
    TArray<int32_t> Leg;
    int32_t LegExposure = 0;
    if (I < Count - 1 && Mesh->MacroNodes.IsValidIndex(Info.MacroPath[I + 1]))
    {
        const FNavMacroLink* Link = LinkBetween(*Mesh, Info.MacroPath[I], Info.MacroPath[I + 1]);
        // Moved on before the leg is searched, so the same leg is not tried twice.
        Info.NextMacroNode = Info.MacroPath[I + 1];
        const int32_t To = Mesh->MacroNodes[Info.MacroPath[I + 1]].Triangle;
        float D = -1.0f;
        if (Mesh->IsValidTriangle(From) && Mesh->IsValidTriangle(To))
            D = SearchLeg(*Mesh, Kb.CostMap, From, To, Link ? Link->Aux : -1, Leg, LegExposure);
        const float LinkLength = Link ? Link->Length : 0.0f;
        // The path length already holds the link's stored length, which is exchanged for the
        // searched one: 5000 with a link of 800 and a leg of 950 becomes 5150. Exposure is
        // exchanged in the same way.
        Info.PathLength = std::max(0.0f, Info.PathLength - LinkLength + D);
        Info.PathExposure += LegExposure - (Link ? Link->Exposure : 0);
        AppendWithoutFirst(Info.TrianglePath, Leg);
        return;
    }
    Info.NextMacroNode = -1;
    if (Mesh->IsValidTriangle(From) && Mesh->IsValidTriangle(Info.Triangle))
    {
        // The last leg extends the corridor alone; PathLength and PathExposure stay as they are.
        SearchLeg(*Mesh, Kb.CostMap, From, Info.Triangle, -1, Leg, LegExposure);
        AppendWithoutFirst(Info.TrianglePath, Leg);
    }
}

void MeasureCachedPathDistance(UAIKnowledgeBase& Kb, FAIPathInfo& X, FAIPathInfo& Y, float& OutDistance)
{
    if (X.PathLength < 0.0f || Y.PathLength < 0.0f)
    {
        OutDistance = -1.0f;
        return;
    }
    // A request with a length but no triangles is taken to be where the pawn stands: as X, the
    // answer is Y's own path length; as Y, the pawn's triangle becomes the goal.
    if (X.TrianglePath.Num() == 0)
    {
        OutDistance = Y.PathLength;
        return;
    }
    const int32_t Goal = Y.TrianglePath.Num() > 0 ? Y.Triangle : Kb.Snapshot.NavTriangle;
    OutDistance = CachedDistance(Kb, X, Goal, X.Located && Y.Located, true);
}

namespace
{
// The shared record an entry stands for; false for entries of one AI's own.
bool SharedPointKeyOf(const FAIKBEntry& Item, FNavSharedPointKey& Key)
{
    Key = FNavSharedPointKey();
    // A station is identified by its object, the other shared points by their index in the level's
    // lists. Route points are typed entries as well, so the typed branch has to test the row to
    // leave them out.
    if (Item.Type == AIKB_SpyMoveStation)
    {
        Key.List = AIKB_SpyMoveStation;
        Key.Object = Item.GetObject();
        return Key.Object != nullptr;
    }
    if (const auto* Spot = dynamic_cast<const FAIKBSpot19Entry*>(&Item))
        Key.Record = Spot->RecordIndex;
    else if (const auto* Typed = dynamic_cast<const FAIKBTypedEntry*>(&Item);
             Typed && (Item.Type == AIKB_Spot18 || Item.Type == AIKB_Spot20 || Item.Type == AIKB_Zone))
        Key.Record = Typed->RecordIndex;
    else
        return false;
    Key.List = Item.Type;
    return Key.Record >= 0;
}
} // namespace

uint32_t Q15Scale(uint32_t Value, float Factor)
{
    // 32768 stands for 1, so 1000 scaled by 0.25 is 1000 * 8192 >> 15 = 250. The clamp keeps the
    // result from exceeding Value, and the 64-bit product cannot overflow.
    const uint32_t Q = uint32_t(std::clamp(Factor, 0.0f, 1.0f) * 32768.0f);
    return uint32_t((uint64_t(Value) * Q) >> 15);
}

void PublishSharedPathLengths(UAIKnowledgeBase& Kb)
{
    // Lengths are filed under this AI's slot in the level list, so without a registered slot there
    // is nowhere to put them. Other AIs read them through ItemPathLengthForAI.
    if (!Kb.NavMesh || !Kb.Registered)
        return;
    FNavRuntimeScope Scope(*Kb.NavMesh);
    for (const int32_t Row : {AIKB_Spot18, AIKB_Spot19, AIKB_Spot20, AIKB_Zone, AIKB_SpyMoveStation})
        for (const auto& Entry : Kb.Rows[size_t(Row)])
        {
            FNavSharedPointKey Key;
            if (Entry->PathInfo && SharedPointKeyOf(*Entry, Key))
                PublishSharedPathLength(*Kb.NavMesh, Key, Kb.RegistryIndex, Entry->PathInfo->PathLength);
        }
}

float ItemPathLengthForAI(UAIKnowledgeBase& Kb, FAIKBEntry& Item, int32_t Slot)
{
    FNavSharedPointKey Key;
    // The AI's own slot is answered from its own path info. Another slot is read from the shared
    // record, provided the item is a shared point; other items fall through to the entry itself.
    if (Kb.NavMesh && !(Kb.Registered && Slot == Kb.RegistryIndex) && SharedPointKeyOf(Item, Key))
        return SharedPathLength(*Kb.NavMesh, Key, Slot);
    return Item.GetPathInfo(Slot)->PathLength;
}

void PathDistanceBetween(FAIKBEntry* A, FAIKBEntry* B, float& OutDistance, UAIKnowledgeBase& Kb)
{
    // A null entry stands for the pawn itself: the distance is then the other entry's path length,
    // or 0 when both are null.
    FAIPathInfo* InfoA = A ? A->GetPathInfo(Kb.RegistryIndex) : nullptr;
    FAIPathInfo* InfoB = B ? B->GetPathInfo(Kb.RegistryIndex) : nullptr;
    if (!InfoB)
    {
        OutDistance = InfoA ? InfoA->PathLength : 0.0f;
        return;
    }
    if (!InfoA)
    {
        OutDistance = InfoB->PathLength;
        return;
    }
    MeasureCachedPathDistance(Kb, *InfoB, *InfoA, OutDistance);
    // The way from A to B is tried when the one from B to A gave nothing. If either goal is itself
    // unreachable, both tries give -1.
    if (OutDistance < 0.0f)
        MeasureCachedPathDistance(Kb, *InfoA, *InfoB, OutDistance);
}

// Each ratio compares the direct way to the other goal with the way through this one, 32768
// meaning no detour. With 1000 direct to B, 600 to A and 650 from A to B, A gets 1000/1250 = 0.8,
// or 26214. A goal with an empty path gets the full ratio without a search.
void PathDetourRatios(UAIKnowledgeBase& Kb, FAIPathInfo& A, FAIPathInfo& B, uint32_t& OutRatioA, uint32_t& OutRatioB)
{
    OutRatioA = OutRatioB = 0;
    const bool EmptyA = A.TrianglePath.Num() == 0;
    if (EmptyA)
        OutRatioA = 32768;
    if (B.TrianglePath.Num() == 0)
    {
        OutRatioB = 32768;
        return;
    }
    if (EmptyA)
        return;
    const bool BothLocated = A.Located && B.Located;
    const float AB = CachedDistance(Kb, A, B.Triangle, BothLocated, false);
    const float BA = CachedDistance(Kb, B, A.Triangle, BothLocated, false);
    // How much of the way to the other goal the detour by this one keeps.
    const auto Ratio = [](float Direct, float Own, float Across) -> uint32_t
    {
        if (Across < 0.0f)
            return 0;
        // Keeps the division below from having a zero divisor when both parts of the way are 0.
        if (Own + Across == 0.0f)
            return 32768;
        return uint32_t(std::lround(std::min(1.0f, Direct / (Own + Across)) * 32768.0f));
    };
    OutRatioA = Ratio(B.PathLength, A.PathLength, AB);
    OutRatioB = Ratio(A.PathLength, B.PathLength, BA);
}

void RatioRamp(uint32_t A, uint32_t B, uint32_t& ValueA, uint32_t& ValueB)
{
    const float QA = float(A) / 32768.0f, QB = float(B) / 32768.0f;
    // Each value is scaled by the other's ratio over its own, so the lower ratio keeps its value.
    // For 1.0 and 0.8, F is 0.8 and ValueA becomes 0, while G is 1.25 and ValueB stays whole.
    // Equal ratios leave both about a fifth. A zero ratio is not divided by.
    const float F = A == 0 ? QB : QB / QA;
    const float G = B == 0 ? QA : QA / QB;
    ValueA = uint32_t((uint64_t(ValueA) * Ramp(F)) >> 15);
    ValueB = G < 0.95f ? 0u : uint32_t((uint64_t(ValueB) * Ramp(G)) >> 15);
}

void DistanceFalloff(const UAIKnowledgeBase& Kb, float DistanceA, float DistanceB, uint32_t& ValueA, uint32_t& ValueB)
{
    const float Near = Kb.ObjectiveDistanceMin;
    const float Far = Kb.ObjectiveDistanceMid;
    const auto Shape = [&](float D, uint32_t& Value)
    {
        if (D < 0.0f)
        {
            Value = 0;
            return;
        }
        if (Value == 0)
            return;
        // The factor falls from 1 at distance 0 to 0.5 at Near and 0 at Far: with 1000 and 3000, a
        // distance of 500 gives 0.75 and 2000 gives 0.25. Neither division meets a zero, as D is
        // not negative and equal limits skip the second branch. With both limits at -1 each value
        // becomes 0.
        if (D < Near)
            Value = Q15Scale(Value, 1.0f - 0.5f * D / Near);
        else if (D < Far)
            Value = Q15Scale(Value, 0.5f - 0.5f * (D - Near) / (Far - Near));
        else
            Value = 0;
    };
    Shape(DistanceA, ValueA);
    Shape(DistanceB, ValueB);
}
