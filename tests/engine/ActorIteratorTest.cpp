// The actor iterators as compiled script runs them: what each walks and
// filters, the loop variable, early exits and the lists' lock counts, the
// radius alarms iterator, and walks during which the body and the events it
// causes spawn and destroy actors (run under AddressSanitizer).

#include "LevelTestSupport.h"

#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace ScriptAsm;

namespace
{
constexpr int32_t VisitNativeIndex = 4001;

// What the test does on each visit; the visited actors in order.
std::function<void(AActor*)>& VisitHook()
{
    static std::function<void(AActor*)> Hook;
    return Hook;
}
std::vector<AActor*>& Visited()
{
    static std::vector<AActor*> List;
    return List;
}

// Visit(Actor A)
void VisitNative(UObject*, void* Params, void*, uint32_t*)
{
    AActor* Actor = nullptr;
    if (Params)
        std::memcpy(&Actor, Params, sizeof(Actor));
    Visited().push_back(Actor);
    if (VisitHook())
        VisitHook()(Actor);
}

class ActorIteratorTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        UClass::RegisterNativeFunction(VisitNativeIndex, &VisitNative, u"ATestActor", u"execVisit");
        Visited().clear();
        VisitHook() = nullptr;
        MakeLevel();
        Member = MakeActorClass(u"Member", {});
        Other = MakeActorClass(u"Other", {});
    }
    void TearDown() override
    {
        VisitHook() = nullptr;
        LevelTest::TearDown();
    }

    // A class with one function, Walk: foreach <Iterator>(Class, A, Operands...) { Visit(A); }
    // then Visit(A) once more after the loop when AfterVisit is set.
    struct FWalk
    {
        FWalk(int32_t InIterator, UClass* InClass, std::function<void(FScriptAssembler&)> InOperands = {},
              bool InBreakAtSecond = false, bool InAfterVisit = false)
            : Iterator(InIterator), Class(InClass), Operands(std::move(InOperands)), BreakAtSecond(InBreakAtSecond),
              AfterVisit(InAfterVisit)
        {
        }
        int32_t Iterator;
        UClass* Class;
        std::function<void(FScriptAssembler&)> Operands;
        bool BreakAtSecond;
        bool AfterVisit;
    };
    AActor* MakeWalker(const FWalk& Walk, UClass* Super = nullptr)
    {
        UClass* Walker = MakeActorClass(
            (u"Walker" + std::u16string(1, char16_t(u'A' + WalkerCount++))).c_str(), {},
            [&](FScriptClassBuilder& B)
            {
                B.NativeFunction(u"Visit", VisitNativeIndex).Param<UObjectProperty>(u"A")->ObjectClass =
                    AActor::StaticClass();
                FScriptFunctionBuilder& Function = B.Function(u"Walk");
                UObjectProperty* A = Function.Local<UObjectProperty>(u"A");
                A->ObjectClass = AActor::StaticClass();
                UIntProperty* Count = Function.Local<UIntProperty>(u"Count");
                FScriptAssembler Code;
                const auto Closing = Code.NewLabel();
                const auto After = Code.NewLabel();
                Code.Op(OP_Iterator).Native(Walk.Iterator, FName(u"Iterate"));
                if (Walk.Class)
                    Code.ObjectConst(Walk.Class);
                else
                    Code.NoObject();
                Code.Local(A);
                if (Walk.Operands)
                    Walk.Operands(Code);
                Code.End().WordOf(Closing);
                Code.Native(VisitNativeIndex, FName(u"Visit")).Local(A).End();
                if (Walk.BreakAtSecond)
                {
                    const auto Continue = Code.NewLabel();
                    Code.Operator(EOperator::AddAdd_PreInt).Local(Count).End();
                    Code.JumpUnless(Continue).Operator(EOperator::EqualEqual_IntInt).Local(Count).IntConst(2).End();
                    Code.Op(OP_IteratorBreak).Jump(After);
                    Code.Bind(Continue);
                }
                Code.Bind(Closing).Op(OP_IteratorNext);
                Code.Bind(After);
                if (Walk.AfterVisit)
                    Code.Native(VisitNativeIndex, FName(u"Visit")).Local(A).End();
                Code.ReturnNothing();
                Function.Code(Code);
            },
            Super);
        return Spawn(Walker);
    }
    std::vector<AActor*> Walk(const FWalk& Walk, UClass* Super = nullptr)
    {
        AActor* Walker = MakeWalker(Walk, Super);
        Visited().clear();
        Call(Walker, u"Walk");
        return Visited();
    }

    UClass* Member = nullptr;
    UClass* Other = nullptr;
    int32_t WalkerCount = 0;
};

std::set<AActor*> AsSet(const std::vector<AActor*>& List)
{
    return std::set<AActor*>(List.begin(), List.end());
}
} // namespace

