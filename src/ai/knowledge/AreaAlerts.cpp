/*
 * Turns the report that an enemy may be somewhere in a ring around a point into entries of the
 * knowledge base. RaisePendingAlerts uses up the waiting alert records and gives each a ring and
 * an intensity; RaiseAreaAlert drops alerts about dead pawns and hands the rest to an FAlertRun.
 * The run first corrects the places already believed for that pawn, then adds search points at
 * route points, and last in mesh triangles, while one shared count of remaining places limits the
 * additions. Believed places must be updated first, because their number, freshness and triangles
 * decide how many points follow and where.
 */
#include "ai/knowledge/AreaAlerts.h"

#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/ActorRecords.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeQueries.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "core/Random.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

FAIAreaAlertTuning GAIAreaAlertTuning;

namespace
{
// Selects the stimulus bits other than the two alert flags, so a nonzero result means that
// something besides an area alert stands behind the place.
constexpr int32_t StrongBitsMask = ~(AIAlert_Weak | AIAlert_Strong);
// Triangles are collected this far beyond the outer radius; the vertex test in PlaceInTriangles
// then keeps those that really reach into the ring.
constexpr float TriangleSearchMargin = 400.0f;
constexpr float NearbyPlace = 50.0f;
constexpr float RouteVisitAge = 0.5f; // (Now - visit) x 0.1 above this: visited more than 5 s ago
constexpr int32_t MaxTriangleCandidates = 5;

float HorizontalDistance(const FVector& A, const FVector& B)
{
    const float X = A.X - B.X, Y = A.Y - B.Y;
    return std::sqrt(X * X + Y * Y);
}

// A weighted starting confidence raised toward a nearby believed place's
// freshness F, the nearer (Distance) the more.
float RaiseTowards(float Start, float F, float Distance)
{
    if (F <= Start)
        return Start;
    // The pull fades to nothing at 1000 units and shrinks as Start nears 1. With Start 0.5, F 0.9
    // and Distance 500 the result is 0.5 + 0.4 x 0.5 x 0.5 = 0.6. Callers that found no nearby
    // place pass freshness 0 and get Start back.
    return Start + (F - Start) * (1.0f - Start) * std::max(0.0f, 1.0f - Distance * 0.001f);
}

struct FRouteCandidate
{
    // Counts in the knowledge's row of route points, not in the mesh's RoutePoints; the mesh
    // record is reached through the entry's RecordIndex.
    int32_t Index = -1;     // in the route-point row
    float Sighting = -999.0f; // the latest sighting of the source at the point
    // The near list stores the age of the sighting here, the far list the time the point was last
    // seen, so keys of the two lists can't be compared.
    float Order = 0.0f;     // the sort key
};

// One alert in progress: the alert, the places believed for the pawn and
// what the search points are made with.
class FAlertRun
{
public:
    // Dereferences Kb at once, so the caller must have ruled out null. The alert is copied, which
    // lets the run move its triangle and anchor without touching the caller's.
    explicit FAlertRun(const FAreaAlert& InAlert) : Alert(InAlert), Kb(*InAlert.Kb), Mesh(InAlert.Kb->NavMesh) {}

    void Run();

private:
    bool ValidTriangle(int32_t Triangle) const { return Mesh && Mesh->IsValidTriangle(Triangle); }
    FVector TriangleCentre(int32_t Triangle) const { return Mesh->Triangles[Triangle].Center; }
    // The innermost ring has inner radius 0, which would read as no search area, so the outer
    // radius stands in.
    float SearchRadius() const { return Alert.InnerRadius > 0.0f ? Alert.InnerRadius : Alert.OuterRadius; }
    float Weight() const { return Alert.Flags == AIAlert_Weak ? 0.5f : 1.0f; }

