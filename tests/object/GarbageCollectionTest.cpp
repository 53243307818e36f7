// Garbage collection: what is kept (roots, keep flags, everything they reach
// through every kind of reference), what goes (unreachable objects, cycles,
// unused names), clearing collections, "NOGC", the release of preloaded
// content and the per-class lists.

#include "object/objects/GarbageCollection.h"
#include "ObjectTestSupport.h"
#include "ScriptAssembler.h"
#include "TestClasses.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
// A node with a reference of every kind.
class UGcNode : public UObject
{
    MG_DECLARE_CLASS(UGcNode, UObject, u"GcNode")

public:
    UGcNode() = default;
    static void StaticConstructor(UObject* Defaults);

    UObject* Next = nullptr;
    TArray<UObject*> Children;
    UObject* Fixed[2] = {}; // a property with two elements
    UObject* Pair[2] = {};  // a fixed-array property
    FName Label;
    FScriptDelegate Callback;
    FTestStruct Inner;
    TArray<FTestStruct> Inners;
    FString Text;
};
MG_IMPLEMENT_CLASS(UGcNode)

void UGcNode::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
    auto ObjectRef = [](UField* Owner, const char16_t* Name, int32_t At)
    { DeclareProperty<UObjectProperty>(Owner, Name, At)->ObjectClass = UObject::StaticClass(); };
    ObjectRef(Class, u"Next", Offset(&UGcNode::Next));
    UArrayProperty* Children = DeclareProperty<UArrayProperty>(Class, u"Children", Offset(&UGcNode::Children));
    ObjectRef(Children, u"Children", 0);
    UObjectProperty* Fixed = DeclareProperty<UObjectProperty>(Class, u"Fixed", Offset(&UGcNode::Fixed));
    Fixed->ObjectClass = UObject::StaticClass();
    Fixed->ElementCount = 2;
    UFixedArrayProperty* Pair = DeclareProperty<UFixedArrayProperty>(Class, u"Pair", Offset(&UGcNode::Pair));
    Pair->ElementProperty = DeclareProperty<UObjectProperty>(Pair, u"Pair", 0);
    static_cast<UObjectProperty*>(Pair->ElementProperty)->ObjectClass = UObject::StaticClass();
    Pair->FixedCount = 2;
    DeclareProperty<UNameProperty>(Class, u"Label", Offset(&UGcNode::Label));
    DeclareProperty<UDelegateProperty>(Class, u"Callback", Offset(&UGcNode::Callback));
    DeclareProperty<UStructProperty>(Class, u"Inner", Offset(&UGcNode::Inner))->StructType = GetTestStruct();
    UArrayProperty* Inners = DeclareProperty<UArrayProperty>(Class, u"Inners", Offset(&UGcNode::Inners));
    DeclareProperty<UStructProperty>(Inners, u"Inners", 0)->StructType = GetTestStruct();
    DeclareProperty<UStrProperty>(Class, u"Text", Offset(&UGcNode::Text));
}

// Notes the order in which the collector streams it.
class UGcProbe : public UObject
{
    MG_DECLARE_CLASS(UGcProbe, UObject, u"GcProbe")

public:
    UGcProbe() = default;
    void SerializeContents(FSerializer& Ar) override
    {
        Log().push_back(this);
        UObject::SerializeContents(Ar);
    }
    static std::vector<UObject*>& Log()
    {
        static std::vector<UObject*> Entries;
        return Entries;
    }
};
MG_IMPLEMENT_CLASS(UGcProbe)

// A node that notes the order in which the collector streams it; the same
// values as a node, so graphs of both kinds have the same shape.
class UGcLoggedNode : public UGcNode
{
    MG_DECLARE_CLASS(UGcLoggedNode, UGcNode, u"GcLoggedNode")

public:
    UGcLoggedNode() = default;
    void SerializeContents(FSerializer& Ar) override
    {
        Log().push_back(this);
        UGcNode::SerializeContents(Ar);
    }
    static std::vector<UObject*>& Log()
    {
        static std::vector<UObject*> Entries;
        return Entries;
    }
};
MG_IMPLEMENT_CLASS(UGcLoggedNode)

// A stream that neither loads nor saves and notes every reference it is given.
class FReferenceRecorder : public FSerializer
{
public:
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        if (Object)
            Seen.push_back(Object);
        return *this;
    }
    std::vector<UObject*> Seen;
};

// Deletes the object it owns when it is deleted itself.
class UGcOwner : public UObject
{
    MG_DECLARE_CLASS(UGcOwner, UObject, u"GcOwner")

public:
    UGcOwner() = default;
    ~UGcOwner() override
    {
        TearDownOnceInDestructor();
        delete Owned;
    }
    UObject* Owned = nullptr;
};
MG_IMPLEMENT_CLASS(UGcOwner)

