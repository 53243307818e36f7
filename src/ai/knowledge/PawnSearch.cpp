// The search for a pawn out of sight: search points and hypotheses spread
// over the navigation mesh.

#include "ai/knowledge/PawnSearch.h"

#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"

#include <algorithm>
#include <cmath>

namespace
{
bool IsBlocked(const UNavMesh& Mesh, int32_t Triangle)
{
    return Mesh.IsValidTriangle(Triangle) && (Mesh.Triangles[Triangle].Flags & NavSearchBlockedFlags) != 0;
}

// A candidate place to look from: far enough from where the search began,
// inside the area, on an open triangle.
bool AcceptsSearchPoint(const FAIKBPawnEntry& Entry, const UNavMesh& Mesh, int32_t Triangle, const FVector& Point)
{
    if (!Entry.SearchOrigin.IsNullVector() && (Point - Entry.SearchOrigin).SizeSquared() <= 300.0f * 300.0f)
        return false;
    return IsInSearchArea(Entry, Point) && !IsBlocked(Mesh, Triangle);
}

void ChooseSearchPoint(FAIKBPawnEntry& Entry, const UNavMesh& Mesh, int32_t Triangle)
{
    Entry.ObservedFrom = Mesh.Triangles[Triangle].Center;
    Entry.SearchTriangle = Triangle;
    Entry.SearchState = 1;
}

// The decay of a hypothesis's confidence by how its place was put on the
// mesh: alarm-only stimuli fade fastest, anything more than an alarm slowest.
float ReachDecay(int32_t StimulusFlags, EReachableOutcome Outcome)
{
    if (Outcome == EReachableOutcome::OnMesh)
        return 1.0f;
    float First = 0.9f, Second = 0.8f;
    if (StimulusFlags == 128)
        First = 0.6f, Second = 0.5f;
    else if (StimulusFlags & ~0x180)
        First = 0.99f, Second = 0.98f;
    return Outcome == EReachableOutcome::Moved ? Second : First;
}

int16_t SignedAngle(int32_t Angle)
{
    return int16_t(uint16_t(uint32_t(Angle) & 0xFFFFu));
}
} // namespace

EReachableOutcome MoveToReachablePoint(const UNavMesh& Mesh, FVector& Point, int32_t Hint)
{
    const int32_t Triangle = FindTriangle(Mesh, Point, Hint);
    if (Mesh.IsValidTriangle(Triangle) && !(Mesh.Triangles[Triangle].Flags & NavUnreachableFlags))
        return EReachableOutcome::OnMesh;
    FVector OnMesh;
    if (FindNearestPointOnMesh(Mesh, Point, Triangle >= 0 ? Triangle : Hint, 90.0f, NavUnreachableFlags, true,
                               OnMesh) < 0)
        return EReachableOutcome::NoneNear;
    Point = OnMesh;
    return EReachableOutcome::Moved;
}

bool IsInSearchArea(const FAIKBPawnEntry& Entry, const FVector& Point)
{
    return Entry.SearchRadius == 0.0f ||
           (Point - Entry.SearchCenter).SizeSquared() <= Entry.SearchRadius * Entry.SearchRadius;
}

void SetSearchOrigin(FAIKBPawnEntry& Entry, const FVector& Point)
{
    Entry.SearchOrigin = Point;
    if (Entry.SearchState == 1 && (Entry.ObservedFrom - Point).SizeSquared() < 90000.0f)
    {
        Entry.SearchState = 2;
        Entry.SearchReached = 1;
    }
}

