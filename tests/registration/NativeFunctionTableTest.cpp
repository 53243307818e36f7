// The native function tables as data (counts, marks, index ranges, no
// collision with Core or among themselves) and the runs through the
// registrars.

#include "RegistrationTestSupport.h"

#include "core/LogEvents.h"
#include "object/objects/Class.h"
#include "object/objects/NativeTables.h"
#include "object/startup/CoreNatives.h"
#include "registration/NativeFunctionTable.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{
// Flattens the run's parts, in part order, into one list. The pointers refer to the rows inside
// the parts themselves, so they outlive the vector and can be copied into another list, as AllRows
// does.
std::vector<const FNativeTableRow*> RowsOf(const FNativeRun& Run)
{
    std::vector<const FNativeTableRow*> Rows;
    for (int32_t P = 0; P < Run.PartCount; ++P)
        for (int32_t I = 0; I < Run.Parts[P].Count; ++I)
            Rows.push_back(&Run.Parts[P].Rows[I]);
    return Rows;
}

// Joins the rows of the runs in the order GetNativeRuns gives them. The tests that need uniqueness
// across runs start from this list, because a collision between two runs would not show in either
// one alone.
std::vector<const FNativeTableRow*> AllRows()
{
    std::vector<const FNativeTableRow*> Rows;
    int32_t Count = 0;
    const FNativeRun* const* Runs = GetNativeRuns(Count);
    for (int32_t R = 0; R < Count; ++R)
        for (const FNativeTableRow* Row : RowsOf(*Runs[R]))
            Rows.push_back(Row);
    return Rows;
}

// Goes by the row's body mark and not by its index. The test of the marks checks separately that
// the two agree, so the other tests may rely on the mark.
bool IsIterator(const FNativeTableRow& Row)
{
    return Row.Body == NB_Iterator;
}

// Keys are the class names exactly as spelled in the rows. One class spelled in two letter cases
// would count as two classes and upset both the class totals and the map comparisons.
std::map<std::u16string, int32_t> CountByClass(const FNativeRun& Run)
{
    std::map<std::u16string, int32_t> Counts;
    for (const FNativeTableRow* Row : RowsOf(Run))
        ++Counts[Row->ClassName];
    return Counts;
}

// Routes the registrars' reports to a recording device for one test.
class NativeRunTest : public ::testing::Test
{
protected:
    // The tables, the offered bodies and the warning output are global to the process, so each
    // test starts by emptying what an earlier one left. The old output must be saved before it is
    // replaced, or TearDown would have nothing to restore.
    void SetUp() override
    {
        ResetNativeTables();
        ResetNativeBodyProviders();
        Previous = GWarningOutput;
        GWarningOutput = &Feedback;
    }
    // The global output points at a member of this fixture, so it has to be put back before the
    // fixture is destroyed. The resets keep this test's rows and offers out of the tests that
    // follow.
    void TearDown() override
    {
        GWarningOutput = Previous;
        ResetNativeTables();
        ResetNativeBodyProviders();
    }
    FRecordingFeedback Feedback;
    FFeedbackOutput* Previous = nullptr;
};

int32_t Marker = 0;
// The tests recognise this body and the iterator below by address: a slot that holds one of them
// was filled from an offer, not from a shared or undefined entry.
void MarkingBody(UObject*, void*, void*, uint32_t*)
{
    ++Marker;
}
void MarkingIterator(UObject*, FScriptFrame&, void*)
{
    ++Marker;
}
} // namespace