    void AnchorToNearestObjective(const FVector& Centre);
    // Updates the believed places; false when the alert must stop.
    bool UpdateBelievedPlaces();
    void SplitRoutePointCandidates(std::vector<FRouteCandidate>& Near, std::vector<FRouteCandidate>& Far);
    int32_t PlaceAtRoutePoints(const std::vector<FRouteCandidate>& List, bool Near, int32_t Budget);
    void PlaceInTriangles(const std::vector<int32_t>& Triangles);
    FAIKBPawnEntry* NewSearchPoint(const FVector& At);
    void FinishSearchPoint(FAIKBPawnEntry& Entry, float Start);
    void PointAtAlertArea(FAIKBPawnEntry& Entry);

    FAreaAlert Alert;
    UAIKnowledgeBase& Kb;
    UNavMesh* Mesh;
    // Search points made during the run are not added here, so candidates are compared only with
    // places held before the alert.
    std::vector<FAIKBPawnEntry*> Places; // E: the confirmed, known places of the pawn
    FVector AnchorPoint;
    const FAIKBPawnEntry* BestCause = nullptr;
    int32_t Kept = 0;
    int32_t Covered = 0; // kept places with a known triangle
    int32_t Remaining = 0;
    // Stays -1 while no kept place has a stimulus beyond the alert flags and 0x10.
    float Strongest = -1.0f;
};

void FAlertRun::AnchorToNearestObjective(const FVector& Centre)
{
    // The bound shrinks with each nearer objective, so the last one accepted is the nearest. It
    // starts at the outer radius plus the ring's width: a ring from 400 to 1000 reaches objectives
    // within 1600. With none in reach, triangle and anchor point stay as Run set them.
    float Bound = 2.0f * Alert.OuterRadius - Alert.InnerRadius;
    for (const auto& Held : Kb.Rows[AIKB_Objective])
    {
        const float Distance = (Held->GetLocation() - Centre).Length();
        if (Distance >= Bound)
            continue;
        Bound = Distance;
        Alert.AlertTriangle = Held->PathInfo ? Held->PathInfo->Triangle : -1;
        Alert.Anchor = Held->Object;
        AnchorPoint = Held->GetLocation();
    }
}

bool FAlertRun::UpdateBelievedPlaces()
{
    const float W = Weight();
    for (FAIKBPawnEntry* Entry : Places)
    {
        // The weaker of the two values as they stood before the alert; the raises and cuts below
        // all start from it.
        const float F = std::min(Entry->Freshness, Entry->Confidence);
        if (GetAlertState(*Entry) == 3)
            return false;
        // How far the enemy may be from the believed place, used to widen the ring on both sides.
        // Freshness 0.6 gives 700, or 400 when no flag but the weak one is set; with 700, a ring
        // from 400 to 800 accepts distances from 0 to 1500.
        const float Reach = Entry->Freshness * ((Entry->StimulusFlags & ~AIAlert_Weak) ? 1000.0f : 500.0f) + 100.0f;
        const float InnerBound = std::max(0.0f, Alert.InnerRadius - Reach);
        const float OuterBound = Reach + Alert.OuterRadius;
        if (!BestCause || Entry->CauseScore > BestCause->CauseScore)
            BestCause = Entry;
        const float Distance = (Entry->GetLocation() - Alert.AlertPoint).Length();
        // A nearly certain place survives wherever it lies; a less certain one that the widened
        // ring can't explain is dropped and not counted as kept.
        if (F < 0.98f && (Distance < InnerBound || Distance > OuterBound))
        {
            Entry->Forget();
            continue;
        }
        ++Kept;
        if (Entry->StimulusFlags & ~(0x10 | AIAlert_Weak | AIAlert_Strong))
            Strongest = std::max(Strongest, F);
        // The old flags and the perceived state are saved before they are overwritten, since the
        // confidence formula and the pursuit tests below depend on what was known before this
        // alert.
        const int32_t OldFlags = Entry->StimulusFlags;
        const bool Perceived = Entry->PerceivedNow != 0;
        Entry->Touch(Kb.Now);
        Entry->StimulusFlags = Perceived ? (OldFlags | Alert.Flags) : Alert.Flags;
        Entry->ClearPerceived();
        // The first alert of a kind lifts confidence strongly, a repeat hardly at all. With weight
        // 1, intensity 0.8 and F 0.4, the first gives max(0.74, 0.8) = 0.8 and a repeat 0.4 +
        // 0.032 = 0.432. The cap of max(0.95, F) keeps the raise from passing 0.95 and from
        // lowering a higher F.
        const float Raised = std::min(std::max(0.95f, F), F + W * Alert.Intensity * 0.5f);
        const float New = (OldFlags & Alert.Flags) == 0
                              ? std::max((Alert.Intensity * 0.55f + 0.3f) * W, Raised)
                              : std::min(std::max(0.95f, F), F + W * Alert.Intensity * 0.04f);
        Entry->Confidence = New;
        // Freshness may only fall here: an alert is no new sighting, so it can't make the place
        // fresher.
        Entry->SetFreshness(std::min(New, Entry->Freshness));
        const float AnchorBound = 2.0f * (2.0f * Alert.OuterRadius - Alert.InnerRadius);
        if (!(Alert.Flags & AIAlert_Strong) && Alert.Anchor)
        {
            // A place too far from the anchoring objective loses the raise just made and drops to
            // half its old value, so F 0.4 ends at 0.2.
            if ((Entry->GetLocation() - Alert.Anchor->msPosition.Location).Length() > AnchorBound)
            {
                Entry->Confidence = F * 0.5f;
                Entry->SetFreshness(std::min(Entry->Freshness, F * 0.5f));
            }
        }
        else if (GetAlertState(*Entry) == 2)
        {
            Entry->Confidence = F * 0.8f;
            Entry->SetFreshness(std::min(Entry->Freshness, F * 0.8f));
        }
        if (Entry->Triangle >= 0)
            ++Covered;
        // A place the current order is pursuing on more than alert evidence keeps its search area,
        // so the alert doesn't pull the pursuit elsewhere.
        const bool Pursued = GetAlertState(*Entry) == 1 && Kb.Order.Target == Entry && (OldFlags & StrongBitsMask);
        const bool NewlyStrong = Alert.Flags == AIAlert_Strong && !(OldFlags & AIAlert_Strong);
        // Radius 0 means that no area was assigned yet. A place that has one keeps it through
        // repeated alerts, unless the alert is strong and the place wasn't marked strong before.
        if (ValidTriangle(Alert.AlertTriangle) && !Pursued && (NewlyStrong || Entry->SearchRadius == 0.0f))
        {
            PointAtAlertArea(*Entry);
            Entry->SearchReached = 1;
        }
        Entry->Intensity = 1.0f;
        Entry->Unseen = 1;
    }
    return true;
}

void FAlertRun::PointAtAlertArea(FAIKBPawnEntry& Entry)
{
    // Indexes the mesh without a check, so callers test ValidTriangle on the alert triangle first.
    Entry.ObservedFrom = TriangleCentre(Alert.AlertTriangle);
    Entry.SearchCenter = AnchorPoint;
    Entry.SearchRadius = SearchRadius();
    Entry.SearchTriangle = Alert.AlertTriangle;
}

void FAlertRun::SplitRoutePointCandidates(std::vector<FRouteCandidate>& Near, std::vector<FRouteCandidate>& Far)
{
    const float Now = Kb.Now;
    const FAIKBPawnEntry* First = Places.empty() ? nullptr : Places.front();
    // The places all belong to the same pawn, so the first one answers for it. Without any place
    // nothing counts as recent and the near list stays empty.
    const bool Recent = First && (GetAlertState(*First) == 2 || Now - First->LostTime <= GAIAreaAlertTuning.LostWindow);
    const float Margin = GAIAreaAlertTuning.RouteMargin;
    const UAIKnowledgeBase::FRow& Row = Kb.Rows[AIKB_RoutePoint];
    int32_t NeverVisited = 0; // the never-visited points at the front of Far
    for (int32_t I = 0; I < int32_t(Row.size()); ++I)
    {
        const auto* Entry = dynamic_cast<const FAIKBTypedEntry*>(Row[size_t(I)].get());
        // PlaceAtRoutePoints casts and indexes without checks and relies on this filter.
        if (!Entry || Entry->RecordIndex < 0 || Entry->RecordIndex >= Mesh->RoutePoints.Num())
            continue;
        const FNavRoutePoint& Record = Mesh->RoutePoints[Entry->RecordIndex];
        // A route point belongs to an objective through the tag they share.
        if (Alert.Anchor && Record.Tag != Alert.Anchor->Tag)
            continue;
        if ((Now - Record.LastSeenTime) * 0.1f <= RouteVisitAge)
            continue;
        const float Sighting = LatestSighting(Record.ChaseLog, Alert.Source);
        const float Distance = (Record.Location - Alert.AlertPoint).Length();
        // A point with a sighting that fails the widened ring test is dropped altogether; it isn't
        // tried for the far list.
        if (Recent && Sighting > 0.0f)
        {
            if (Distance >= Alert.InnerRadius - Margin && Distance <= Alert.OuterRadius + Margin)
            {
                const FRouteCandidate Candidate{I, Sighting, Now - Sighting};
                // Keeps the list in falling order of age, so the oldest sighting comes first and
                // gets the budget first.
                Near.insert(std::find_if(Near.begin(), Near.end(),
                                         [&](const FRouteCandidate& C) { return C.Order < Candidate.Order; }),
                            Candidate);
            }
        }
        else if (Distance > Alert.InnerRadius && Distance < Alert.OuterRadius)
        {
            if (Record.LastSeenTime > 0.0f)
            {
                const FRouteCandidate Candidate{I, Sighting, Record.LastSeenTime};
                // The search starts behind the never-visited block, which keeps that block in
                // front; after it come the visited points, longest unseen first.
                Far.insert(std::find_if(Far.begin() + NeverVisited, Far.end(),
                                        [&](const FRouteCandidate& C) { return C.Order > Candidate.Order; }),
                           Candidate);
            }
            else
            {
                // A random slot within the never-visited block, ends included, so these points
                // aren't tried in row order each time. With two already there, the slot is 0, 1 or
                // 2.
                const int32_t At = int32_t(NextPseudoRandom() % uint32_t(NeverVisited + 1));
                Far.insert(Far.begin() + At, FRouteCandidate{I, Sighting, Record.LastSeenTime});
                ++NeverVisited;
            }
        }
    }
}

FAIKBPawnEntry* FAlertRun::NewSearchPoint(const FVector& At)
{
    // Adds a further entry for the same pawn and returns null when none could be made. Callers
    // still have to set the triangle and the observed position, then call FinishSearchPoint for
    // the confidence.
    const int32_t Index = CreateKnowledgeEntry(Kb, Alert.Source, AIKB_EnemyPawn, 0);
    auto* Entry = Index < 0 ? nullptr : dynamic_cast<FAIKBPawnEntry*>(Kb.Rows[AIKB_EnemyPawn][size_t(Index)].get());
    if (!Entry)
        return nullptr;
    Entry->SetAwareness(true);
    Entry->Location = At;
    Entry->Touch(Kb.Now);
    Entry->StimulusFlags = Alert.Flags;
    Entry->ClearPerceived();
    Entry->SearchReached = 1;
    return Entry;
}

void FAlertRun::FinishSearchPoint(FAIKBPawnEntry& Entry, float Start)
{
    Entry.Confidence = Start;
    Entry.SetFreshness(std::min(Entry.Freshness, Start));
    Entry.Intensity = 1.0f;
    // The stored score is a fraction scaled by 32768, so 16384 is passed on as 0.5.
    if (BestCause)
        Entry.SetCause(BestCause->Cause, float(BestCause->CauseScore) / 32768.0f);
    Entry.Unseen = 1;
}

int32_t FAlertRun::PlaceAtRoutePoints(const std::vector<FRouteCandidate>& List, bool Near, int32_t Budget)
{
    int32_t Placed = 0;
    const UAIKnowledgeBase::FRow& Row = Kb.Rows[AIKB_RoutePoint];
    for (const FRouteCandidate& Candidate : List)
    {
        if (Placed >= Budget)
            break;
        const auto& Point = static_cast<const FAIKBTypedEntry&>(*Row[size_t(Candidate.Index)]);
        const FNavRoutePoint& Record = Mesh->RoutePoints[Point.RecordIndex];
        const FVector At = Point.GetLocation();
        bool Skip = false;
        float Nearest = std::numeric_limits<float>::max();
        float NearestFreshness = 0.0f;
        for (const FAIKBPawnEntry* Place : Places)
        {
            const float Distance = Near ? (Place->GetLocation() - At).SizeSquared()
                                        : HorizontalDistance(Place->GetLocation(), At);
            // With an anchor, a place limits the choice only if it has stimulus bit 1 or the alert
            // is purely weak. The flags read here are those UpdateBelievedPlaces has already
            // rewritten.
            const bool Counts = !Alert.Anchor || (Place->StimulusFlags & 1) || Alert.Flags == AIAlert_Weak;
            // In the far list a point is also refused when it lies further from a place than the
            // enemy could be: freshness 0.7 allows 300 units, freshness 0.2 allows 800.
            if (Near ? Distance < NearbyPlace * NearbyPlace
                     : Distance < NearbyPlace || (Counts && Distance > 1000.0f * (1.0f - Place->Freshness)))
            {
                Skip = true;
                break;
            }
            if (Distance < Nearest)
            {
                Nearest = Distance;
                NearestFreshness = Place->Freshness;
            }
        }
        if (Skip)
            continue;
        FAIKBPawnEntry* Entry = NewSearchPoint(At);
        if (!Entry)
            break;
        Entry->ModeAlerted = Record.Param2;
        Entry->Triangle = -1;
        float Start = 0.0f;
        if (Near)
        {
            Entry->SearchCenter = FVector();
            // Leaves the point without a search area, so a later alert may still assign one.
            Entry->SearchRadius = 0.0f;
            Entry->ObservedFrom = Entry->Location;
            Entry->LastSightingTime = Candidate.Sighting;
            Entry->SearchTriangle = -1;
            Start = 0.9f;
            if (NearestFreshness > 0.9f)
                Start = 0.9f + (NearestFreshness - 0.9f) * std::max(0.0f, 1.0f - Nearest * 0.001f) * 0.1f;
        }
        else
        {
            if (ValidTriangle(Alert.AlertTriangle))
                PointAtAlertArea(*Entry);
            else
            {
                Entry->ObservedFrom = Entry->Location;
                Entry->SearchTriangle = -1;
            }
            // Ten seconds unseen count as full age. At 8 seconds, intensity 0.8 and weight 1, the
            // start is 0.9 x 0.74 = 0.666 before any raise toward a nearby place.
            const float Age = std::min(1.0f, (Kb.Now - Record.LastSeenTime) * 0.1f);
            Start = RaiseTowards((Age * 0.5f + 0.5f) * (Alert.Intensity * 0.55f + 0.3f) * Weight(), NearestFreshness,
                                 Nearest);
        }
        FinishSearchPoint(*Entry, Start);
        ++Placed;
    }
    return Placed;
}

void FAlertRun::PlaceInTriangles(const std::vector<int32_t>& Triangles)
{
    bool AnyKnownTriangle = false;
    for (const FAIKBPawnEntry* Place : Places)
        AnyKnownTriangle = AnyKnownTriangle || Place->Triangle >= 0;
    struct FCandidate
    {
        int32_t Triangle;
        float Recency;
        float Nearest;
        float Freshness;
    };
    std::vector<FCandidate> Candidates;
    // Lowers Remaining itself, and only when an entry was made, unlike PlaceAtRoutePoints, whose
    // caller subtracts the returned count.
    auto Place = [&](int32_t Triangle, float Nearest, float Freshness) {
        FVector At;
        WallPointOfTriangle(*Mesh, At, Triangle);
        FAIKBPawnEntry* Entry = NewSearchPoint(At);
        if (!Entry)
            return;
        if (ValidTriangle(Alert.AlertTriangle))
            PointAtAlertArea(*Entry);
        else
        {
            Entry->ObservedFrom = TriangleCentre(Triangle);
            Entry->SearchTriangle = -1;
        }
        Entry->Triangle = Triangle;
        FinishSearchPoint(*Entry, RaiseTowards((Alert.Intensity * 0.5f + 0.3f) * Weight(), Freshness, Nearest));
        --Remaining;
    };
    for (const int32_t T : Triangles)
    {
        if (Remaining <= 0)
            break;
        if (!ValidTriangle(T) || std::any_of(Places.begin(), Places.end(),
                                             [&](const FAIKBPawnEntry* P) { return P->Triangle == T; }))
            continue;
        const FVector Centre = TriangleCentre(T);
        bool AnyStrong = false, IsCovered = false;
        float Nearest = std::numeric_limits<float>::max(), NearestFreshness = 0.0f;
        for (const FAIKBPawnEntry* Entry : Places)
        {
            if (!(Entry->StimulusFlags & StrongBitsMask))
                continue;
            AnyStrong = true;
            float Distance = 0.0f;
            // A place without a triangle is measured only if no place has one; a place with a
            // triangle only if that triangle was collected. AnyStrong is set before this, so an
            // unmeasured place still restricts the choice.
            if (Entry->Triangle == -1 && !AnyKnownTriangle)
                Distance = HorizontalDistance(Entry->GetLocation(), Centre);
            else if (Entry->Triangle >= 0 && std::find(Triangles.begin(), Triangles.end(), Entry->Triangle) != Triangles.end())
                Distance = (Entry->GetLocation() - Centre).Length();
            else
                continue;
            // Here covered means within the enemy's possible reach: at freshness 0.7, a centre
            // more than 50 and less than 300 units away. Once any place has other stimuli, only
            // such triangles go on.
            if (Distance > NearbyPlace && Distance < 1000.0f * (1.0f - Entry->Freshness))
                IsCovered = true;
            else if (Distance < Nearest)
            {
                Nearest = Distance;
                NearestFreshness = Entry->Freshness;
            }
        }
        if (T == Alert.AlertTriangle || (AnyStrong && !IsCovered))
            continue;
        float Least = std::numeric_limits<float>::max(), Most = 0.0f;
        for (const int32_t Vertex : Mesh->Triangles[T].Vertex)
        {
            if (Vertex < 0 || Vertex >= Mesh->Vertices.Num())
                continue;
            const float D = (Mesh->Vertices[Vertex] - Alert.AlertPoint).SizeSquared();
            Least = std::min(Least, D);
            Most = std::max(Most, D);
        }
        // The ring is tested by squared vertex distances: the nearest must be inside the outer
        // radius and the farthest outside the inner one. Vertices at 300, 500 and 900 pass for a
        // ring from 400 to 800. Without a valid vertex, Least keeps its huge start value and the
        // triangle is refused.
        if (!(Least < Alert.OuterRadius * Alert.OuterRadius && Most > Alert.InnerRadius * Alert.InnerRadius))
            continue;
        const float Recency = ActorTriangleRecency(Kb, T, Alert.Source);
        // Recency 0 takes a place at once. Values below 0.5 wait in a list of at most five,
        // greatest first, and get only what is left after the whole pass; higher values are
        // dropped.
        if (Recency == 0.0f)
            Place(T, Nearest, NearestFreshness);
        else if (Recency < 0.5f)
        {
            const auto At = std::find_if(Candidates.begin(), Candidates.end(),
                                         [&](const FCandidate& C) { return C.Recency < Recency; });
            if (At - Candidates.begin() < MaxTriangleCandidates)
            {
                Candidates.insert(At, FCandidate{T, Recency, Nearest, NearestFreshness});
                if (int32_t(Candidates.size()) > MaxTriangleCandidates)
                    Candidates.pop_back();
            }
        }
    }
    for (const FCandidate& Candidate : Candidates)
    {
        if (Remaining <= 0)
            break;
        Place(Candidate.Triangle, Candidate.Nearest, Candidate.Freshness);
    }
}

void FAlertRun::Run()
{
    FVector Sum;
    for (const auto& Held : Kb.Rows[AIKB_EnemyPawn])
    {
        auto* Entry = dynamic_cast<FAIKBPawnEntry*>(Held.get());
        if (Entry && Entry->Object == Alert.Source && Entry->IsConfirmed() && Entry->IsKnown() && !Entry->SpawnPending)
        {
            Places.push_back(Entry);
            Sum += Entry->GetLocation();
        }
    }
    // With several believed places the run goes on even if one of them is perceived.
    if (Places.size() == 1 && Places.front()->PerceivedNow && Places.front()->IsConfirmed())
        return; // the enemy is in sight
    const FVector Centre = (Sum + Alert.AlertPoint) / float(Places.size() + 1);
    if (!ValidTriangle(Alert.AlertTriangle))
        Alert.AlertTriangle = -1;
    AnchorPoint = Alert.AlertTriangle < 0 ? Alert.AlertPoint : TriangleCentre(Alert.AlertTriangle);
    if (!(Alert.Flags & AIAlert_Strong))
        AnchorToNearestObjective(Centre);
    // The objective may have brought a triangle of its own, or -1, so the index is checked again
    // before anything uses it.
    if (!ValidTriangle(Alert.AlertTriangle))
        Alert.AlertTriangle = -1;
    if (!UpdateBelievedPlaces())
        return;
    // A place forgotten for lying outside the ring no longer steers where
    // the search points go.
    Places.erase(std::remove_if(Places.begin(), Places.end(), [](const FAIKBPawnEntry* P) { return !P->IsKnown(); }),
                 Places.end());
    // One well-founded place above 0.95 is enough; spreading search points around it would only
    // dilute the search.
    if (Kept > 0 && Strongest > 0.95f)
        return;
    if (!Mesh || Mesh->NumTriangles() == 0)
        return;
    Remaining = AIAlertMaxPlaces - Kept;
    // When no kept place has a known triangle, one slot is held back for PlaceInTriangles. If the
    // maximum were 8 with 3 kept, Remaining would be 5 and Budget 4.
    int32_t Budget = Covered == 0 ? AIAlertMaxPlaces - 1 - Kept : Remaining;
    // Even with every slot taken by places with triangles, one near route point may still be
    // added; Remaining is then below zero, which shuts out the later stages.
    if (Covered >= AIAlertMaxPlaces)
        Budget = 1;
    TArray<int32_t> Collected;
    CollectTrianglesInRadius(*Mesh, Alert.AlertPoint, Alert.OuterRadius + TriangleSearchMargin, Alert.AlertTriangle,
                             Collected, true);
    if (Budget > 0)
    {
        std::vector<FRouteCandidate> Near, Far;
        SplitRoutePointCandidates(Near, Far);
        Remaining -= PlaceAtRoutePoints(Near, true, Budget);
        Budget = Remaining - (Covered == 0 ? 1 : 0);
        if (Budget > 0)
            Remaining -= PlaceAtRoutePoints(Far, false, Budget);
    }
    if (Remaining > 0)
    {
        std::vector<int32_t> Triangles;
        for (int32_t I = 0; I < Collected.Num(); ++I)
            Triangles.push_back(Collected[I]);
        PlaceInTriangles(Triangles);
    }
}
} // namespace

