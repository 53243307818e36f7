// Native function tables: the four registrations with their ranges and
// duplicate reports, lookups by index and by name, the undefined entries,
// the binding of native script functions and the Core rows.

#include "object/objects/NativeTables.h"
#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/StateFrame.h"
#include "object/startup/CoreNatives.h"

#include <string>

namespace
{
// The tables are shared by the whole process, so the fixture empties them before and after each
// test. Without the second reset, entries that point at the handlers of this file would remain for
// whatever test runs next.
class NativeTablesTest : public ObjectSystemTest
{
protected:
    // The base set-up comes first and the tear-down runs in the opposite order, so both resets
    // happen while the base fixture is set up.
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        ResetNativeTables();
    }
    void TearDown() override
    {
        ResetNativeTables();
        ObjectSystemTest::TearDown();
    }

    // Adds each comparison as 0 or 1, so the result is the number of recorded messages that carry
    // exactly this event index.
    int32_t CountEvents(int32_t Event) const
    {
        int32_t Count = 0;
        for (const FRecordedMessage& Message : Feedback.Messages)
            Count += Message.Event == Event;
        return Count;
    }
    // Text and event must match in the same message; the right text reported under another event
    // does not count.
    bool Logged(const std::u16string& Text, FName Event) const
    {
        for (const FRecordedMessage& Message : Feedback.Messages)
            if (Message.Text == Text && Message.Event == Event.GetIndex())
                return true;
        return false;
    }

    // Builds the function inside the class object of UTestObject, which supplies the class half of
    // a lookup by name. An index of 0 stands for a native without index. The function comes back
    // unbound: a test can still change its flags or entry before it calls BindNativeCode.
    UFunction* MakeNativeFunction(const char16_t* Name, int32_t NativeIndex)
    {
        UFunction* Function = static_cast<UFunction*>(
            UObject::MakeObject(UFunction::StaticClass(), UTestObject::StaticClass(), FName(Name), OF_Public));
        Function->FuncFlags = FUNC_Native;
        // The field takes 16 bits, so the indices passed in must lie between 0 and 65535; the
        // largest one used here is 5000.
        Function->NativeIndex = uint16_t(NativeIndex);
        return Function;
    }
};

// Shared by both natives. Their steps of 1 and 100 differ so that the total tells which one ran:
// 100 means one call of NativeB and none of NativeA.
int32_t GCalls = 0;
void NativeA(UObject*, void*, void*, uint32_t*)
{
    GCalls += 1;
}
void NativeB(UObject*, void*, void*, uint32_t*)
{
    GCalls += 100;
}
// Both handlers have empty bodies because no test needs them to run; the tests only compare which
// address sits in a slot.
void HandlerA(UObject*, FScriptFrame&, void*)
{
}
void HandlerB(UObject*, FScriptFrame&, void*)
{
}

// A frame that keeps what is reported through it.
class FRecordingFrame : public FScriptFrame
{
public:
    FRecordingFrame() : FScriptFrame(nullptr, nullptr) {}
    // Each report adds one element to both vectors, so equal positions in Reports and Severities
    // belong to the same report.
    void Report(int32_t Severity, const char16_t* Text) override
    {
        Reports.push_back(Text);
        Severities.push_back(Severity);
    }
    std::vector<std::u16string> Reports;
    std::vector<int32_t> Severities;
};
} // namespace

// Probes the last valid index and the first one past it: 4095 and 4096 for natives, 201 and 202
// for bytecode handlers, 34 and 35 for casts. An index outside a table must give the undefined
// entry, never a null pointer, so a caller can call what it gets.
TEST_F(NativeTablesTest, EveryTableStartsWithItsUndefinedEntry)
{
    EXPECT_EQ(GetNativeEntry(0), &UndefinedNative);
    EXPECT_EQ(GetNativeEntry(4095), &UndefinedNative);
    EXPECT_EQ(GetNativeEntry(4096), &UndefinedNative);
    EXPECT_EQ(GetNativeEntry(-1), &UndefinedNative);
    EXPECT_EQ(GetBytecodeHandler(0), &UndefinedBytecodeHandler);
    EXPECT_EQ(GetBytecodeHandler(201), &UndefinedBytecodeHandler);
    EXPECT_EQ(GetBytecodeHandler(202), &UndefinedBytecodeHandler);
    EXPECT_EQ(GetCastHandler(34), &UndefinedBytecodeHandler);
    EXPECT_EQ(GetCastHandler(35), &UndefinedBytecodeHandler);
    // 106 is a slot the Core rows fill, so finding it empty also shows that the reset in SetUp
    // took effect.
    EXPECT_FALSE(IsNativeIndexRegistered(106));
    EXPECT_EQ(GetBoundNativeFunction(106), nullptr);
}

