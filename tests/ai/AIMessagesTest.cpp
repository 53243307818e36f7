// Messages between teammates on the two-room level: the send queue's order
// and replacement rules, delivery to living teammates only, stale word about
// destroyed actors, and how each kind is digested (reports, checked places,
// claims, urgent reports).

#include "AILevelTest.h"

#include "ai/knowledge/AIMessages.h"
#include "ai/knowledge/ActorRecords.h"
#include "ai/knowledge/StimulusIntake.h"

#include <algorithm>

namespace
{
class AIMessagesTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        A = MakeMerc(RoomA);
        B = MakeMerc(RoomA + FVector(60, 0, 0));
        Spy = MakePawn(RoomB, true);
        Other = MakePawn(RoomB + FVector(80, 0, 0), true);
        for (AAIController* AI : {A, B})
        {
            AI->KnowledgeBase->Now = 10.0f;
            AI->KnowledgeBase->Snapshot.Team = 0;
            AI->KnowledgeBase->Snapshot.Halted = 0;
        }
    }
    FAIKBPawnEntry& Enemy(AAIController* AI, APawn* Who, float Intensity = 0.8f)
    {
        UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
        const int32_t Index = CreateKnowledgeEntry(Kb, Who, AIKB_EnemyPawn, 0);
        auto& Entry = static_cast<FAIKBPawnEntry&>(*Kb.Entry(AIKB_EnemyPawn, Index));
        Entry.SetAwareness(true);
        Entry.StimulusFlags = 1;
        Entry.Intensity = Intensity;
        Entry.Location = Who->msPosition.Location;
        Entry.LastPerceivedTime = Kb.Now;
        return Entry;
    }
    static std::vector<int32_t> QueuedKinds(const UAIKnowledgeBase& Kb)
    {
        std::vector<int32_t> Kinds;
        for (const FAIMessage* Message : Kb.Messages)
            Kinds.push_back(Message->Kind);
        return Kinds;
    }
    // Delivers B's head message to A and lets A digest it.
    int32_t Tell(AAIController* From, AAIController* To)
    {
        BroadcastAIMessages(*From->KnowledgeBase);
        return DigestAIMessages(*To->KnowledgeBase);
    }

    AAIController* A = nullptr;
    AAIController* B = nullptr;
    APawn* Spy = nullptr;
    APawn* Other = nullptr;
};
} // namespace

TEST_F(AIMessagesTest, TheQueueKeepsPriorityOrderAndReplacesWordOnTheSameThing)
{
    UAIKnowledgeBase& Kb = *B->KnowledgeBase;
    FAIKBPawnEntry& SpyEntry = Enemy(B, Spy);
    FAIKBPawnEntry& OtherEntry = Enemy(B, Other);

    PostAIMessage(&SpyEntry, AIMSG_UseClaim, Kb);
    PostAIMessage(&OtherEntry, AIMSG_UseClaim, Kb);
    PostAIMessage(&SpyEntry, AIMSG_Report, Kb);
    PostAIMessage(&OtherEntry, AIMSG_Report, Kb);
    FAIMessage* FirstReport = Kb.Messages[0];
    SpyEntry.Intensity = 0.95f;
    // The later report about the spy takes the earlier one's place.
    PostAIMessage(&SpyEntry, AIMSG_Report, Kb);
    ASSERT_EQ(QueuedKinds(Kb), (std::vector<int32_t>{AIMSG_Report, AIMSG_Report, AIMSG_UseClaim, AIMSG_UseClaim}));
    EXPECT_NE(Kb.Messages[0], FirstReport);
    EXPECT_EQ(Kb.Messages[0]->Entry->Object, Spy);
    EXPECT_FLOAT_EQ(Kb.Messages[0]->Entry->Intensity, 0.95f);
    EXPECT_EQ(Kb.Messages[0]->Entry->MessageCopy, 1);
    EXPECT_EQ(Kb.Messages[0]->Entry->Message, Kb.Messages[0]);
    EXPECT_EQ(Kb.Messages[0]->Entry->PathInfo, nullptr);

    // An urgent report goes before everything; one target claim at most,
    // whatever it is about (none: no entry).
    PostAIMessage(&OtherEntry, AIMSG_UrgentReport, Kb);
    QueueAIMessage(Kb, MakeAIMessage(&SpyEntry, AIMSG_TargetClaim));
    QueueAIMessage(Kb, MakeAIMessage(&OtherEntry, AIMSG_TargetClaim));
    QueueAIMessage(Kb, MakeAIMessage(nullptr, AIMSG_TargetClaim));
    EXPECT_EQ(QueuedKinds(Kb), (std::vector<int32_t>{AIMSG_UrgentReport, AIMSG_Report, AIMSG_Report, AIMSG_UseClaim,
                                                      AIMSG_UseClaim, AIMSG_TargetClaim}));
    EXPECT_EQ(Kb.Messages.back()->Entry, nullptr);
    EXPECT_EQ(Kb.Messages.front()->Priority, 255);

    // Withdrawing and removing find the very message; a second try finds none.
    EXPECT_TRUE(WithdrawOwnMessage(OtherEntry, Kb, AIMSG_UseClaim));
    EXPECT_FALSE(WithdrawOwnMessage(OtherEntry, Kb, AIMSG_UseClaim));
    FAIMessage* Urgent = Kb.Messages.front();
    EXPECT_TRUE(RemoveQueuedMessage(Kb, Urgent));
    EXPECT_EQ(QueuedKinds(Kb),
              (std::vector<int32_t>{AIMSG_Report, AIMSG_Report, AIMSG_UseClaim, AIMSG_TargetClaim}));
}

