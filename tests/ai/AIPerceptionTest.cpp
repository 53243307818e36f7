// What a mercenary perceives on the two-room level, in a world of walls and
// lights the test lays out: a spy in its cone is seen by its bones in light
// and not in darkness, walls and the cone hide it, the bone search gives up
// far away; a running pawn is heard and a standing one not; a flash blinds
// and fades; detection alerts are kept per subject; the proximity range
// follows the pawn's speed; the sight range is squared without overflow.

#include "AILevelTest.h"

#include "ai/knowledge/KnowledgeQueries.h"
#include "ai/knowledge/StimulusIntake.h"
#include "ai/perception/AIPerception.h"
#include "engine/actor/ActorSounds.h"
#include "pawn/core/PawnLifeStates.h"

#include <cmath>
#include <vector>

namespace
{
// Walls are spheres that block every sight line entering them; the light is
// full inside the lit spheres and none elsewhere. Bones sit above the pawn,
// one unit apart per index so that the nearest to "Spine2" is well defined.
class FTestWorld : public FAIPerceptionWorld
{
public:
    // One shape serves both lists: as a wall it blocks a line passing strictly inside the radius,
    // as a light it covers points up to and including the radius.
    struct FSphereRegion
    {
        FVector Centre;
        float Radius;
    };
    // Finds the point of the segment nearest to a wall's centre and compares squared distances.
    // For a wall of radius 100 at (500, 0, 100) and a line from (0, 0, 100) to (1000, 0, 100),
    // Along is 0.5, the distance is 0 and the line is blocked.
    bool IsSightLineClear(ULevel*, const FVector& Start, const FVector& End, AActor*, AActor*) override
    {
        ++SightLines;
        for (const FSphereRegion& Wall : Walls)
        {
            const FVector Ray = End - Start;
            const float Length = Ray.Length();
            // The dot product over the squared length is the position along the ray as a fraction.
            // Without the clamp, a wall behind the viewer or beyond the target would block by
            // lying on the same straight line.
            const float Along = std::clamp(((Wall.Centre - Start) | Ray) / (Length * Length), 0.0f, 1.0f);
            if ((Start + Ray * Along - Wall.Centre).SizeSquared() < Wall.Radius * Wall.Radius)
                return false;
        }
        return true;
    }
    // Bone 0 sits 10 above the pawn, bone 1 at 10 + 1 * 30 = 40, bone 2 at 12. The gap lets a
    // small wall hide bone 0 and leave bone 1 visible.
    FVector SightBonePoint(APawn& Pawn, int32_t Bone) override
    {
        return Pawn.msPosition.Location + FVector(0, 0, 10.0f + float(Bone) * (Bone == 1 ? 30.0f : 1.0f));
    }
    float LightAt(const FVector& Point, AActor*) override
    {
        // Counted before the lookup, so a query in darkness counts too; the caching test relies on
        // this number.
        ++LightQueries;
        for (const FSphereRegion& Lit : LitAreas)
            if ((Point - Lit.Centre).SizeSquared() <= Lit.Radius * Lit.Radius)
                return 100.0f;
        return 0.0f;
    }
    std::vector<FSphereRegion> Walls;
    std::vector<FSphereRegion> LitAreas;
    int32_t SightLines = 0;
    int32_t LightQueries = 0;
};

class AIPerceptionTest : public AILevelTest
{
protected:
    // The spy stands 90 high, so its bone 0 (90 + 10) is level with the eye at 100 and straight
    // ahead of it. It is perceivable but unlit: a test that wants it seen must call LightUp first.
    void SetUp() override
    {
        AILevelTest::SetUp();
        // The world is a member of this fixture, so TearDown has to withdraw the pointer before
        // the fixture is destroyed.
        SetAIPerceptionWorld(&World);
        EmptyLevelCache();
        Eye = FVector(0, 0, 100);
        Own = static_cast<ANPCPawn*>(Spawn(ANPCPawn::StaticClass(), nullptr, Eye));
        Own->Health = 100;
        AI = MakeMerc(Eye, Own);
        Kb = AI->KnowledgeBase;
        Kb->Mode = 1;
        Kb->Now = 10.0f;
        Kb->DeltaTime = 0.5f;
        Kb->SkillValues[0] = 0.3f; // the light threshold
        AI->EyeLocation = Eye;
        AI->EyeDirection = FVector(1, 0, 0);
        AI->ViewHalfYaw = 8192; // 45 degrees
        // On the scale where 8192 is 45 degrees, this is about 30 degrees.
        AI->ViewHalfPitch = 5461;
        AI->SightRange = 4000;
        Spy = MakePawn(FVector(1000, 0, 90), true);
        Listen(Spy);
    }
    void TearDown() override
    {
        SetAIPerceptionWorld(nullptr);
        EmptyLevelCache();
        AILevelTest::TearDown();
    }
    // The actor joins the level's list of actors the AI listens to and can perceive.
    void Listen(AActor* Actor)
    {
        Actor->ActorFlags3 |= AIActorFlag_Listened | AIActorFlag_Perceivable;
        TArray<AActor*>& Listed = Level->Actors[4].Actors;
        if (FindActorInList(Level->Actors[4], Actor) < 0)
            Listed.AddItem(Actor);
    }
    void LightUp(const FVector& At) { World.LitAreas.push_back({At, 300.0f}); }
    bool Perceives(AActor* Who) { return EnemyEntry(AI, Who) != nullptr; }
    // The cache can hold the light measured for a pawn, so a pass after moving the spy or adding a
    // light starts from an empty one; otherwise it could answer from the old scene.
    void Pass()
    {
        EmptyLevelCache();
        RunAIPerceptionPass(*AI);
    }

