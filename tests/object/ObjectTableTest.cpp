// The object table: slots, serials, the free index stack, the name hash,
// per-class lists, the root set, the purge and the release after a failure.

#include "object/objects/ObjectTable.h"
#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "core/HashMap.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/startup/CoreClasses.h"

#include <vector>

namespace
{
class ObjectTableTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        Package = FindOrMakePackage(nullptr, FName(u"TablePkg"));
        // Both logs are static and outlive a test. Objects torn down by an earlier shut-down would
        // otherwise show up in this test's order checks.
        UTestRecorder::TearDownLog().clear();
        UTestRecorder::ReleaseLog().clear();
    }
    void TearDown() override
    {
        ObjectSystemTest::TearDown();
        // The failure state is global, so it is reset for the next test, but only after the
        // shut-down has run under the state that the test left.
        ResetFatalErrorStateForTests();
    }
    UObject* Make(const char16_t* Name, UClass* Class = UTestSubObject::StaticClass())
    {
        return UObject::MakeObject(Class, Package, FName(Name), 0);
    }
    // Makes an object that can be told apart in the static logs by its Tag. The logs hold plain
    // numbers, so a whole order can be compared as one list, even after the objects are gone.
    UTestRecorder* MakeRecorder(const char16_t* Name, int32_t Tag)
    {
        UTestRecorder* Recorder = static_cast<UTestRecorder*>(Make(Name, UTestRecorder::StaticClass()));
        Recorder->Tag = Tag;
        return Recorder;
    }

    UPackage* Package = nullptr;
};
} // namespace

TEST_F(ObjectTableTest, NewObjectsTakeFreshSlotsWithGrowingSerials)
{
    UObject* A = Make(u"A");
    UObject* B = Make(u"B");
    // Neighbouring indices are given only while the free index stack is empty; a freed slot would
    // be taken first.
    EXPECT_EQ(B->GetIndex(), A->GetIndex() + 1);
    EXPECT_GT(GetObjectSerial(B), GetObjectSerial(A));
    EXPECT_EQ(GetObjectAt(A->GetIndex()), A);
    EXPECT_TRUE(UObject::IsValidObject(A));
    EXPECT_FALSE(UObject::IsValidObject(nullptr));
}

TEST_F(ObjectTableTest, DestroyedIndicesAreReusedLastFreedFirst)
{
    UObject* A = Make(u"A");
    UObject* B = Make(u"B");
    UObject* C = Make(u"C");
    const int32_t IndexA = A->GetIndex();
    const int32_t IndexC = C->GetIndex();
    // Index and serial are read before the delete, because the object cannot be asked afterwards.
    const int32_t SerialC = GetObjectSerial(C);

    delete C; // the highest index
    EXPECT_EQ(GetObjectAt(IndexC), nullptr);
    UObject* D = Make(u"D");
    EXPECT_EQ(D->GetIndex(), IndexC);
    // The slot is the same but the serial is higher, so the serial tells the new object from the
    // one that had the index before.
    EXPECT_GT(GetObjectSerial(D), SerialC);

    // D sits in C's old slot. Freeing A and then D leaves that slot on top, so E gets IndexC, F
    // gets IndexA and the stack is empty.
    delete A;
    delete D;
    EXPECT_EQ(Make(u"E")->GetIndex(), IndexC); // freed last, reused first
    EXPECT_EQ(Make(u"F")->GetIndex(), IndexA);
    EXPECT_EQ(GetFreeIndexStack().Num(), 0);
    EXPECT_TRUE(UObject::IsValidObject(B));
}

