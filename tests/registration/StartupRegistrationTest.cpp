// The program's start-up order with every package: all 436 classes complete
// in their packages with the super chains, within classes, config names and
// flags of the tables, the packages' closing steps have run, the natives are
// bound, and everything shuts down again.

#include "RegistrationTestSupport.h"

#include "core/LogEvents.h"
#include "core/Names.h"
#include "engine/actor/ActorNatives.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "object/text/ValueText.h"
#include "registration/NativeFunctionTable.h"
#include "registration/NativeRecords.h"

#include <map>

namespace
{
using StartupRegistrationTest = FullStartupTest;

// Joins the two names into a path, so "Engine" and "Actor" search for "Engine.Actor" with no outer
// object to start from.
UClass* FindClass(const std::u16string& Package, const std::u16string& Name)
{
    const std::u16string Path = Package + u"." + Name;
    return static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), nullptr, Path.c_str(), true));
}

// Takes the package from the tree, so that a test can name a class alone. A name the tree does not
// hold gives null without searching the objects.
UClass* FindClass(const FTestClassTree& Tree, const char16_t* Name)
{
    const FTestClass* Class = Tree.Find(Name);
    return Class ? FindClass(Class->Package, Class->Name) : nullptr;
}

// Gives the flags a class was registered with, before completion adds to them. Classes with a
// table row carry them there; the Core classes have no row and are searched by name among the Core
// rows.
uint32_t PassedFlags(const FTestClass& Class)
{
    if (Class.Row)
        return Class.Row->ClassFlags;
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetCoreClassRows(Count);
    for (int32_t I = 0; I < Count; ++I)
        if (Class.Name == Rows[I].ClassName)
            return Rows[I].ClassFlags;
    // A name found in neither place adds no bits of its own to the expected flags.
    return 0;
}

// The flags completion gives a class: what it passed, 0x12, the soft-body
// bit for the names 26..33, and the inherited bits of its super class.
uint32_t ExpectedFlags(const FTestClassTree& Tree, const FTestClass& Class, std::map<std::u16string, uint32_t>& Memo)
{
    // The memo is shared by the calls for all classes, so a super class with many subclasses is
    // worked out once.
    const auto Known = Memo.find(Class.Name);
    if (Known != Memo.end())
        return Known->second;
    uint32_t Flags = PassedFlags(Class) | CLASS_NativeRegistrationBits;
    const int32_t NameIndex = FName(Class.Name.c_str(), FNAME_Find).GetIndex();
    // Both ends count, which makes eight names, the same number of soft-body classes that the flag
    // test expects.
    if (NameIndex >= 26 && NameIndex <= 33)
        Flags |= CLASS_SoftBody;
    // The recursion climbs until Object, whose empty super name finds nothing. Only the bits in
    // the inherit mask come down, and because the super's value is itself a completed one, a bit
    // can travel several levels.
    if (const FTestClass* Super = Tree.Find(Class.Super))
        Flags |= ExpectedFlags(Tree, *Super, Memo) & CLASS_InheritMask;
    Memo[Class.Name] = Flags;
    return Flags;
}
} // namespace