TEST_F(NativeTablesTest, UndefinedEntriesReportWithoutTouchingTheResult)
{
    // 17 is an arbitrary non-zero value: an undefined entry that cleared or wrote its result would
    // change it.
    int32_t Result = 17;
    uint32_t Bits = 0;
    UndefinedNative(nullptr, nullptr, &Result, &Bits);
    EXPECT_EQ(Result, 17);
    EXPECT_TRUE(Logged(u"nativeExecUndefined called !", NAME_Critical));

    FRecordingFrame Frame;
    // Slot 8 is empty after the reset, so the call goes through the table to the undefined
    // handler. That handler reports through the frame it is given, whereas the undefined native,
    // which gets no frame, reports to the log.
    GetBytecodeHandler(8)(nullptr, Frame, &Result);
    EXPECT_EQ(Result, 17);
    ASSERT_EQ(Frame.Reports.size(), 1u);
    EXPECT_EQ(Frame.Reports[0], u"intrinsicExecUndefined called !");
    EXPECT_EQ(Frame.Severities[0], 1);
}

// Runs one registration per row at the edges of each range. A valid index must store the handler
// silently; any other must return false and leave exactly one error.
TEST_F(NativeTablesTest, RegistrationsLandInTheirSlotsOrReportTheirRange)
{
    struct FCase
    {
        const char* Kind;
        int32_t Index;
        int32_t Slot; // -1: out of range
        const char16_t* Message;
    };
    // Operators go to slot 77 + index and iterators to slot 182 + (index - 600). So operator 104
    // lands in 181 and iterator 619 in 182 + 19 = 201. The range messages quote the computed slot,
    // not the index: operator -1 gives 76 and iterator 620 gives 202.
    const FCase Cases[] = {
        {"native", 0, 0, nullptr},
        {"native", 4095, 4095, nullptr},
        {"native", 4096, -1, u"native function index 4096 too high (max is 4096)"},
        {"native", -1, -1, u"native function index -1 too high (max is 4096)"},
        {"operator", 0, 77, nullptr},
        {"operator", 104, 181, nullptr},
        {"operator", 105, -1, u"bad range for operator index : 77 <= 182 < 182"},
        {"operator", -1, -1, u"bad range for operator index : 77 <= 76 < 182"},
        {"iterator", 600, 182, nullptr},
        {"iterator", 619, 201, nullptr},
        {"iterator", 620, -1, u"bad range for iterator index : 182 <= 202 < 202"},
        {"iterator", 599, -1, u"bad range for iterator index : 182 <= 181 < 202"},
        {"cast", 0, 0, nullptr},
        {"cast", 34, 34, nullptr},
        {"cast", 35, -1, u"cast function index 35 too high (max is 35)"},
        {"intrinsic", 76, 76, nullptr},
        {"intrinsic", 77, -1, u"intrinsic function index 77 too high (max is 77)"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Kind) + " " + std::to_string(Case.Index));
        // Every case starts from empty tables and an empty log. Operator 104 and intrinsic 76
        // share one table with the iterators, and the message checks below count only what this
        // case reported.
        ResetNativeTables();
        Feedback.Messages.clear();
        const std::string Kind = Case.Kind;
        bool Stored = false;
        if (Kind == "native")
            Stored = UClass::RegisterNativeFunction(Case.Index, &NativeA, u"UTest", u"execA");
        else if (Kind == "operator")
            Stored = UClass::RegisterOperatorFunction(Case.Index, &HandlerA, u"UTest", u"execOp");
        else if (Kind == "iterator")
            Stored = UClass::RegisterIteratorFunction(Case.Index, &HandlerA, u"UTest", u"execIt");
        else if (Kind == "cast")
            Stored = UClass::RegisterCastFunction(Case.Index, &HandlerA);
        else
            Stored = RegisterIntrinsicHandler(Case.Index, &HandlerA, u"TokA");
        // The return value has to agree with the expected slot: true exactly when the row names
        // one.
        EXPECT_EQ(Stored, Case.Slot >= 0);
        if (Case.Slot >= 0)
        {
            EXPECT_TRUE(Feedback.Messages.empty());
            // Natives and casts are looked up in tables of their own; operators, iterators and
            // intrinsics all end up in the bytecode handler table.
            if (Kind == "native")
                EXPECT_EQ(GetNativeEntry(Case.Slot), &NativeA);
            else if (Kind == "cast")
                EXPECT_EQ(GetCastHandler(Case.Slot), &HandlerA);
            else
                EXPECT_EQ(GetBytecodeHandler(Case.Slot), &HandlerA);
        }
        else
        {
            // ASSERT rather than EXPECT, because the next lines read element 0 and must not run on
            // an empty list.
            ASSERT_EQ(Feedback.Messages.size(), 1u);
            EXPECT_EQ(Feedback.Messages[0].Text, Case.Message);
            EXPECT_EQ(Feedback.Messages[0].Event, NAME_Error.GetIndex());
        }
    }
}