TEST_F(AIMessagesTest, TheHeadGoesToLivingTeammatesOnlyAndStaleWordIsDropped)
{
    UAIKnowledgeBase& Kb = *B->KnowledgeBase;
    PostAIMessage(&Enemy(B, Spy), AIMSG_Report, Kb);
    PostAIMessage(&Enemy(B, Other), AIMSG_UseClaim, Kb);

    // A teammate of another team, a halted one and a dead one hear nothing;
    // the head still leaves the queue.
    struct FCase
    {
        const char* Name;
        int32_t Team, Halted, Health;
        size_t Heard;
    };
    const FCase Cases[] = {
        {"other team", 1, 0, 100, 0},
        {"halted", 0, 1, 100, 0},
        {"dead", 0, 0, 0, 0},
        {"listening", 0, 0, 100, 1},
    };
    for (const FCase& Case : Cases)
    {
        PostAIMessage(Kb.Entry(AIKB_EnemyPawn, 0), AIMSG_Report, Kb);
        A->KnowledgeBase->Snapshot.Team = Case.Team;
        A->KnowledgeBase->Snapshot.Halted = Case.Halted;
        A->Pawn->Health = Case.Health;
        const size_t Queued = Kb.Messages.size();
        FAIMessage* Head = Kb.Messages.front();
        Head->RefCount.fetch_add(1); // held here to look at it after the queue lets go
        BroadcastAIMessages(Kb);
        EXPECT_EQ(Kb.Messages.size(), Queued - 1) << Case.Name;
        EXPECT_EQ(Head->Sent, 1) << Case.Name;
        EXPECT_EQ(A->KnowledgeBase->MessageInbox.size(), Case.Heard) << Case.Name;
        EXPECT_EQ(Head->RefCount.load(), 1 + int32_t(Case.Heard)) << Case.Name;
        EXPECT_FLOAT_EQ(Kb.LastBroadcastTime, Kb.Now);
        ReleaseAIMessage(Head);
        DigestAIMessages(*A->KnowledgeBase);
        EXPECT_TRUE(A->KnowledgeBase->MessageInbox.empty());
    }

    // Word about an actor destroyed since the last update is not sent, and
    // an inbox ignores it.
    ASSERT_EQ(QueuedKinds(Kb), (std::vector<int32_t>{AIMSG_UseClaim}));
    PostAIMessage(Kb.Entry(AIKB_EnemyPawn, 0), AIMSG_Report, Kb);
    Kb.DestroyedActors.push_back(Other);
    BroadcastAIMessages(Kb);
    EXPECT_TRUE(Kb.Messages.empty()) << "the claim about the destroyed one dropped, the report sent";
    Kb.DestroyedActors.clear();
    A->KnowledgeBase->DestroyedActors.push_back(Spy);
    EXPECT_EQ(DigestAIMessages(*A->KnowledgeBase), 0);
    A->KnowledgeBase->DestroyedActors.clear();
}