TEST(NativeFunctionTableTest, EachRunHasItsNumberOfRowsAndClasses)
{
    EXPECT_EQ(CountNativeRunRows(GetEngineNativeRun()), 1206);
    EXPECT_EQ(CountNativeRunRows(GetSpecificNativeRun()), 66);
    EXPECT_EQ(CountNativeRunRows(GetInventoryNativeRun()), 67);
    EXPECT_EQ(CountNativeRunRows(GetIngredientsNativeRun()), 211);
    EXPECT_EQ(CountNativeRunRows(GetMenusNativeRun()), 1);
    EXPECT_EQ(CountByClass(GetSpecificNativeRun()).size(), 22u);
    EXPECT_EQ(CountByClass(GetInventoryNativeRun()).size(), 25u);
    EXPECT_EQ(CountByClass(GetIngredientsNativeRun()).size(), 33u);
    // This number ties in with the map below: AController, APlayerController, APawn and
    // AAIController have 384 + 278 + 144 + 27 = 833 rows.
    EXPECT_EQ(GetEngineControllerNativePart().Count, 833);

    // The 44 counts add up to the 1206 rows checked above. Whoever adds or moves an Engine row has
    // to change both the total and the entry of its class.
    const std::map<std::u16string, int32_t> Engine = {{u"AController", 384},
                                                      {u"APlayerController", 278},
                                                      {u"AActor", 217},
                                                      {u"APawn", 144},
                                                      {u"AAIController", 27},
                                                      {u"UCanvas", 18},
                                                      {u"AInteractionManager", 15},
                                                      {u"AGameInfo", 13},
                                                      {u"AStatLogger", 12},
                                                      {u"ALevelInfo", 9},
                                                      {u"AMessageManager", 7},
                                                      {u"ASLogManager", 7},
                                                      {u"AEmitter", 6},
                                                      {u"UInteraction", 5},
                                                      {u"UScriptedTexture", 5},
                                                      {u"APlayerCam", 4},
                                                      {u"UPlayerProfile", 4},
                                                      {u"AESoftBodyActor", 3},
                                                      {u"AFileLog", 3},
                                                      {u"AHUD", 3},
                                                      {u"AMassiveAdActor", 3},
                                                      {u"AProjectile", 3},
                                                      {u"AProjector", 3},
                                                      {u"ASImpactManager", 3},
                                                      {u"AIPPatrol", 2},
                                                      {u"AInterestPoint", 2},
                                                      {u"APlayerInteractions", 2},
                                                      {u"APlayerReplicationInfo", 2},
                                                      {u"APlayerStart", 2},
                                                      {u"ASurroundAmbience", 2},
                                                      {u"ATeamInfo", 2},
                                                      {u"AZoneInfo", 2},
                                                      {u"UInteractionMaster", 2},
                                                      {u"ULANErrorHandler", 2},
                                                      {u"ADofManager", 1},
                                                      {u"ADynamicProjector", 1},
                                                      {u"AGameReplicationInfo", 1},
                                                      {u"AKillCam", 1},
                                                      {u"ALightEffects", 1},
                                                      {u"ARemoteCam", 1},
                                                      {u"ASecurity", 1},
                                                      {u"AVisualRope", 1},
                                                      {u"AZipLineRope", 1},
                                                      {u"UConsole", 1}};
    // Comparing whole maps also catches a class that is missing or was not expected, which
    // checking single counts would not.
    EXPECT_EQ(CountByClass(GetEngineNativeRun()), Engine);
    const std::map<std::u16string, int32_t> Menus = {{u"AMenuLauncher", 1}};
    EXPECT_EQ(CountByClass(GetMenusNativeRun()), Menus);
}