// Registers each kind twice under one index with different functions. The second call must return
// false, report the duplicate and leave the first function in place, so the order of registration
// decides who owns a slot.
TEST_F(NativeTablesTest, ASecondRegistrationIsReportedAndTheFirstEntryStays)
{
    EXPECT_TRUE(UClass::RegisterNativeFunction(300, &NativeA, u"UTest", u"execFirst"));
    EXPECT_FALSE(UClass::RegisterNativeFunction(300, &NativeB, u"UTest", u"execSecond"));
    EXPECT_EQ(GetNativeEntry(300), &NativeA);
    // The name belongs to the entry: a refused registration must not replace it while the old
    // function stays.
    EXPECT_EQ(std::u16string(GetNativeFunctionName(300)), u"execFirst");
    EXPECT_TRUE(Logged(u"native function N°300 is duplicated !", NAME_Error));

    EXPECT_TRUE(UClass::RegisterOperatorFunction(3, &HandlerA, u"UTest", u"execOpA"));
    EXPECT_FALSE(UClass::RegisterOperatorFunction(3, &HandlerB, u"UTest", u"execOpB"));
    // Operator 3 sits in slot 77 + 3 = 80, and the message shows that sum.
    EXPECT_EQ(GetBytecodeHandler(80), &HandlerA);
    EXPECT_TRUE(Logged(u"operator function N°80 ( 77 + 3) is duplicated !", NAME_Error));

    EXPECT_TRUE(UClass::RegisterIteratorFunction(605, &HandlerA, u"AActor", u"execIt"));
    EXPECT_FALSE(UClass::RegisterIteratorFunction(605, &HandlerB, u"AActor", u"execIt2"));
    // Iterator 605 sits in slot 182 + (605 - 600) = 187; the message gives both numbers.
    EXPECT_EQ(GetBytecodeHandler(187), &HandlerA);
    EXPECT_TRUE(Logged(u"iterator function with intrinsic index 187 (native index 605) is duplicated !", NAME_Error));

    EXPECT_TRUE(UClass::RegisterCastFunction(7, &HandlerA));
    EXPECT_FALSE(UClass::RegisterCastFunction(7, &HandlerB));
    EXPECT_EQ(GetCastHandler(7), &HandlerA);
    EXPECT_TRUE(Logged(u"cast function N°7 is duplicated !", NAME_Error));

    EXPECT_TRUE(RegisterIntrinsicHandler(5, &HandlerA));
    EXPECT_FALSE(RegisterIntrinsicHandler(5, &HandlerB));
    EXPECT_EQ(GetBytecodeHandler(5), &HandlerA);
    EXPECT_TRUE(Logged(u"intrinsic function N°5 is duplicated !", NAME_Error));

    // The undefined entry registered explicitly still takes its slot.
    EXPECT_TRUE(UClass::RegisterNativeFunction(301, &UndefinedNative, u"UTest", u"execPending"));
    // Whether a slot is taken cannot be judged by comparing its pointer with UndefinedNative. Here
    // the pointer is the same as in an empty slot, yet the second registration must be refused.
    EXPECT_FALSE(UClass::RegisterNativeFunction(301, &NativeA, u"UTest", u"execLater"));
    EXPECT_EQ(GetNativeEntry(301), &UndefinedNative);
}

