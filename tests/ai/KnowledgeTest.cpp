// Knowledge entries, the knowledge base, skill curves and the aim error.

#include "NavTestSupport.h"

#include "ai/AIClasses.h"
#include "ai/controller/AIController.h"
#include "ai/knowledge/DoorEntry.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/StimulusIntake.h"
#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"

#include <gtest/gtest.h>

#include <thread>
#include <typeinfo>

namespace
{
// Runs a knowledge base through its life in a small live object system: the factory puts entries
// in one row per type code, then causes, touches, stimuli, destroyed actors and resets change
// them. Each fixture test gets its own base, and what it checks is mostly read straight from the
// rows and queues. Removal comes in two steps, since forgetting or destroying only prepares an
// entry and SynchroniseKnowledge takes it out of its row. The skill curve test at the end needs no
// fixture.
class KnowledgeTest : public NavTest
{
protected:
    void SetUp() override
    {
        NavTest::SetUp();
        RegisterCorePackage();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetAINativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        InitObjectSystem(u"");
        Kb = Cast<UAIKnowledgeBase>(
            UObject::MakeObject(UAIKnowledgeBase::StaticClass(), GetTransientPackage(), FName(), 0));
        // A fatal failure in SetUp keeps the test body from running, so the tests use Kb without
        // checking it.
        ASSERT_NE(Kb, nullptr);
    }
    void TearDown() override { ShutdownObjectSystem(); }

    // Adds a new entry on every call; the number returned by the factory, together with the type,
    // finds the entry in its row.
    FAIKBEntry* Make(int32_t Type, AActor* Object = nullptr)
    {
        return Kb->Entry(Type, CreateKnowledgeEntry(*Kb, Object, Type, 0));
    }
    // A stand-in for a non-pawn actor: a live object that is no pawn, as
    // the intake's class checks need (the fixture has no level).
    AActor* FakeActor(uintptr_t N)
    {
        // N counts from 1 and the same N gives the same object again. FakeActor(7) on an empty
        // list makes seven objects and returns the last; 0 is not a valid number.
        while (Things.size() < N)
            Things.push_back(UObject::MakeObject(UAIKnowledgeBase::StaticClass(), GetTransientPackage(), FName(), 0));
        // The object is really a knowledge base, so the pointer serves as an identity and for
        // class checks, but no actor field may be read through it.
        return reinterpret_cast<AActor*>(Things[N - 1]);
    }
    std::vector<UObject*> Things;

    UAIKnowledgeBase* Kb = nullptr;
};
} // namespace

TEST_F(KnowledgeTest, FactoryBuildsTheClassOfEachTypeCode)
{
    for (int32_t Type = 0; Type < AIKB_NumTypes; ++Type)
    {
        FAIKBEntry* Entry = Make(Type);
        ASSERT_NE(Entry, nullptr) << Type;
        // For these five codes row and Type differ: Make(15) lands in row 15, yet its Type reads
        // 29.
        const bool Generic = Type == 15 || Type == 21 || Type == 27 || Type == 28 || Type == 29;
        // Generic types keep the base's code wherever they sit.
        EXPECT_EQ(Entry->Type, Generic ? 29 : Type) << Type;
        EXPECT_EQ(Kb->Rows[size_t(Type)].size(), 1u);
        const bool Interaction = Type >= 5 && Type <= 12;
        // Persistence decides what outlives a destroyed actor or a partial reset in the tests
        // below.
        EXPECT_EQ(Entry->IsPersistent(), Interaction) << Type;
        EXPECT_EQ(Entry->IsType(AIKB_Interactive), Interaction || Type == 12) << Type;
        EXPECT_EQ(Entry->IsUniquePerObject(), !(Type == 0 || Type == 13 || Type == 14)) << Type;
        // Every class clones to its own class, without the message link.
        auto Copy = Entry->Clone();
        EXPECT_EQ(Copy->Type, Entry->Type);
        if (Type == AIKB_Door)
        {
            EXPECT_NE(dynamic_cast<FAIKBDoorEntry*>(Copy.get()), nullptr) << "a door clones as a door";
        }
        // Comparing Type alone would miss a class that inherits its parent's Clone; the dynamic
        // types would then differ.
        EXPECT_EQ(typeid(*Copy), typeid(*Entry)) << Type;
    }
    EXPECT_TRUE(Make(AIKB_Spot19)->IsType(AIKB_Spot20));
    // Nothing in the factory looks for an existing entry.
    AActor* Thing = FakeActor(1);
    EXPECT_NE(Make(AIKB_Gadget, Thing), Make(AIKB_Gadget, Thing));
    EXPECT_EQ(CreateKnowledgeEntry(*Kb, nullptr, 30, 0), -1);
}