void RaiseAreaAlert(FAreaAlert Alert)
{
    const auto* Pawn = Cast<APawn>(Alert.Source);
    if (!Alert.Kb || !Pawn || Pawn->Health < 1)
        return;
    FAlertRun(Alert).Run();
}

void RaisePendingAlerts(UAIKnowledgeBase& Kb)
{
    const auto* Own = Cast<ANPCPawn>(Kb.OwnPawn());
    // Without bands there is no ring to raise: the records stay as they are.
    if (!Own || Own->AlertLevel == 0 || Own->AlertRadii.empty())
        return;
    const std::vector<float>& Radii = Own->AlertRadii;
    const int32_t Count = int32_t(Radii.size());
    // Alert level 1 shifts the bands by one, level 2 and above by none, so a less alert pawn gets
    // a wider ring for the same record.
    const int32_t Shift = std::clamp(2 - Own->AlertLevel, 0, 2);
    auto Radius = [&](int32_t Index) { return Radii[size_t(std::clamp(Index, 0, Count - 1))]; };
    // Raising an alert may add records; walk by index.
    for (size_t I = 0; I < Kb.ActiveAlerts.size(); ++I)
    {
        FAIKBAlertRecord& Record = Kb.ActiveAlerts[I];
        if (!Record.Active)
            continue;
        // Cleared before the alert is raised, and the fields are copied out first, because raising
        // may add records and leave this reference dangling.
        Record.Active = 0;
        const int32_t Band = Record.Kind;
        const float Factor = Record.Value;
        FAreaAlert Alert;
        Alert.Kb = &Kb;
        Alert.Source = Record.Subject;
        Alert.AlertPoint = Record.Location;
        Alert.AlertTriangle = Kb.Snapshot.NavTriangle;
        // With radii 500, 1000, 2000 and factor 1, band 1 gives a ring from 500 to 1000 without
        // shift, and from 0 to 2000 with a shift of 1.
        Alert.InnerRadius = Band - Shift > 0 ? Radius(Band - Shift - 1) * Factor : 0.0f;
        Alert.OuterRadius = Radius(std::min(Shift + Band, Count - 1)) * Factor;
        Alert.Flags = AIAlert_Weak;
        // Falls with the band: of three bands, band 0 gives 1, band 1 about 0.67 and band 2 about
        // 0.33.
        Alert.Intensity = 1.0f - float(Band) / float(Count);
        RaiseAreaAlert(Alert);
    }
}

