// The level's actor lists, spawning and destruction: sections of list 0,
// kind lists, refusals, the order of the script events, holes and their
// compaction, the two-stage release of destroyed actors, and a destroyed
// controller leaving the controller list.

#include "LevelTestSupport.h"

#include "engine/actor/ControllerList.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/ObjectTable.h"

using namespace ScriptAsm;

namespace
{
class LevelSpawnTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
    }

    // Sets the flags on the class's default object, from which spawned actors take their starting
    // values. Spawning also looks at these defaults when it refuses a class, so the flags have to
    // be set before the first spawn.
    UClass* FlaggedClass(const char16_t* Name, uint32_t Flags2, uint32_t Flags3 = 0)
    {
        UClass* Class = MakeActorClass(Name, {});
        auto* Defaults = static_cast<AActor*>(Class->GetDefaultObject());
        Defaults->ActorFlags2 |= Flags2;
        Defaults->ActorFlags3 |= Flags3;
        return Class;
    }
};

// What an actor owned by this machine receives while it is spawned, in order. A class must record
// all four events for EventsOf to match this list.
const std::vector<std::u16string> SpawnEvents = {u"PreBeginPlay", u"BeginPlay", u"PostBeginPlay", u"PostNetBeginPlay"};
} // namespace

TEST_F(LevelSpawnTest, ListZeroKeepsItsFourSections)
{
    // List 0 runs: level info, static actors, ordinary actors, late actors. StaticEnd and
    // DynamicEnd are the indices just past the second and third sections.
    UClass* Ordinary = MakeActorClass(u"Ordinary", {});
    UClass* Late = FlaggedClass(u"Late", 0, AF3_LateList);
    // Static actors come with a map; spawning refuses them, so this one is added as a map load would.
    AActor* Static = static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), Level->GetOuter(), FName(), 0));
    Static->ActorFlags2 |= AF2_Static;

    AActor* A = Spawn(Ordinary);
    AActor* L1 = Spawn(Late);
    AActor* B = Spawn(Ordinary); // takes the late section's first place; that late actor moves to the end
    // The static actor has to go in at index 1, ahead of A and B, which are already listed; the
    // two must still come out in their order.
    Level->Actors.AddActor(Static);
    AActor* L2 = Spawn(Late);
    AActor* C = Spawn(Ordinary);

    const FLevelActorLists& Lists = Level->Actors;
    const TArray<AActor*>& All = Lists[ActorList_All].Actors;
    // Seven entries: the info, one static, A, B and C, and the two late ones. So StaticEnd is 1 +
    // 1 = 2 and DynamicEnd is 2 + 3 = 5.
    ASSERT_EQ(All.Num(), 7);
    EXPECT_EQ(All[0], Info);
    EXPECT_EQ(Lists.StaticEnd, 2);
    EXPECT_EQ(All[1], Static);
    EXPECT_EQ(Lists.DynamicEnd, 5);
    std::vector<AActor*> OrdinarySection(All.begin() + 2, All.begin() + 5);
    // Only membership is checked here, because an ordinary actor that joins pushes a late one to
    // the end and so changes the late section's order.
    std::vector<AActor*> LateSection(All.begin() + 5, All.end());
    EXPECT_EQ(OrdinarySection, (std::vector<AActor*>{A, B, C}));
    EXPECT_EQ(LateSection.size(), 2u);
    EXPECT_TRUE(std::count(LateSection.begin(), LateSection.end(), L1) == 1 &&
                std::count(LateSection.begin(), LateSection.end(), L2) == 1);

    // Every actor is in the ticking kind list; the level info is an info.
    EXPECT_EQ(ListedActors(ActorList_Ticking).size(), 7u);
    EXPECT_EQ(ListedActors(ActorList_Infos), (std::vector<AActor*>{Info}));

    // The rebuild keeps the sections and the relative order.
    EXPECT_EQ(Level->Actors.AddActor(nullptr), 7);
    // Adding null put no entry in: the count returned is still 7, and the sections can be compared
    // with the copies taken before.
    EXPECT_EQ(All[0], Info);
    EXPECT_EQ(All[1], Static);
    EXPECT_EQ(std::vector<AActor*>(All.begin() + 2, All.begin() + 5), OrdinarySection);
    EXPECT_EQ(std::vector<AActor*>(All.begin() + 5, All.end()), LateSection);
    EXPECT_EQ(ListedActors(ActorList_Ticking).size(), 7u);
}