TEST_F(ObjectTableTest, FreedSlotsStayAStackWhileNewObjectsTakeThemAndOthersGo)
{
    // Six slots freed newest first: the stack holds them F, E, D, C, B, A
    // (A on top).
    std::vector<UObject*> Made;
    for (const char16_t* Name : {u"A", u"B", u"C", u"D", u"E", u"F"})
        Made.push_back(Make(Name));
    std::vector<int32_t> Index;
    for (UObject* Object : Made)
        Index.push_back(Object->GetIndex());
    // Deleting from the back pushes F's slot first and A's last, which puts Index[0] on top.
    for (auto It = Made.rbegin(); It != Made.rend(); ++It)
        delete *It;
    // The stack may hold more than these six entries, so the checks below count from the top and
    // relative to this number.
    const int32_t Before = GetFreeIndexStack().Num();
    ASSERT_GE(Before, 6);

    // Taking, freeing and taking again in turn: each step sees the stack as
    // if every take had removed its entry.
    UObject* G = Make(u"G");
    UObject* H = Make(u"H");
    EXPECT_EQ(G->GetIndex(), Index[0]);
    EXPECT_EQ(H->GetIndex(), Index[1]);
    delete G; // back on top
    UObject* I = Make(u"I");
    UObject* J = Make(u"J");
    EXPECT_EQ(I->GetIndex(), Index[0]);
    EXPECT_EQ(J->GetIndex(), Index[2]);
    // From the top the stack now reads slot 2, slot 1, slot 3, slot 4, slot 5, and K takes slot 2.
    delete H;
    delete J; // J's slot on top of H's
    UObject* K = Make(u"K");
    EXPECT_EQ(K->GetIndex(), Index[2]);

    // Read back, the stack holds what is free and nothing taken.
    const TArray<int32_t>& Free = GetFreeIndexStack();
    ASSERT_EQ(Free.Num(), Before - 2);
    EXPECT_EQ(Free[Free.Num() - 1], Index[1]);
    EXPECT_EQ(Free[Free.Num() - 2], Index[3]);
    EXPECT_EQ(Free[Free.Num() - 3], Index[4]);
    EXPECT_EQ(Free[Free.Num() - 4], Index[5]);
    for (int32_t Slot : Free)
        EXPECT_EQ(GetObjectAt(Slot), nullptr) << Slot;
    EXPECT_EQ(Make(u"L")->GetIndex(), Index[1]);
    EXPECT_EQ(Make(u"M")->GetIndex(), Index[3]);
    EXPECT_EQ(GetObjectAt(Index[0]), I);
    EXPECT_EQ(GetObjectAt(Index[2]), K);
}

TEST_F(ObjectTableTest, HashBucketsHoldTheNewestObjectFirst)
{
    UObject* First = Make(u"Twin");
    // A second package is needed because the twins share a name and so need different outers.
    UPackage* Other = FindOrMakePackage(nullptr, FName(u"OtherPkg"));
    UObject* Second = UObject::MakeObject(UTestSubObject::StaticClass(), Other, FName(u"Twin"), 0);
    // The bucket is the low 12 bits of the name index, so a name index of 5000 falls into bucket
    // 904. Equal names have equal indices and share a bucket.
    const int32_t Bucket = FName(u"Twin").GetIndex() & 0xFFF;
    EXPECT_EQ(GetObjectHashBucket(Bucket), Second);
    EXPECT_EQ(Second->ChainNext, First);
    delete Second;
    // Destroying the head of the chain must make the next object the head.
    EXPECT_EQ(GetObjectHashBucket(Bucket), First);
}

TEST_F(ObjectTableTest, TearDownRunsOnceAndOnlyOnRegisteredObjects)
{
    UTestRecorder* Recorder = MakeRecorder(u"Rec", 1);
    // The return value tells whether this call did the work. OF_Destroyed marks the object, and
    // the second call returns 0 without a second log entry.
    EXPECT_EQ(Recorder->TearDownOnce(), 1);
    EXPECT_TRUE(Recorder->HasAnyFlags(OF_Destroyed));
    EXPECT_EQ(Recorder->TearDownOnce(), 0);
    EXPECT_EQ(UTestRecorder::TearDownLog().size(), 1u);
    // The linker index of a torn-down object holds its outer's index.
    EXPECT_EQ(Recorder->LinkerIndex, Package->GetIndex());

    UTestRecorder Unregistered; // never registered: index -1
    EXPECT_EQ(Unregistered.TearDownOnce(), 0);
}

