// The routines shared by the object system and the engine and game code:
// state iteration, class and owner tests, the reference comparison of
// replication, the descendant ordering, script events and animation channels.

#include "object/script/SharedObjectRoutines.h"
#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/StateFrame.h"
#include "object/script/ScriptVM.h"

#include <cstring>
#include <string>

namespace
{
// Records every script call: the function, its outer and the parameter block's bytes.
class UEventRecorder : public UObject
{
    MG_DECLARE_CLASS(UEventRecorder, UObject, u"EventRecorder")

public:
    UEventRecorder() = default;
    // Does not pass the call on to the base class, so no script code runs and functions without
    // bytecode will do.
    void CallScriptFunction(UFunction* Function, void* Params, uint32_t OptionalBits) override
    {
        Calls.push_back(Function);
        // Only the address is kept, for comparison. The block may be gone once the call returns,
        // so contents that matter are copied out below during the call.
        LastParams = Params;
        LastBits = OptionalBits;
        if (Function->GetFName() == FName(NAME_SetPlayerName))
            PlayerName = static_cast<FString*>(Params)->CharsOrEmpty();
        if (Params && Function->GetFName() == FName(NAME_setEMF))
            std::memcpy(&EMF, Params, sizeof(EMF));
        if (Params && Function->GetFName() == FName(NAME_serverLaunchGrenade))
            std::memcpy(Grenade, Params, sizeof(Grenade));
    }

    std::vector<UFunction*> Calls;
    void* LastParams = nullptr;
    // Starts at 1 so that a later 0 proves that a call has set it.
    uint32_t LastBits = 1;
    std::u16string PlayerName;
    float EMF = 0;
    // One int32 and two vectors of three floats: 4 + 12 + 12 = 28 bytes.
    uint8_t Grenade[28] = {};
};
MG_IMPLEMENT_CLASS(UEventRecorder)

// Classes named as the engine names its controller classes.
class UTestController : public UObject
{
    // Left out of SetUp on purpose of the cast test, which first needs a system where no such
    // class is registered.
    MG_DECLARE_CLASS(UTestController, UObject, u"Controller")
};
MG_IMPLEMENT_CLASS(UTestController)
class UTestAIController : public UTestController
{
    MG_DECLARE_CLASS(UTestAIController, UTestController, u"AIController")
};
MG_IMPLEMENT_CLASS(UTestAIController)

struct FOwned
{
    // The owner test is a template that follows Owner, so this small struct can stand in for an
    // actor.
    FOwned* Owner = nullptr;
};

class FTestChannel final : public FAnimChannel
{
public:
    FTestChannel(uint32_t Flags, float Weight, float Rate) : Rate(Rate)
    {
        ChannelFlags = Flags;
        BlendWeight = Weight;
    }
    // The rate comes through a virtual call, while flags and weight are plain fields of the base
    // that the constructor fills in.
    float GetPlayRate() const override { return Rate; }
    float Rate;
};

// Hooks of the network side, recorded.
bool GSendable = true;
// The hooks are lambdas without captures, so what they read and record has to live outside the
// test body.
int32_t GDirtyMarks = 0;
UActorChannel* GLastDirty = nullptr;

class SharedObjectRoutinesTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterNativeClass<UEventRecorder>(FName(u"SharedTest"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        Package = FindOrMakePackage(nullptr, FName(u"SharedPkg"));
        ScriptsEnabled = 1; // script functions are found only while scripts run
    }
    void TearDown() override
    {
        // The hooks are globals that outlive the fixture; clearing them keeps one test's lambdas
        // from answering in the next.
        GCanSendObject = nullptr;
        GKeepChannelDirty = nullptr;
        ScriptsEnabled = 0;
        ObjectSystemTest::TearDown();
    }
    template <class T>
    T* Make(UClass* Class, UObject* InOuter, const char16_t* Name)
    {
        return static_cast<T*>(UObject::MakeObject(Class, InOuter, FName(Name), 0));
    }
    UFunction* AddFunction(UStruct* Owner, FName Name)
    {
        // The function is made inside Owner and also linked into its list of children. The field
        // hash is not touched, so tests that look functions up by name must call RebuildFieldHash
        // afterwards.
        UFunction* Function = Make<UFunction>(UFunction::StaticClass(), Owner, Name.GetText());
        Owner->AddChild(Function);
        return Function;
    }

    UPackage* Package = nullptr;
};
} // namespace