TEST_F(LevelSpawnTest, KindListsFollowTheClassesAndFlags)
{
    AActor* Pawn = Spawn(APawn::StaticClass());
    AActor* Player = Spawn(APlayerController::StaticClass());
    AActor* AI = Spawn(AAIController::StaticClass());
    // Both flags are set on one class, so the same actor shows that one flag adds it to a list and
    // the other keeps it out of one.
    UClass* Alone = FlaggedClass(u"Alone", AF2_TicksAlone, AF3_AIListened);
    AActor* Lonely = Spawn(Alone);
    ASSERT_TRUE(Pawn && Player && AI && Lonely);
    EXPECT_EQ(ListedActors(ActorList_Pawns), (std::vector<AActor*>{Pawn}));
    EXPECT_EQ(ListedActors(ActorList_PlayerControllers), (std::vector<AActor*>{Player}));
    // An actor may be in several kind lists: Player is here and in the player controller list,
    // while AI is only here of the two.
    EXPECT_EQ(ListedActors(7), (std::vector<AActor*>{Player, AI})); // controllers
    EXPECT_EQ(ListedActors(4), (std::vector<AActor*>{Lonely}));     // AI listened
    // Pawns and player controllers are network relevant whatever their roles.
    EXPECT_EQ(ListedActors(ActorList_NetRelevant), (std::vector<AActor*>{Info, Pawn, Player}));
    // AF2_TicksAlone keeps an actor out of the shared ticking list. The other lists are
    // unaffected, as the AI listened list above still has it.
    const std::vector<AActor*> Ticking = ListedActors(ActorList_Ticking);
    EXPECT_EQ(std::count(Ticking.begin(), Ticking.end(), Lonely), 0);
}

TEST_F(LevelSpawnTest, RefusedClassesCreateNothing)
{
    // Each class here is refused for a reason of its own: none given, abstract, not an actor
    // class, or defaults marked static or not deletable.
    UClass* Abstract = MakeActorClass(u"Abstract", {});
    Abstract->ClassBits |= CLASS_Abstract;
    UClass* Static = FlaggedClass(u"StaticDefaults", AF2_Static);
    UClass* NoDelete = FlaggedClass(u"NoDeleteDefaults", AF2_NoDelete);
    // Taken before the attempts: an unchanged length shows that a refused spawn leaves no entry
    // behind, not even a null one.
    const int32_t Before = Level->Actors[ActorList_All].Actors.Num();
    EXPECT_EQ(Spawn(nullptr), nullptr);
    EXPECT_EQ(Spawn(Abstract), nullptr);
    EXPECT_EQ(Spawn(UObject::StaticClass()), nullptr);
    EXPECT_EQ(Spawn(ULevel::StaticClass()), nullptr);
    EXPECT_EQ(Spawn(Static), nullptr);
    EXPECT_EQ(Spawn(NoDelete), nullptr);
    EXPECT_EQ(Level->Actors[ActorList_All].Actors.Num(), Before);
    EXPECT_TRUE(RecordedEvents().empty());
}

TEST_F(LevelSpawnTest, SpawningSendsItsEventsInOrderAndTellsTheOwner)
{
    // Owner and child share one class that records every event involved, so an event sent to the
    // wrong one of the two would show up in its list.
    UClass* Class =
        MakeActorClass(u"Spawned", {EActorEvent::PreBeginPlay, EActorEvent::BeginPlay, EActorEvent::PostBeginPlay,
                                    EActorEvent::PostNetBeginPlay, EActorEvent::GainedChild});
    AActor* Owner = Spawn(Class);
    AActor* Child = Spawn(Class, Owner);
    ASSERT_TRUE(Owner && Child);
    EXPECT_EQ(EventsOf(Child), SpawnEvents);
    // The owner's own four events come first, as it was spawned before the child, and GainedChild
    // follows when the child names it as owner.
    std::vector<std::u16string> OwnerEvents = SpawnEvents;
    OwnerEvents.push_back(u"GainedChild");
    EXPECT_EQ(EventsOf(Owner), OwnerEvents);
    for (const FRecordedEvent& Event : RecordedEvents())
    {
        if (Event.Event == u"GainedChild")
        {
            EXPECT_EQ(Event.Other, Child);
        }
    }
    EXPECT_EQ(Child->Owner, Owner);

    // A remote-owned actor swaps its roles and gets no PostNetBeginPlay.
    AActor* Remote = Level->SpawnActorOfClass(Class, FName(), FVector(), FRotator(), nullptr, 1);
    ASSERT_NE(Remote, nullptr);
    // The final argument of 1 marks the actor as another machine's. Its class defaults of
    // authority here and none remotely come out exchanged.
    EXPECT_EQ(Remote->msNetwork.Role, ROLE_None);
    EXPECT_EQ(Remote->msNetwork.RemoteRole, ROLE_Authority);
    EXPECT_EQ(CountEvents(Remote, u"PostNetBeginPlay"), 0);
}

