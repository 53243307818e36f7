// Named event tables: registration, dispatch to every registered actor with
// the current sender, removal with the bucket shrink, destroyed actors.

#include "LevelTestSupport.h"

#include "engine/actor/NamedEvents.h"

namespace
{
class NamedEventsTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        // This class's onSMS records each call with the actor, the value and the text "onSMS:"
        // plus the event name, which is what the tests read back.
        Listener = MakeActorClass(u"Listener", {EActorEvent::onSMS});
    }

    static TArray<FName> Names(std::initializer_list<const char16_t*> Texts)
    {
        TArray<FName> Result;
        for (const char16_t* Text : Texts)
            Result.AddItem(FName(Text));
        return Result;
    }

    UClass* Listener = nullptr;
};
} // namespace

TEST_F(NamedEventsTest, ADispatchReachesEveryRegisteredActorNewestFirst)
{
    AActor* First = Spawn(Listener);
    AActor* Second = Spawn(Listener);
    AActor* Other = Spawn(Listener);
    // First is listed under two names, yet one Alarm dispatch must call it once, with the value it
    // registered.
    AActor::AddNamedEventListeners(Names({u"Alarm", u"Lights"}), First, 1);
    AActor::AddNamedEventListeners(Names({u"Alarm"}), Second, 2);
    AActor::AddNamedEventListeners(Names({u"Lights"}), Other, 3);
    EXPECT_NE(First->ActorFlags & AF_InEventListeners, 0u);

    // Other sends without listening for Alarm, so a sender needs no registration for the event and
    // does not receive it.
    AActor::DispatchNamedEvent(FName(u"Alarm"), Other);
    ASSERT_EQ(RecordedEvents().size(), 2u);
    EXPECT_EQ(RecordedEvents()[0].Actor, Second);
    EXPECT_EQ(RecordedEvents()[0].Value, 2);
    EXPECT_EQ(RecordedEvents()[0].Event, u"onSMS:Alarm");
    EXPECT_EQ(RecordedEvents()[1].Actor, First);
    EXPECT_EQ(RecordedEvents()[1].Value, 1);
    EXPECT_EQ(GetNamedEventSender(), nullptr); // restored

    // Nobody registered: nothing is called.
    RecordedEvents().clear();
    AActor::DispatchNamedEvent(FName(u"Nobody"), First);
    EXPECT_TRUE(RecordedEvents().empty());
    EXPECT_EQ(GetNamedEventSender(), nullptr);
}

TEST_F(NamedEventsTest, DuplicatesAreKeptOnceAndDifferentValuesTwice)
{
    AActor* Actor = Spawn(Listener);
    AActor::AddNamedEventListeners(Names({u"Ping"}), Actor, 5);
    AActor::AddNamedEventListeners(Names({u"Ping"}), Actor, 5);
    AActor::AddNamedEventListeners(Names({u"Ping"}), Actor, 6);
    // Entries match only when name, actor and value all agree: the second (Ping, 5) is dropped and
    // (Ping, 6) is new, which leaves 2.
    EXPECT_EQ(GetNamedEventListeners().Num(), 2);
    AActor::DispatchNamedEvent(FName(u"Ping"), nullptr);
    EXPECT_EQ(CountEvents(Actor, u"onSMS:Ping"), 2);
}