// Registered through a class row; overrides the contents walk and counts
// how often the collector runs it.
class UGcRowWalker : public UObject
{
    MG_DECLARE_CLASS(UGcRowWalker, UObject, u"GcRowWalker")

public:
    UGcRowWalker() = default;
    void SerializeContents(FSerializer& Ar) override
    {
        ++Walks();
        UObject::SerializeContents(Ar);
    }
    static int32_t& Walks()
    {
        static int32_t Count = 0;
        return Count;
    }
};
MG_IMPLEMENT_CLASS(UGcRowWalker)

// Registered through a class row; keeps the base walks.
class UGcRowPlain : public UObject
{
    MG_DECLARE_CLASS(UGcRowPlain, UObject, u"GcRowPlain")

public:
    UGcRowPlain() = default;
};
MG_IMPLEMENT_CLASS(UGcRowPlain)

// An object remembered by slot and serial: whether it is still alive can be
// asked without touching its (possibly freed) memory.
struct FHandle
{
    int32_t Index = -1;
    int32_t Serial = -1;
};

FHandle HandleOf(const UObject* Object)
{
    return {Object->GetIndex(), GetObjectSerial(Object)};
}

bool Alive(const FHandle& Handle)
{
    const UObject* Object = GetObjectAt(Handle.Index);
    return Object && GetObjectSerial(Object) == Handle.Serial;
}

class GarbageCollectionTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterNativeClass<UGcNode>(FName(u"GcTest"), 0, UObject::StaticClass(), &UGcNode::StaticConstructor);
        RegisterNativeClass<UGcOwner>(FName(u"GcTest"), 0, UObject::StaticClass());
        RegisterNativeClass<UGcProbe>(FName(u"GcTest"), 0, UObject::StaticClass());
        RegisterNativeClass<UGcLoggedNode>(FName(u"GcTest"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        Package = FindOrMakePackage(nullptr, FName(u"GcPkg"));
        UTestRecorder::TearDownLog().clear();
    }
    void TearDown() override
    {
        GarbageCollectionDisabled = 0;
        ObjectSystemTest::TearDown();
    }

    UGcNode* Node(const char16_t* Name, UObject* InOuter = nullptr, uint32_t Flags = 0)
    {
        return static_cast<UGcNode*>(
            UObject::MakeObject(UGcNode::StaticClass(), InOuter ? InOuter : Package, FName(Name), Flags));
    }
    // A chain of Count nodes linked through Next; returns the first.
    UGcNode* Chain(int32_t Count, std::vector<FHandle>& Handles)
    {
        UGcNode* First = nullptr;
        UGcNode* Previous = nullptr;
        for (int32_t I = 0; I < Count; ++I)
        {
            UGcNode* Link = static_cast<UGcNode*>(UObject::MakeObject(UGcNode::StaticClass(), Package, FName(), 0));
            Handles.push_back(HandleOf(Link));
            if (Previous)
                Previous->Next = Link;
            else
                First = Link;
            Previous = Link;
        }
        return First;
    }

    UPackage* Package = nullptr;
};
} // namespace