// The roles a spawn gives, by the roles the class's defaults name: an actor
// of this machine whose defaults name none takes the authority's role (and
// so its timers run); named roles stay; a copy of another machine's actor
// keeps the swapped defaults until its opening bunch brings its roles.
TEST_F(LevelSpawnTest, SpawnedActorsTakeTheAuthoritysRoleWhenTheirDefaultsNameNone)
{
    // The first three fields go in, the roles of the defaults and whether another machine owns the
    // actor; the last two are the roles the spawned actor must have.
    struct FCase
    {
        uint8_t DefaultRole, DefaultRemoteRole;
        int32_t RemoteOwned;
        uint8_t Role, RemoteRole;
    };
    // For a local actor only a Role of none is replaced: none/simulated becomes
    // authority/simulated, while simulated/authority stays. A remote-owned actor gets the swap and
    // no replacement, so none/none stays none/none and authority/simulated becomes
    // simulated/authority.
    const FCase Cases[] = {
        {ROLE_None, ROLE_None, 0, ROLE_Authority, ROLE_None},
        {ROLE_None, ROLE_SimulatedProxy, 0, ROLE_Authority, ROLE_SimulatedProxy},
        {ROLE_SimulatedProxy, ROLE_Authority, 0, ROLE_SimulatedProxy, ROLE_Authority},
        {ROLE_None, ROLE_None, 1, ROLE_None, ROLE_None},
        {ROLE_Authority, ROLE_SimulatedProxy, 1, ROLE_SimulatedProxy, ROLE_Authority},
    };
    int32_t Index = 0;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Index);
        // Gives each case a class of its own, RolesA to RolesE. The roles are written into the
        // class's defaults, so sharing one class would let a case change the next one's starting
        // point.
        const std::u16string Name = u"Roles" + std::u16string(1, char16_t(u'A' + Index++));
        UClass* Class = MakeActorClass(Name.c_str(), {EActorEvent::Timer});
        auto* Defaults = static_cast<AActor*>(Class->GetDefaultObject());
        Defaults->msNetwork.Role = Case.DefaultRole;
        Defaults->msNetwork.RemoteRole = Case.DefaultRemoteRole;
        AActor* Actor = Level->SpawnActorOfClass(Class, FName(), FVector(), FRotator(), nullptr, Case.RemoteOwned);
        ASSERT_NE(Actor, nullptr);
        EXPECT_EQ(Actor->msNetwork.Role, Case.Role);
        EXPECT_EQ(Actor->msNetwork.RemoteRole, Case.RemoteRole);
        EXPECT_EQ(Defaults->msNetwork.Role, Case.DefaultRole); // the defaults stay as they are
    }

    // The timer of an actor whose class names no role runs.
    UClass* Plain = MakeActorClass(u"NoRoleTimed", {EActorEvent::Timer});
    // Both roles are cleared by hand so that the spawn has to supply the authority's role; nothing
    // else in the test sets it.
    auto* Defaults = static_cast<AActor*>(Plain->GetDefaultObject());
    Defaults->msNetwork.Role = ROLE_None;
    Defaults->msNetwork.RemoteRole = ROLE_None;
    AActor* Timed = Spawn(Plain);
    ASSERT_NE(Timed, nullptr);
    AActor::StartTimer(Timed, false, 0.1f);
    // One step of 0.2 s passes the 0.1 s timer, and the timer must fire once for it, not twice.
    Tick(0.2f);
    EXPECT_EQ(CountEvents(Timed, u"Timer"), 1);
}