TEST(NativeFunctionTableTest, SharedBodiesAndIteratorsAreMarkedWhereTheEngineRunSaysSo)
{
    std::map<std::u16string, int32_t> Empty;
    std::map<std::u16string, int32_t> False;
    std::set<int32_t> Iterators;
    int32_t Total = 0;
    for (const FNativeTableRow* Row : RowsOf(GetEngineNativeRun()))
    {
        ++Total;
        // The counter is created on first use, so a class without such rows has no entry at all.
        // The expected maps must therefore leave it out and not list it with zero.
        if (Row->Body == NB_Empty)
            ++Empty[Row->ClassName];
        if (Row->Body == NB_False)
            ++False[Row->ClassName];
        if (IsIterator(*Row))
            Iterators.insert(Row->NativeIndex);
        // A row is an iterator exactly when its index is in the iterator range.
        EXPECT_EQ(IsIterator(*Row), Row->NativeIndex >= 600 && Row->NativeIndex <= 619);
    }
    // Total counts every row, while the set holds the distinct iterator indices: 1206 - 19 = 1187
    // rows go to the native table. The registration test uses the same 1187 in its sum.
    EXPECT_EQ(Total - int32_t(Iterators.size()), 1187);
    // These entries come to 120 rows bound to the empty body. The map after it accounts for 38
    // rows bound to the false body.
    const std::map<std::u16string, int32_t> ExpectedEmpty = {
        {u"AActor", 22},      {u"AInteractionManager", 5}, {u"UInteraction", 2},       {u"AEmitter", 1},
        {u"ASecurity", 1},    {u"AController", 45},        {u"APlayerController", 29}, {u"APawn", 12},
        {u"AAIController", 3}};
    const std::map<std::u16string, int32_t> ExpectedFalse = {
        {u"AActor", 3}, {u"AInteractionManager", 1}, {u"AController", 11}, {u"APawn", 23}};
    EXPECT_EQ(Empty, ExpectedEmpty);
    EXPECT_EQ(False, ExpectedFalse);
    // The range 600 to 619 has twenty places, but 617 has no row, which leaves 19 iterators. A
    // later test checks that the slot for 617 stays unregistered.
    std::set<int32_t> ExpectedIterators;
    for (int32_t Index = 600; Index <= 619; ++Index)
        if (Index != 617)
            ExpectedIterators.insert(Index);
    EXPECT_EQ(Iterators, ExpectedIterators);

    // The game runs bind every row to a body of its own.
    for (const FNativeRun* Run :
         {&GetSpecificNativeRun(), &GetInventoryNativeRun(), &GetIngredientsNativeRun(), &GetMenusNativeRun()})
        for (const FNativeTableRow* Row : RowsOf(*Run))
            EXPECT_EQ(Row->Body, NB_Own) << Row->NativeIndex;
}

TEST(NativeFunctionTableTest, IndicesAreUniqueInRangeAndFormOneInterleavedSequence)
{
    std::set<int32_t> Indices;
    std::set<std::u16string> Pairs;
    for (const FNativeTableRow* Row : AllRows())
    {
        // The second member of insert's result is false when the index was already there, so the
        // check fails at the repeated row and prints its index.
        EXPECT_TRUE(Indices.insert(Row->NativeIndex).second) << Row->NativeIndex;
        // Names are folded because lookups ignore letter case, so two spellings of one function
        // would clash. The separator keeps the pairs apart: without it, AB with C and A with BC
        // would give the same key.
        EXPECT_TRUE(Pairs.insert(Folded(Row->ClassName) + u"::" + Folded(Row->FunctionName)).second)
            << Row->NativeIndex;
        EXPECT_GE(Row->NativeIndex, 233);
        EXPECT_LE(Row->NativeIndex, 3955);
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the name begins with exec.
        EXPECT_EQ(std::u16string(Row->FunctionName).rfind(u"exec", 0), 0u);
    }
    // All five runs together: 1206 + 66 + 67 + 211 + 1 = 1551. A repeated index would make the set
    // smaller.
    EXPECT_EQ(Indices.size(), 1551u);
    // The single row of the Menus run is left out here and in the sequence count below.
    for (const FNativeRun* Run : {&GetSpecificNativeRun(), &GetInventoryNativeRun(), &GetIngredientsNativeRun()})
        for (const FNativeTableRow* Row : RowsOf(*Run))
        {
            EXPECT_GE(Row->NativeIndex, 1216);
            EXPECT_LE(Row->NativeIndex, 3667);
        }
    // Runs of consecutive indices over the Engine and the three game runs.
    std::set<int32_t> FourRuns;
    for (const FNativeRun* Run :
         {&GetEngineNativeRun(), &GetSpecificNativeRun(), &GetInventoryNativeRun(), &GetIngredientsNativeRun()})
        for (const FNativeTableRow* Row : RowsOf(*Run))
            FourRuns.insert(Row->NativeIndex);
    int32_t Sequences = 0;
    // Starting at -2 makes the first index open a sequence whatever its value. The set is walked
    // in ascending order, so for 233, 234, 236 the first counts, 234 follows on from it, and 236
    // opens a second sequence.
    int32_t Last = -2;
    for (int32_t Index : FourRuns)
    {
        Sequences += Index == Last + 1 ? 0 : 1;
        Last = Index;
    }
    // 1550 indices in 357 sequences average just over four each. The number changes when a row is
    // inserted or removed in a way that joins or splits a sequence, even if the bounds stay the
    // same.
    EXPECT_EQ(Sequences, 357);
    EXPECT_EQ(*FourRuns.begin(), 233);

    // The lowest and highest index of the controller and pawn classes.
    std::map<std::u16string, std::pair<int32_t, int32_t>> Range;
    for (const FNativeTableRow* Row : RowsOf(GetEngineNativeRun()))
    {
        // For a class already seen, emplace changes nothing and returns the existing entry. For a
        // new one both bounds start at this row's index; starting from zero would hold the minimum
        // at zero for good. The rows need not be sorted.
        auto Found = Range.emplace(Row->ClassName, std::make_pair(Row->NativeIndex, Row->NativeIndex)).first;
        Found->second.first = std::min(Found->second.first, Row->NativeIndex);
        Found->second.second = std::max(Found->second.second, Row->NativeIndex);
    }
    EXPECT_EQ(Range[u"AController"], std::make_pair(514, 3539));
    EXPECT_EQ(Range[u"APlayerController"], std::make_pair(546, 3698));
    EXPECT_EQ(Range[u"APawn"], std::make_pair(1024, 3617));
    EXPECT_EQ(Range[u"AAIController"], std::make_pair(1424, 3497));
}