TEST_F(GarbageCollectionTest, KeepsRootsKeepFlagsAndEverythingTheyReachThroughEveryKindOfReference)
{
    UGcNode* Root = Node(u"Root");
    AddToGlobalObjectList(Root);
    std::vector<std::pair<std::string, FHandle>> Kept;
    auto Keep = [&Kept](const char* What, UObject* Object)
    {
        Kept.emplace_back(What, HandleOf(Object));
        return Object;
    };
    Keep("package (outer of the root)", Package);
    Root->Next = Keep("object property", Node(u"ViaObject"));
    static_cast<UGcNode*>(Root->Next)->Next = Keep("two steps away", Node(u"ViaObjectNext"));
    Root->Children.AddItem(Keep("dynamic array", Node(u"ViaArray")));
    Root->Fixed[1] = Keep("second element", Node(u"ViaSecondElement"));
    Root->Pair[1] = Keep("fixed array", Node(u"ViaFixedArray"));
    Root->Inner.Ref = Keep("struct member", Node(u"ViaStruct"));
    Root->Inners.Add(2);
    Root->Inners[1].Ref = Keep("array of structs", Node(u"ViaStructArray"));
    Root->Callback.Object = Keep("delegate", Node(u"ViaDelegate"));
    Root->Callback.FunctionName = FName(u"GcCallbackName");
    Root->Label = FName(u"GcLabelName");
    Root->Inner.N = FName(u"GcInnerName");
    Root->Text = u"strings are walked and freed";

    UTestObject* Holder =
        static_cast<UTestObject*>(Keep("object with an instanced sub-object",
                                       UObject::MakeObject(UTestObject::StaticClass(), Package, FName(u"Holder"), 0)));
    Root->Children.AddItem(Holder);
    Holder->Instanced = static_cast<UTestSubObject*>(
        Keep("instanced sub-object", UObject::MakeObject(UTestSubObject::StaticClass(), Holder, FName(), 0)));

    // Properties live inside fields: the map property and its key and value
    // descriptions inside a struct that only the map property's owner keeps.
    UStruct* MapOwner = static_cast<UStruct*>(
        Keep("outer of the map property", UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"MapOwner"), 0)));
    UMapProperty* Map = static_cast<UMapProperty*>(
        Keep("map property", UObject::MakeObject(UMapProperty::StaticClass(), MapOwner, FName(u"MapProp"), 0)));
    Map->KeyProperty = static_cast<UProperty*>(
        Keep("map key", UObject::MakeObject(UIntProperty::StaticClass(), MapOwner, FName(u"MapKey"), 0)));
    Map->ValueProperty = static_cast<UProperty*>(
        Keep("map value", UObject::MakeObject(UStrProperty::StaticClass(), MapOwner, FName(u"MapValue"), 0)));
    Root->Children.AddItem(Map);

    UGcNode* NativeNode = static_cast<UGcNode*>(Keep("keep flag", Node(u"NativeNode")));
    NativeNode->SetFlags(OF_Native);
    NativeNode->Next = Keep("reached from a keep-flag object", Node(u"ViaNative"));
    UGcNode* PhaseRooted = static_cast<UGcNode*>(Keep("rooted flag without root set", Node(u"PhaseRooted")));
    PhaseRooted->SetFlags(OF_Rooted);

    // Referenced only by the class defaults (the class is native).
    UGcNode* Defaults = static_cast<UGcNode*>(UGcNode::StaticClass()->GetDefaultObject());
    ASSERT_NE(Defaults, nullptr);
    Defaults->Next = Keep("class defaults", Node(u"ViaDefaults"));

    UGcNode* Garbage = Node(u"Garbage");
    UGcNode* MoreGarbage = Node(u"MoreGarbage");
    Garbage->Next = MoreGarbage;
    MoreGarbage->Next = Root; // a reference to a kept object keeps nothing alive
    MoreGarbage->Text = u"freed with its object";
    const FHandle GarbageHandles[] = {HandleOf(Garbage), HandleOf(MoreGarbage)};
    const FName UnusedName(u"GcNameNobodyUses");
    const FName PermanentName(u"GcPermanentName", FNAME_Permanent);

    CollectUnreachableObjects(OF_Native);

    for (const auto& [What, Handle] : Kept)
        EXPECT_TRUE(Alive(Handle)) << What;
    for (const FHandle& Handle : GarbageHandles)
        EXPECT_FALSE(Alive(Handle));
    EXPECT_FALSE(FName::IsValidIndex(UnusedName.GetIndex()));
    EXPECT_TRUE(FName::IsValidIndex(PermanentName.GetIndex()));
    for (const char16_t* Used : {u"GcCallbackName", u"GcLabelName", u"GcInnerName", u"ViaObject", u"GcPkg", u"GcNode"})
        EXPECT_FALSE(FName(Used, FNAME_Find).IsNone());
    EXPECT_FALSE(Root->HasAnyFlags(OF_Unreachable));
    EXPECT_GT(GetReachabilityReferenceCount(), 0);

    Defaults->Next = nullptr;
    NativeNode->ClearFlags(OF_Native); // the shut-down deletes it like any other
}

TEST_F(GarbageCollectionTest, UnreachableCyclesAreCollectedNewestFirst)
{
    UGcNode* A = Node(u"CycleA");
    UGcNode* B = Node(u"CycleB");
    A->Next = B;
    B->Children.AddItem(A);
    UGcNode* Self = Node(u"SelfLoop");
    Self->Next = Self;
    UTestRecorder* First =
        static_cast<UTestRecorder*>(UObject::MakeObject(UTestRecorder::StaticClass(), Package, FName(u"First"), 0));
    First->Tag = 1;
    UTestRecorder* Second =
        static_cast<UTestRecorder*>(UObject::MakeObject(UTestRecorder::StaticClass(), Package, FName(u"Second"), 0));
    Second->Tag = 2;
    const FHandle Handles[] = {HandleOf(A), HandleOf(B), HandleOf(Self), HandleOf(First), HandleOf(Second)};
    const int32_t Before = GetObjectArray().Num();

    CollectUnreachableObjects(OF_Native);

    for (const FHandle& Handle : Handles)
        EXPECT_FALSE(Alive(Handle));
    EXPECT_EQ(UTestRecorder::TearDownLog(), (std::vector<int32_t>{2, 1}));
    EXPECT_GE(GetFreeIndexStack().Num(), 5);
    EXPECT_EQ(GetObjectArray().Num(), Before); // slots are reused, not dropped
}