TEST_F(StartupRegistrationTest, EveryClassCompletesInItsPackageWithTheTreeOfTheTables)
{
    Start(false);
    // The tree has to be built after Start, since it reads the names and supers of the Core
    // classes from their registered rows.
    const FTestClassTree Tree;
    std::map<std::u16string, uint32_t> Memo;
    int32_t Completed = 0;
    for (const FTestClass& Class : Tree.Classes)
    {
        // The name is narrowed for the failure messages, which are written to a char stream.
        const std::string Name(Class.Name.begin(), Class.Name.end());
        UClass* Record = FindClass(Class.Package, Class.Name);
        // This has to stop the test rather than just record a failure, because the checks below
        // read through the pointer.
        ASSERT_NE(Record, nullptr) << Name;
        ++Completed;
        // The search by path and the lookup of native records must lead to the same object, not to
        // two classes of one name.
        EXPECT_EQ(Record, FindNativeClassRecord(Class.Name.c_str())) << Name;
        EXPECT_NE(Record->ObjectIndex, -1) << Name;
        EXPECT_TRUE(Record->ObjectFlags & OF_Native) << Name;
        // The super class is the record of the table's super class.
        if (Class.Super.empty())
            EXPECT_EQ(Record->GetSuperClass(), nullptr);
        else
            EXPECT_EQ(Record->GetSuperClass(), FindClass(Tree, Class.Super.c_str())) << Name;
        int32_t Steps = 0;
        UClass* Top = Record;
        // The limit of 64 steps ends the walk even if the super chain loops; the check below then
        // fails, because the walk stopped on a class that still has a super.
        while (Top->GetSuperClass() && Steps++ < 64)
            Top = Top->GetSuperClass();
        EXPECT_EQ(Top, UObject::StaticClass()) << Name;
        EXPECT_EQ(Record->ClassBits, ExpectedFlags(Tree, Class, Memo)) << Name;
        // The Core classes have no row, so the within class, config name, default object and size
        // are checked only for the others.
        if (Class.Row)
        {
            EXPECT_EQ(Record->WithinClass,
                      Class.Name == u"Viewport" ? FindClass(u"Engine", u"Client") : UObject::StaticClass())
                << Name;
            EXPECT_EQ(Record->ConfigName, Class.Name == u"Input" ? FName(u"PC_input") : FName(NAME_System)) << Name;
            // A default object built with the class's record, and a native
            // table for every concrete class.
            ASSERT_NE(Record->GetDefaultObject(), nullptr) << Name;
            EXPECT_EQ(Record->GetDefaultObject()->GetClass(), Record) << Name;
            // Compares two truth values, so it fails both for an abstract class with a table and
            // for a concrete class without one.
            EXPECT_EQ(Record->ObjectVtable == nullptr, (Record->ClassBits & CLASS_Abstract) != 0) << Name;
            // Only a lower bound can be checked, as the loop knows the classes by name and not by
            // their C++ types.
            EXPECT_GE(Record->InstanceSize, int32_t(sizeof(UObject))) << Name;
        }
    }
    // Without the count, a tree that came out short or empty would pass the loop unnoticed.
    EXPECT_EQ(Completed, 436);
    EXPECT_EQ(Errors.FatalCount, 0);
}

TEST_F(StartupRegistrationTest, CompletionGivesTheFlagsOfTheSuperChain)
{
    Start(false);
    const FTestClassTree Tree;
    UClass* LevelInfo = FindClass(Tree, u"LevelInfo");
    ASSERT_NE(LevelInfo, nullptr);
    EXPECT_TRUE(LevelInfo->ClassBits & CLASS_Config);
    EXPECT_TRUE(LevelInfo->ClassBits & 0x800u);
    UClass* SkyZone = FindClass(Tree, u"SkyZoneInfo");
    ASSERT_NE(SkyZone, nullptr);
    // The counter-case to LevelInfo: completion that gave these two bits to every class would pass
    // above and fail here.
    EXPECT_FALSE(SkyZone->ClassBits & CLASS_Config);
    EXPECT_FALSE(SkyZone->ClassBits & 0x800u);
    EXPECT_TRUE(FindClass(Tree, u"NightVision")->ClassBits & CLASS_Config);
    // A config class makes its subclasses config classes even when they pass 0.
    EXPECT_TRUE(FindClass(Tree, u"NullRenderDevice")->ClassBits & CLASS_Config);
    EXPECT_EQ(FindClass(Tree, u"Texture")->ClassBits & 0x40u, 0x40u);
    EXPECT_EQ(FindClass(Tree, u"MovieTexture")->ClassBits & 0x40u, 0x40u); // inherited resource bit
    EXPECT_EQ(FindClass(Tree, u"StaticMesh")->ClassBits & 0x2000u, 0x2000u);
    // The similar name must not matter: the bit belongs to the mesh class and not to the actor.
    EXPECT_EQ(FindClass(Tree, u"StaticMeshActor")->ClassBits & 0x2000u, 0u);

    // Registered before its super class, completed as if the order were reversed.
    UClass* Rappel = FindClass(Tree, u"RappelRope");
    EXPECT_EQ(Rappel->GetSuperClass(), FindClass(Tree, u"Rope"));
    EXPECT_EQ(FindClass(Tree, u"Camera")->GetSuperClass(), FindClass(Tree, u"PlayerController"));
    std::vector<std::u16string> Chain;
    // The whole chain is collected and compared at once, so an extra link fails as well as a
    // missing one.
    for (UClass* Class = FindClass(Tree, u"NPCPawn"); Class; Class = Class->GetSuperClass())
        Chain.push_back(Class->GetName());
    EXPECT_EQ(Chain, (std::vector<std::u16string>{u"NPCPawn", u"Pawn", u"Base_PosVisDispColPhysSoundNet", u"Actor",
                                                  u"Object"}));
    EXPECT_EQ(FindClass(Tree, u"MenuLight")->GetSuperClass(), FindClass(u"MGXIngredients", u"Light"));

    // Only the eight soft-body classes carry 0x400000.
    int32_t SoftBody = 0;
    for (const FTestClass& Class : Tree.Classes)
        if (FindClass(Class.Package, Class.Name)->ClassBits & CLASS_SoftBody)
        {
            ++SoftBody;
            EXPECT_EQ(Class.Package, u"SoftBody");
        }
    EXPECT_EQ(SoftBody, 8);
    // The native name puts A before an actor class and U before another object class.
    EXPECT_EQ(std::u16string(FindClass(Tree, u"Pawn")->GetNativeTypeName()), u"APawn");
    EXPECT_EQ(std::u16string(FindClass(Tree, u"Canvas")->GetNativeTypeName()), u"UCanvas");
}