TEST_F(KnowledgeTest, CauseScoresAndMerging)
{
    FAIKBEntry* A = Make(AIKB_Other);
    const struct
    {
        float Score;
        // The score times 32768, cut and not rounded, with negatives held at 0: 0.99999 gives
        // 32767.67 and is stored as 32767.
        uint32_t Q15;
    } Cases[] = {{0.99999f, 32767}, {1.0f, 32768}, {0.5f, 16384}, {0.0f, 0}, {-0.3f, 0}};
    for (const auto& Case : Cases)
    {
        A->SetCause(Kb, Case.Score);
        EXPECT_EQ(A->CauseScore, Case.Q15) << Case.Score;
    }
    FAIKBEntry* B = Make(AIKB_Other);
    A->SetCause(Kb, 0.5f);
    B->SetCause(nullptr, 0.5f);
    B->Location = FVector(1, 2, 3);
    A->MergeFrom(*B);
    EXPECT_EQ(A->Cause, Kb) << "equal scores keep the current cause";
    // The location comes over even though the cause does not.
    EXPECT_EQ(A->Location, FVector(1, 2, 3));
    // 0.6 is stored as 19660 against 16384, so B's cause wins although it is null.
    B->SetCause(nullptr, 0.6f);
    A->MergeFrom(*B);
    EXPECT_EQ(A->Cause, nullptr);
    EXPECT_EQ(A->CauseScore, B->CauseScore);
}

TEST_F(KnowledgeTest, TouchAgeAndPathInfo)
{
    FAIKBEntry* Entry = Make(AIKB_Other);
    Entry->Touch(5.0f);
    Entry->Touch(6.0f);
    EXPECT_EQ(Entry->FirstPerceivedTime, 5.0f);
    EXPECT_EQ(Entry->LastPerceivedTime, 6.0f);
    // Freshness falls linearly from the last touch at 6: 1 - (10 - 6) / 10 = 0.6. At 18 the result
    // would be -0.2 and is held at 0.
    Entry->Age(10.0f, 10.0f);
    EXPECT_NEAR(Entry->Freshness, 0.6f, 1e-6f);
    Entry->Age(18.0f, 10.0f);
    EXPECT_EQ(Entry->Freshness, 0.0f);
    // A period without a touch starts a new first time.
    Kb->SynchroniseKnowledge(7.0f);
    // The first call closes the period that had the touches; this one closes a period without any,
    // so Unseen is 1.
    Kb->SynchroniseKnowledge(8.0f);
    EXPECT_EQ(Entry->Unseen, 1);
    EXPECT_EQ(Entry->FirstPerceivedTime, 0.0f);
    Entry->Touch(9.0f);
    EXPECT_EQ(Entry->FirstPerceivedTime, 9.0f);
    // The pointers are compared: both indices share one record, whose -1 values mean that no path
    // is known yet.
    EXPECT_EQ(Entry->GetPathInfo(0), Entry->GetPathInfo(3));
    EXPECT_EQ(Entry->GetPathInfo(0)->PathLength, -1.0f);
    EXPECT_EQ(Entry->GetPathInfo(0)->Triangle, -1);
}

TEST_F(KnowledgeTest, StimuliOfOneSourceMergeAndAreTakenIn)
{
    AActor* Source = FakeActor(7);
    Kb->PostStimulus(Source, FVector(1, 0, 0), 0.4f, 1);
    Kb->PostStimulus(Source, FVector(2, 0, 0), 0.2f, 8);
    ASSERT_EQ(Kb->PendingStimuli.size(), 1u);
    // The stronger stimulus keeps its intensity and place, neither summed nor replaced by the
    // later one, while the flags are joined: 1 | 8 = 9.
    EXPECT_EQ(Kb->PendingStimuli[0].Intensity, 0.4f);
    EXPECT_EQ(Kb->PendingStimuli[0].Location, FVector(1, 0, 0));
    EXPECT_EQ(Kb->PendingStimuli[0].Flags, 9);

    Kb->DrainStimuli();
    EXPECT_TRUE(Kb->PendingStimuli.empty());
    FAIKBEntry* Entry = Kb->FindEntryFor(AIKB_Other, Source);
    ASSERT_NE(Entry, nullptr);
    EXPECT_TRUE(Entry->IsConfirmed()) << "0.4 reaches the confirm threshold 0.35";
    EXPECT_EQ(Entry->PerceivedNow, 1);
    // A weak stimulus only makes a suspicion.
    Kb->PostStimulus(FakeActor(8), FVector(), 0.2f, 1);
    Kb->DrainStimuli();
    EXPECT_FALSE(Kb->FindEntryFor(AIKB_Other, FakeActor(8))->IsConfirmed());
}