TEST_F(LevelSpawnTest, AnActorDestroyedInBeginPlayIsNotReturned)
{
    UClass* Class =
        MakeActorClass(u"ShortLived", {EActorEvent::PreBeginPlay, EActorEvent::PostBeginPlay, EActorEvent::Destroyed},
                       [](FScriptClassBuilder& B)
                       {
                           // BeginPlay is written by hand and so is missing from the recorded
                           // events above. It logs itself first and then destroys its own actor,
                           // all while the spawn is still under way.
                           FScriptAssembler Code;
                           EmitRecord(Code, u"BeginPlay");
                           // The number must be the one under which LevelTest::SetUp declares
                           // Destroy, because the call is made by index.
                           Code.Native(279, FName(u"Destroy")).End();
                           Code.ReturnNothing();
                           B.Function(u"BeginPlay").Code(Code);
                       });
    EXPECT_EQ(Spawn(Class), nullptr);
    ASSERT_FALSE(RecordedEvents().empty());
    // The spawn returned null, so the log is the way to the actor. The pointer is still good: a
    // destroyed actor waits in the level's chain, and no clean-up has run.
    AActor* Spawned = RecordedEvents().front().Actor;
    // PostBeginPlay is recorded by the class but doesn't appear: the spawn sends no further events
    // once the actor is destroyed.
    EXPECT_EQ(EventsOf(Spawned), (std::vector<std::u16string>{u"PreBeginPlay", u"BeginPlay", u"Destroyed"}));
    EXPECT_TRUE(Spawned->IsBeingDeleted());
    EXPECT_EQ(Level->DestroyedActors, Spawned);
}

TEST_F(LevelSpawnTest, DestructionSendsItsEventsInOrder)
{
    UClass* Class = MakeActorClass(u"Dying", {EActorEvent::Destroyed, EActorEvent::LostChild, EActorEvent::EndState},
                                   [this](FScriptClassBuilder& B)
                                   {
                                       // The state has its own EndState next to the class's one.
                                       // The actor must be in a state for its destruction to have
                                       // one to leave.
                                       UState* Waiting = B.State(u"Waiting");
                                       AddRecordingEvent(B, EActorEvent::EndState, Waiting);
                                   });
    AActor* Owner = Spawn(Class);
    AActor* Child = Spawn(Class, Owner);
    ASSERT_TRUE(Owner && Child);
    // Entered before the log is cleared, so that the three events below come from the destruction
    // alone.
    Child->EnterState(FName(u"Waiting"));
    RecordedEvents().clear();

    EXPECT_EQ(Level->DestroyLevelActor(Child), 1);
    // The actor leaves its state first, then hears of its destruction, and only then is the owner
    // told, with the child as the argument.
    ASSERT_EQ(RecordedEvents().size(), 3u);
    EXPECT_EQ(RecordedEvents()[0].Actor, Child);
    EXPECT_EQ(RecordedEvents()[0].Event, u"EndState");
    EXPECT_EQ(RecordedEvents()[1].Actor, Child);
    EXPECT_EQ(RecordedEvents()[1].Event, u"Destroyed");
    EXPECT_EQ(RecordedEvents()[2].Actor, Owner);
    EXPECT_EQ(RecordedEvents()[2].Event, u"LostChild");
    EXPECT_EQ(RecordedEvents()[2].Other, Child);
    EXPECT_TRUE(Child->IsBeingDeleted());

    // A second destruction does nothing and succeeds.
    EXPECT_EQ(Level->DestroyLevelActor(Child), 1);
    EXPECT_EQ(RecordedEvents().size(), 3u);
}

TEST_F(LevelSpawnTest, RefusedDestructions)
{
    AActor* Actor = Spawn(MakeActorClass(u"Kept", {EActorEvent::Destroyed}));
    ASSERT_NE(Actor, nullptr);
    // Without the authority's role the destruction is refused, as long as the actor doesn't carry
    // NF_ClientMayDestroy.
    Actor->msNetwork.Role = ROLE_SimulatedProxy;
    EXPECT_EQ(Level->DestroyLevelActor(Actor), 0);
    // With the permission granted the role is no longer an obstacle, so the next refusal can come
    // only from AF2_NoDelete.
    Actor->msNetwork.NetFlags |= NF_ClientMayDestroy;
    Actor->ActorFlags2 |= AF2_NoDelete;
    EXPECT_EQ(Level->DestroyLevelActor(Actor), 0);
    Actor->ActorFlags2 &= ~AF2_NoDelete;
    // Both refusals happen before the script hears anything; a refused destruction must not send
    // Destroyed.
    EXPECT_EQ(CountEvents(Actor, u"Destroyed"), 0);
    EXPECT_EQ(Level->DestroyLevelActor(Actor), 1); // the client may destroy it
    AActor* Forced = Spawn(AActor::StaticClass());
    Forced->msNetwork.Role = ROLE_DumbProxy;
    EXPECT_EQ(Level->DestroyLevelActor(Forced, 1), 1); // net force
}