TEST_F(NativeTablesTest, IteratorsAndOperatorsShareTheHandlerTableWithTheIntrinsicRows)
{
    // Operator 104 and iterator 600 are neighbours; neither disturbs the other.
    EXPECT_TRUE(UClass::RegisterOperatorFunction(104, &HandlerA, u"UObject", u"execLast"));
    EXPECT_TRUE(UClass::RegisterIteratorFunction(600, &HandlerB, u"AActor", u"execAllActors"));
    EXPECT_EQ(GetBytecodeHandler(181), &HandlerA);
    EXPECT_EQ(GetBytecodeHandler(182), &HandlerB);
    EXPECT_TRUE(RegisterIntrinsicHandler(76, &HandlerB, u"TokOperator"));
    EXPECT_EQ(GetBytecodeHandler(76), &HandlerB);
    // Slot 77 belongs to operator 0, which was not registered. It stays undefined although its
    // neighbour 76 was just filled, so the intrinsic range ends at 76.
    EXPECT_EQ(GetBytecodeHandler(77), &UndefinedBytecodeHandler);
}

// Registers whole arrays of rows and then searches by class and function name. The row functions
// return how many rows were stored, not how many were passed.
TEST_F(NativeTablesTest, RowsAreFoundByTheirRegistrationNames)
{
    // The first two rows share a function name and differ in class, so a search that ignored the
    // class would confuse 700 with 701.
    const FNativeFunctionRow Natives[] = {
        {700, &NativeA, u"AActor", u"execSpawn"},
        {701, &NativeB, u"UObject", u"execSpawn"},
        {700, &NativeB, u"AActor", u"execDuplicate"}, // refused: index taken
    };
    const FBytecodeHandlerRow Iterators[] = {{610, &HandlerA, u"AActor", u"execChildActors"}};
    EXPECT_EQ(RegisterNativeFunctionRows(Natives), 2);
    EXPECT_EQ(RegisterIteratorFunctionRows(Iterators), 1);

    EXPECT_EQ(FindNativeIndexByName(u"AActor", u"execSpawn"), 700);
    // Both names match without regard to case.
    EXPECT_EQ(FindNativeIndexByName(u"uobject", u"EXECSPAWN"), 701);
    // The refused row leaves no name behind, so a search for it gives -1 and not the index it
    // asked for.
    EXPECT_EQ(FindNativeIndexByName(u"AActor", u"execDuplicate"), -1);
    EXPECT_EQ(FindNativeIndexByName(u"APawn", u"execSpawn"), -1);
    // The result is the handler slot, not the iterator index: 182 + (610 - 600) = 192.
    EXPECT_EQ(FindBytecodeSlotByName(u"AActor", u"execChildActors"), 192);
    // execSpawn exists only as a native; the two searches do not look into each other's table.
    EXPECT_EQ(FindBytecodeSlotByName(u"AActor", u"execSpawn"), -1);
    EXPECT_EQ(std::u16string(GetNativeClassName(701)), u"UObject");
    EXPECT_EQ(GetNativeClassName(702), nullptr);
}

// Covers two separate facts about a slot: the native entry, which registration sets, and the
// function object bound to it, which BindNativeCode sets and which goes away with that object.
TEST_F(NativeTablesTest, BindingGivesIndexedNativesTheirEntryAndRemembersTheFirstFunction)
{
    ASSERT_TRUE(UClass::RegisterNativeFunction(500, &NativeA, u"UTestObject", u"execFirst"));
    UFunction* First = MakeNativeFunction(u"First", 500);
    First->BindNativeCode();
    EXPECT_EQ(First->NativeEntry, &NativeA);
    EXPECT_EQ(GetBoundNativeFunction(500), First);

    // Another function declaring the same index takes the same entry; the
    // slot keeps the function bound first.
    UFunction* Again = MakeNativeFunction(u"Again", 500);
    Again->BindNativeCode();
    EXPECT_EQ(Again->NativeEntry, &NativeA);
    EXPECT_EQ(GetBoundNativeFunction(500), First);
    // Binding the remembered function again is harmless and keeps it in the slot.
    First->BindNativeCode();
    EXPECT_EQ(GetBoundNativeFunction(500), First);

    // Once the bound function is gone the slot forgets it, and the next
    // binding takes its place.
    delete First;
    EXPECT_EQ(GetBoundNativeFunction(500), nullptr);
    // Again was bound earlier but did not get the slot then, so it has to be bound once more to be
    // remembered.
    Again->BindNativeCode();
    EXPECT_EQ(GetBoundNativeFunction(500), Again);
    // Deleting a bound function clears only the link to it; the registered entry itself survives.
    EXPECT_EQ(GetNativeEntry(500), &NativeA);
}