TEST_F(ActorIteratorTest, AllActorsFiltersByClassAndTag)
{
    AActor* M1 = Spawn(Member);
    AActor* M2 = Spawn(Member);
    Spawn(Other);
    M2->Tag = FName(u"Marked");
    EXPECT_EQ(Walk({600, Member}), (std::vector<AActor*>{M1, M2}));
    EXPECT_EQ(Walk({600, Member, [](FScriptAssembler& C) { C.NameConst(FName(u"Marked")); }}),
              (std::vector<AActor*>{M2}));
    // None means every actor: the level info first.
    const std::vector<AActor*> All = Walk({600, nullptr});
    ASSERT_FALSE(All.empty());
    EXPECT_EQ(All.front(), Info);
    EXPECT_EQ(Level->Actors[ActorList_All].LockCount, 0);
}

TEST_F(ActorIteratorTest, AnEmptyWalkRunsNoBodyAndClearsTheVariable)
{
    std::vector<AActor*> Seen = Walk({600, Member, nullptr, false, true});
    // Only the visit after the loop, with the variable cleared.
    EXPECT_EQ(Seen, (std::vector<AActor*>{nullptr}));
}

TEST_F(ActorIteratorTest, DynamicActorsSkipsTheLevelInfoAndPawnsWalkTheirList)
{
    AActor* Pawn = Spawn(APawn::StaticClass());
    AActor* M = Spawn(Member);
    const std::vector<AActor*> Dynamic = Walk({601, nullptr});
    EXPECT_EQ(std::count(Dynamic.begin(), Dynamic.end(), Info), 0);
    EXPECT_EQ(std::count(Dynamic.begin(), Dynamic.end(), M), 1);
    EXPECT_EQ(Walk({607, nullptr}), (std::vector<AActor*>{Pawn}));
    EXPECT_EQ(Walk({608, nullptr}), (std::vector<AActor*>{Pawn}));
    EXPECT_EQ(Walk({614, nullptr}), (std::vector<AActor*>{Info}));
}

TEST_F(ActorIteratorTest, ChildAndBasedActorsFollowOwnersAndBases)
{
    AActor* Walker = MakeWalker({602, nullptr});
    AActor* Child = Spawn(Member, Walker);
    AActor* Grandchild = Spawn(Member, Child);
    Spawn(Member);
    Visited().clear();
    Call(Walker, u"Walk");
    // The walker itself counts as its own child.
    EXPECT_EQ(Visited(), (std::vector<AActor*>{Walker, Child, Grandchild}));

    AActor* Based = MakeWalker({603, nullptr});
    AActor* Rider = Spawn(Member);
    Rider->SetBase(Based, FVector(0, 0, 1), 0);
    Visited().clear();
    Call(Based, u"Walk");
    EXPECT_EQ(Visited(), (std::vector<AActor*>{Rider}));
}

TEST_F(ActorIteratorTest, RadiusAndVisibilityFilters)
{
    AActor* Near = Spawn(Member, nullptr, FVector(30, 0, 0));
    AActor* Far = Spawn(Member, nullptr, FVector(300, 0, 0));
    AActor* Hidden = Spawn(Member, nullptr, FVector(10, 0, 0));
    Near->msCollision.CollisionRadius = 40.0f; // its cylinder reaches the origin
    Hidden->ActorFlags |= AF_Hidden;
    auto AtOrigin = [](float Radius)
    { return [Radius](FScriptAssembler& C) { C.FloatConst(Radius).VectorConst(0, 0, 0); }; };
    EXPECT_EQ(Walk({605, Member, AtOrigin(0.0f)}), (std::vector<AActor*>{Near}));
    EXPECT_EQ(AsSet(Walk({605, Member, AtOrigin(100.0f)})), (std::set<AActor*>{Near, Hidden}));
    // Visible: never hidden; radius 0 has no distance limit (nothing blocks the traces here).
    EXPECT_EQ(AsSet(Walk({606, Member, AtOrigin(0.0f)})), (std::set<AActor*>{Near, Far}));
    EXPECT_EQ(Walk({606, Member, AtOrigin(100.0f)}), (std::vector<AActor*>{Near}));
}

TEST_F(ActorIteratorTest, TouchingAndZoneActors)
{
    AActor* Walker = MakeWalker({604, nullptr});
    AActor* A = Spawn(Member);
    AActor* B = Spawn(Member);
    Spawn(Member);
    AActor::BeginTouch(Walker, A);
    AActor::BeginTouch(Walker, B);
    Visited().clear();
    Call(Walker, u"Walk");
    EXPECT_EQ(Visited(), (std::vector<AActor*>{A, B}));

    // Zone actors: every actor whose zone is the level info counts too.
    const std::vector<AActor*> Zoned = Walk({619, Member}, AZoneInfo::StaticClass());
    EXPECT_EQ(Zoned.size(), 3u);
}

