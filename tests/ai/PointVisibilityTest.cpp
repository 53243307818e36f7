// Level points checked in time slices: the shared cursor spends ten line
// checks a call over the four lists and wraps after the last, far points
// are recorded unseen without a check, blocked lines clear the seen bit, and
// the sightings stamp only seen points near the pawn.

#include "AILevelTest.h"

#include "ai/nav/NavMesh.h"
#include "ai/perception/AIPerception.h"
#include "ai/perception/PointVisibility.h"

namespace
{
// Sight lines to points with X above BlockBeyondX are blocked.
class FCountingWorld : public FAIPerceptionWorld
{
public:
    bool IsSightLineClear(ULevel*, const FVector&, const FVector& End, AActor*, AActor*) override
    {
        ++Checks;
        return End.X <= BlockBeyondX;
    }
    FVector SightBonePoint(APawn& Pawn, int32_t) override { return Pawn.msPosition.Location + FVector(0, 0, 60); }
    float LightAt(const FVector&, AActor*) override { return 0.0f; }
    int32_t Checks = 0;
    float BlockBeyondX = 1e9f;
};

class PointVisibilityTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        SetAIPerceptionWorld(&World);
        Pawn = MakePawn(FVector(0, 0, 40), true);
        Info->TimeSeconds = 42.0f;
    }
    void TearDown() override
    {
        SetAIPerceptionWorld(nullptr);
        AILevelTest::TearDown();
    }
    template <class TSpot>
    void AddSpots(TArray<TSpot>& List, int32_t Count, float X)
    {
        for (int32_t I = 0; I < Count; ++I)
        {
            TSpot Spot;
            Spot.Location = FVector(X, float(I) * 10.0f, 40);
            List.AddItem(Spot);
        }
    }
    const FNavObservation* ObservationOf(const FNavSpot& Spot) const
    {
        for (const FNavObservation& Seen : Spot.Observations)
            if (Seen.Pawn == Pawn)
                return &Seen;
        return nullptr;
    }
    int32_t Slice()
    {
        const int32_t Before = World.Checks;
        ProcessNavMeshTimeSlice(*Mesh, *Pawn);
        return World.Checks - Before;
    }

    FCountingWorld World;
    APawn* Pawn = nullptr;
};
} // namespace

TEST_F(PointVisibilityTest, TheSharedCursorSpendsTenChecksACallAndWraps)
{
    Mesh->ObjectivePoints.clear();
    Mesh->VisibilityCategory = Mesh->VisibilityIndex = 0;
    AddSpots(Mesh->Spots18, 25, 500.0f);
    AddSpots(Mesh->Spots19, 3, 600.0f);

    EXPECT_EQ(Slice(), 10) << "no objectives: straight on to list B";
    EXPECT_EQ(Mesh->VisibilityCategory, 1);
    EXPECT_EQ(Mesh->VisibilityIndex, 10);
    // Another pawn goes on where the first stopped.
    APawn* Other = MakePawn(FVector(0, 100, 40), true);
    ProcessNavMeshTimeSlice(*Mesh, *Other);
    EXPECT_EQ(Mesh->VisibilityIndex, 20);
    EXPECT_EQ(Slice(), 8) << "the last five of list B and the three of list D";
    EXPECT_EQ(Mesh->VisibilityCategory, 0) << "wrapped after the fourth list";
    EXPECT_EQ(Mesh->VisibilityIndex, 0);
    for (const FNavSpot& Spot : Mesh->Spots18)
    {
        int32_t Pawns = 0;
        for (const FNavObservation& Seen : Spot.Observations)
            Pawns += Seen.Pawn == Pawn || Seen.Pawn == Other;
        EXPECT_EQ(Pawns, 1) << "each spot checked once, by one of the two";
    }
}

TEST_F(PointVisibilityTest, EmptyListsLeaveTheCursorAtTheStart)
{
    Mesh->ObjectivePoints.clear();
    Mesh->VisibilityCategory = 2;
    Mesh->VisibilityIndex = 7;
    EXPECT_EQ(Slice(), 0);
    EXPECT_EQ(Mesh->VisibilityCategory, 0);
    EXPECT_EQ(Mesh->VisibilityIndex, 0);
}

TEST_F(PointVisibilityTest, FarAndBlockedPointsAreRecordedUnseen)
{
    Mesh->ObjectivePoints.clear();
    AddSpots(Mesh->Spots20, 1, 12000.0f); // beyond the sight range
    AddSpots(Mesh->Spots20, 1, 800.0f);   // blocked below
    AddSpots(Mesh->Spots20, 1, 300.0f);   // clear
    World.BlockBeyondX = 500.0f;
    EXPECT_EQ(Slice(), 2) << "the far spot costs no line check";
    const FNavObservation* Far = ObservationOf(Mesh->Spots20[0]);
    const FNavObservation* Blocked = ObservationOf(Mesh->Spots20[1]);
    const FNavObservation* Clear = ObservationOf(Mesh->Spots20[2]);
    ASSERT_TRUE(Far && Blocked && Clear);
    EXPECT_EQ(Far->Flags, FNavObservation::Tested);
    EXPECT_EQ(Blocked->Flags, FNavObservation::Tested);
    EXPECT_EQ(Clear->Flags, FNavObservation::Tested | FNavObservation::ClearLine);
    EXPECT_FLOAT_EQ(Clear->Time, 42.0f);

    // A later check that finds the line blocked clears the seen bit.
    World.BlockBeyondX = 0.0f;
    Slice();
    EXPECT_EQ(ObservationOf(Mesh->Spots20[2])->Flags, FNavObservation::Tested);
}

TEST_F(PointVisibilityTest, SightingsStampOnlySeenPointsNearThePawn)
{
    Mesh->ObjectivePoints.clear();
    AddSpots(Mesh->Spots18, 1, 900.0f);
    AddSpots(Mesh->Spots18, 1, 1100.0f);
    AddSpots(Mesh->Spots18, 1, 950.0f);
    World.BlockBeyondX = 920.0f; // the third is near but unseen
    Slice();
    Info->TimeSeconds = 50.0f;
    UpdatePointSightings(*Pawn, *Mesh);
    EXPECT_FLOAT_EQ(Mesh->Spots18[0].LastSeenTime, 50.0f);
    EXPECT_FLOAT_EQ(Mesh->Spots18[1].LastSeenTime, -999.0f) << "beyond 1,000 units";
    EXPECT_FLOAT_EQ(Mesh->Spots18[2].LastSeenTime, -999.0f) << "not seen";

    ForgetPointObservations(*Mesh, Pawn);
    EXPECT_EQ(ObservationOf(Mesh->Spots18[0]), nullptr);
}