    FTestWorld World;
    FVector Eye;
    ANPCPawn* Own = nullptr;
    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
    APawn* Spy = nullptr;
};
} // namespace

TEST_F(AIPerceptionTest, ALitSpyInTheConeIsSeenAndADarkOneIsNot)
{
    // The dark pass has to come first: Perceives asks just whether an entry exists, so one left by
    // an earlier sighting would spoil the negative check.
    Pass();
    EXPECT_FALSE(Perceives(Spy)) << "a spy in darkness";

    LightUp(Spy->msPosition.Location);
    Pass();
    FAIKBEntry* Entry = EnemyEntry(AI, Spy);
    ASSERT_NE(Entry, nullptr);
    EXPECT_TRUE(Entry->IsKnown());
}

TEST_F(AIPerceptionTest, TheConeTheWallsAndTheRangeHideALitSpy)
{
    // The spy's positions are lit beforehand, so darkness cannot be the reason it stays hidden
    // below.
    LightUp(FVector(0, 0, 0));
    LightUp(FVector(1000, 0, 90));
    LightUp(FVector(0, 1000, 90));
    // Beside the mercenary, 90 degrees off its view.
    Spy->msPosition.Location = FVector(0, 1000, 90);
    Pass();
    EXPECT_FALSE(Perceives(Spy));

    // In front but behind a wall.
    Spy->msPosition.Location = FVector(1000, 0, 90);
    // Halfway to the spy, the lines to bones 0 and 1 are 100 and 115 high, both well inside this
    // sphere.
    World.Walls.push_back({FVector(500, 0, 100), 100.0f});
    Pass();
    EXPECT_FALSE(Perceives(Spy));

    // In front and clear, but beyond the sight range.
    World.Walls.clear();
    AI->SightRange = 900;
    Pass();
    EXPECT_FALSE(Perceives(Spy));
    // Restoring the range and changing nothing else shows that 900, short of the 1000 to the spy,
    // was what hid it.
    AI->SightRange = 4000;
    Pass();
    EXPECT_TRUE(Perceives(Spy));
}