TEST_F(ActorIteratorTest, LeavingTheLoopEarlyLowersTheLockOnce)
{
    for (int32_t I = 0; I < 4; ++I)
        Spawn(Member);
    std::vector<AActor*> Seen = Walk({600, Member, nullptr, true, true});
    ASSERT_EQ(Seen.size(), 3u);  // two visits, then the one after the loop
    EXPECT_EQ(Seen[2], Seen[1]); // the variable keeps the actor it broke at
    EXPECT_EQ(Level->Actors[ActorList_All].LockCount, 0);
}

TEST_F(ActorIteratorTest, TheRadiusAlarmsIteratorReadsItsOperandsAndStepsOverItsLoop)
{
    UObjectProperty* Found = nullptr;
    UClass* Alarmed = MakeActorClass(
        u"Alarmed", {},
        [&](FScriptClassBuilder& B)
        {
            Found = B.Member<UObjectProperty>(u"Found", PropReplicated);
            Found->ObjectClass = AActor::StaticClass();
            FScriptFunctionBuilder& Function = B.Function(u"Walk");
            // foreach RadiusAlarms(class'Actor', Found) { RecordEvent('Inside'); }  RecordEvent('After', Found);
            FScriptAssembler Code;
            const auto Closing = Code.NewLabel();
            Code.Op(OP_Iterator).Native(613, FName(u"RadiusAlarms")).ObjectConst(AActor::StaticClass()).Instance(Found);
            Code.End().WordOf(Closing);
            EmitRecord(Code, u"Inside");
            Code.Bind(Closing).Op(OP_IteratorNext);
            Code.Native(RecordEventNativeIndex, FName(u"RecordEvent")).NameConst(FName(u"After")).Instance(Found);
            Code.Nothing().Nothing().End();
            Code.ReturnNothing();
            Function.Code(Code);
        });
    AActor* Actor = Spawn(Alarmed);
    ASSERT_NE(Actor, nullptr);
    *reinterpret_cast<AActor**>(reinterpret_cast<uint8_t*>(Actor) + Found->ValueOffset) = Actor;
    Actor->msNetwork.NetFlags &= ~NF_NetDirty;
    Call(Actor, u"Walk");
    EXPECT_EQ(EventsOf(Actor), (std::vector<std::u16string>{u"After"}));
    EXPECT_EQ(RecordedEvents().back().Other, nullptr);      // the variable was cleared
    EXPECT_NE(Actor->msNetwork.NetFlags & NF_NetDirty, 0u); // its owner was told it changes
}

