// The search for a pawn out of sight on the two-room level: hypotheses
// spread onto the neighbouring triangles once the place was looked at,
// searched triangles are not visited twice, search points respect the
// area and the origin, and the view windows narrow with distance.

#include "AILevelTest.h"

#include "ai/knowledge/AIMessages.h"
#include "ai/knowledge/ActorRecords.h"
#include "ai/knowledge/PawnSearch.h"
#include "ai/nav/NavMeshQueries.h"

#include <algorithm>
#include <cmath>

namespace
{
class PawnSearchTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        AI = MakeMerc(RoomA);
        Kb = AI->KnowledgeBase;
        Spy = MakePawn(RoomB, true);
        Kb->Now = 10.0f;
    }
    // A confirmed enemy entry believed to stand at the centre of a triangle
    // in room B, last perceived at Now.
    FAIKBPawnEntry& EnemyAt(int32_t Triangle)
    {
        const int32_t Index = CreateKnowledgeEntry(*Kb, Spy, AIKB_EnemyPawn, 0);
        auto& Entry = static_cast<FAIKBPawnEntry&>(*Kb->Entry(AIKB_EnemyPawn, Index));
        Entry.SetAwareness(true);
        Entry.StimulusFlags = 1;
        Entry.LastPerceivedTime = Kb->Now;
        Entry.Location = Mesh->Triangles[Triangle].Center + FVector(0, 0, 40);
        Entry.ObservedFrom = Mesh->Triangles[Triangle].Center;
        Entry.Triangle = Triangle;
        Entry.Unseen = 1;
        return Entry;
    }
    std::vector<FAIKBPawnEntry*> KnownEntriesOfSpy() const
    {
        std::vector<FAIKBPawnEntry*> Known;
        for (const auto& Entry : Kb->Rows[AIKB_EnemyPawn])
            if (Entry->IsKnown() && Entry->Object == Spy)
                Known.push_back(static_cast<FAIKBPawnEntry*>(Entry.get()));
        return Known;
    }
    int32_t InteriorTriangleOfRoomB() const
    {
        const int32_t Triangle = FindTriangle(*Mesh, RoomB, -1);
        EXPECT_TRUE(Mesh->IsValidTriangle(Triangle));
        return Triangle;
    }

    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
    APawn* Spy = nullptr;
};
} // namespace

TEST_F(PawnSearchTest, SpreadingMakesHypothesesOnUnsearchedNeighboursAndStrengthensExistingOnes)
{
    const int32_t Start = InteriorTriangleOfRoomB();
    std::vector<int32_t> Neighbours;
    for (int32_t Edge = 0; Edge < 3; ++Edge)
        if (Mesh->IsValidTriangle(Mesh->Triangles[Start].Neighbour[Edge]))
            Neighbours.push_back(Mesh->Triangles[Start].Neighbour[Edge]);
    ASSERT_GE(Neighbours.size(), 2u);

    // One neighbour already holds a hypothesis at half freshness, another
    // was searched.
    FAIKBPawnEntry& Existing = EnemyAt(Neighbours[0]);
    Existing.SetFreshness(0.5f);
    Existing.Confidence = 0.6f;
    FAIKBPawnEntry& Entry = EnemyAt(Start);
    Entry.SetFreshness(0.9f);
    MarkSearched(Entry, Neighbours[1]);

    const int32_t Made = SpreadOverMesh(Entry);
    EXPECT_EQ(Made, int32_t(Neighbours.size()) - 2);
    EXPECT_FLOAT_EQ(Existing.Freshness, 0.75f) << "(2 - F) F";
    EXPECT_FLOAT_EQ(Existing.Confidence, 0.75f) << "raised to the new freshness";
    for (FAIKBPawnEntry* Known : KnownEntriesOfSpy())
    {
        if (Known == &Entry || Known == &Existing)
            continue;
        EXPECT_EQ(Known->IsDerived, 1);
        EXPECT_TRUE(std::find(Neighbours.begin() + 2, Neighbours.end(), Known->Triangle) != Neighbours.end());
        EXPECT_FLOAT_EQ(Known->Location.Z, Mesh->Triangles[Known->Triangle].Center.Z + 80.0f);
        EXPECT_FLOAT_EQ(Known->Freshness, 0.9f);
        EXPECT_EQ(Known->Message, nullptr);
    }

    // A place raised far above where it is searched from cannot spread.
    FAIKBPawnEntry& Raised = EnemyAt(Start);
    Raised.Location.Z = Raised.ObservedFrom.Z + 150.0f;
    EXPECT_EQ(SpreadOverMesh(Raised), -1);
}