// A synchronisation empties the list of destroyed actors before it sends the
// head of the queue: word about an actor destroyed meanwhile is dropped
// there, both unsent and waiting in the inbox, so no teammate reads it after
// its own list was emptied (the actor's memory is gone by then).
TEST_F(AIMessagesTest, WordAboutADestroyedActorIsDroppedWhenTheDestroyedListIsEmptied)
{
    UAIKnowledgeBase& Kb = *B->KnowledgeBase;
    UAIKnowledgeBase& Mate = *A->KnowledgeBase;
    PostAIMessage(&Enemy(B, Spy), AIMSG_Report, Kb);
    PostAIMessage(&Enemy(B, Other), AIMSG_Report, Kb);
    // The report about the spy waits in the teammate's inbox, the one about
    // the other is still queued.
    BroadcastAIMessages(Kb);
    ASSERT_EQ(Mate.MessageInbox.size(), 1u);
    ASSERT_EQ(Kb.Messages.size(), 1u);
    for (AActor* Gone : {static_cast<AActor*>(Spy), static_cast<AActor*>(Other)})
    {
        Kb.NotifyActorDestroyed(Gone);
        Mate.NotifyActorDestroyed(Gone);
    }
    Mate.SynchroniseKnowledge(Mate.Now + 0.1f);
    EXPECT_TRUE(Mate.MessageInbox.empty()) << "the waiting report is dropped unread";
    Kb.SynchroniseKnowledge(Kb.Now + 0.1f);
    EXPECT_TRUE(Kb.Messages.empty()) << "the queued report is not sent";
    EXPECT_TRUE(Mate.MessageInbox.empty());
    EXPECT_EQ(DigestAIMessages(Mate), 0);
    EXPECT_EQ(Mate.FindEntryFor(AIKB_EnemyPawn, Spy), nullptr);
    EXPECT_EQ(Mate.FindEntryFor(AIKB_EnemyPawn, Other), nullptr);
}

TEST_F(AIMessagesTest, ReportsAndUrgentReportsMakeTheEnemyKnownAndTheSenderTooAndCheckedPlacesTurnSticky)
{
    FAIKBPawnEntry& Seen = Enemy(B, Spy, 0.7f);
    PostAIMessage(&Seen, AIMSG_Report, *B->KnowledgeBase);
    EXPECT_EQ(Tell(B, A), 1);
    FAIKBEntry* Known = EnemyEntry(A, Spy);
    ASSERT_NE(Known, nullptr);
    EXPECT_TRUE(Known->IsConfirmed());
    EXPECT_EQ(Known->StimulusFlags, 0x10);
    EXPECT_FLOAT_EQ(Known->Intensity, 0.7f);
    EXPECT_EQ(Known->Location, Seen.Location);
    FAIKBEntry* Sender = A->KnowledgeBase->FindEntryFor(AIKB_FriendNPC, B->Pawn);
    ASSERT_NE(Sender, nullptr) << "the sender is known as a friend";
    EXPECT_FLOAT_EQ(Sender->Intensity, 1.0f);

    // Perceived now with a stronger own intensity: a weaker report changes nothing.
    Known->PerceivedNow = 1;
    Known->Intensity = 0.9f;
    PostAIMessage(&Seen, AIMSG_Report, *B->KnowledgeBase);
    Tell(B, A);
    EXPECT_FLOAT_EQ(Known->Intensity, 0.9f);

    // Urgent: the receiver's entry of the spy on the same triangle takes the
    // sender's view; the touch that follows trusts a living pawn fully again
    // and leaves the triangle to be located anew.
    auto& Own = static_cast<FAIKBPawnEntry&>(*Known);
    Own.PerceivedNow = 0;
    Own.Triangle = 7;
    Seen.Triangle = 7;
    Seen.Confidence = 0.6f;
    Seen.Intensity = 1.0f;
    PostAIMessage(&Seen, AIMSG_UrgentReport, *B->KnowledgeBase);
    Tell(B, A);
    EXPECT_FLOAT_EQ(Own.Confidence, 1.0f);
    EXPECT_FLOAT_EQ(Own.Intensity, 1.0f);
    EXPECT_EQ(Own.Triangle, -1);
    Own.Triangle = 7; // located again by its ageing

    // Checked: only the entry at the same place turns sticky.
    Seen.Triangle = 8;
    Seen.Location += FVector(300, 0, 0);
    PostAIMessage(&Seen, AIMSG_Checked, *B->KnowledgeBase);
    EXPECT_EQ(Tell(B, A), 0);
    EXPECT_EQ(Own.Sticky, 0);
    Seen.Triangle = 7;
    PostAIMessage(&Seen, AIMSG_Checked, *B->KnowledgeBase);
    EXPECT_EQ(Tell(B, A), 1);
    EXPECT_EQ(Own.Sticky, 1);
}