// The body and the events it causes spawn and destroy members while the walk
// runs: every member present at the start and not destroyed before its turn
// is met once, every member spawned during the walk is met once, destroyed
// ones are passed over, and no freed memory is touched (the clean-ups after
// the walk free the destroyed actors).
TEST_F(ActorIteratorTest, SpawningAndDestroyingDuringAWalkNeitherSkipsNorRepeats)
{
    // Destroyed: spawns debris through the script native (an event handler spawning).
    UClass* Debris = MakeActorClass(u"Debris", {EActorEvent::BeginPlay});
    UClass* Breakable = MakeActorClass(
        u"Breakable", {},
        [&](FScriptClassBuilder& B)
        {
            FScriptAssembler Code;
            EmitRecord(Code, u"Destroyed");
            Code.Native(278, FName(u"Spawn")).ObjectConst(Debris).End();
            Code.ReturnNothing();
            B.Function(u"Destroyed").Code(Code);
        },
        Member);
    UClass* LateMember = MakeActorClass(u"LateMember", {}, {}, Member);
    static_cast<AActor*>(LateMember->GetDefaultObject())->ActorFlags3 |= AF3_LateList;

    std::vector<AActor*> Originals;
    for (int32_t I = 0; I < 30; ++I)
        Originals.push_back(Spawn(I % 3 == 0 ? Breakable : Member));
    for (int32_t I = 0; I < 8; ++I)
        Originals.push_back(Spawn(LateMember));

    std::set<AActor*> Spawned;
    std::set<AActor*> DestroyedBeforeTurn;
    std::set<AActor*> Seen;
    int32_t Turn = 0;
    VisitHook() = [&](AActor* Actor)
    {
        EXPECT_FALSE(Actor->IsBeingDeleted());
        EXPECT_TRUE(Seen.insert(Actor).second) << "met twice";
        ++Turn;
        if (Spawned.count(Actor))
            return; // members spawned during the walk only get visited
        if (Turn % 3 == 0)
        {
            // Destroy an ordinary member that has not had its turn (the last one).
            for (auto It = Originals.rbegin(); It != Originals.rend(); ++It)
                if (!Seen.count(*It) && !DestroyedBeforeTurn.count(*It) && !(*It)->IsA(LateMember))
                {
                    DestroyedBeforeTurn.insert(*It);
                    Level->DestroyLevelActor(*It);
                    break;
                }
        }
        // An ordinary member spawned while the walk is in the late section,
        // a late one while it is in the ordinary section.
        if (Actor->IsA(LateMember))
            Spawned.insert(Spawn(Member));
        else if (Turn % 4 == 0)
            Spawned.insert(Spawn(LateMember));
        if (Turn % 5 == 0)
            Level->DestroyLevelActor(Actor); // destroys itself (after its turn)
    };
    AActor* Walker = MakeWalker({600, Member});
    Visited().clear();
    Call(Walker, u"Walk");
    VisitHook() = nullptr;

    std::set<AActor*> Expected;
    for (AActor* Actor : Originals)
        if (!DestroyedBeforeTurn.count(Actor))
            Expected.insert(Actor);
    Expected.insert(Spawned.begin(), Spawned.end());
    EXPECT_EQ(Seen, Expected);
    EXPECT_EQ(Visited().size(), Seen.size());
    EXPECT_FALSE(Spawned.empty());
    EXPECT_FALSE(DestroyedBeforeTurn.empty());
    EXPECT_EQ(Level->Actors[ActorList_All].LockCount, 0);

    // The sections are in order again: no ordinary actor among the late ones.
    const FLevelActorLists& Lists = Level->Actors;
    for (int32_t I = Lists.StaticEnd; I < Lists[ActorList_All].Actors.Num(); ++I)
    {
        AActor* Actor = Lists[ActorList_All].Actors[I];
        if (Actor && !Actor->IsBeingDeleted())
        {
            EXPECT_EQ(Actor->GetCollisionCategory(), I < Lists.DynamicEnd ? CAT_Ordinary : CAT_Late) << I;
        }
    }

    // Frames go on: the destroyed actors are freed, the rest keeps ticking.
    for (int32_t I = 0; I < 12; ++I)
        Frame(0.02f);
    EXPECT_EQ(Level->ActorsToFree, nullptr);
    EXPECT_EQ(Level->DestroyedActors, nullptr);
    Visited().clear();
    Call(Walker, u"Walk");
    const std::vector<AActor*> Listed = ListedActors();
    const auto Members = std::count_if(Listed.begin(), Listed.end(), [&](AActor* Actor) { return Actor->IsA(Member); });
    EXPECT_EQ(int64_t(Visited().size()), int64_t(Members));
}

// A walk inside a tick event: the level tick's own walk of list 0 goes on
// around the script walk and meets every actor once.
TEST_F(ActorIteratorTest, AWalkInsideATickEventLeavesTheTickWhole)
{
    std::vector<AActor*> Probes;
    for (int32_t I = 0; I < 10; ++I)
        Probes.push_back(Spawn(ATickProbe::StaticClass()));
    UClass* Ticking = MakeActorClass(
        u"TickingWalker", {},
        [&](FScriptClassBuilder& B)
        {
            B.NativeFunction(u"Visit", VisitNativeIndex).Param<UObjectProperty>(u"A")->ObjectClass =
                AActor::StaticClass();
            FScriptFunctionBuilder& Function = B.Function(u"Tick");
            Function.Param<UFloatProperty>(u"DeltaTime");
            UObjectProperty* A = Function.Local<UObjectProperty>(u"A");
            A->ObjectClass = AActor::StaticClass();
            FScriptAssembler Code;
            const auto Closing = Code.NewLabel();
            Code.Op(OP_Iterator).Native(600, FName(u"AllActors")).ObjectConst(ATickProbe::StaticClass()).Local(A);
            Code.End().WordOf(Closing);
            Code.Native(VisitNativeIndex, FName(u"Visit")).Local(A).End();
            Code.Bind(Closing).Op(OP_IteratorNext);
            Code.ReturnNothing();
            Function.Code(Code);
        });
    Spawn(Ticking);
    int32_t Visits = 0;
    VisitHook() = [&](AActor*)
    {
        if (++Visits <= 3)
            Spawn(ATickProbe::StaticClass()); // appended while the tick walks
    };
    Tick(0.02f);
    VisitHook() = nullptr;
    std::map<AActor*, int32_t> Ticks;
    for (const FTickRecord& Record : TickLog())
        ++Ticks[Record.Actor];
    EXPECT_EQ(Ticks.size(), 13u); // the ten, and the three spawned during the tick
    for (const auto& Entry : Ticks)
        EXPECT_EQ(Entry.second, 1);
}