TEST_F(PawnSearchTest, APlaceIsPutOnTheWalkableMeshWithItsOutcome)
{
    // RoomB is the middle of the room's corner cell, 40 above its floor; the
    // walls run 50 units from it.
    const FVector Floor = RoomB - FVector(0, 0, 40);
    const int32_t Under = FindTriangle(*Mesh, RoomB, -1);
    ASSERT_TRUE(Mesh->IsValidTriangle(Under));
    struct FCase
    {
        const char* What;
        FVector Point;
        EReachableOutcome Outcome;
    };
    const FCase Cases[] = {
        {"over an open triangle", RoomB, EReachableOutcome::OnMesh},
        {"30 units beyond the wall", Floor + FVector(80, 0, 0), EReachableOutcome::Moved},
        {"200 units beyond the wall", Floor + FVector(250, 0, 0), EReachableOutcome::NoneNear},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        FVector Point = Case.Point;
        EXPECT_EQ(MoveToReachablePoint(*Mesh, Point, -1), Case.Outcome);
        if (Case.Outcome == EReachableOutcome::Moved)
        {
            EXPECT_NEAR(Point.X, Floor.X + 50.0f, 0.5f) << "on the wall's border edge";
            EXPECT_LT(std::abs(Point.Y - Floor.Y), 50.0f) << "beside the corner cell";
        }
        else
            EXPECT_EQ(Point, Case.Point) << "kept";
    }

    // A triangle nobody can stand on: the place moves off it, onto an open
    // triangle's border within 90 units.
    Mesh->Triangles[Under].Flags |= 0x20;
    FVector Point = RoomB;
    EXPECT_EQ(MoveToReachablePoint(*Mesh, Point, Under), EReachableOutcome::Moved);
    EXPECT_LE((Point - RoomB).Length(), 90.0f);
    const int32_t Now = FindTriangle(*Mesh, Point, -1);
    EXPECT_TRUE(Mesh->IsValidTriangle(Now));
    EXPECT_NE(Now, Under);
    Mesh->Triangles[Under].Flags &= ~0x20;
}