void FindSearchPoint(FAIKBPawnEntry& Entry)
{
    UAIKnowledgeBase* Kb = Entry.Owner;
    UNavMesh* Mesh = Kb ? Kb->NavMesh : nullptr;
    if (!Mesh || Mesh->NumTriangles() == 0)
        return;
    FNavRuntimeScope Scope(*Mesh);
    const FVector Self = Kb->Snapshot.SelfLocation;

    // A place a teammate has dealt with, at or below the mercenary's level:
    // look from a point 400 units short of it on the line from here; when
    // that point is not where the pawn was watched from, and the pawn is in
    // view now, the places between here and there are candidates too.
    bool HaveProjected = false, HaveList = false;
    FVector Projected;
    TArray<int32_t> Candidates;
    if (Entry.IsDoneBy(nullptr, nullptr) && Entry.Location.Z < Self.Z + 100.0f)
    {
        FVector Away = Entry.Location - Self;
        const float Distance = Away.Length();
        if (Distance > 0.0f)
            Away = Away / Distance;
        Projected = Entry.Location - Away * 400.0f;
        HaveProjected = true;
        if ((Projected - Entry.ObservedFrom).SizeSquared() > 1200.0f && Entry.PerceivedNow)
        {
            CollectTrianglesInRadius(*Mesh, Self, Distance + 100.0f, -1, Candidates, false);
            HaveList = true;
        }
    }
    if (Entry.SearchRadius != 0.0f)
    {
        TArray<int32_t> Area;
        CollectTrianglesInRadius(*Mesh, Entry.SearchCenter, Entry.SearchRadius + 100.0f, -1, Area, false);
        for (int32_t I = 0; I < Area.Num(); ++I)
            Candidates.AddItem(Area[I]);
        HaveList = true;
    }

    bool Found = false;
    if (HaveProjected)
    {
        const int32_t Triangle = FindTriangle(*Mesh, Projected, Entry.Triangle);
        if (Mesh->IsValidTriangle(Triangle) && AcceptsSearchPoint(Entry, *Mesh, Triangle, Projected))
        {
            Entry.ObservedFrom = Projected;
            Entry.SearchTriangle = Triangle;
            Entry.SearchState = 1;
            Found = true;
        }
    }
    if (!Found && HaveList)
    {
        for (int32_t I = 0; I < Candidates.Num() && !Found; ++I)
        {
            const int32_t Triangle = Candidates[I];
            if (Mesh->IsValidTriangle(Triangle) &&
                AcceptsSearchPoint(Entry, *Mesh, Triangle, Mesh->Triangles[Triangle].Center))
            {
                ChooseSearchPoint(Entry, *Mesh, Triangle);
                Found = true;
            }
        }
        if (!Found && Entry.SearchRadius == 0.0f)
        {
            // Nothing between here and there: look at the place itself, and
            // the search ends.
            Entry.ObservedFrom = Entry.Location;
            Entry.SearchState = 2;
        }
        else if (!Found)
        {
            // Nothing left in the area: look from its middle and widen it,
            // up to a limit where the search ends.
            if (Mesh->IsValidTriangle(Entry.SearchTriangle))
                Entry.ObservedFrom = Mesh->Triangles[Entry.SearchTriangle].Center;
            if (Entry.SearchRadius < 1500.0f)
                Entry.SearchRadius += 400.0f;
            if (Entry.SearchRadius >= 1500.0f)
                Entry.SearchState = 2;
        }
    }
    else if (!Found)
    {
        // The whole mesh, a few tests a step, continuing where the last
        // step stopped.
        int32_t Rejected = 0;
        while (Rejected < 10)
        {
            if (Entry.SearchCursor >= Mesh->NumTriangles())
            {
                Entry.SearchState = 2;
                Entry.SearchCursor = 0;
                Entry.ObservedFrom = Entry.Location;
                break;
            }
            const int32_t Triangle = Entry.SearchCursor++;
            if (AcceptsSearchPoint(Entry, *Mesh, Triangle, Mesh->Triangles[Triangle].Center))
            {
                ChooseSearchPoint(Entry, *Mesh, Triangle);
                break;
            }
            ++Rejected;
        }
    }
    Entry.SearchTime = Kb->Now;
}

bool IsSearched(const FAIKBPawnEntry& Entry, int32_t Triangle)
{
    if (!Entry.Owner)
        return false;
    const auto Found = Entry.Owner->SearchedTriangles.find(Entry.Object);
    return Found != Entry.Owner->SearchedTriangles.end() && Found->second.count(Triangle) != 0;
}