TEST_F(SharedObjectRoutinesTest, StateIterationVisitsOwnStatesThenInheritedOnes)
{
    UState* Parent = Make<UState>(UState::StaticClass(), Package, u"ParentScope");
    UState* First = Make<UState>(UState::StaticClass(), Parent, u"Idle");
    Parent->AddChild(First);
    // A function between the two states, and another in the child scope, check that the iterator
    // passes over children that are not states.
    AddFunction(Parent, FName(u"NotAState"));
    UState* Second = Make<UState>(UState::StaticClass(), Parent, u"Running");
    Parent->AddChild(Second);
    UState* Child = Make<UState>(UState::StaticClass(), Package, u"ChildScope");
    // This link is the only path from the child scope to Idle and Running; their outer is the
    // parent.
    Child->BaseField = Parent;
    AddFunction(Child, FName(u"OwnFunction"));

    std::vector<UState*> Seen;
    for (FStateIterator It(Child); It; ++It)
        Seen.push_back(*It);
    // The state added last comes first, so AddChild puts new children at the head of the list.
    EXPECT_EQ(Seen, (std::vector<UState*>{Second, First})); // children in list order

    UState* Own = Make<UState>(UState::StaticClass(), Child, u"Jumping");
    Child->AddChild(Own);
    Seen.clear();
    for (FStateIterator It(Child); It; ++It)
        Seen.push_back(*It);
    EXPECT_EQ(Seen, (std::vector<UState*>{Own, Second, First}));
    // Null and a struct that has no states both give an iterator that is finished from the start.
    EXPECT_FALSE(FStateIterator(nullptr));
    EXPECT_FALSE(FStateIterator(Make<UStruct>(UStruct::StaticClass(), Package, u"Empty")));
}