TEST_F(PawnSearchTest, AHypothesisOnAnUnwalkableNeighbourIsMovedAndLessSure)
{
    const int32_t Start = InteriorTriangleOfRoomB();
    int32_t Blocked = -1;
    for (int32_t Next : Mesh->Triangles[Start].Neighbour)
        if (Mesh->IsValidTriangle(Next) && Blocked < 0)
            Blocked = Next;
    ASSERT_GE(Blocked, 0);
    Mesh->Triangles[Blocked].Flags |= 0x40;
    FVector Expected = Mesh->Triangles[Blocked].Center + FVector(0, 0, 80);
    const FVector Aimed = Expected;
    const EReachableOutcome Outcome = MoveToReachablePoint(*Mesh, Expected, Blocked);
    ASSERT_NE(Outcome, EReachableOutcome::OnMesh);
    const float Moved = (Expected - Aimed).Length();

    // Decay by the stimulus that made the belief: (none near, moved).
    struct FCase
    {
        int32_t Flags;
        float NoneNear, MovedOff;
        bool Fades; // an alarm alone also fades with the distance moved
    };
    const FCase Cases[] = {{128, 0.6f, 0.5f, true}, {1, 0.99f, 0.98f, false}, {0x100, 0.9f, 0.8f, false}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Flags);
        Kb->Rows[AIKB_EnemyPawn].clear();
        Kb->SearchedTriangles.clear();
        FAIKBPawnEntry& Entry = EnemyAt(Start);
        Entry.StimulusFlags = Case.Flags;
        Entry.Confidence = 1.0f;
        Entry.SetFreshness(0.95f);
        ASSERT_GT(SpreadOverMesh(Entry), 0);
        FAIKBPawnEntry* There = nullptr;
        FAIKBPawnEntry* Open = nullptr;
        for (FAIKBPawnEntry* Known : KnownEntriesOfSpy())
            if (Known != &Entry)
                (Known->Triangle == Blocked ? There : Open) = Known;
        ASSERT_NE(There, nullptr);
        ASSERT_NE(Open, nullptr);
        float Confidence = Outcome == EReachableOutcome::Moved ? Case.MovedOff : Case.NoneNear;
        float Freshness = std::min(0.95f, Confidence);
        if (Case.Fades)
        {
            Confidence *= std::max(0.0f, 1.0f - 0.002f * Moved);
            Freshness *= std::max(0.0f, 1.0f - 0.002f * Moved);
        }
        EXPECT_EQ(There->Location, Expected);
        EXPECT_EQ(There->ObservedFrom, Expected);
        EXPECT_FLOAT_EQ(There->Confidence, Confidence);
        EXPECT_FLOAT_EQ(There->Freshness, Freshness);
        EXPECT_FLOAT_EQ(Open->Confidence, 1.0f) << "an open neighbour is reached as it is";
        EXPECT_FLOAT_EQ(Open->Freshness, 0.95f);
    }
    Mesh->Triangles[Blocked].Flags &= ~0x40;
}

TEST_F(PawnSearchTest, AgeingSpreadsOnlyOnceThePlaceWasLookedAt)
{
    const int32_t Start = InteriorTriangleOfRoomB();
    FAIKBPawnEntry& Entry = EnemyAt(Start);
    Entry.Triangle = -1; // located by the ageing
    Kb->Snapshot.SelfLocation = Kb->Snapshot.EyeLocation = RoomA;
    Kb->Snapshot.ViewDirection = FVector(0, 0, 1); // looking at the sky

    // Nobody looked and nobody pursues: the belief stays.
    Entry.Age(Kb->Now + 2.0f, 20.0f);
    EXPECT_TRUE(Entry.IsKnown());
    EXPECT_EQ(Entry.Triangle, Start);
    EXPECT_EQ(Entry.IsDerived, 1) << "fresher than 0.95 no more";
    EXPECT_EQ(KnownEntriesOfSpy().size(), 1u);

    // Standing on the place shows it empty: hypotheses around it, the
    // triangle remembered.
    Kb->Snapshot.EyeLocation = Entry.GetLocation() + FVector(0, 0, 10);
    Entry.Age(Kb->Now + 2.0f, 20.0f);
    EXPECT_FALSE(Entry.IsKnown());
    EXPECT_TRUE(IsSearched(Entry, Start));
    const auto Hypotheses = KnownEntriesOfSpy();
    EXPECT_FALSE(Hypotheses.empty());
    for (FAIKBPawnEntry* Hypothesis : Hypotheses)
        EXPECT_NE(Hypothesis->Triangle, Start);

    // A forgotten pawn (freshness run out) is forgotten outright.
    FAIKBPawnEntry& Old = EnemyAt(Start);
    Old.Age(Kb->Now + 25.0f, 20.0f);
    EXPECT_FALSE(Old.IsKnown());
}