TEST_F(KnowledgeTest, DestroyedActorIsForgottenAndPurged)
{
    AActor* Gone = FakeActor(3);
    AActor* Kept = FakeActor(4);
    FAIKBEntry* Entry = Make(AIKB_Gadget, Gone);
    Make(AIKB_Gadget, Kept);
    FAIKBEntry* Door = Make(AIKB_Door, Gone); // persistent: loses the object, stays
    Kb->PostStimulus(Gone, FVector(), 1.0f, 1);
    Kb->WatchedActors = {Gone, Kept};
    Kb->ActiveAlerts.push_back({FVector(), 0.0f, 0.0f, Gone, 0, 1});
    Kb->ActorTrails[Gone].Points.push_back(FVector());

    // Queue, watch list, alerts and trails drop the actor at once. Until the next synchronisation
    // an entry's Object can still name an actor that is gone.
    Kb->NotifyActorDestroyed(Gone);
    EXPECT_TRUE(Kb->PendingStimuli.empty());
    EXPECT_EQ(Kb->WatchedActors, (std::vector<AActor*>{Kept}));
    EXPECT_TRUE(Kb->ActiveAlerts.empty());
    EXPECT_EQ(Kb->ActorTrails.count(Gone), 0u);
    EXPECT_EQ(Entry->Object, Gone) << "entries lose it at the next synchronisation";

    Kb->SynchroniseKnowledge(1.0f);
    // The gadget entry has left its row, so the checks go through the row and no longer through
    // Entry.
    ASSERT_EQ(Kb->Rows[AIKB_Gadget].size(), 1u);
    EXPECT_EQ(Kb->Rows[AIKB_Gadget][0]->Object, Kept);
    ASSERT_EQ(Kb->Rows[AIKB_Door].size(), 1u);
    EXPECT_EQ(Door->Object, nullptr);
}

TEST_F(KnowledgeTest, ForgottenTargetStaysUntilDeselected)
{
    FAIKBEntry* Target = Make(AIKB_Other);
    Target->Forget();
    // The order holds a plain pointer to the entry, so synchronising must not remove it while it
    // is the target.
    Kb->Order.Target = Target;
    Kb->SynchroniseKnowledge(1.0f);
    EXPECT_EQ(Kb->Rows[AIKB_Other].size(), 1u);
    Kb->Order.Target = nullptr;
    Kb->SynchroniseKnowledge(2.0f);
    EXPECT_TRUE(Kb->Rows[AIKB_Other].empty());
}

TEST_F(KnowledgeTest, ResetKeepsPersistentEntriesUnlessAll)
{
    Make(AIKB_Other);
    Make(AIKB_Objective);
    Kb->ResetKnowledge(false);
    EXPECT_TRUE(Kb->Rows[AIKB_Other].empty());
    EXPECT_EQ(Kb->Rows[AIKB_Objective].size(), 1u);
    Kb->ResetKnowledge(true);
    EXPECT_TRUE(Kb->Rows[AIKB_Objective].empty());
}

TEST_F(KnowledgeTest, ThinkLockIsReentrantAndTriedByOtherThreads)
{
    ASSERT_TRUE(Kb->ThinkLock->TryEnter());
    // Marking a noise zone re-enters the lock its caller holds.
    MarkNoiseZone(*Kb, FVector(5, 5, 0), 90.0f);
    EXPECT_EQ(Kb->CostMap.Zones.Num(), 0) << "without a mesh nothing is marked";
    bool Taken = true;
    // A second thread is needed because the owner could enter again. Taken starts as true so that
    // only a refused attempt passes, which also shows that MarkNoiseZone did not give up its
    // caller's hold.
    std::thread Other([&] { Taken = Kb->ThinkLock->TryEnter(); });
    Other.join();
    EXPECT_FALSE(Taken);
    Kb->ThinkLock->Leave();
}

TEST(SkillCurveTest, InterpolatesAtTheSkillStepsAndMendsShortCurves)
{
    const struct
    {
        std::vector<float> Samples;
        float Skill;
        float Current;
        // Two samples at 2/3 give 10 + 2/3 * 10 = 16.67. With four samples, 1/3 falls exactly on
        // the second, 30. Current matters only when the curve is empty.
        float Expected;
    } Cases[] = {
        {{10, 20}, 2.0f / 3.0f, 0, 16.6666667f},
        {{10, 20}, 0.0f, 0, 10.0f},
        {{10, 20}, 1.0f, 0, 20.0f},
        {{0, 30, 60, 90}, 1.0f / 3.0f, 0, 30.0f},
        {{0, 30, 60, 90}, 1.0f, 0, 90.0f},
        {{42}, 0.5f, 7, 42.0f}, // one sample: taken as it is
        {{}, 0.5f, 7, 7.0f},    // none: the value stays
    };
    for (const auto& Case : Cases)
        EXPECT_NEAR(EvaluateSkillCurve(Case.Samples, Case.Skill, Case.Current), Case.Expected, 1e-4f)
            << Case.Samples.size() << " samples at " << Case.Skill;

    // Difficulty is divided by 3 and held within 0 to 1: 5 gives 1, -1 gives 0 and 2 gives 0.667.
    EXPECT_EQ(SkillForDifficulty(5), 1.0f);
    EXPECT_EQ(SkillForDifficulty(-1), 0.0f);
    EXPECT_NEAR(SkillForDifficulty(2), 0.6666667f, 1e-6f);
}