TEST_F(AIMessagesTest, ClaimsArbitrateByScoreAndALetGoClearsTheOldClaim)
{
    FAIKBPawnEntry& Mine = Enemy(A, Spy);
    FAIKBPawnEntry& OtherMine = Enemy(A, Other);
    FAIKBPawnEntry& Theirs = Enemy(B, Spy);
    FAIKBPawnEntry& TheirOther = Enemy(B, Other);
    struct FCase
    {
        const char* Name;
        float Own, Told;
        bool Adopted;
    };
    const FCase Cases[] = {
        {"stronger", 0.4f, 0.6f, true},
        {"equal", 0.5f, 0.5f, true},
        {"weaker", 0.7f, 0.3f, false},
    };
    for (const FCase& Case : Cases)
    {
        Mine.SetCause(A, Case.Own);
        // A's own claim on the spy waits in its queue; losing the spy to B
        // withdraws it.
        QueueAIMessage(*A->KnowledgeBase, MakeAIMessage(&Mine, AIMSG_TargetClaim));
        Theirs.SetCause(B, Case.Told);
        QueueAIMessage(*B->KnowledgeBase, MakeAIMessage(&Theirs, AIMSG_TargetClaim));
        Tell(B, A);
        EXPECT_EQ(Mine.Cause, Case.Adopted ? static_cast<UObject*>(B) : static_cast<UObject*>(A)) << Case.Name;
        EXPECT_EQ(A->KnowledgeBase->Messages.empty(), Case.Adopted) << Case.Name;
        if (Case.Adopted)
        {
            EXPECT_EQ(Mine.ClaimLocation, Theirs.Location) << Case.Name;
        }
        for (FAIMessage* Message : A->KnowledgeBase->Messages)
            ReleaseAIMessage(Message);
        A->KnowledgeBase->Messages.clear();
    }

    // B moves its claim to the other spy: A's entry of the first one, still
    // B's, is let go of; the other one is now B's.
    Mine.SetCause(B, 0.5f);
    OtherMine.SetCause(nullptr, 0.0f);
    TheirOther.SetCause(B, 0.5f);
    QueueAIMessage(*B->KnowledgeBase, MakeAIMessage(&TheirOther, AIMSG_TargetClaim));
    Tell(B, A);
    EXPECT_EQ(Mine.Cause, nullptr);
    EXPECT_EQ(OtherMine.Cause, B);

    // The claimer is known as a friend busy with a pawn (not a dangerous
    // one: its own threat value is below 90); a friend holding a spot or
    // pursuing a dangerous enemy counts as busy at the next refresh.
    auto* Friend = dynamic_cast<FAIKBPawnEntry*>(A->KnowledgeBase->FindEntryFor(AIKB_FriendNPC, B->Pawn));
    ASSERT_NE(Friend, nullptr);
    EXPECT_EQ(Friend->TeamActivity, 1);
    RefreshKnownStimuli(*A->KnowledgeBase);
    EXPECT_EQ(A->KnowledgeBase->BusyFriends, 0);
    Friend->TeamActivity = 3;
    RefreshKnownStimuli(*A->KnowledgeBase);
    EXPECT_EQ(A->KnowledgeBase->BusyFriends, 1);
}