TEST_F(AIPerceptionTest, FarAwayTheBoneSearchGivesUpWhenTheSpineIsHidden)
{
    // The wall hides "Spine2" (10 above the pawn) but not the head (40 above).
    auto Sighting = [&](float Distance)
    {
        Spy->msPosition.Location = FVector(Distance, 0, 90);
        // The line to "Spine2" runs level through the wall's centre. The line to the head climbs
        // to 130 and is already about 129 high at the wall, some 29 from its centre and outside
        // the radius of 12.
        World.Walls = {{FVector(Distance - 50.0f, 0, 100.0f), 12.0f}};
        AI->EyeLocation = FVector(0, 0, 100.0f);
        // SeePawnBones is called directly here, without Pass, so the cache has to be emptied by
        // hand between the two distances.
        EmptyLevelCache();
        return SeePawnBones(*AI, *Spy, AI->ViewHalfYaw, AI->ViewHalfPitch, AI->SightRange);
    };
    const FAIPawnSighting Far = Sighting(2500.0f);
    EXPECT_FALSE(Far.Seen) << "beyond 2000 units only Spine2 is tried";
    // Being in the cone is reported apart from being seen, so a hidden pawn still sets this.
    EXPECT_TRUE(Far.AnyInCone);

    const FAIPawnSighting Near = Sighting(1500.0f);
    EXPECT_TRUE(Near.Seen);
    EXPECT_FLOAT_EQ(Near.BestPoint.Z, 90.0f + 40.0f) << "the head is a core bone: the search ends there";
}

TEST_F(AIPerceptionTest, TheLightIsMeasuredOnceAndCachedForThePawn)
{
    LightUp(Spy->msPosition.Location);
    EmptyLevelCache();
    const FAIPawnSighting First = SeePawnBones(*AI, *Spy, AI->ViewHalfYaw, AI->ViewHalfPitch, AI->SightRange);
    // The world answers 100 in the light, yet the level is reported as 1.
    EXPECT_FLOAT_EQ(First.LightLevel, 1.0f);
    const int32_t Queries = World.LightQueries;
    EXPECT_EQ(Queries, 1) << "measuring stops at the threshold";
    const FAIPawnSighting Second = SeePawnBones(*AI, *Spy, AI->ViewHalfYaw, AI->ViewHalfPitch, AI->SightRange);
    EXPECT_FLOAT_EQ(Second.LightLevel, 1.0f);
    EXPECT_EQ(World.LightQueries, Queries) << "the level cache answers";
}

TEST_F(AIPerceptionTest, ARunningSpyIsHeardAndAStandingOneIsNot)
{
    struct FCase
    {
        const char* Name;
        bool Pawn;
        bool Listened;
        float Speed;
        bool Heard;
    };
    const FCase Cases[] = {
        {"standing pawn", true, true, 0.0f, false},           {"running pawn", true, true, 400.0f, true},
        {"walking pawn at a tenth", true, true, 1.0f, false}, {"listened non-pawn", false, true, 0.0f, true},
        {"unlistened non-pawn", false, false, 0.0f, false},
    };
    for (const FCase& Case : Cases)
    {
        // Both kinds of source stand at the mercenary's own height, which makes the distance
        // exactly 1000.
        AActor* Source = Case.Pawn ? static_cast<AActor*>(MakePawn(FVector(1000, 0, 100), true))
                                   : Spawn(AActor::StaticClass(), nullptr, FVector(1000, 0, 100));
        // Assigned, not OR-ed, so no flag set while spawning can make the unlistened case audible.
        Source->ActorFlags3 = Case.Listened ? AIActorFlag_Listened : 0u;
        Source->SetVelocity(FVector(Case.Speed, 0, 0));
        // The checks read the first pending stimulus; one left from the case before would pass for
        // this one.
        Kb->PendingStimuli.clear();
        // Radius 500 at 1000 units: a loudness of 1 before the pawn's factors.
        NotifyHeardSound(*AI, Source, 500.0f);
        EXPECT_EQ(!Kb->PendingStimuli.empty(), Case.Heard) << Case.Name;
        if (!Kb->PendingStimuli.empty())
        {
            EXPECT_EQ(Kb->PendingStimuli[0].Source, Source) << Case.Name;
            EXPECT_EQ(Kb->PendingStimuli[0].Flags, StimulusFlag_Noise) << Case.Name;
        }
    }
    Kb->PendingStimuli.clear();
    NotifyHeardSound(*AI, Own, 500.0f);
    EXPECT_TRUE(Kb->PendingStimuli.empty()) << "its own pawn";
}