// Operator and iterator indices run through the handler table, so binding must give such functions
// no native entry, even when a handler is registered.
TEST_F(NativeTablesTest, BindingLeavesOperatorsIteratorsAndScriptFunctionsWithoutEntry)
{
    ASSERT_TRUE(UClass::RegisterOperatorFunction(50, &HandlerA, u"UObject", u"execOp"));
    ASSERT_TRUE(UClass::RegisterIteratorFunction(610, &HandlerA, u"AActor", u"execIt"));
    // 50 and 610 have a registered handler, while 104, 600 and 619 have none. The outcome must be
    // the same for both groups.
    for (int32_t Index : {50, 104, 600, 610, 619})
    {
        SCOPED_TRACE(Index);
        UFunction* Function = MakeNativeFunction(*(FString(u"Reached") + FString::FromInt(Index)), Index);
        // Starts from a non-null entry so that the check proves BindNativeCode clears it; a fresh
        // null would pass even if nothing happened.
        Function->NativeEntry = &NativeB;
        Function->BindNativeCode();
        EXPECT_EQ(Function->NativeEntry, nullptr);
        EXPECT_EQ(GetBoundNativeFunction(Index), nullptr);
        EXPECT_FALSE(IsNativeIndexRegistered(Index));
    }
    UFunction* Script = MakeNativeFunction(u"Script", 300);
    // Without FUNC_Native the index 300 must be ignored, although it is a valid native index.
    Script->FuncFlags = 0;
    Script->NativeEntry = &NativeB;
    Script->BindNativeCode();
    EXPECT_EQ(Script->NativeEntry, nullptr);
    EXPECT_EQ(GetBoundNativeFunction(300), nullptr);
}

TEST_F(NativeTablesTest, NativesWithoutARowBindToTheUndefinedNative)
{
    // An index nothing registered, an index beyond the table, and a native
    // without index whose names match no row: each logs when called.
    UFunction* Unregistered = nullptr;
    // 900 lies within the table but has no row, 5000 is past its end of 4096, and 0 forces a
    // search by name, where "Missing0" finds nothing.
    for (int32_t Index : {900, 5000, 0})
    {
        SCOPED_TRACE(Index);
        UFunction* Function = MakeNativeFunction(*(FString(u"Missing") + FString::FromInt(Index)), Index);
        Function->BindNativeCode();
        EXPECT_EQ(Function->NativeEntry, &UndefinedNative);
        // Only 900 has a slot of its own that can remember a function, so only that one is kept
        // for the checks below.
        if (Index == 900)
            Unregistered = Function;
    }
    // The call by index still finds a function object carrying the entry.
    EXPECT_EQ(GetBoundNativeFunction(900), Unregistered);
    Unregistered->NativeEntry(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Logged(u"nativeExecUndefined called !", NAME_Critical));
}