TEST_F(GarbageCollectionTest, ObjectsDeletedByAnotherDeletionAreSkippedByThePurge)
{
    UGcNode* Owned = Node(u"Owned");
    UGcNode* Bystander = Node(u"Bystander");
    UGcOwner* Owner = static_cast<UGcOwner*>(UObject::MakeObject(UGcOwner::StaticClass(), Package, FName(u"Owner"), 0));
    Owner->Owned = Owned; // deleted, out of turn, by the owner's destructor
    const FHandle Handles[] = {HandleOf(Owned), HandleOf(Bystander), HandleOf(Owner)};

    CollectUnreachableObjects(OF_Native);

    for (const FHandle& Handle : Handles)
        EXPECT_FALSE(Alive(Handle));
    EXPECT_GE(GetFreeIndexStack().Num(), 3);
}

TEST_F(GarbageCollectionTest, MarkingFollowsReferencesInTheOrderTheValuesStream)
{
    // One probe behind each reference of a node: the collector must reach
    // them in the order an ordinary walk of the node's values gives them
    // (the collector skips the plain values, not the order).
    UGcNode* Root = Node(u"OrderRoot");
    AddToGlobalObjectList(Root);
    std::vector<UObject*> Probes;
    auto Probe = [&]
    {
        Probes.push_back(UObject::MakeObject(UGcProbe::StaticClass(), Package, FName(), 0));
        return Probes.back();
    };
    Root->Next = Probe();
    Root->Children.AddItem(Probe());
    Root->Children.AddItem(Probe());
    Root->Fixed[0] = Probe();
    Root->Fixed[1] = Probe();
    Root->Pair[1] = Probe();
    Root->Callback.Object = Probe();
    Root->Inner.Ref = Probe();
    Root->Inners.AddZeroed(2);
    Root->Inners[1].Ref = Probe();
    Root->Label = FName(u"OrderLabel");
    Root->Text = FString(u"plain");

    FReferenceRecorder Ordinary;
    Root->GetClass()->SerializeBinaryProperties(Ordinary, reinterpret_cast<uint8_t*>(Root), 0);
    ASSERT_EQ(Ordinary.Seen.size(), Probes.size());

    for (int32_t Mode : {0, 1, 2})
    {
        UGcProbe::Log().clear();
        MarkReachable(OF_Native, Mode);
        // Mode 2 marks twice.
        const size_t Passes = Mode == 2 ? 2 : 1;
        ASSERT_EQ(UGcProbe::Log().size(), Probes.size() * Passes) << "mode " << Mode;
        for (size_t Pass = 0; Pass < Passes; ++Pass)
            EXPECT_TRUE(std::equal(Ordinary.Seen.begin(), Ordinary.Seen.end(),
                                   UGcProbe::Log().begin() + std::ptrdiff_t(Pass * Probes.size())))
                << "mode " << Mode;
        for (UObject* Each : Probes)
            EXPECT_FALSE(Each->HasAnyFlags(OF_Unreachable));
    }
    EXPECT_FALSE(FName(u"OrderLabel", FNAME_Find).GetFlags() & NAMEF_Unreachable);

    // Without the root they all go.
    RemoveFromGlobalObjectList(Root);
    std::vector<FHandle> Handles;
    for (UObject* Each : Probes)
        Handles.push_back(HandleOf(Each));
    CollectUnreachableObjects(OF_Native);
    for (const FHandle& Handle : Handles)
        EXPECT_FALSE(Alive(Handle));
}

TEST_F(GarbageCollectionTest, MixedGraphsAreStreamedInTheOrderOfAGraphOfOverridingNodes)
{
    // Nodes whose streaming is overridden are walked through their own
    // SerializeContents; plain nodes may be walked by the collector itself.
    // The same graph (deeper than the depth-first bound, through every kind
    // of reference) is marked once made only of logging nodes and once with
    // every third node logging: the logging nodes of the second must come in
    // the order the first gives them.
    constexpr int32_t Count = 400;
    auto Walk = [&](bool AllLogged)
    {
        std::vector<UGcNode*> Nodes;
        for (int32_t I = 0; I < Count; ++I)
        {
            UClass* Kind = AllLogged || I % 3 == 0 ? UGcLoggedNode::StaticClass() : UGcNode::StaticClass();
            Nodes.push_back(static_cast<UGcNode*>(UObject::MakeObject(Kind, Package, FName(), 0)));
        }
        for (int32_t I = 0; I < Count; ++I)
        {
            UGcNode* Each = Nodes[size_t(I)];
            Each->Next = Nodes[size_t((I + 1) % Count)];
            if (I % 4 == 1)
                Each->Children.AddItem(Nodes[size_t((I * 37 + 11) % Count)]);
            if (I % 5 == 2)
                Each->Fixed[1] = Nodes[size_t((I * 53 + 5) % Count)];
            if (I % 7 == 3)
                Each->Inner.Ref = Nodes[size_t((I * 29 + 17) % Count)];
            if (I % 11 == 4)
                Each->Pair[0] = Nodes[size_t((I * 13 + 2) % Count)];
        }
        AddToGlobalObjectList(Nodes[0]);
        UGcLoggedNode::Log().clear();
        MarkReachable(OF_Native, 1);
        std::vector<int32_t> Order;
        for (UObject* Logged : UGcLoggedNode::Log())
            Order.push_back(int32_t(std::find(Nodes.begin(), Nodes.end(), Logged) - Nodes.begin()));
        for (UGcNode* Each : Nodes)
            EXPECT_FALSE(Each->HasAnyFlags(OF_Unreachable));
        RemoveFromGlobalObjectList(Nodes[0]);
        return Order;
    };
    const std::vector<int32_t> Full = Walk(true);
    ASSERT_EQ(Full.size(), size_t(Count));
    std::vector<int32_t> Expected;
    for (int32_t Each : Full)
        if (Each % 3 == 0)
            Expected.push_back(Each);
    EXPECT_EQ(Walk(false), Expected);
}