EWallPointKind WallPointOfTriangle(const UNavMesh& Mesh, FVector& OutPoint, int32_t Triangle)
{
    // The point is written on every path: zero for an invalid triangle, otherwise the centre until
    // a corner or wall is found.
    OutPoint = FVector();
    if (!Mesh.IsValidTriangle(Triangle))
        return EWallPointKind::Centre;
    const FNavTriangle& T = Mesh.Triangles[Triangle];
    OutPoint = T.Center;
    // Leaves Out alone when the index is out of range, so a failed lookup keeps the centre as
    // fallback.
    auto VertexAt = [&](int32_t Vertex, FVector& Out) {
        if (Vertex < 0 || Vertex >= Mesh.Vertices.Num())
            return false;
        Out = Mesh.Vertices[Vertex];
        return true;
    };
    for (int32_t I = 0; I < 3; ++I)
        if (T.Neighbour[I] < 0 && T.Neighbour[(I + 1) % 3] < 0 && VertexAt(T.Vertex[(I + 1) % 3], OutPoint))
            return EWallPointKind::Corner;
    for (int32_t I = 0; I < 3; ++I)
    {
        FVector A, B;
        if (T.Neighbour[I] < 0 && VertexAt(T.Vertex[I], A) && VertexAt(T.Vertex[(I + 1) % 3], B))
        {
            OutPoint = (A + B) * 0.5f;
            return EWallPointKind::Wall;
        }
    }
    // The triangle has no usable wall edge of its own, so a vertex it shares with a neighbour is
    // taken if one of that neighbour's wall edges ends there.
    for (const int32_t Neighbour : T.Neighbour)
    {
        if (!Mesh.IsValidTriangle(Neighbour))
            continue;
        const FNavTriangle& N = Mesh.Triangles[Neighbour];
        for (int32_t J = 0; J < 3; ++J)
        {
            const int32_t End = N.Vertex[(J + 1) % 3];
            if (N.Neighbour[J] < 0 && std::find(std::begin(T.Vertex), std::end(T.Vertex), End) != std::end(T.Vertex) &&
                VertexAt(End, OutPoint))
                return EWallPointKind::Wall;
        }
    }
    OutPoint = T.Center;
    return EWallPointKind::Centre;
}