TEST_F(LevelSpawnTest, DestroyedActorsAreHolesUntilTheCleanUpAndAreFreedLater)
{
    UClass* Class = MakeActorClass(u"Freed", {});
    std::vector<AActor*> Actors;
    for (int32_t I = 0; I < 6; ++I)
        Actors.push_back(Spawn(Class));
    // The object table slots are noted while the actors are alive. Later checks compare the slot's
    // content with the old pointer and never read through a pointer that may have been freed.
    std::vector<int32_t> Indices;
    for (AActor* Actor : Actors)
        Indices.push_back(Actor->GetIndex());

    // Destroys actors 0, 2 and 4, so that the holes lie between live entries and the compaction
    // has something to move.
    for (int32_t I = 0; I < 3; ++I)
        Level->DestroyLevelActor(Actors[size_t(I) * 2]);
    const TArray<AActor*>& All = Level->Actors[ActorList_All].Actors;
    // The level info and six actors make 7 entries. Destruction only nulls an entry, which keeps
    // the other indices valid until the clean-up.
    EXPECT_EQ(All.Num(), 7); // holes
    EXPECT_EQ(std::count(All.begin(), All.end(), nullptr), 3);
    EXPECT_EQ(ListedActors().size(), 4u);

    // First clean-up: the lists are compacted, references to the destroyed
    // actors are cleared, nothing is freed yet.
    Actors[1]->Owner = Actors[0];
    // The survivor's Owner was pointed at a destroyed actor just above to give the clean-up a
    // reference to clear. This pass takes the actors off the destroyed chain but keeps their
    // objects.
    Level->CleanupDestroyedActors(0);
    EXPECT_EQ(All.Num(), 4);
    EXPECT_EQ(Level->Actors[ActorList_Ticking].Actors.Num(), 4);
    EXPECT_EQ(Actors[1]->Owner, nullptr);
    EXPECT_EQ(Level->DestroyedActors, nullptr);
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_EQ(GetObjectAt(Indices[size_t(I) * 2]), Actors[size_t(I) * 2]);

    // Later clean-ups free two at a time.
    Level->CleanupDestroyedActors(0);
    int32_t Alive = 0;
    for (int32_t I = 0; I < 3; ++I)
        Alive += GetObjectAt(Indices[size_t(I) * 2]) == Actors[size_t(I) * 2] ? 1 : 0;
    // Three were waiting and two are freed per pass, so one is left now and the next pass takes
    // it.
    EXPECT_EQ(Alive, 1);
    Level->CleanupDestroyedActors(0);
    EXPECT_EQ(Level->ActorsToFree, nullptr);
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_NE(GetObjectAt(Indices[size_t(I) * 2]), Actors[size_t(I) * 2]);
    EXPECT_EQ(ListedActors().size(), 4u);
}

TEST_F(LevelSpawnTest, ADestroyedControllerLeavesTheControllerListBeforeItIsFreed)
{
    std::vector<AController*> Controllers;
    for (int32_t I = 0; I < 3; ++I)
    {
        auto* Controller = static_cast<AController*>(Spawn(APlayerController::StaticClass()));
        ASSERT_NE(Controller, nullptr);
        // Each change is made with the AI thinking thread held out of the
        // list; a controller already listed is not linked again.
        FStepRecorder Recorder;
        // The recorder spans both calls but sees one lock and one unlock: the refused second link
        // returns without taking the lock.
        EXPECT_TRUE(LinkController(Info, Controller));
        EXPECT_FALSE(LinkController(Info, Controller));
        EXPECT_EQ(Recorder.Names(), (std::vector<std::u16string>{u"AI.LockThinking", u"AI.UnlockThinking"}));
        Controllers.push_back(Controller);
    }
    // Walks the chain from the level info. New controllers are linked at the head, so after the
    // loop it reads 2, 1, 0.
    const auto Listed = [&]
    {
        std::vector<AController*> Chain;
        for (AController* C = Info->ControllerList; C; C = C->NextController)
            Chain.push_back(C);
        return Chain;
    };
    // The middle one, then the head: the chain closes over each, and the
    // pawn of the destroyed one lets go of it.
    auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    // The link between pawn and controller is made by hand in both directions; destroying the
    // controller must clear the pawn's side.
    Pawn->Controller = Controllers[1];
    Controllers[1]->Pawn = Pawn;
    {
        // Lives only in this block, so it hears just this destruction. Only drops the other steps
        // that a destruction records, leaving the one lock pair of the unlinking.
        FStepRecorder Recorder;
        EXPECT_EQ(Level->DestroyLevelActor(Controllers[1]), 1);
        EXPECT_EQ(Recorder.Only({u"AI.LockThinking", u"AI.UnlockThinking"}),
                  (std::vector<std::u16string>{u"AI.LockThinking", u"AI.UnlockThinking"}));
    }
    EXPECT_EQ(Pawn->Controller, nullptr);
    EXPECT_EQ(Listed(), (std::vector<AController*>{Controllers[2], Controllers[0]}));
    // Removing the head means the level info's own pointer has to move on, where the middle one
    // needed only its neighbour's link changed.
    EXPECT_EQ(Level->DestroyLevelActor(Controllers[2]), 1);
    EXPECT_EQ(Listed(), (std::vector<AController*>{Controllers[0]}));
    // Asking again is harmless: a controller that isn't listed gives false. The pointer may still
    // be used because no clean-up has freed the object yet.
    EXPECT_FALSE(UnlinkController(Info, Controllers[2]));
    EXPECT_FALSE(IsControllerListed(Info, Controllers[2]));
    EXPECT_TRUE(IsControllerListed(Info, Controllers[0]));
    // Enough passes to take both controllers through the two stages and free them. Walking the
    // chain afterwards shows that nothing in it leads to a freed one.
    for (int32_t I = 0; I < 3; ++I)
        Level->CleanupDestroyedActors(0);
    EXPECT_EQ(Listed(), (std::vector<AController*>{Controllers[0]}));
}