TEST(NativeFunctionTableTest, EveryRowNamesANativeClassWithItsPrefix)
{
    // The tree includes the Core classes, so a row naming one would be found and then turned down
    // by the package check at the end of the loop.
    const FTestClassTree Tree;
    for (const FNativeTableRow* Row : AllRows())
    {
        const std::u16string Name(Row->ClassName);
        // One character is the prefix and at least one more must remain as the class name. This
        // has to stop the test, since the next steps cut the name and read its first character.
        ASSERT_GE(Name.size(), 2u);
        const FTestClass* Class = Tree.Find(Name.substr(1));
        ASSERT_NE(Class, nullptr) << std::string(Name.begin(), Name.end());
        // A class counts as under itself, so AActor takes the A prefix like the classes derived
        // from Actor. UCanvas shows the other case: it has the U prefix, so Canvas must not have
        // Actor among its ancestors.
        EXPECT_EQ(Name[0], Tree.IsUnder(Class->Name, u"Actor") ? u'A' : u'U') << std::string(Name.begin(), Name.end());
        EXPECT_NE(Class->Package, u"Core");
    }
}

TEST_F(NativeRunTest, NoRowTakesAnIndexOrANameOfTheCoreRows)
{
    // Core has to be registered alone first. Until the Engine call further down, every filled slot
    // belongs to Core, which is what makes the snapshot and the collision checks meaningful.
    RegisterCoreNatives();
    std::set<std::u16string> CorePairs;
    for (int32_t Index = 0; Index < NativeTableSize; ++Index)
        if (IsNativeIndexRegistered(Index))
            CorePairs.insert(Folded(GetNativeClassName(Index)) + u"::" + Folded(GetNativeFunctionName(Index)));
    EXPECT_EQ(CorePairs.size(), 74u);
    for (const FNativeTableRow* Row : AllRows())
    {
        // Iterators are stored in the bytecode handler table, at their index less the shift, so a
        // collision has to be looked for there and not in the native table.
        if (IsIterator(*Row))
            EXPECT_FALSE(IsBytecodeSlotRegistered(Row->NativeIndex - IteratorSlotShift)) << Row->NativeIndex;
        else
            EXPECT_FALSE(IsNativeIndexRegistered(Row->NativeIndex)) << Row->NativeIndex;
        EXPECT_EQ(CorePairs.count(Folded(Row->ClassName) + u"::" + Folded(Row->FunctionName)), 0u);
    }
    // The whole start-up order stores every row and reports nothing.
    RegisterEngineNatives();
    RegisterSpecificNatives();
    RegisterInventoryNatives();
    RegisterIngredientsNatives();
    RegisterMenusNatives();
    EXPECT_TRUE(Feedback.Lines.empty());
    int32_t Natives = 0;
    for (int32_t Index = 0; Index < NativeTableSize; ++Index)
        Natives += IsNativeIndexRegistered(Index) ? 1 : 0;
    // The sum is 1606. Engine contributes 1187 and not 1206, because its 19 iterators fill
    // bytecode slots, which this loop does not count.
    EXPECT_EQ(Natives, 74 + 1187 + 66 + 67 + 211 + 1);
}