TEST_F(GarbageCollectionTest, OnlyClassesWhoseNativeClassKeepsTheBaseWalksAreStreamedPlainly)
{
    const FNativeClassRow Rows[] = {NativeClassRow<UGcRowWalker>(0), NativeClassRow<UGcRowPlain>(0)};
    ASSERT_EQ(RegisterNativeClassRows(FName(u"GcTest"), Rows), 2);
    ProcessPendingRegistrations();
    // Script classes are built by their nearest native ancestor's C++ class
    // and take its answer.
    UClass* ScriptWalker =
        ScriptAsm::FScriptClassBuilder(Package, u"GcScriptWalker", UGcRowWalker::StaticClass()).Finish();
    UClass* ScriptPlain =
        ScriptAsm::FScriptClassBuilder(Package, u"GcScriptPlain", UGcRowPlain::StaticClass()).Finish();
    UClass* ScriptOfScript = ScriptAsm::FScriptClassBuilder(Package, u"GcScriptOfScript", ScriptWalker).Finish();
    // A class record no registration filled in.
    UClass* Unregistered =
        static_cast<UClass*>(UObject::MakeObject(UClass::StaticClass(), Package, FName(u"GcBare"), 0));
    const struct
    {
        UClass* Class;
        bool Plain;
    } Cases[] = {
        {UGcRowWalker::StaticClass(), false},
        {UGcRowPlain::StaticClass(), true},
        {ScriptWalker, false},
        {ScriptPlain, true},
        {ScriptOfScript, false},
        {UGcNode::StaticClass(), true},
        {UGcLoggedNode::StaticClass(), false},
        {UClass::StaticClass(), false},
        {Unregistered, false},
    };
    for (size_t I = 0; I < std::size(Cases); ++I)
        EXPECT_EQ(Cases[I].Class->BaseWalksOnly, Cases[I].Plain) << "case " << I;

    // The collector runs the override of every object built by the
    // overriding C++ class, whichever class (native or script) it has, and
    // still reaches what the plain ones hold.
    UGcNode* Root = Node(u"GcPlainRoot");
    std::vector<UObject*> Made;
    for (UClass* Kind :
         {UGcRowWalker::StaticClass(), ScriptWalker, ScriptOfScript, UGcRowPlain::StaticClass(), ScriptPlain})
    {
        Made.push_back(UObject::MakeObject(Kind, Package, FName(), 0));
        Root->Children.AddItem(Made.back());
    }
    AddToGlobalObjectList(Root);
    UGcRowWalker::Walks() = 0;
    MarkReachable(OF_Native, 1);
    EXPECT_EQ(UGcRowWalker::Walks(), 3);
    for (UObject* Each : Made)
        EXPECT_FALSE(Each->HasAnyFlags(OF_Unreachable));
    RemoveFromGlobalObjectList(Root);
}

TEST_F(GarbageCollectionTest, DeepChainsSurviveWithABoundedWalk)
{
    // The walk follows references depth-first only so far; the rest comes from
    // its queue, so chains far longer than that bound survive in full.
    for (int32_t Length : {150, 2000})
    {
        std::vector<FHandle> Handles;
        UGcNode* Root = Node(Length == 150 ? u"ShortRoot" : u"LongRoot");
        AddToGlobalObjectList(Root);
        Root->Next = Chain(Length, Handles);
        std::vector<FHandle> Loose;
        Chain(Length, Loose); // the same chain without a root

        CollectUnreachableObjects(OF_Native);

        int32_t Survivors = 0;
        for (const FHandle& Handle : Handles)
            Survivors += Alive(Handle);
        EXPECT_EQ(Survivors, Length);
        int32_t LooseSurvivors = 0;
        for (const FHandle& Handle : Loose)
            LooseSurvivors += Alive(Handle);
        EXPECT_EQ(LooseSurvivors, 0);
        RemoveFromGlobalObjectList(Root);
    }
}