void MarkSearched(FAIKBPawnEntry& Entry, int32_t Triangle)
{
    if (Entry.Owner && Triangle >= 0)
        Entry.Owner->SearchedTriangles[Entry.Object].insert(Triangle);
}

int32_t SpreadOverMesh(FAIKBPawnEntry& Entry)
{
    UAIKnowledgeBase* Kb = Entry.Owner;
    UNavMesh* Mesh = Kb ? Kb->NavMesh : nullptr;
    if (!Mesh || !Mesh->IsValidTriangle(Entry.Triangle) || Entry.Location.Z > Entry.ObservedFrom.Z + 100.0f)
        return -1;
    UAIKnowledgeBase::FRow& Row = Kb->Rows[size_t(Entry.Type)];
    int32_t SameObject = 0;
    for (const auto& Other : Row)
        if (Other->IsKnown() && Other->Object == Entry.Object)
            ++SameObject;

    int32_t Made = 0;
    FVector Centers[3];
    int32_t Neighbours[3] = {-1, -1, -1};
    {
        FNavRuntimeScope Scope(*Mesh);
        for (int32_t Edge = 0; Edge < 3; ++Edge)
        {
            Neighbours[Edge] = Mesh->Triangles[Entry.Triangle].Neighbour[Edge];
            if (Mesh->IsValidTriangle(Neighbours[Edge]))
                Centers[Edge] = Mesh->Triangles[Neighbours[Edge]].Center;
        }
    }
    for (int32_t Edge = 0; Edge < 3; ++Edge)
    {
        const int32_t Neighbour = Neighbours[Edge];
        if (!Mesh->IsValidTriangle(Neighbour))
            continue;
        // A hypothesis already there grows surer instead of a second one.
        FAIKBPawnEntry* There = nullptr;
        for (const auto& Other : Row)
        {
            auto* Pawn = dynamic_cast<FAIKBPawnEntry*>(Other.get());
            if (Pawn && Pawn != &Entry && Pawn->IsConfirmed() && Pawn->Object == Entry.Object &&
                Pawn->Triangle == Neighbour)
                There = Pawn;
        }
        if (There)
        {
            const float F = There->Freshness;
            const float Surer = (2.0f - F) * F;
            There->SetFreshness(Surer);
            if (Surer > There->Confidence)
                There->Confidence = Surer;
            continue;
        }
        if (IsSearched(Entry, Neighbour) && !(SameObject == 1 && (Entry.StimulusFlags & 1)))
            continue;
        // The pawn may have gone on to the neighbour: its centre, at body
        // height, put on the walkable mesh; the less directly it could get
        // there, the less sure the hypothesis.
        FVector Place = Centers[Edge] + FVector(0.0f, 0.0f, 80.0f);
        const FVector Aimed = Place;
        EReachableOutcome Outcome;
        {
            FNavRuntimeScope Scope(*Mesh);
            Outcome = MoveToReachablePoint(*Mesh, Place, Neighbour);
        }
        float Confidence = Entry.Confidence * ReachDecay(Entry.StimulusFlags, Outcome);
        float Freshness = std::min(Entry.Freshness, Confidence);
        if (Entry.StimulusFlags == 128)
        {
            const float Fade = std::max(0.0f, 1.0f - 0.002f * (Place - Aimed).Length());
            Confidence *= Fade;
            Freshness *= Fade;
        }
        const int32_t Index = int32_t(Row.size());
        Row.push_back(Entry.Clone());
        auto& Derived = static_cast<FAIKBPawnEntry&>(*Row[size_t(Index)]);
        Derived.Message = nullptr;
        Derived.PathInfo.reset();
        Derived.Location = Derived.ObservedFrom = Place;
        Derived.Direction = FVector();
        Derived.Confidence = Confidence;
        Derived.SetFreshness(Freshness);
        Derived.IsDerived = 1;
        Derived.Triangle = Neighbour;
        Derived.SearchState = 0;
        Derived.SearchTriangle = -1;
        ++Made;
    }
    return Made;
}