TEST_F(ObjectTableTest, MembershipTestsWalkTheClassChain)
{
    UObject* Derived = Make(u"Derived", UTestDerived::StaticClass());
    EXPECT_TRUE(Derived->IsA(UTestObject::StaticClass()));
    EXPECT_TRUE(Derived->IsA(UObject::StaticClass()));
    EXPECT_FALSE(Derived->IsA(UTestSubObject::StaticClass()));
    EXPECT_EQ(Cast<UTestObject>(Derived), Derived);
    EXPECT_EQ(Cast<UTestSubObject>(Derived), nullptr);

    UTestSubObject Classless;
    // Without a class there is no chain to walk, so even the test against the root class fails.
    EXPECT_FALSE(Classless.IsA(UObject::StaticClass()));
}

TEST_F(ObjectTableTest, RootSetMembershipSetsAndClearsTheRootedFlag)
{
    UObject* Object = Make(u"Root");
    AddToGlobalObjectList(Object);
    // Added twice on purpose: a single removal has to clear the flag and leave no entry behind.
    AddToGlobalObjectList(Object);
    EXPECT_TRUE(Object->HasAnyFlags(OF_Rooted));
    RemoveFromGlobalObjectList(Object);
    EXPECT_FALSE(Object->HasAnyFlags(OF_Rooted));
    EXPECT_FALSE(GetRootSet().ContainsItem(Object));
    EXPECT_TRUE(GetRootSet().ContainsItem(GetTransientPackage()));
}

TEST_F(ObjectTableTest, PerClassListsServeIterationOfTheirClassesAndSubclasses)
{
    // Classes listed before the objects exist; the lists keep only their objects.
    static bool Listed = false;
    // The static guard enters the class once per process, also when the test is run repeatedly.
    if (!Listed)
    {
        AddClassToPairTable(UTestActor::StaticClass());
        Listed = true;
    }
    UObject* Actor = Make(u"Actor1", UTestActor::StaticClass());
    UObject* Pawn = Make(u"Pawn1", UTestPawn::StaticClass());
    Make(u"Sub1");

    TArray<FObjectSlot>& PawnList = GetObjectListForClass(UTestPawn::StaticClass());
    // A different address from the object array shows that a real per-class list serves UTestPawn.
    // It holds Actor and Pawn, the list kept for UTestActor, and leaves out Sub1.
    EXPECT_NE(&PawnList, &GetObjectArray());
    EXPECT_EQ(PawnList.Num(), 2);

    std::vector<UObject*> Pawns;
    // The list also holds Actor, so the iterator still has to filter by class.
    for (TObjectIterator<UTestPawn> It; It; ++It)
        Pawns.push_back(*It);
    EXPECT_EQ(Pawns, std::vector<UObject*>{Pawn});

    delete Pawn;
    // Counts filled slots only, so the check holds whether or not the list keeps an empty slot for
    // the deleted Pawn.
    int32_t Live = 0;
    for (const FObjectSlot& Slot : GetObjectListForClass(UTestActor::StaticClass()))
        Live += Slot.Object ? 1 : 0;
    EXPECT_EQ(Live, 1);
    EXPECT_EQ(GetObjectListForClass(UTestActor::StaticClass())[0].Object, Actor);

    // With the lists off, each request falls back to the whole object array. The switch is shared
    // state and is turned on again for the tests that follow.
    SetPerClassListsEnabled(false);
    EXPECT_EQ(&GetObjectListForClass(UTestActor::StaticClass()), &GetObjectArray());
    SetPerClassListsEnabled(true);
}