TEST_F(GarbageCollectionTest, ManyPassesKeepExactlyWhatTheRootsReachAndFlagTheRest)
{
    // A graph that changes between passes: nodes come and go, references
    // and roots move. After each marking exactly the nodes a walk from the
    // roots reaches are flagged reached; after each collection exactly they
    // are alive. Passes alternate marking alone, both marking modes that
    // purge nothing, and full collections, so a flag left by one pass must
    // not leak into the next.
    AddToGlobalObjectList(Package);
    std::mt19937 Random(40);
    struct FTracked
    {
        UGcNode* Node = nullptr;
        FHandle Handle;
    };
    std::vector<FTracked> Nodes;
    auto Pick = [&]() -> UObject*
    {
        if (Nodes.empty() || Random() % 5 == 0)
            return nullptr;
        return Nodes[Random() % Nodes.size()].Node;
    };
    for (int32_t Pass = 0; Pass < 60; ++Pass)
    {
        for (int32_t I = 0; I < 40; ++I)
        {
            auto* Made = static_cast<UGcNode*>(UObject::MakeObject(UGcNode::StaticClass(), Package, FName(), 0));
            Nodes.push_back({Made, HandleOf(Made)});
        }
        for (FTracked& Each : Nodes)
        {
            UGcNode* Node = Each.Node;
            Node->Next = Pick();
            Node->Children.Empty();
            if (Random() % 3 == 0)
                Node->Children.AddItem(Pick());
            Node->Fixed[Random() % 2] = Pick();
            Node->Pair[Random() % 2] = Pick();
            const bool Rooted = Node->HasAnyFlags(OF_Rooted);
            if (Random() % 25 == 0)
            {
                if (Rooted)
                    RemoveFromGlobalObjectList(Node);
                else
                    AddToGlobalObjectList(Node);
            }
        }

        // What the roots reach, found without the collector.
        std::vector<UGcNode*> Stack;
        std::unordered_set<const UObject*> Reached;
        auto Visit = [&](UObject* Object)
        {
            if (Object && Reached.insert(Object).second)
                Stack.push_back(static_cast<UGcNode*>(Object));
        };
        for (FTracked& Each : Nodes)
            if (Each.Node->HasAnyFlags(OF_Rooted))
                Visit(Each.Node);
        while (!Stack.empty())
        {
            UGcNode* Node = Stack.back();
            Stack.pop_back();
            Visit(Node->Next);
            for (UObject* Child : Node->Children)
                Visit(Child);
            for (UObject* Element : {Node->Fixed[0], Node->Fixed[1], Node->Pair[0], Node->Pair[1]})
                Visit(Element);
        }
        auto IsReached = [&](const UObject* Object) { return Reached.count(Object) != 0; };

        const int32_t Kind = Pass % 4;
        if (Kind < 2)
            MarkReachable(OF_Native, Kind); // marks only, purges nothing
        else
            CollectUnreachableObjects(OF_Native);
        std::vector<FTracked> Survivors;
        for (const FTracked& Each : Nodes)
        {
            if (Kind < 2)
            {
                ASSERT_EQ(Each.Node->HasAnyFlags(OF_Unreachable), !IsReached(Each.Node)) << "pass " << Pass;
                Survivors.push_back(Each);
                continue;
            }
            ASSERT_EQ(Alive(Each.Handle), IsReached(Each.Node)) << "pass " << Pass;
            if (IsReached(Each.Node))
            {
                EXPECT_FALSE(Each.Node->HasAnyFlags(OF_Unreachable));
                Survivors.push_back(Each);
            }
        }
        Nodes = Survivors;
        EXPECT_TRUE(UObject::IsValidObject(Package));
    }
    for (FTracked& Each : Nodes)
        if (Each.Node->HasAnyFlags(OF_Rooted))
            RemoveFromGlobalObjectList(Each.Node);
    RemoveFromGlobalObjectList(Package);
}

TEST_F(GarbageCollectionTest, CollectionDisabledByNoGcUnlessRequested)
{
    UGcNode* Loose = Node(u"Loose");
    const FHandle Handle = HandleOf(Loose);
    const FName Unused(u"GcNoGcName");
    GarbageCollectionDisabled = 1;

    CollectUnreachableObjects(OF_Native);
    EXPECT_TRUE(Alive(Handle));
    EXPECT_FALSE(Loose->HasAnyFlags(OF_Unreachable)); // not even marked
    EXPECT_TRUE(FName::IsValidIndex(Unused.GetIndex()));

    // Marking without purge leaves the object flagged; the purge still refuses.
    MarkReachable(OF_Native, 1);
    PurgeUnreachableObjects();
    EXPECT_TRUE(Alive(Handle));

    // A collection asked for by the user runs anyway and restores the switch.
    CollectGarbageOnRequest();
    EXPECT_FALSE(Alive(Handle));
    EXPECT_FALSE(FName::IsValidIndex(Unused.GetIndex()));
    EXPECT_EQ(GarbageCollectionDisabled, 1);
}

