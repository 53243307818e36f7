// The think step's knowledge work and its two passes cut by wall time.

#include "ai/thread/AIThinkSlices.h"

#include "ai/controller/AIOrderPublishing.h"
#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/InterimOrders.h"
#include "ai/knowledge/SpotStamps.h"
#include "ai/decision_network/SelectionOrders.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PathRequests.h"
#include "ai/knowledge/PawnSearch.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavTriangleSearch.h"
#include "platform/win32/Clock.h"

#include <algorithm>
#include <vector>

FAISegmentBlocked GAILaunchLineCheck;
FAISliceCounters GAISliceCounters;

namespace
{
// Perceived entries first, then those whose stimuli carry any bit outside
// Weak, then the rest; each band ascending by its served time, equal keys
// keeping their row order.
template <class Served>
std::vector<FAIKBPawnEntry*> InBands(std::vector<FAIKBPawnEntry*> Entries, int32_t Weak, Served ServedTime)
{
    // With Weak 0x10, an unperceived entry with flags 0x10 falls into band 2, while 0x12 has a bit
    // outside Weak and goes to band 1.
    const auto Band = [Weak](const FAIKBPawnEntry* E) { return E->PerceivedNow ? 0 : (E->StimulusFlags & ~Weak) ? 1 : 2; };
    std::stable_sort(Entries.begin(), Entries.end(),
                     [&](const FAIKBPawnEntry* A, const FAIKBPawnEntry* B)
                     {
                         const int32_t BandA = Band(A), BandB = Band(B);
                         return BandA != BandB ? BandA < BandB : ServedTime(A) < ServedTime(B);
                     });
    return Entries;
}

// The pointers are borrowed from the row, so the list is for use within one pass.
std::vector<FAIKBPawnEntry*> EnemyEntries(UAIKnowledgeBase& Kb)
{
    std::vector<FAIKBPawnEntry*> Out;
    for (auto& Entry : Kb.Rows[AIKB_EnemyPawn])
        if (auto* Pawn = dynamic_cast<FAIKBPawnEntry*>(Entry.get()))
            Out.push_back(Pawn);
    return Out;
}

void NoteSlice(int64_t Start, int64_t Budget)
{
    const int64_t Spent = plat::ReadPerformanceCounter() - Start;
    int64_t Longest = GAISliceCounters.LongestSlice.load(std::memory_order_relaxed);
    // A failed exchange reloads Longest, so the loop ends once the value is stored or another
    // thread's is at least as long.
    while (Spent > Longest && !GAISliceCounters.LongestSlice.compare_exchange_weak(Longest, Spent))
    {
    }
    // At a budget of 10,000 ticks, 15,000 is tolerated and 20,001 is counted.
    if (Spent > 2 * Budget)
        GAISliceCounters.SlicesOverrun.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void UpdatePointOfInterest(UAIKnowledgeBase& Kb, int32_t Triangle)
{
    // Comes before the triangle is checked, so an invalid triangle still drops the old points.
    for (auto& Entry : Kb.Rows[AIKB_PointOfInterest])
        Entry->Forget();
    if (Triangle < 0 || !Kb.NavMesh || !Kb.NavMesh->IsValidTriangle(Triangle))
        return;
    FAIKBEntry* Entry = Kb.Entry(AIKB_PointOfInterest, CreateKnowledgeEntry(Kb, nullptr, AIKB_PointOfInterest, 0));
    Entry->Location = Kb.NavMesh->Triangles[Triangle].Center;
    Entry->Intensity = 1.0f;
    Entry->SetAwareness(true);
    Entry->Touch(Kb.Now);
}

int32_t RunSearchPointSlice(UAIKnowledgeBase& Kb, int64_t Budget)
{
    std::vector<FAIKBPawnEntry*> Due;
    for (FAIKBPawnEntry* Entry : EnemyEntries(Kb))
        if (Entry->SearchReached)
            Due.push_back(Entry);
    if (Due.empty())
        return 0;
    GAISliceCounters.SearchSlices.fetch_add(1, std::memory_order_relaxed);
    const int64_t Start = plat::ReadPerformanceCounter();
    int32_t Ran = 0;
    for (FAIKBPawnEntry* Entry : InBands(std::move(Due), 0x10, [](const FAIKBPawnEntry* E) { return E->SearchTime; }))
    {
        FindSearchPoint(*Entry);
        ++Ran;
        // Tested after the entry, so one runs even on a tiny budget. Entries cut off here are left
        // untouched for a later step.
        if (plat::ReadPerformanceCounter() - Start > Budget)
            break;
    }
    NoteSlice(Start, Budget);
    return Ran;
}

// A LaunchSpeed of 0 stands for no usable launch: entries that are unconfirmed or no longer fresh
// get it at once, whatever the budget. Entries skipped because nothing moved are not in the
// returned count.
int32_t RefreshLaunchSolutions(UAIKnowledgeBase& Kb, const FAISegmentBlocked& Blocked, int64_t Budget)
{
    std::vector<FAIKBPawnEntry*> Sure;
    for (FAIKBPawnEntry* Entry : EnemyEntries(Kb))
    {
        if (Entry->IsConfirmed() && Entry->Freshness > 0.9f)
            Sure.push_back(Entry);
        else
            Entry->LaunchSpeed = 0.0f;
    }
    if (Sure.empty())
        return 0;
    GAISliceCounters.LaunchSlices.fetch_add(1, std::memory_order_relaxed);
    const FAIKBSnapshot& Self = Kb.Snapshot;
    const int64_t Start = plat::ReadPerformanceCounter();
    int32_t Computed = 0;
    for (FAIKBPawnEntry* Entry : InBands(std::move(Sure), 0x190, [](const FAIKBPawnEntry* E) { return E->LaunchTime; }))
    {
        const FVector Target = Entry->GetLocation();
        // 400 is 20 units squared, and both places must have stayed within it: a target 15 units
        // from its stored place and a pawn 21 units from its own means a new solve.
        if ((Target - Entry->LaunchAt).SizeSquared() <= 400.0f &&
            (Self.SelfLocation - Entry->LaunchFrom).SizeSquared() <= 400.0f)
            continue;
        // Stored before solving, so a failed attempt isn't repeated until one of the two moves.
        Entry->LaunchAt = Target;
        Entry->LaunchFrom = Self.SelfLocation;
        FAILaunch Launch;
        if (Self.HasLauncher && Blocked)
        {
            FVector Origin = Self.AimOrigin;
            Launch = SolveGrenadeLaunch(Target, Origin, Self.AimRotation, Self.EyeLocation, Self.Launch, Blocked);
        }
        Entry->LaunchPitch = Launch.Found ? Launch.Pitch : 0;
        Entry->LaunchSpeed = Launch.Found ? Launch.Speed : 0.0f;
        Entry->LaunchAimed = 0;
        Entry->LaunchTime = Kb.Now;
        ++Computed;
        if (plat::ReadPerformanceCounter() - Start > Budget)
            break;
    }
    NoteSlice(Start, Budget);
    return Computed;
}

// Ageing comes first because it can add search hypotheses, which the later passes can then pick
// up. StepAIControllerOnThread calls this with ThinkLock held.
void RefreshKnowledgeOnThread(UAIKnowledgeBase& Kb)
{
    AgeUnseenEntries(Kb);
    UpdateSpotStamps(Kb);
    UpdateLookPoints(Kb);
    UpdateStationValues(Kb);
    UpdateFragSpots(Kb);
    // -1 makes UpdatePointOfInterest forget the old points and add none, which is the outcome when
    // the pawn has no valid triangle.
    int32_t Free = -1;
    if (Kb.Snapshot.NavCellState != 0 && Kb.NavMesh && Kb.NavMesh->IsValidTriangle(Kb.Snapshot.NavTriangle))
        Free = FindNearestFreeTriangle(*Kb.NavMesh, Kb.CostMap, Kb.Snapshot.NavTriangle);
    if (Kb.Snapshot.NavCellState != 0)
        UpdatePointOfInterest(Kb, Free);
    else
        for (auto& Entry : Kb.Rows[AIKB_PointOfInterest])
            Entry->Forget();
    RunSearchPointSlice(Kb);
    RefreshLaunchSolutions(Kb, GAILaunchLineCheck);
    ReplanAfterCostMapChange(Kb, {});
}

void AgeUnseenEntries(UAIKnowledgeBase& Kb)
{
    const float Memory = Kb.MemoryDuration();
    // Ageing may add search hypotheses to the row: walk by index, and the
    // new entries wait for the next step.
    for (auto& Row : Kb.Rows)
    {
        const size_t Count = Row.size();
        for (size_t I = 0; I < Count; ++I)
            if (Row[I]->IsKnown() && Row[I]->Unseen)
                Row[I]->Age(Kb.Now, Memory);
    }
}

// Tries the lock rather than waiting, so one busy knowledge base cannot stall the pass. 0 keeps
// the controller's ThinkState at 3 for another try; a dead or halted pawn returns 1, or it would
// be retried on every pass.
int32_t StepAIControllerOnThread(UAIKnowledgeBase& Kb)
{
    if (!Kb.ThinkLock->TryEnter())
        return 0;
    if (Kb.Snapshot.Health > 0 && Kb.Snapshot.Halted == 0)
    {
        // Each path request is resolved at most once a step.
        for (auto& Row : Kb.Rows)
            for (auto& Entry : Row)
                if (Entry->PathInfo)
                    Entry->PathInfo->ResolvedThisStep = 0;
        RefreshKnowledgeOnThread(Kb);
        // Comes after the refresh and before the brain, so the decision is made on reset
        // knowledge. Storing the count makes each change of it reset once.
        if (Kb.Snapshot.RespawnCount != Kb.ResetGeneration)
        {
            Kb.ResetGeneration = Kb.Snapshot.RespawnCount;
            Kb.ResetKnowledge(false);
        }
        if (Kb.Brain)
        {
            Kb.Brain->UpdateStimulusNetwork(0);
            // Interim orders are a fallback for when PublishSelectionOrders reports that it
            // published none.
            if (!PublishSelectionOrders(*Kb.Brain))
                PublishInterimOrders(*Kb.Brain);
        }
        PublishAIOrders(Kb);
        PublishSharedPathLengths(Kb);
    }
    // The lock is released by hand, so a return added between TryEnter and here would leave it
    // held.
    Kb.ThinkLock->Leave();
    return 1;
}