TEST_F(LevelSpawnTest, ActorsKeptOutOfContactsWaitForABatchOfFive)
{
    UClass* Contactless = FlaggedClass(u"Contactless", AF2_NoContacts);
    std::vector<AActor*> Actors;
    for (int32_t I = 0; I < 5; ++I)
        Actors.push_back(Spawn(Contactless));
    // Four is one short of a batch, so the clean-up must leave them all where they are.
    for (int32_t I = 0; I < 4; ++I)
        Level->DestroyLevelActor(Actors[size_t(I)]);
    Level->CleanupDestroyedActors(0);
    int32_t Waiting = 0;
    // The destroyed actors are chained through NextDestroyed. All four are still on it, and none
    // has moved to the list of actors to free.
    for (AActor* Actor = Level->DestroyedActors; Actor; Actor = Actor->NextDestroyed)
        ++Waiting;
    EXPECT_EQ(Waiting, 4);
    EXPECT_EQ(Level->ActorsToFree, nullptr);
    // The fifth fills the batch, and the same unforced clean-up now moves the whole chain on to
    // the actors to free.
    Level->DestroyLevelActor(Actors[4]);
    Level->CleanupDestroyedActors(0);
    EXPECT_EQ(Level->DestroyedActors, nullptr);
    EXPECT_NE(Level->ActorsToFree, nullptr);
    // Unforced passes free two at a time, so five actors would need several; the forced one
    // empties the list at once.
    Level->CleanupDestroyedActors(1); // forced: everything goes now
    EXPECT_EQ(Level->ActorsToFree, nullptr);
}

TEST_F(LevelSpawnTest, DestructionDropsBasesAttachmentsAndTouches)
{
    UClass* Class = MakeActorClass(u"Related", {EActorEvent::UnTouch});
    AActor* Base = Spawn(Class);
    AActor* Rider = Spawn(Class);
    AActor* Toucher = Spawn(Class);
    ASSERT_TRUE(Base && Rider && Toucher);
    Rider->SetBase(Base, FVector(0, 0, 1), 1);
    EXPECT_EQ(Base->AttachedActors.Num(), 1);
    // Each call enters one actor in the other's touching list, so both are needed for a touch
    // known on both sides. The log is cleared next, to leave only what the destruction sends.
    AActor::BeginTouch(Base, Toucher);
    AActor::BeginTouch(Toucher, Base);
    RecordedEvents().clear();

    Level->DestroyLevelActor(Base);
    // Every relation must go from both ends: the rider has no base, the base has no attachments,
    // and neither touching list still names the other.
    EXPECT_EQ(Rider->GetBase(), nullptr);
    EXPECT_EQ(Base->AttachedActors.Num(), 0);
    EXPECT_EQ(Toucher->msCollision.TouchingActors.Num(), 0);
    EXPECT_EQ(Base->msCollision.TouchingActors.Num(), 0);
    // The dying actor is told nothing; the one it touched hears it leave.
    EXPECT_EQ(CountEvents(Base, u"UnTouch"), 0);
    EXPECT_EQ(CountEvents(Toucher, u"UnTouch"), 1);
}