TEST_F(NativeRunTest, RowsBindTheirSharedBodiesAndTheUndefinedEntryUntilASubsystemOffersOne)
{
    RegisterCoreNatives();
    RegisterPackageNatives();                          // nothing offered
    EXPECT_EQ(GetNativeEntry(1493), &FalseNativeBody); // APawn::execPawnOnLadder_CanBeGrabbed
    EXPECT_EQ(GetNativeEntry(1302), &EmptyNativeBody); // AController::execNoGE
    // A row that wants a body of its own still takes its slot when none was offered: it gets the
    // undefined entry, and its class and function names are stored all the same.
    EXPECT_EQ(GetNativeEntry(514), &UndefinedNative);
    EXPECT_EQ(std::u16string(GetNativeClassName(514)), u"AController");
    EXPECT_EQ(std::u16string(GetNativeFunctionName(514)), u"execLineOfSightTo");
    EXPECT_EQ(FindNativeIndexByName(u"APlayerController", u"execUpdateURL"), 546);
    EXPECT_EQ(FindNativeIndexByName(u"APawn", u"execChangeAction"), 1024);
    EXPECT_EQ(FindNativeIndexByName(u"AMenuLauncher", u"execPostBeginPlay"), 1879);
    EXPECT_EQ(FindNativeIndexByName(u"AActor", u"execError"), 233);
    EXPECT_EQ(GetBytecodeHandler(613 - IteratorSlotShift), &UndefinedBytecodeHandler);
    EXPECT_EQ(GetBytecodeHandler(600 - IteratorSlotShift), &UndefinedBytecodeHandler);
    // Registered and implemented are different things: 619 is registered although no body was
    // offered for it, while 617 has no row and so no slot.
    EXPECT_TRUE(IsBytecodeSlotRegistered(619 - IteratorSlotShift));
    EXPECT_FALSE(IsBytecodeSlotRegistered(617 - IteratorSlotShift));
    EXPECT_EQ(std::u16string(GetBytecodeHandlerName(619 - IteratorSlotShift)), u"execZoneActors");

    // The false body writes a 32-bit zero and nothing around it.
    uint8_t Result[8];
    // A filler other than zero makes any write visible. The result starts at byte 2, so bytes 2 to
    // 5 are the four expected to change, and bytes 1 and 6 guard the two sides.
    std::fill(std::begin(Result), std::end(Result), uint8_t(0xAB));
    FalseNativeBody(nullptr, nullptr, Result + 2, nullptr);
    EXPECT_EQ(Result[1], 0xAB);
    EXPECT_EQ(Result[2] | Result[3] | Result[4] | Result[5], 0);
    EXPECT_EQ(Result[6], 0xAB);
    FalseNativeBody(nullptr, nullptr, nullptr, nullptr); // no result: nothing written
    EmptyNativeBody(nullptr, nullptr, Result, nullptr);
    EXPECT_EQ(Result[0], 0xAB);

    // Reaching an unfilled native reports under Critical.
    GetNativeEntry(514)(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Feedback.Count(u"nativeExecUndefined called !"), 1);
    EXPECT_EQ(Feedback.Lines.back().Event, NAME_Critical.GetIndex());
}