TEST_F(GarbageCollectionTest, NothingIsCollectedWhileTheObjectSystemIsDown)
{
    ShutdownObjectSystem();
    const FName Unused(u"GcNameWhileDown");
    CollectUnreachableObjects(OF_Native);
    CollectGarbageOnRequest();
    ReleasePreloadedContent();
    EXPECT_TRUE(FName::IsValidIndex(Unused.GetIndex()));
    EXPECT_FALSE(Unused.GetFlags() & NAMEF_Unreachable);
    RemoveName(Unused.GetIndex());
    SetUp(); // the fixture shuts down again at its end
}

TEST_F(GarbageCollectionTest, ClearingCollectionsCutEveryReferenceToCondemnedObjects)
{
    UGcNode* Root = Node(u"Root");
    AddToGlobalObjectList(Root);
    UGcNode* Doomed = Node(u"Doomed");
    Root->Next = Doomed;
    Root->Children.AddItem(Doomed);
    Root->Fixed[0] = Doomed;
    Root->Pair[0] = Doomed;
    Root->Inner.Ref = Doomed;
    Root->Inners.Add(1);
    Root->Inners[0].Ref = Doomed;
    Root->Callback.Object = Doomed;
    const FHandle DoomedHandle = HandleOf(Doomed);

    // A plain marking leaves the references, and the condemned object unmarked.
    Doomed->SetFlags(OF_Condemned);
    MarkReachable(OF_Native, 0);
    EXPECT_EQ(Root->Next, Doomed);
    EXPECT_TRUE(Doomed->HasAnyFlags(OF_Unreachable));

    MarkReachable(OF_Native, 1);
    EXPECT_EQ(Root->Next, nullptr);
    EXPECT_EQ(Root->Children[0], nullptr);
    EXPECT_EQ(Root->Fixed[0], nullptr);
    EXPECT_EQ(Root->Pair[0], nullptr);
    EXPECT_EQ(Root->Inner.Ref, nullptr);
    EXPECT_EQ(Root->Inners[0].Ref, nullptr);
    EXPECT_EQ(Root->Callback.Object, nullptr);
    PurgeUnreachableObjects();
    EXPECT_FALSE(Alive(DoomedHandle));

    // Unknown modes do nothing.
    UGcNode* Other = Node(u"Other");
    MarkReachable(OF_Native, 3);
    MarkReachable(OF_Native, -1);
    EXPECT_FALSE(Other->HasAnyFlags(OF_Unreachable));
}

TEST_F(GarbageCollectionTest, TwoPassMarkingCondemnsWhatTheFirstPassLeftUnreachable)
{
    UGcNode* Root = Node(u"Root");
    AddToGlobalObjectList(Root);
    UGcNode* Reached = Node(u"Reached");
    Root->Next = Reached;
    UGcNode* Loose = Node(u"Loose");
    Loose->Next = Reached;

    // No keep flags asked for: natives are roots all the same (they are never
    // deleted, so neither may be what they hold, like their properties).
    MarkReachable(0, 2);

    EXPECT_FALSE(Reached->HasAnyFlags(OF_Unreachable | OF_Condemned));
    EXPECT_TRUE(Loose->HasAnyFlags(OF_Unreachable));
    EXPECT_TRUE(Loose->HasAnyFlags(OF_Condemned));
    EXPECT_EQ(Loose->Next, Reached); // only references to condemned objects are cut
    UClass* Native = UTestLight::StaticClass();
    EXPECT_FALSE(Native->HasAnyFlags(OF_Unreachable | OF_Condemned));
    UProperty* ClassProperty = UGcNode::StaticClass()->PropertyChain;
    ASSERT_NE(ClassProperty, nullptr);
    EXPECT_FALSE(ClassProperty->HasAnyFlags(OF_Unreachable | OF_Condemned));

    const FHandle LooseHandle = HandleOf(Loose);
    PurgeUnreachableObjects();
    EXPECT_FALSE(Alive(LooseHandle));
    EXPECT_TRUE(UObject::IsValidObject(ClassProperty));
}