TEST_F(AIPerceptionTest, TheLevelsSoundDispatchReachesTheHearing)
{
    // A running spy's sound of the listeners' radius (1,000) at 1,000 units.
    Spy->SetVelocity(FVector(400, 0, 0));
    Kb->PendingStimuli.clear();
    SendSoundToListeners(Spy, 0, Spy, nullptr);
    ASSERT_EQ(Kb->PendingStimuli.size(), 1u);
    EXPECT_EQ(Kb->PendingStimuli[0].Source, Spy);

    // The same sound from the same place, so the speed alone decides the different result.
    Spy->SetVelocity(FVector());
    Kb->PendingStimuli.clear();
    SendSoundToListeners(Spy, 0, Spy, nullptr);
    EXPECT_TRUE(Kb->PendingStimuli.empty()) << "standing still";
}

TEST_F(AIPerceptionTest, AFlashBlindsForTheHoldTimeThenFadesAway)
{
    // The flash comes at time 10, holds until 12 and fades until 13. At 12.5 the factor is (12.5 -
    // 12) / 1 = 0.5, where 0 is fully blind.
    Own->FlashHoldTime = 2.0f;
    Own->FlashFadeTime = 1.0f;
    LightUp(Spy->msPosition.Location);
    AddFlashOccluder(*AI, FVector(200, 0, 100));
    ASSERT_EQ(Kb->ViewOccluders.size(), 1u);
    EXPECT_EQ(Kb->ViewOccluders[0].Radius, 650.0f);
    EXPECT_FLOAT_EQ(Kb->ViewOccluders[0].Distance, 200.0f);

    Kb->DeltaTime = 0.5f;
    Pass();
    EXPECT_FALSE(Perceives(Spy)) << "fully blinded";
    EXPECT_FLOAT_EQ(Kb->ViewOccluders[0].Factor, 0.0f) << "still within the hold time";

    Kb->Now = 12.5f;
    Pass();
    ASSERT_EQ(Kb->ViewOccluders.size(), 1u);
    EXPECT_FLOAT_EQ(Kb->ViewOccluders[0].Factor, 0.5f);
    Kb->Now = 13.0f;
    Pass();
    EXPECT_TRUE(Kb->ViewOccluders.empty()) << "gone at 1";

    // The time is still 13, so a new flash would be within its hold time; its removal in the next
    // pass comes from the missing effect, not from age.
    Own->FlashEffect = 0;
    AddFlashOccluder(*AI, FVector(200, 0, 100));
    Pass();
    EXPECT_TRUE(Kb->ViewOccluders.empty()) << "a pawn without the flash effect is never blinded";
    EXPECT_TRUE(Perceives(Spy));
}

TEST_F(AIPerceptionTest, AlertsAreKeptPerSubjectAndRefreshed)
{
    APawn* Other = MakePawn(FVector(0, 500, 90), true);
    Kb->ExpiredAlerts.push_back({FVector(), 1.0f, 0.0f, Spy, 0, 0});
    RaiseAlert(nullptr, *AI, Spy, 2, 0.5f, 10.0f);
    RaiseAlert(nullptr, *AI, Other, 1, 0.25f, 10.5f);
    // The second alert for the spy overwrites kind, value and time in place, so it keeps index 0
    // and the list stays at two.
    RaiseAlert(nullptr, *AI, Spy, 3, 0.75f, 11.0f);
    EXPECT_TRUE(Kb->ExpiredAlerts.empty());
    ASSERT_EQ(Kb->ActiveAlerts.size(), 2u);
    EXPECT_EQ(Kb->ActiveAlerts[0].Subject, Spy);
    EXPECT_EQ(Kb->ActiveAlerts[0].Kind, 3);
    EXPECT_FLOAT_EQ(Kb->ActiveAlerts[0].Time, 11.0f);
    EXPECT_FLOAT_EQ(Kb->ActiveAlerts[0].Value, 0.75f);
    // The place noted is that of the mercenary's body, not of the subject.
    EXPECT_EQ(Kb->ActiveAlerts[0].Location, Own->msPosition.Location);

    Own->PawnState = 2;
    // This subject has no alert yet, so accepting it would have made a third.
    RaiseAlert(nullptr, *AI, Own, 0, 1.0f, 12.0f);
    EXPECT_EQ(Kb->ActiveAlerts.size(), 2u) << "ignored in pawn state 2";
}