TEST_F(ObjectTableTest, PurgeTearsDownNewestFirstAndKeepsReachableObjects)
{
    // The braced list is evaluated from left to right, so R1, R2 and R4 are made in that order.
    // The null entry leaves a gap for R3, which is made afterwards and stays reachable.
    UObject* Dead[] = {MakeRecorder(u"R1", 1), MakeRecorder(u"R2", 2), nullptr, MakeRecorder(u"R4", 4)};
    UTestRecorder* Kept = MakeRecorder(u"R3", 3);
    for (UObject* Object : Dead)
        if (Object)
            Object->SetFlags(OF_Unreachable);
    // A native object flagged unreachable is kept (only shut-down takes natives down).
    UClass* Native = UTestLight::StaticClass();
    Native->SetFlags(OF_Unreachable);
    const FName Unused(u"NameOnlyForThisTest");
    // The purge handles names too: an unreachable name loses its index.
    Unused.SetFlags(NAMEF_Unreachable);

    PurgeUnreachableObjects();
    EXPECT_EQ(UTestRecorder::TearDownLog(), (std::vector<int32_t>{4, 2, 1}));
    EXPECT_TRUE(UObject::IsValidObject(Kept));
    EXPECT_FALSE(FName::IsValidIndex(Unused.GetIndex()));
    EXPECT_TRUE(UObject::IsValidObject(Native));
    EXPECT_FALSE(Native->HasAnyFlags(OF_Destroyed));
    // The class lives on after the purge, so the flag set for this test has to come off again.
    Native->ClearFlags(OF_Unreachable);
}

TEST_F(ObjectTableTest, PurgeTakesObjectsNewestFirstAlsoWhenANewerObjectHasAnOlderSlot)
{
    UTestRecorder* First = MakeRecorder(u"R1", 1);
    UTestRecorder* Second = MakeRecorder(u"R2", 2);
    UTestRecorder* Third = MakeRecorder(u"R3", 3);
    const int32_t FreedSlot = First->GetIndex();
    delete First;
    UTestRecorder* Newest = MakeRecorder(u"R4", 4); // in the slot below the others
    // The newest object now has the lowest index. Going by index the purge would give 3, 2, 4;
    // going by age it gives 4, 3, 2.
    ASSERT_EQ(Newest->GetIndex(), FreedSlot);
    UTestRecorder::TearDownLog().clear();
    // The casts give the braced list one element type; the loop cannot deduce it otherwise.
    for (UObject* Object : {static_cast<UObject*>(Second), static_cast<UObject*>(Third), static_cast<UObject*>(Newest)})
        Object->SetFlags(OF_Unreachable);

    PurgeUnreachableObjects();
    EXPECT_EQ(UTestRecorder::TearDownLog(), (std::vector<int32_t>{4, 3, 2}));
}

TEST_F(ObjectTableTest, PurgeDoesNothingWhileCollectionIsDisabled)
{
    UObject* Object = Make(u"Stays");
    Object->SetFlags(OF_Unreachable);
    // This switch is global, so it is set back right after the call and before the checks.
    GarbageCollectionDisabled = 1;
    PurgeUnreachableObjects();
    GarbageCollectionDisabled = 0;
    EXPECT_TRUE(UObject::IsValidObject(Object));
    Object->ClearFlags(OF_Unreachable);
}

TEST_F(ObjectTableTest, ReleaseAfterFailureRunsOnceNewestFirstAndSkipsDestroyedObjects)
{
    UTestRecorder* Old = MakeRecorder(u"Old", 1);
    UTestRecorder* Victim = MakeRecorder(u"Victim", 2);
    UTestRecorder* Thrower = MakeRecorder(u"Thrower", 3);
    UTestRecorder* Newest = MakeRecorder(u"Newest", 4);
    // The log entry 3 and the later entry 1 show that an exception from one object does not stop
    // the release of the older ones.
    Thrower->ThrowOnRelease = true;
    // Newest is released first and deletes Victim while the walk is under way. The walk must not
    // touch Victim afterwards, hence no 2 in the log.
    Newest->DeleteOnRelease = Victim;

    ReleaseAllAfterFailure();
    EXPECT_EQ(UTestRecorder::ReleaseLog(), (std::vector<int32_t>{4, 3, 1}));
    EXPECT_TRUE(Old->HasAnyFlags(OF_ReleasedAfterFailure));
    EXPECT_TRUE(HasFatalErrorHappened());

    ReleaseAllAfterFailure(); // one-shot
    EXPECT_EQ(UTestRecorder::ReleaseLog().size(), 3u);

    // After the failure, destruction leaves the tables alone.
    const int32_t Index = Old->GetIndex();
    delete Old;
    EXPECT_EQ(GetObjectAt(Index), Old);
    // After a failure the delete leaves the old pointer in its slot. Clearing it by hand keeps
    // later walks over the array, such as the one at shut-down, from reaching freed memory.
    GetObjectArray()[Index] = FObjectSlot{}; // the table no longer knows it
}