TEST_F(NamedEventsTest, DestroyedActorsHearNothingAndLeaveTheTables)
{
    // The recorded event list is empty because the builder below supplies its own onSMS.
    UClass* Destroyer = MakeActorClass(u"Destroyer", {},
                                       [](ScriptAsm::FScriptClassBuilder& B)
                                       {
                                           // onSMS destroys the actor itself.
                                           ScriptAsm::FScriptFunctionBuilder& Event = B.Function(u"onSMS");
                                           Event.Param<UNameProperty>(u"EventName");
                                           Event.Param<UIntProperty>(u"Value");
                                           ScriptAsm::FScriptAssembler Code;
                                           // Recorded before the Destroy call, so the proof that
                                           // the event ran does not depend on what follows the
                                           // destruction.
                                           EmitRecord(Code, u"Destroying");
                                           Code.Native(279, FName(u"Destroy")).End();
                                           Code.ReturnNothing();
                                           Event.Code(Code);
                                       });
    AActor* Victim = Spawn(Listener);
    AActor* Killer = Spawn(Destroyer);
    AActor::AddNamedEventListeners(Names({u"Go"}), Victim, 0);
    AActor::AddNamedEventListeners(Names({u"Go"}), Killer, 0);
    // Entries are kept in a table apart from the listeners. The dispatch reaches Victim once,
    // through its listener registration; this one is here to show that destruction clears both
    // tables.
    AActor::AddNamedEventEntries(Names({u"Go"}), Victim, 0);
    // The killer registered last: it runs first, destroys itself, and the victim still hears.
    AActor::DispatchNamedEvent(FName(u"Go"), nullptr);
    EXPECT_EQ(CountEvents(Killer, u"Destroying"), 1);
    EXPECT_EQ(CountEvents(Victim, u"onSMS:Go"), 1);
    // The killer removed its own registration while the dispatch was still going through the
    // listeners, so the dispatch has to survive losing the entry it is on. The object can still be
    // read here, merely marked as being deleted.
    EXPECT_TRUE(Killer->IsBeingDeleted());
    EXPECT_EQ(Killer->ActorFlags & AF_InEventListeners, 0u);

    Level->DestroyLevelActor(Victim);
    EXPECT_EQ(Victim->ActorFlags & (AF_InEventListeners | AF_InEventEntries), 0u);
    // Zero needs both removals: the killer's during the dispatch and the victim's just now.
    EXPECT_EQ(GetNamedEventListeners().Num(), 0);
    EXPECT_EQ(GetNamedEventEntries().Num(), 0);

    // An actor being destroyed registers nothing.
    AActor::AddNamedEventListeners(Names({u"Late"}), Victim, 0);
    EXPECT_EQ(GetNamedEventListeners().Num(), 0);
}

TEST_F(NamedEventsTest, TheBucketsGrowAndShrinkWithTheEntries)
{
    AActor* Busy = Spawn(Listener);
    AActor* Quiet = Spawn(Listener);
    TArray<FName> Many;
    // Two letters make each name distinct: I = 123 gives 'A' + 19 and 'a' + 4, so "EventTe". The
    // second letter changes every 26 names and reaches 'h' at most.
    for (int32_t I = 0; I < 200; ++I)
        Many.AddItem(
            FName((u"Event" + std::u16string(1, char16_t(u'A' + I % 26)) + std::u16string(1, char16_t(u'a' + I / 26)))
                      .c_str()));
    AActor::AddNamedEventListeners(Many, Busy, 0);
    AActor::AddNamedEventListeners(Names({u"Kept"}), Quiet, 0);
    // Held by reference, so the later checks see the live table after the removal.
    const FNamedEventTable& Table = GetNamedEventListeners();
    EXPECT_EQ(Table.Num(), 201);
    EXPECT_GE(Table.BucketCount(), 64);
    // A count of 0 would pass this test too, but the lower bound above rules it out.
    EXPECT_EQ(Table.BucketCount() & (Table.BucketCount() - 1), 0); // a power of two
    // Looks up a name from the middle of the batch, to show that entries are still found after the
    // buckets have grown.
    AActor::DispatchNamedEvent(Many[123], nullptr);
    EXPECT_EQ(CountEvents(Busy, u"onSMS:" + std::u16string(Many[123].GetText())), 1);

    // Takes out all 200 entries of Busy in one call, leaving Quiet's single entry in 8 buckets.
    // The dispatch that follows shows that this survivor is still found after the shrink.
    AActor::RemoveFromNamedEventListeners(Busy);
    EXPECT_EQ(Table.Num(), 1);
    EXPECT_EQ(Table.BucketCount(), 8);
    AActor::DispatchNamedEvent(FName(u"Kept"), nullptr);
    EXPECT_EQ(CountEvents(Quiet, u"onSMS:Kept"), 1);
}