TEST_F(AIPerceptionTest, TheProximityRangeFollowsTheSpeedWithinItsBounds)
{
    Own->ProximityShrinkRate = 400.0f;
    Own->ProximityGrowRate = 100.0f;
    AI->ProximityRange = 1000.0f;
    AI->ProximityBlend = 0.5f;
    Own->SetVelocity(FVector(250, 0, 0));
    // Moving shrinks the range by the shrink rate times the step: 1000 - 400 * 1 = 600.
    UpdateProximityRange(*AI, 1.0f);
    EXPECT_FLOAT_EQ(AI->ProximityRange, 600.0f);
    EXPECT_FLOAT_EQ(AI->ProximityBlend, 0.6f);
    // 600 - 400 would be 200, which is raised to the lower bound.
    UpdateProximityRange(*AI, 1.0f);
    EXPECT_FLOAT_EQ(AI->ProximityRange, 500.0f) << "not below 500";
    // At 0.1 a step the blend reaches its cap of 0.8 on the first of these; the others show that
    // it holds.
    for (int32_t Step = 0; Step < 5; ++Step)
        UpdateProximityRange(*AI, 1.0f);
    EXPECT_FLOAT_EQ(AI->ProximityBlend, 0.8f);
    Own->SetVelocity(FVector());
    // Growing by 100 a step from 500 takes ten steps to reach 1500, so twenty also test the upper
    // bound.
    for (int32_t Step = 0; Step < 20; ++Step)
        UpdateProximityRange(*AI, 1.0f);
    EXPECT_FLOAT_EQ(AI->ProximityRange, 1500.0f);
    EXPECT_FLOAT_EQ(AI->ProximityBlend, 0.1f);
}

TEST_F(AIPerceptionTest, TheViewConeTakesLargeSightRangesWithoutOverflow)
{
    // 60000 squared is 3,600,000,000, above the signed 32-bit maximum of 2,147,483,647. A wrapped
    // square would turn negative and reject the point at 50000.
    AI->SightRange = 60000; // squared, more than 32 bits hold
    EXPECT_TRUE(IsPointInViewCone(*AI, FVector(50000, 0, 100)));
    EXPECT_FALSE(IsPointInViewCone(*AI, FVector(61000, 0, 100)));
    // 10 degrees outside the half yaw of 45.
    const float Angle = 55.0f * 3.14159265f / 180.0f;
    EXPECT_FALSE(IsPointInViewCone(*AI, Eye + FVector(std::cos(Angle), std::sin(Angle), 0) * 100.0f));
    const float Inside = 40.0f * 3.14159265f / 180.0f;
    // The negated sine puts this point on the other side of the view from the one before, so both
    // sides of the cone are tried.
    EXPECT_TRUE(IsPointInViewCone(*AI, Eye + FVector(std::cos(Inside), -std::sin(Inside), 0) * 100.0f));
}

TEST_F(AIPerceptionTest, TheBodysVisionModeSwitchesTheSenses)
{
    SetVisionMode(Own, VisionMode_EMF);
    EXPECT_EQ(Own->CurrentVisionMode, VisionMode_EMF);
    EXPECT_EQ(AI->VisionMode, VisionMode_EMF);
    // The knowledge base's mode is a number of its own, not a copy of the vision mode: mode 5
    // below gives 3.
    EXPECT_EQ(Kb->Mode, 4) << "the electromagnetic sense alone";
    SetVisionMode(Own, 5);
    EXPECT_EQ(Kb->Mode, 3) << "sight and movement";
    EXPECT_EQ(AI->VisionMode, 5);

    // A body without a controller only keeps the mode.
    auto* Loose = static_cast<ANPCPawn*>(Spawn(ANPCPawn::StaticClass(), nullptr, FVector(0, 300, 40)));
    SetVisionMode(Loose, VisionMode_EMF);
    EXPECT_EQ(Loose->CurrentVisionMode, VisionMode_EMF);

    EXPECT_FALSE(Loose->ListAContains(3)) << "an empty list";
    Loose->ListA = {1, 3};
    Loose->ListB = {7};
    EXPECT_TRUE(Loose->ListAContains(3));
    // The 7 is in ListB, so finding it here would mean the two lists are mixed up.
    EXPECT_FALSE(Loose->ListAContains(7));
    EXPECT_TRUE(Loose->ListBContains(7));
}