TEST_F(PawnSearchTest, SearchPointsRespectTheAreaAndTheOriginAndTheAreaGrows)
{
    const int32_t Start = InteriorTriangleOfRoomB();
    FAIKBPawnEntry& Entry = EnemyAt(Start);
    Entry.SearchCenter = RoomB;
    Entry.SearchRadius = 400.0f;
    Entry.SearchOrigin = RoomA;
    FindSearchPoint(Entry);
    ASSERT_EQ(Entry.SearchState, 1);
    EXPECT_TRUE(IsInSearchArea(Entry, Entry.ObservedFrom));
    EXPECT_GT((Entry.ObservedFrom - RoomA).Length(), 300.0f);
    EXPECT_FLOAT_EQ(Entry.SearchTime, Kb->Now);
    // Coming within 300 units of the chosen point reaches it.
    SetSearchOrigin(Entry, Entry.ObservedFrom + FVector(100, 0, 0));
    EXPECT_EQ(Entry.SearchState, 2);
    EXPECT_EQ(Entry.SearchReached, 1);

    // Every point of a small area lies at the origin: the area grows.
    FAIKBPawnEntry& Small = EnemyAt(Start);
    Small.SearchCenter = Small.SearchOrigin = RoomB;
    Small.SearchRadius = 100.0f;
    FindSearchPoint(Small);
    EXPECT_EQ(Small.SearchState, 0);
    EXPECT_FLOAT_EQ(Small.SearchRadius, 500.0f);

    // The whole mesh blocked: the unbounded walk tests ten a step and ends.
    for (int32_t T = 0; T < Mesh->NumTriangles(); ++T)
        Mesh->Triangles[T].Flags |= 0x4;
    FAIKBPawnEntry& Walk = EnemyAt(Start);
    int32_t Steps = 0;
    while (Walk.SearchState != 2 && Steps < 10000)
    {
        FindSearchPoint(Walk);
        ++Steps;
    }
    EXPECT_EQ(Steps, Mesh->NumTriangles() / 10 + 1);
    EXPECT_EQ(Walk.SearchCursor, 0);
}