TEST_F(ObjectTableTest, AutoregistrationWarnsAboutUnpackagedAndDuplicateObjects)
{
    // A class registered after start-up, without a package.
    RegisterNativeClass<UTestLate>(FName(), 0, UObject::StaticClass());
    // Registration only queues the class; this call completes it, and the warning appears here.
    // The class ends up registered all the same.
    ProcessPendingRegistrations();
    UClass* Late = UTestLate::StaticClass();
    EXPECT_TRUE(Late->IsRegistered());
    EXPECT_EQ(Late->GetOuter(), nullptr);
    EXPECT_TRUE(Feedback.Contains(u"Autoregistered object Class TestLate is unpackaged"));
    EXPECT_EQ(Feedback.Messages.back().Event, 567);

    // A class registered in a package that already holds an object of its name.
    UPackage* ObjTest = static_cast<UPackage*>(UTestObject::StaticClass()->GetOuter());
    // Takes the name in the package before the class arrives. The clash is only reported, and the
    // class is still registered.
    UObject::MakeObject(UTestSubObject::StaticClass(), ObjTest, FName(u"TestLateDuplicate"), 0);
    RegisterNativeClass<UTestLateDuplicate>(ObjTest->GetFName(), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    EXPECT_TRUE(UTestLateDuplicate::StaticClass()->IsRegistered());
    EXPECT_TRUE(Feedback.Contains(u"Autoregistered object Class ObjTest.TestLateDuplicate already exists"));
}

TEST_F(ObjectTableTest, CommandLineSwitchesAreReadAtStartAndShutDownPurgesAnyway)
{
    // The fixture has already started the system with an empty command line. Another command line
    // needs a full stop first, and the classes must be registered again before the start.
    ShutdownObjectSystem();
    RegisterCorePackage();
    RegisterTestPackage();
    // Covers both prefixes and a lower-case switch.
    InitObjectSystem(u"Game.exe -nogc /CONFLICTS");
    EXPECT_EQ(GarbageCollectionDisabled, 1);
    EXPECT_TRUE(GetConflictsSwitch());
    // The old package went with the shut-down. Make() uses this member, so it has to be fetched
    // again before the next object is made.
    Package = FindOrMakePackage(nullptr, FName(u"TablePkg"));
    UTestObject* Object = static_cast<UTestObject*>(Make(u"Leaky", UTestObject::StaticClass()));
    Object->StringArray.AddItem(FString(u"freed by the final purge"));
    // The fixture's shut-down destroys everything although "NOGC" is set
    // (the sanitizer reports what would leak).

    ShutdownObjectSystem();
    RegisterCorePackage();
    RegisterTestPackage();
    // This start also shows that the switches set by the start before do not carry over.
    InitObjectSystem(u"NOGC CONFLICTS"); // a switch needs its '-' or '/'
    EXPECT_EQ(GarbageCollectionDisabled, 0);
    EXPECT_FALSE(GetConflictsSwitch());
}

TEST_F(ObjectTableTest, ObjectKeyedMapsHashByObjectIndex)
{
    UObject* Object = Make(u"Keyed");
    // The hash is the object's index, not its address. Keys are hashed through the object, so it
    // has to be registered when it is put in or looked up.
    EXPECT_EQ(TMapKeyTraits<UClass*>::Hash(UTestObject::StaticClass()),
              uint32_t(UTestObject::StaticClass()->GetIndex()));
    EXPECT_EQ(TMapKeyTraits<UObject*>::Hash(Object), uint32_t(Object->GetIndex()));
    TMapBase<UObject*, int32_t> Map;
    Map.SetValue(Object, 5);
    // The class pointer converts to the key type UObject*, and the lookup below casts to the same
    // type, so both hash by the same index.
    Map.SetValue(UTestObject::StaticClass(), 6);
    ASSERT_NE(Map.FindValue(Object), nullptr);
    EXPECT_EQ(*Map.FindValue(Object), 5);
    EXPECT_EQ(*Map.FindValue(static_cast<UObject*>(UTestObject::StaticClass())), 6);
}

namespace
{
// A native base whose static constructor declares a property, and a subclass
// of it: a later start may register the subclass alone.
class UTestStaleBase : public UObject
{
    MG_DECLARE_CLASS(UTestStaleBase, UObject, u"TestStaleBase")
public:
    int32_t Counter = 0;
    static void StaticConstructor(UObject* Defaults)
    {
        DeclareProperty<UIntProperty>(
            Defaults->GetClass(), u"Counter",
            NativeMemberOffset(static_cast<UTestStaleBase*>(Defaults), &UTestStaleBase::Counter));
    }
};
class UTestStaleChild : public UTestStaleBase
{
    MG_DECLARE_CLASS(UTestStaleChild, UTestStaleBase, u"TestStaleChild")
};
MG_IMPLEMENT_CLASS(UTestStaleBase)
MG_IMPLEMENT_CLASS(UTestStaleChild)

int32_t CountOwnFields(UStruct* Struct)
{
    int32_t Count = 0;
    // The chain can run on into fields that belong to another struct. Stopping at the first field
    // with a different outer counts only those that Struct declares itself.
    for (UField* Field = Struct->FirstChild; Field && Field->GetOuter() == Struct; Field = Field->NextField)
        ++Count;
    return Count;
}

// Stops the system and starts it again with the usual classes. The order matters: registrations
// belong after the shut-down and before the start.
void RestartWithCoreAndTests()
{
    ShutdownObjectSystem();
    RegisterCorePackage();
    RegisterTestPackage();
    InitObjectSystem(u"");
}
} // namespace

TEST_F(ObjectTableTest, AClassRecordOfAnEarlierStartIsNotCompletedAgainThroughItsSubclass)
{
    // First start: both classes, the base with its declared property.
    RegisterNativeClass<UTestStaleBase>(FName(u"StaleTest"), 0, UObject::StaticClass(),
                                        &UTestStaleBase::StaticConstructor);
    RegisterNativeClass<UTestStaleChild>(FName(u"StaleTest"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    ASSERT_TRUE(UTestStaleBase::StaticClass()->IsRegistered());
    EXPECT_EQ(CountOwnFields(UTestStaleBase::StaticClass()), 1);

    // The next start registers only the subclass: the base's property list
    // and default object went with the shut-down, so the base stays
    // unregistered rather than completed on freed fields.
    RestartWithCoreAndTests();
    // The class record outlives the shut-down, so this pointer stays good across both restarts.
    // Its fields and default object do not, and must read as null.
    UClass* Base = UTestStaleBase::StaticClass();
    EXPECT_EQ(Base->FirstChild, nullptr);
    EXPECT_EQ(Base->GetDefaultObject(), nullptr);
    RegisterNativeClass<UTestStaleChild>(FName(u"StaleTest"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    EXPECT_TRUE(UTestStaleChild::StaticClass()->IsRegistered());
    // The child gets through although its base is left out of this start; the base must not be
    // completed on the way.
    EXPECT_FALSE(Base->IsRegistered());

    // Registered again, the base is whole: one property, a default object.
    RestartWithCoreAndTests();
    RegisterNativeClass<UTestStaleBase>(FName(u"StaleTest"), 0, UObject::StaticClass(),
                                        &UTestStaleBase::StaticConstructor);
    RegisterNativeClass<UTestStaleChild>(FName(u"StaleTest"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    EXPECT_TRUE(Base->IsRegistered());
    // One and not two: nothing of the property declared in the first start may be left on the
    // record.
    EXPECT_EQ(CountOwnFields(Base), 1);
    EXPECT_NE(Base->GetDefaultObject(), nullptr);
}