// With index 0 the binding searches by name: class UTestObject plus function Hello leads to the
// row execHello. The function is then remembered under the row's index 1879, as if it had declared
// that index itself.
TEST_F(NativeTablesTest, ANativeWithoutIndexIsFoundByItsClassAndFunctionNames)
{
    ASSERT_TRUE(UClass::RegisterNativeFunction(1879, &NativeB, u"UTestObject", u"execHello"));
    UFunction* Hello = MakeNativeFunction(u"Hello", 0);
    Hello->BindNativeCode();
    EXPECT_EQ(Hello->NativeEntry, &NativeB);
    EXPECT_EQ(GetBoundNativeFunction(1879), Hello);
    // The counter is not reset by the fixture, so the test clears it before the call it measures.
    GCalls = 0;
    Hello->NativeEntry(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(GCalls, 100);
}

TEST_F(NativeTablesTest, CoreRowsFillTheirSlotsAndLeaveTheMarkersUndefined)
{
    RegisterCoreNatives();
    // The first registration must be silent: any message here would mean that two Core rows
    // compete for one slot or that an index is out of range.
    EXPECT_TRUE(Feedback.Messages.empty());

    int32_t Tokens = 0;
    for (int32_t Slot = 0; Slot < IntrinsicTokenCount; ++Slot)
        Tokens += IsBytecodeSlotRegistered(Slot);
    // 77 token slots less the seven markers below 77 in the next list leaves 70. The last marker,
    // 77, is the slot of operator 0 and so is not part of this count.
    EXPECT_EQ(Tokens, 70);
    for (int32_t Marker : {8, 12, 23, 46, 47, 50, 75, 77})
        EXPECT_FALSE(IsBytecodeSlotRegistered(Marker)) << Marker;
    // Slots 78 to 181 hold operators 1 to 104, which gives the 104 operator rows counted at the
    // end of the test.
    for (int32_t Slot = 78; Slot < OperatorSlotEnd; ++Slot)
        EXPECT_TRUE(IsBytecodeSlotRegistered(Slot)) << Slot;
    // The iterator slots stay free because no Core row uses them.
    for (int32_t Slot = IteratorSlotFirst; Slot < IteratorSlotEnd; ++Slot)
        EXPECT_FALSE(IsBytecodeSlotRegistered(Slot)) << Slot;
    // Codes 0 to 31 are filled, and the last three of the 35 stay empty.
    for (int32_t Code = 0; Code < CastHandlerCount; ++Code)
        EXPECT_EQ(IsCastCodeRegistered(Code), Code < 32) << Code;

    int32_t Natives = 0;
    for (int32_t Index = 0; Index < NativeTableSize; ++Index)
        Natives += IsNativeIndexRegistered(Index);
    EXPECT_EQ(Natives, 74);
    // No index up to the last operator may appear in the native table, since those calls go
    // through handler slots.
    for (int32_t Index = 0; Index <= LastOperatorNativeIndex; ++Index)
        EXPECT_FALSE(IsNativeIndexRegistered(Index)) << Index;

    EXPECT_EQ(FindNativeIndexByName(u"UObject", u"execRand"), 106);
    EXPECT_EQ(FindNativeIndexByName(u"UCommandlet", u"execMain"), 401);
    EXPECT_EQ(FindNativeIndexByName(u"UObject", u"execEndState"), 450);
    EXPECT_EQ(FindBytecodeSlotByName(u"UObject", u"execSubtractEqual_IntInt"), 78);
    EXPECT_EQ(FindBytecodeSlotByName(u"UObject", u"execMultiply_ColorFloat"), 181);
    // Token rows carry no class, so they are found with a null class name.
    EXPECT_EQ(FindBytecodeSlotByName(nullptr, u"TokOperator"), 76);
    // Slots 59 and 74 both carry this name, and the search returns the lower one.
    EXPECT_EQ(FindBytecodeSlotByName(nullptr, u"CallNativeByIndex"), 59);
    EXPECT_EQ(std::u16string(GetBytecodeHandlerName(74)), u"CallNativeByIndex");

    // The engine's rows come after and reuse none of these.
    EXPECT_TRUE(UClass::RegisterIteratorFunction(600, &HandlerA, u"AActor", u"execAllActors"));
    // The Core row already owns index 106; giving another class name does not make the index free.
    EXPECT_FALSE(UClass::RegisterNativeFunction(106, &NativeA, u"AActor", u"execRand"));

    // A second Core registration finds every key taken.
    Feedback.Messages.clear();
    RegisterCoreNatives();
    // One error for each Core row: 70 tokens, 104 operators, 32 casts and 74 natives, 280 in all.
    // A change to the number of Core rows must be carried over here and into the counts above.
    EXPECT_EQ(CountEvents(NAME_Error.GetIndex()), 70 + 104 + 32 + 74);
    EXPECT_TRUE(Logged(u"intrinsic function N°5 is duplicated !", NAME_Error));
    EXPECT_TRUE(Logged(u"operator function N°181 ( 77 + 104) is duplicated !", NAME_Error));
    EXPECT_TRUE(Logged(u"native function N°401 is duplicated !", NAME_Error));
}