TEST_F(StartupRegistrationTest, ThePackagesClosingStepsHaveRun)
{
    Start(false);
    const TArray<FName>& Modules = GetModuleNames();
    const char16_t* Expected[] = {u"msPosition",  u"msLight",  u"msPhysics", u"msSound",           u"msNetwork",
                                  u"msCollision", u"msVisual", u"msDisplay", u"msUmbrallLighting", u"msLightBeam"};
    // Must stop the test on a mismatch, since the loop reads ten entries by index.
    ASSERT_EQ(Modules.Num(), 10);
    for (int32_t I = 0; I < 10; ++I)
    {
        EXPECT_EQ(Modules[I], FName(Expected[I]));
        // The names must take consecutive indices in this order, from 1335 for msPosition to 1344
        // for msLightBeam.
        EXPECT_EQ(Modules[I].GetIndex(), 1335 + I);
    }
    // The per-class object lists, in the order the packages asked for them.
    const FTestClassTree Tree;
    std::vector<UClass*> Listed;
    for (const FClassObjectList& List : GetPerClassLists())
        Listed.push_back(List.Class);
    std::vector<size_t> Positions;
    for (const char16_t* Name :
         {u"Player", u"SkeletalMeshInstance", u"PlayerReplicationInfo", u"Objective_FlagDropZone", u"ECC"})
    {
        const auto Found = std::find(Listed.begin(), Listed.end(), FindClass(Tree, Name));
        // A class without a list has no position to measure, so the test ends here.
        ASSERT_NE(Found, Listed.end());
        Positions.push_back(size_t(Found - Listed.begin()));
    }
    // Only the relative order counts: positions such as 0, 3, 4, 8 and 9 pass, so lists of other
    // classes may stand in between.
    EXPECT_TRUE(std::is_sorted(Positions.begin(), Positions.end()));

    // An object of a listed class is in its list.
    UObject* Drop =
        UObject::MakeObject(FindClass(Tree, u"Objective_FlagDropZone"), GetTransientPackage(), FName(u"Drop"), 0);
    ASSERT_NE(Drop, nullptr);
    bool InList = false;
    for (const FClassObjectList& List : GetPerClassLists())
        if (List.Class == FindClass(Tree, u"Objective_FlagDropZone"))
            for (const FObjectSlot& Slot : List.Objects)
                InList = InList || Slot.Object == Drop;
    EXPECT_TRUE(InList);
}