TEST_F(PawnSearchTest, PredictionAndViewWindows)
{
    FAIKBPawnEntry& Entry = EnemyAt(InteriorTriangleOfRoomB());
    Kb->DeltaTime = 0.5f;
    const FVector At = Entry.Location;
    // Running fast with a jump: the height says nothing of what comes.
    Entry.PrevVelocity = FVector(150, 0, 0);
    Entry.Velocity = FVector(150, 0, 60);
    EXPECT_EQ(Entry.GetPredictedLocation(), At + FVector(75, 0, 0));
    // Walking slowly up a slope keeps it.
    Entry.PrevVelocity = FVector(50, 0, 0);
    Entry.Velocity = FVector(50, 0, 60);
    EXPECT_EQ(Entry.GetPredictedLocation(), At + FVector(25, 0, 15));

    const struct
    {
        FVector Point;
        bool Seen;
    } Cases[] = {
        {FVector(40, 30, 0), true},     // within reach of the eye
        {FVector(1000, 0, 0), true},    // straight ahead, far
        {FVector(1000, 200, 0), false}, // 11 degrees aside, far: narrow window
        {FVector(250, 50, 0), true},    // 11 degrees aside, near: wide window
        {FVector(200, 100, 0), false},  // 27 degrees aside, near
        {FVector(-1000, 0, 0), false},  // behind
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(IsPlaceInView(FVector(), FVector(1, 0, 0), Case.Point), Case.Seen)
            << Case.Point.X << "," << Case.Point.Y;
}

TEST_F(PawnSearchTest, AgeingFollowsTheAlertStateAndTellsTheTeamWhatItChecked)
{
    const int32_t Start = InteriorTriangleOfRoomB();
    Kb->Snapshot.SelfLocation = Kb->Snapshot.EyeLocation = RoomA;
    Kb->Snapshot.ViewDirection = FVector(0, 0, 1); // looking at the sky

    // Dead or gone: forgotten at once, handing nothing on.
    {
        FAIKBPawnEntry& Gone = EnemyAt(Start);
        Gone.Propagated = 1;
        SetAlertState(Gone, 3);
        Gone.Age(Kb->Now + 1.0f, 20.0f);
        EXPECT_FALSE(Gone.IsKnown());
        EXPECT_EQ(Gone.Propagated, 0);
        SetAlertState(Gone, 0);
    }
    // Suspicious for less than two seconds: remembered as just seen; later
    // it fades like any other.
    {
        FAIKBPawnEntry& Suspicious = EnemyAt(Start);
        SetAlertState(Suspicious, 1);
        Suspicious.AlertStartTime = Kb->Now;
        Suspicious.Age(Kb->Now + 1.5f, 20.0f);
        EXPECT_FLOAT_EQ(Suspicious.LastPerceivedTime, Kb->Now + 1.5f);
        EXPECT_FLOAT_EQ(Suspicious.Freshness, 1.0f);
        EXPECT_EQ(Suspicious.IsDerived, 0);
        Suspicious.Age(Kb->Now + 12.0f, 20.0f);
        EXPECT_LT(Suspicious.Freshness, 0.9f);
        EXPECT_EQ(Suspicious.IsDerived, 1);
        SetAlertState(Suspicious, 0);
        Suspicious.Forget();
    }
    // Unseen, unpursued: kept, unless a teammate has checked the place
    // (sticky); standing on its triangle, the mercenary tells the team.
    {
        FAIKBPawnEntry& Unseen = EnemyAt(Start);
        Unseen.Age(Kb->Now + 2.0f, 20.0f);
        EXPECT_TRUE(Unseen.IsKnown());
        EXPECT_TRUE(Kb->Messages.empty());
        Unseen.Sticky = 1;
        Kb->Snapshot.NavTriangle = Start;
        Unseen.Age(Kb->Now + 2.0f, 20.0f);
        EXPECT_FALSE(Unseen.IsKnown());
        ASSERT_EQ(Kb->Messages.size(), 1u);
        EXPECT_EQ(Kb->Messages[0]->Kind, AIMSG_Checked);
        EXPECT_EQ(Kb->Messages[0]->Priority, 128);
    }
}

TEST_F(PawnSearchTest, ASixthPlaceForOnePawnForgetsTheWeakestAndWarnsTheTeamWhenItWasPerceived)
{
    const int32_t Start = InteriorTriangleOfRoomB();
    struct FCase
    {
        const char* Name;
        int32_t WeakestFlags;
        bool Warned;
    };
    const FCase Cases[] = {{"word from a teammate", 0x10, false}, {"an alarm", 0x80, false}, {"a sighting", 1, true}};
    for (const FCase& Case : Cases)
    {
        std::vector<FAIKBPawnEntry*> Places;
        for (int32_t I = 0; I < 6; ++I)
        {
            FAIKBPawnEntry& Place = EnemyAt(Start);
            Place.StimulusFlags = 0x200;
            Place.SetFreshness(0.9f - 0.1f * float(I));
            Places.push_back(&Place);
        }
        FAIKBPawnEntry& Weakest = *Places.back();
        Weakest.StimulusFlags = Case.WeakestFlags;
        Weakest.SetCause(AI, 0.5f);
        EXPECT_TRUE(Places.front()->ForgetWeakestWhenCrowded() == false) << Case.Name;
        EXPECT_FALSE(Weakest.IsKnown()) << Case.Name;
        EXPECT_EQ(Weakest.Cause, nullptr) << Case.Name;
        EXPECT_EQ(KnownEntriesOfSpy().size(), 5u) << Case.Name;
        ASSERT_EQ(Kb->Messages.size(), Case.Warned ? 1u : 0u) << Case.Name;
        if (Case.Warned)
        {
            EXPECT_EQ(Kb->Messages[0]->Kind, AIMSG_UrgentReport);
            EXPECT_EQ(Kb->Messages[0]->Priority, 255);
        }
        for (FAIKBPawnEntry* Place : KnownEntriesOfSpy())
            Place->Forget();
        ReleaseAllMessages(*Kb);
    }
}

TEST_F(PawnSearchTest, APlaceDealtWithIsLookedAtFromShortOfItThenFromBetweenHereAndThere)
{
    const int32_t Start = InteriorTriangleOfRoomB();
    Kb->Snapshot.SelfLocation = RoomA;
    FAIKBPawnEntry& Entry = EnemyAt(Start);
    Entry.Marks = 2; // a teammate has dealt with it
    // The place lies 400 units beyond an open triangle's centre, seen from here.
    const FVector Projected = Mesh->Triangles[Start].Center;
    const FVector Away = (Projected - RoomA) / (Projected - RoomA).Length();
    Entry.Location = Projected + Away * 400.0f;
    Entry.ObservedFrom = Entry.Location;
    const float Distance = (Entry.Location - RoomA).Length();

    // The point short of the place comes first.
    FindSearchPoint(Entry);
    ASSERT_EQ(Entry.SearchState, 1);
    EXPECT_LT((Entry.ObservedFrom - Projected).Length(), 0.01f);
    EXPECT_EQ(Entry.SearchTriangle, FindTriangle(*Mesh, Projected, -1));

    // That point refused (too near where the search began) and the pawn in
    // view: the places within reach of here are tried, in order.
    Entry.SearchState = 0;
    Entry.SearchOrigin = Projected;
    Entry.ObservedFrom = Entry.Location; // (looking from the point itself brings no list)
    Entry.PerceivedNow = 1;
    FindSearchPoint(Entry);
    ASSERT_EQ(Entry.SearchState, 1);
    EXPECT_GT((Entry.ObservedFrom - Projected).Length(), 300.0f);
    EXPECT_LT((Entry.ObservedFrom - RoomA).Length(), Distance + 100.0f + 200.0f);

    // None of them open: the search looks at the place itself and ends.
    for (int32_t T = 0; T < Mesh->NumTriangles(); ++T)
        Mesh->Triangles[T].Flags |= 0x4;
    Entry.SearchState = 0;
    FindSearchPoint(Entry);
    EXPECT_EQ(Entry.SearchState, 2);
    EXPECT_EQ(Entry.ObservedFrom, Entry.Location);
    EXPECT_EQ(Entry.SearchCursor, 0) << "the whole-mesh walk is not used";
}

TEST_F(PawnSearchTest, PerceivingThePawnDropsItsOtherPlacesButTheFresherCopyToKeep)
{
    const int32_t Start = InteriorTriangleOfRoomB();
    FAIKBPawnEntry& Real = EnemyAt(Start);
    FAIKBPawnEntry& Hypothesis = EnemyAt(Start);
    Hypothesis.IsDerived = 1;
    Hypothesis.Propagated = 1;
    FAIKBPawnEntry& StaleCopy = EnemyAt(Start);
    StaleCopy.SpawnPending = 1;
    StaleCopy.SetFreshness(0.5f);
    FAIKBPawnEntry& FreshCopy = EnemyAt(Start);
    FreshCopy.SpawnPending = 1;
    FreshCopy.SetFreshness(0.7f);
    FAIKBPawnEntry& OtherPawn = EnemyAt(Start);
    OtherPawn.Object = AI->Pawn;

    int32_t Changed = 0;
    Real.Perceive(AI, Spy, RoomB, 1, Changed, 0);
    EXPECT_FALSE(Hypothesis.IsKnown());
    EXPECT_FALSE(StaleCopy.IsKnown());
    EXPECT_TRUE(FreshCopy.IsKnown());
    EXPECT_TRUE(OtherPawn.IsKnown()) << "another pawn's entries are not touched";
    EXPECT_EQ(Real.Propagated, 1) << "handed on by the forgotten hypothesis";
    EXPECT_EQ(KnownEntriesOfSpy().size(), 2u);
}