TEST_F(SharedObjectRoutinesTest, CastToControllerAcceptsControllersAndTheirSubclassesOnly)
{
    UObject* AI = nullptr;
    UObject* Pawn = Make<UObject>(UTestPawn::StaticClass(), Package, u"Pawn");
    // The cast has to cope with the class being unknown: it gives null instead of failing.
    EXPECT_EQ(CastToController(Pawn), nullptr); // no controller class registered yet

    RegisterNativeClass<UTestController>(FName(u"SharedTest"), 0, UObject::StaticClass());
    RegisterNativeClass<UTestAIController>(FName(u"SharedTest"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    AI = Make<UObject>(UTestAIController::StaticClass(), Package, u"Bot");
    UObject* Plain = Make<UObject>(UTestController::StaticClass(), Package, u"Player");
    EXPECT_EQ(CastToController(AI), AI);
    EXPECT_EQ(CastToController(Plain), Plain);
    EXPECT_EQ(CastToController(Pawn), nullptr);
    EXPECT_EQ(CastToController(nullptr), nullptr);
}

TEST_F(SharedObjectRoutinesTest, OwnerChainIncludesTheActorAndEveryOwnerAbove)
{
    FOwned Top, Middle, Bottom, Stranger;
    Middle.Owner = &Top;
    Bottom.Owner = &Middle;
    EXPECT_TRUE(IsInOwnerChain(&Bottom, &Bottom));
    EXPECT_TRUE(IsInOwnerChain(&Bottom, &Middle));
    EXPECT_TRUE(IsInOwnerChain(&Bottom, &Top));
    EXPECT_FALSE(IsInOwnerChain(&Top, &Bottom));
    EXPECT_FALSE(IsInOwnerChain(&Stranger, &Top));
    // The type is spelled out because a bare nullptr gives the template nothing to deduce it from.
    EXPECT_FALSE(IsInOwnerChain<FOwned>(nullptr, &Top));

    // An owner chain that loops ends instead of spinning.
    FOwned A, B;
    A.Owner = &B;
    B.Owner = &A;
    EXPECT_TRUE(IsInOwnerChain(&A, &B));
    // Stranger is not on the ring A, B, A, so a walk that waited for a null owner would never end.
    // The search for B above succeeds before the ring closes.
    EXPECT_FALSE(IsInOwnerChain(&A, &Stranger));
}

TEST_F(SharedObjectRoutinesTest, ObjectReferenceChangesAreSentOrKeepTheChannelDirty)
{
    UObject* Old = Make<UObject>(UTestSubObject::StaticClass(), Package, u"Old");
    UObject* New = Make<UObject>(UTestSubObject::StaticClass(), Package, u"New");
    // The pointer is only handed through to the hooks and compared, never followed, so any
    // distinct address serves.
    UActorChannel* Channel = reinterpret_cast<UActorChannel*>(&GDirtyMarks); // an opaque token
    GCanSendObject = [](UPackageMap*, UActorChannel*, UObject*) { return GSendable; };
    GKeepChannelDirty = [](UActorChannel* Dirty)
    {
        ++GDirtyMarks;
        GLastDirty = Dirty;
    };
    GDirtyMarks = 0;

    GSendable = true;
    EXPECT_FALSE(ObjectRefChanged(Old, Old, nullptr, Channel));
    EXPECT_FALSE(ObjectRefChanged(nullptr, nullptr, nullptr, Channel));
    EXPECT_TRUE(ObjectRefChanged(New, Old, nullptr, Channel));
    EXPECT_EQ(GDirtyMarks, 0);

    GSendable = false;
    EXPECT_FALSE(ObjectRefChanged(Old, Old, nullptr, Channel));
    EXPECT_EQ(GDirtyMarks, 0); // equal references leave the channel alone
    // A reference that can't be sent counts as null. Against Old that is still a change, so the
    // answer is true; against null below it is none, so the answer is false. Both mark the
    // channel, which makes two marks, so that the real reference can go out later.
    EXPECT_TRUE(ObjectRefChanged(New, Old, nullptr, Channel));
    EXPECT_FALSE(ObjectRefChanged(New, nullptr, nullptr, Channel));
    EXPECT_EQ(GDirtyMarks, 2);
    EXPECT_EQ(GLastDirty, Channel);

    // Without a network side every reference can be sent.
    GCanSendObject = nullptr;
    EXPECT_TRUE(ObjectRefChanged(New, nullptr, nullptr, nullptr));
}

TEST_F(SharedObjectRoutinesTest, DescendantOrderingPutsTheMostDescendantsFirst)
{
    UClass* Few = UTestLight::StaticClass();
    UClass* Many = UTestActor::StaticClass();
    // These classes are shared with the other tests, so their values are saved and put back at the
    // end. The checks between are EXPECT, which lets the test reach the restoring lines even when
    // one fails.
    const uint64_t SavedFew = Few->AncestorProduct, SavedMany = Many->AncestorProduct;
    Few->AncestorProduct = 1; // the counts the key assignment keeps while it runs
    Many->AncestorProduct = 3;
    // The result is the second count less the first: 3 - 1 = 2. A positive value sorts Few after
    // Many.
    EXPECT_EQ(CompareDescendantCount(Few, Many), 2);
    EXPECT_EQ(CompareDescendantCount(Many, Few), -2);
    EXPECT_EQ(CompareDescendantCount(Many, Many), 0);
    Few->AncestorProduct = SavedFew;
    Many->AncestorProduct = SavedMany;
}

TEST_F(SharedObjectRoutinesTest, ScriptEventsRunTheStateOrClassFunctionWithPackedParameters)
{
    UEventRecorder* Object = Make<UEventRecorder>(UEventRecorder::StaticClass(), Package, u"Target");
    EventSetEMF(Object, 1.5f); // no function: nothing happens
    EXPECT_TRUE(Object->Calls.empty());

    UClass* Class = UEventRecorder::StaticClass();
    UFunction* ClassEMF = AddFunction(Class, FName(NAME_setEMF));
    UFunction* Grenade = AddFunction(Class, FName(NAME_serverLaunchGrenade));
    UFunction* PlayerName = AddFunction(Class, FName(NAME_SetPlayerName));
    // AddFunction only links the functions in; the hash has to be rebuilt before the events can
    // find them by name.
    Class->RebuildFieldHash();

    EventSetEMF(Object, 1.5f);
    ASSERT_EQ(Object->Calls.size(), 1u);
    EXPECT_EQ(Object->Calls[0], ClassEMF);
    EXPECT_EQ(Object->LastBits, 0u);
    EXPECT_FLOAT_EQ(Object->EMF, 1.5f);

    EventServerLaunchGrenade(Object, 7, FVector(1, 2, 3), FVector(4, 5, 6));
    EXPECT_EQ(Object->Calls.back(), Grenade);
    int32_t Value;
    float Floats[6];
    // The block is packed without gaps: the int at offset 0, the first vector at 4 and the second
    // at 16. Copying it out avoids reading floats through a byte pointer.
    std::memcpy(&Value, Object->Grenade, 4);
    std::memcpy(Floats, Object->Grenade + 4, sizeof(Floats));
    EXPECT_EQ(Value, 7);
    EXPECT_EQ(std::vector<float>(Floats, Floats + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    FString Name(u"Agent");
    EventSetPlayerName(Object, Name);
    EXPECT_EQ(Object->Calls.back(), PlayerName);
    EXPECT_EQ(Object->PlayerName, u"Agent");
    EXPECT_NE(Object->LastParams, static_cast<void*>(&Name)); // a copy

    // An object in a state that overrides the event runs the state's version.
    UState* Busy = Make<UState>(UState::StaticClass(), Class, u"Busy");
    Class->AddChild(Busy);
    UFunction* StateEMF = AddFunction(Busy, FName(NAME_setEMF));
    // Both hashes are rebuilt, since the state gained a function and the class gained a state.
    Busy->RebuildFieldHash();
    Class->RebuildFieldHash();
    ASSERT_NE(Object->CreateStateFrame(), nullptr);
    // Set directly instead of through EnterState, so that no state events are sent and mixed into
    // the recorded calls.
    Object->StateFrame->CurrentState = Busy;
    EventSetEMF(Object, 2.0f);
    EXPECT_EQ(Object->Calls.back(), StateEMF);
    EventSetPlayerName(Object, Name); // not overridden: the class's version
    EXPECT_EQ(Object->Calls.back(), PlayerName);

    // A function that expects a larger block than the event packs never runs.
    const size_t Before = Object->Calls.size();
    // The event packs a single float, far less than 64 bytes, so running the function would read
    // past the block. The call is dropped altogether: the class's version, which would fit, is not
    // tried in its place.
    StateEMF->ParamBlockSize = 64;
    EventSetEMF(Object, 3.0f);
    EXPECT_EQ(Object->Calls.size(), Before);
    EXPECT_FALSE(CallScriptEvent(nullptr, FName(NAME_setEMF), nullptr, 0));
}

TEST_F(SharedObjectRoutinesTest, AnimationChannelsSwitchAndReportPlaying)
{
    FTestChannel Playing(0x6, 0.5f, 1.0f);
    FTestChannel Still(0x1, 0.0f, 1.0f);
    FTestChannel Paused(0x1, 1.0f, 0.0f);
    FAnimChannel* Entries[] = {&Playing, nullptr, &Still, &Paused};
    FAnimChannels Set{4, Entries};

    SetEntryDisabledAt(Set, 0, false);
    // Enabling sets bit 0 and clears bit 1: 0x6 becomes 0x5. Disabling clears both bits and does
    // not set bit 1: 0x5 becomes 0x4.
    EXPECT_EQ(Playing.ChannelFlags, 0x5u);
    EXPECT_TRUE(IsEntryActiveAt(Set, 0));
    SetEntryDisabledAt(Set, 0, true);
    EXPECT_EQ(Playing.ChannelFlags, 0x4u);
    EXPECT_FALSE(IsEntryActiveAt(Set, 0)); // whatever its weight and rate
    Playing.ChannelFlags = 0xFFFFFFFF;
    SetEntryDisabledAt(Set, 0, true);
    EXPECT_EQ(Playing.ChannelFlags, 0xFFFFFFFCu); // the other bits stay

    // Activity needs the enable bit, a weight and a rate together. Still and Paused are both
    // enabled and each lacks just one of the other two.
    EXPECT_FALSE(IsEntryActiveAt(Set, 2)); // weight 0
    EXPECT_FALSE(IsEntryActiveAt(Set, 3)); // rate 0
    EXPECT_FALSE(IsEntryActiveAt(Set, 1)); // no channel
    SetEntryDisabledAt(Set, 1, false);
    // With four entries, 4 is the first index past the end. Outside indexes and the empty slot 1
    // are ignored by the setter and inactive for the query.
    for (int32_t Outside : {4, -1, 1000})
    {
        SetEntryDisabledAt(Set, Outside, false);
        EXPECT_FALSE(IsEntryActiveAt(Set, Outside));
    }
    EXPECT_EQ(Still.ChannelFlags, 0x1u);
    // The count promises three entries but there is no array, so the pointer has to be checked as
    // well as the index.
    FAnimChannels Broken{3, nullptr};
    EXPECT_FALSE(IsEntryActiveAt(Broken, 0));
    SetEntryDisabledAt(Broken, 0, true);

    // A flag in the low two bits is kept as it is; with neither set, as in 0x4, the channel starts
    // enabled with 0x1.
    EXPECT_EQ(FAnimChannel::InitialEnableBits(0x1), 0x1u);
    EXPECT_EQ(FAnimChannel::InitialEnableBits(0x4), 0x1u);
    EXPECT_EQ(FAnimChannel::InitialEnableBits(0x2), 0x2u);
}