TEST_F(StartupRegistrationTest, ObjectsOfClassesWithoutARecordOfTheirOwnAreObjectsOfTheirAncestors)
{
    Start(false);
    const FTestClassTree Tree;
    UClass* Note = FindClass(Tree, u"Note");
    UObject* Object = UObject::MakeObject(Note, GetTransientPackage(), FName(u"ANote"), 0);
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(Object->GetClass(), Note);
    EXPECT_TRUE(Object->IsA(FindClass(Tree, u"Actor")));
    EXPECT_FALSE(Object->IsA(FindClass(Tree, u"Pawn")));
    // The path starts with the transient package's own name, and the search is limited to the
    // class Note.
    EXPECT_EQ(UObject::FindObjectByPath(Note, nullptr, u"Transient.ANote", true), Object);

    // A transient class makes transient objects.
    UObject* Temporary =
        UObject::MakeObject(FindClass(Tree, u"GlobalTempObjects"), GetTransientPackage(), FName(u"Temps"), 0);
    ASSERT_NE(Temporary, nullptr);
    // Nothing in the call above asks for this flag, so it has to come from the class.
    EXPECT_TRUE(Temporary->ObjectFlags & OF_Transient);

    // Abstract classes make no object.
    Feedback.Lines.clear();
    // The recorded lines were cleared just before, so the count of one below belongs to this call:
    // it returns null and reports the reason once.
    EXPECT_EQ(UObject::MakeObject(FindClass(Tree, u"Material"), GetTransientPackage(), FName(u"M"), 0), nullptr);
    EXPECT_EQ(Feedback.Count(u"Can't create object M: class Material is abstract"), 1);
}

TEST_F(StartupRegistrationTest, TheNativesAreBoundAfterTheCoreServicesStart)
{
    Start(true);
    EXPECT_EQ(Feedback.CountEvent(NAME_Error.GetIndex()), 0);
    int32_t Natives = 0;
    for (int32_t Index = 0; Index < NativeTableSize; ++Index)
        Natives += IsNativeIndexRegistered(Index) ? 1 : 0;
    // The sum is 1606. It counts occupied indices, so two natives bound to the same index would
    // count once and leave the total short.
    EXPECT_EQ(Natives, 74 + 1187 + 66 + 67 + 211 + 1);
    EXPECT_EQ(GetNativeEntry(1493), &FalseNativeBody);
    EXPECT_EQ(std::u16string(GetNativeClassName(1879)), u"AMenuLauncher");

    // The engine's actor natives and iterators sit at their indices.
    int32_t Count = 0;
    // Count is filled anew by each of the three row getters, so each loop must follow its own
    // call.
    const FNativeFunctionRow* Script = GetActorScriptNativeRows(Count);
    for (int32_t Row = 0; Row < Count; ++Row)
        EXPECT_EQ(GetNativeEntry(Script[Row].NativeIndex), Script[Row].Entry) << Script[Row].NativeIndex;
    const FNativeFunctionRow* Modules = GetActorModuleNativeRows(Count);
    for (int32_t Row = 0; Row < Count; ++Row)
        EXPECT_EQ(GetNativeEntry(Modules[Row].NativeIndex), Modules[Row].Entry) << Modules[Row].NativeIndex;
    const FBytecodeHandlerRow* Iterators = GetActorIteratorRows(Count);
    // Fixes the number of rows, as an empty table would let the loop below pass without checking
    // anything.
    EXPECT_EQ(Count, 19);
    // The rows hold the iterator's index before the shift, while the handler table is read at the
    // shifted slot.
    for (int32_t Row = 0; Row < Count; ++Row)
        EXPECT_EQ(GetBytecodeHandler(Iterators[Row].Index - IteratorSlotShift), Iterators[Row].Entry);
    // An index without an iterator must lead to the handler for undefined codes.
    EXPECT_EQ(GetBytecodeHandler(617 - IteratorSlotShift), &UndefinedBytecodeHandler);
}

TEST_F(StartupRegistrationTest, StartingAgainAfterAShutDownRegistersTheSameRecords)
{
    Start(true);
    // Both pointers are kept across the shut-down, to be compared with what the second start
    // registers.
    UClass* FirstActor = FindClass(u"Engine", u"Actor");
    UClass* FirstDoor = FindClass(u"MGXIngredients", u"Door");
    Stop();
    // The native tables are reset between the two runs, after Stop and before the natives are
    // bound again.
    ResetNativeTables();
    Start(true);
    EXPECT_EQ(FindClass(u"Engine", u"Actor"), FirstActor);
    EXPECT_EQ(FindClass(u"MGXIngredients", u"Door"), FirstDoor);
    EXPECT_NE(FirstDoor->GetDefaultObject(), nullptr);
    // Still ten and not twenty: the second start must not append the module names to those of the
    // first.
    EXPECT_EQ(GetModuleNames().Num(), 10);
    EXPECT_EQ(Feedback.CountEvent(NAME_Error.GetIndex()), 0);
}