FAIProbeTrace GAIProbeTrace;

int32_t SpreadByProbes(FAIKBPawnEntry& Entry)
{
    constexpr int32_t ProbeTraceFlags = 1031;
    const FVector Extent(16.0f, 16.0f, 16.0f);
    if (!GAIProbeTrace || !Entry.Owner)
        return 0;
    const FVector From = Entry.Location;
    const FVector Dir = Entry.Direction;
    const bool Still = Dir.IsNullVector();
    // A pawn moving over a drop: it is not on a floor to spread from.
    if (!Still && GAIProbeTrace(From, From - FVector(0.0f, 0.0f, 180.0f), FVector(), ProbeTraceFlags))
        return -1;
    struct FProbe
    {
        bool Wanted;
        FVector Offset; // where the probe's point lies
        FVector Traced; // how far the probe is traced
    };
    const FProbe Probes[5] = {
        {Still || Dir.X > 0.0f, FVector(50.0f, 0.0f, 0.0f), FVector(50.0f, 0.0f, 0.0f)},
        {Still || Dir.X < 0.0f, FVector(-50.0f, 0.0f, 0.0f), FVector(-50.0f, 0.0f, 0.0f)},
        {Still || Dir.Y > 0.0f, FVector(0.0f, 50.0f, 0.0f), FVector(0.0f, 50.0f, 0.0f)},
        {Still || Dir.Y < 0.0f, FVector(0.0f, -50.0f, 0.0f), FVector(0.0f, -50.0f, 0.0f)},
        {Still || Dir.Z < 0.0f, FVector(0.0f, 0.0f, -50.0f), FVector(0.0f, 0.0f, -70.0f)},
    };
    // Anything more than an alarm keeps most of its confidence.
    const float Decay = (Entry.StimulusFlags & ~0x180) ? 0.975f : 0.9f;
    int32_t Made = 0;
    for (const FProbe& Probe : Probes)
    {
        if (!Probe.Wanted || !GAIProbeTrace(From, From + Probe.Traced, Extent, ProbeTraceFlags))
            continue;
        FAIKBPawnEntry* Derived = Entry.SpawnDerivedEntry();
        if (!Derived)
            break;
        Derived->Location = From + Probe.Offset;
        Derived->ObservedFrom = Entry.ObservedFrom;
        Derived->Direction = Probe.Offset * (1.0f / 50.0f);
        Derived->StimulusFlags = Entry.StimulusFlags;
        Derived->IsDerived = 1;
        Derived->Triangle = -1;
        Derived->Confidence = Entry.Confidence * Decay;
        Derived->SetFreshness(std::min(Entry.Freshness, Derived->Confidence));
        Derived->Intensity = Entry.Intensity;
        Derived->Cause = Entry.Cause;
        Derived->CauseScore = Entry.CauseScore;
        Derived->SearchReached = 1;
        Derived->ModeAlerted = Entry.ModeAlerted;
        ++Made;
    }
    return Made;
}

bool IsPlaceInView(const FVector& Eye, const FVector& ViewDirection, const FVector& Point)
{
    const FVector ToPoint = Point - Eye;
    const float H = ToPoint.SizeSquared();
    if (H < 4000.0f)
        return true;
    const int32_t DYaw = std::abs(int32_t(SignedAngle(ToPoint.ToYaw() - ViewDirection.ToYaw())));
    const int32_t DPitch = std::abs(int32_t(SignedAngle(ToPoint.ToPitch() - ViewDirection.ToPitch())));
    int32_t YawWindow = 1000;
    int32_t PitchWindow = SignedAngle(ToPoint.ToPitch()) < 13001 ? 1000 : 3500;
    if (H < 160000.0f)
        PitchWindow = int32_t(10230.0f - 0.057f * H);
    if (H < 90000.0f)
        YawWindow = int32_t(6232.0f - 0.058f * H);
    return DYaw < YawWindow && DPitch < PitchWindow;
}