TEST_F(NativeRunTest, OfferedBodiesFillTheirRowsAndNothingElse)
{
    const FNativeFunctionRow ControllerBodies[] = {
        {514, &MarkingBody, u"AController", u"execLineOfSightTo"},
        {0, &MarkingBody, u"ACONTROLLER", u"EXECADDCONTROLLER"},      // names match without case, 0 names no index
        {1302, &MarkingBody, u"AController", u"execNoGE"},            // bound to the empty body: kept
        {530, &MarkingBody, u"AController", u"execNoSuchNative"},     // no row
        {531, &MarkingBody, u"AController", u"execRemoveController"}, // the row's index is 530
        {530, nullptr, u"AController", u"execRemoveController"},      // no body
    };
    // Only the first two offers are taken. The second matches by name alone and fills the row with
    // index 529, as checked below. The return value counts the rows filled, not the offers made.
    EXPECT_EQ(ProvideNativeBodies(ControllerBodies), 2);
    const FBytecodeHandlerRow ActorIterators[] = {
        {600, &MarkingIterator, u"AActor", u"execAllActors"},
        {613, &MarkingIterator, u"AActor", u"execRadiusAlarms"},
        {1175, &MarkingIterator, u"AController", u"execGotoState"}, // not an iterator row
    };
    EXPECT_EQ(ProvideIteratorBodies(ActorIterators), 2);
    const FNativeFunctionRow Launcher[] = {{1879, &MarkingBody, u"AMenuLauncher", u"execPostBeginPlay"}};
    EXPECT_EQ(ProvideNativeBodies(Launcher), 1);
    const FNativeFunctionRow Iterator[] = {{601, &MarkingBody, u"AActor", u"execDynamicActors"}};
    EXPECT_EQ(ProvideNativeBodies(Iterator), 0); // an iterator row takes no native body

    // Offers have to be in place before the registrars run, because that is when a row's entry is
    // chosen.
    RegisterCoreNatives();
    RegisterPackageNatives();
    EXPECT_EQ(GetNativeEntry(514), &MarkingBody);
    EXPECT_EQ(GetNativeEntry(529), &MarkingBody);
    EXPECT_EQ(GetNativeEntry(1302), &EmptyNativeBody);
    EXPECT_EQ(GetNativeEntry(1879), &MarkingBody);
    // Both offers aimed at this row were refused, one for its wrong index and one for its null
    // body, so it keeps the undefined entry.
    EXPECT_EQ(GetNativeEntry(530), &UndefinedNative);
    EXPECT_EQ(GetBytecodeHandler(600 - IteratorSlotShift), &MarkingIterator);
    EXPECT_EQ(GetBytecodeHandler(601 - IteratorSlotShift), &UndefinedBytecodeHandler);
    EXPECT_EQ(GetBytecodeHandler(613 - IteratorSlotShift), &MarkingIterator);
    // The refused offers show only in the returned counts; none of them was reported as a warning.
    EXPECT_TRUE(Feedback.Lines.empty());
}

TEST_F(NativeRunTest, RunningAGameRunTwiceReportsEachIndexOnceAndChangesNoSlot)
{
    const FNativeFunctionRow Door[] = {{2662, &MarkingBody, u"ADoor", u"execPostNetBeginPlay"}};
    // Gives slot 2662 a recognisable body, so that the last check on it can tell an untouched slot
    // from one written again.
    ASSERT_EQ(ProvideNativeBodies(Door), 1);
    RegisterCoreNatives();
    RegisterPackageNatives();
    ASSERT_TRUE(Feedback.Lines.empty());
    ResetNativeBodyProviders(); // a second run would now bind the undefined entry, if it could
    // The result counts rows newly stored. Every slot is already taken, so it is zero and each of
    // the run's 211 rows gives one error instead.
    EXPECT_EQ(RegisterNativeRun(GetIngredientsNativeRun()), 0);
    EXPECT_EQ(int32_t(Feedback.Lines.size()), 211);
    EXPECT_EQ(Feedback.CountEvent(NAME_Error.GetIndex()), 211);
    EXPECT_EQ(Feedback.Count(u"native function N°2662 is duplicated !"), 1);
    EXPECT_EQ(GetNativeEntry(2662), &MarkingBody);

    // The iterators report through their own registrar.
    Feedback.Lines.clear();
    RegisterEngineNatives();
    // Both registrars end their message with these words, so the count covers 1187 natives and 19
    // iterators, 1206 in all.
    EXPECT_EQ(Feedback.Count(u"is duplicated !"), 1206);
    EXPECT_EQ(Feedback.Count(u"iterator function with intrinsic index 182 (native index 600) is duplicated !"), 1);
}