TEST_F(GarbageCollectionTest, ReleasingPreloadedContentPurgesItAndCutsReferencesToIt)
{
    const int32_t SavedPhase = LoadPhase;
    LoadPhase = 2;
    UPackage* Content = FindOrMakePackage(nullptr, FName(u"GcContent"));
    LoadPhase = SavedPhase;
    ASSERT_TRUE(Content->HasAnyFlags(OF_ContentSetLoaded));
    UGcNode* Preloaded = Node(u"Preloaded", Content, OF_ContentSetLoaded | OF_PhaseLoaded);
    UGcNode* Rooted = Node(u"Rooted");
    AddToGlobalObjectList(Rooted);
    Rooted->Next = Preloaded;
    Rooted->Children.AddItem(Content);
    UGcNode* Unreached = Node(u"Unreached"); // survives, reached or not
    Unreached->Next = Preloaded;
    Unreached->Inner.Ref = Preloaded;
    UGcNode* PhaseLoaded = Node(u"PhaseLoaded", nullptr, OF_PhaseLoaded);
    PhaseLoaded->Next = Preloaded;
    UGcNode* InsideContent = Node(u"InsideContent", Content); // goes with its outer
    UGcNode* PreloadedRoot = Node(u"PreloadedRoot", Content, OF_ContentSetLoaded | OF_PhaseLoaded);
    AddToGlobalObjectList(PreloadedRoot);
    const FHandle Gone[] = {HandleOf(Preloaded), HandleOf(Content), HandleOf(InsideContent), HandleOf(PreloadedRoot)};
    const FHandle Stay[] = {HandleOf(Rooted), HandleOf(Unreached), HandleOf(PhaseLoaded)};
    const FName UnusedName(u"GcContentName");

    ReleasePreloadedContent();

    for (const FHandle& Handle : Gone)
        EXPECT_FALSE(Alive(Handle));
    for (const FHandle& Handle : Stay)
        EXPECT_TRUE(Alive(Handle));
    EXPECT_EQ(Rooted->Next, nullptr);
    EXPECT_EQ(Rooted->Children[0], nullptr);
    EXPECT_EQ(Unreached->Next, nullptr);
    EXPECT_EQ(Unreached->Inner.Ref, nullptr);
    EXPECT_EQ(PhaseLoaded->Next, nullptr);
    EXPECT_FALSE(Unreached->HasAnyFlags(OF_Unreachable | OF_Condemned));
    EXPECT_TRUE(FName::IsValidIndex(UnusedName.GetIndex())); // names are not collected here
    EXPECT_FALSE(GetRootSet().ContainsItem(nullptr));
    EXPECT_EQ(GetRootSet().FindItemIndex(PreloadedRoot), INDEX_NONE);
}

TEST_F(GarbageCollectionTest, ReferenceCollectorIsAWalkThatNeitherLoadsNorSaves)
{
    FReachabilityStream Collector(false, false);
    EXPECT_FALSE(Collector.IsLoading());
    EXPECT_FALSE(Collector.IsSaving());
    EXPECT_EQ(Collector.Persistent, 0);
    EXPECT_EQ(Collector.Version, 275);
    EXPECT_EQ(Collector.SecondVersion, 2000);
    EXPECT_TRUE(Collector.FlagA && Collector.FlagB && Collector.FlagC);
    // Making it flags every object and name as unreached.
    EXPECT_TRUE(Package->HasAnyFlags(OF_Unreachable));
    EXPECT_TRUE(FName(NAME_Core).GetFlags() & NAMEF_Unreachable);
    Collector.Mark(Package, false);
    EXPECT_FALSE(Package->HasAnyFlags(OF_Unreachable));
    Collector.ProcessPending();
    EXPECT_FALSE(FName(u"GcPkg", FNAME_Find).GetFlags() & NAMEF_Unreachable);
    EXPECT_EQ(Collector.GetDepth(), 0);
    // Leave nothing flagged for the shut-down of the fixture.
    MarkReachable(OF_Native, 0);
}

TEST_F(GarbageCollectionTest, PerClassListsStartWithExistingObjectsAndLoseCollectedOnes)
{
    UGcNode* Early = Node(u"Early");
    AddToGlobalObjectList(Early);
    UGcNode* Loose = Node(u"Loose");
    AddClassToPairTable(UGcNode::StaticClass());
    AddClassToPairTable(UGcNode::StaticClass()); // once per class
    AddClassToPairTable(nullptr);
    int32_t Lists = 0;
    for (const FClassObjectList& Record : GetPerClassLists())
        Lists += Record.Class == UGcNode::StaticClass();
    ASSERT_EQ(Lists, 1);
    UGcNode* Late = Node(u"Late");
    AddToGlobalObjectList(Late);

    auto Listed = []
    {
        std::vector<UObject*> Found;
        for (TObjectIterator<UGcNode> It; It; ++It)
            Found.push_back(*It);
        return Found;
    };
    EXPECT_EQ(Listed(), (std::vector<UObject*>{Early, Loose, Late}));
    const TArray<FObjectSlot>* NodeList = nullptr;
    for (const FClassObjectList& Record : GetPerClassLists())
        if (Record.Class == UGcNode::StaticClass())
            NodeList = &Record.Objects;
    EXPECT_EQ(&GetObjectListForClass(UGcNode::StaticClass()), NodeList);

    CollectUnreachableObjects(OF_Native);
    EXPECT_EQ(Listed(), (std::vector<UObject*>{Early, Late}));
}
