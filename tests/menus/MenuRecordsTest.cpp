// The condition and presentation records: their stored forms at each
// version gate, and the scoring of conditions.

#include "MenuTestSupport.h"

#include "menus/content/MenuRecords.h"
#include "object/startup/GameString.h"
#include "render_base/curves/Curve.h"

namespace
{
// Serialize works in both directions and the stream decides which, so this and SaveRecord test the
// same method. The result is the stream's error, 0 when there is none, and Consumed lets a caller
// check that no bytes were left over.
template <class TRecord>
int32_t LoadRecord(FObjectTable& Table, const TArray<uint8_t>& Bytes, int32_t Version, TRecord& Record,
                   int32_t* Consumed = nullptr)
{
    FTableReader Reader(Bytes, Table, Version);
    Record.Serialize(Reader);
    if (Consumed)
        *Consumed = Reader.GetPosition();
    return Reader.Error;
}

template <class TRecord>
std::vector<uint8_t> SaveRecord(FObjectTable& Table, TRecord& Record, int32_t Version = 275)
{
    TArray<uint8_t> Out;
    FTableWriter Writer(Out, Table, Version);
    Record.Serialize(Writer);
    return std::vector<uint8_t>(Out.begin(), Out.end());
}

// Answers the state query: type 1 holds, type 2 fails; anything else fails.
int32_t FixedQuery(void*, int32_t Type, int32_t, int32_t)
{
    return Type == 1 ? 1 : 0;
}
} // namespace

TEST_F(MenuTest, ConditionRecordKeepsEveryFieldAtTheCurrentVersion)
{
    FMenuDataRecord Record;
    Record.RequireCurrentPage = 1;
    Record.RequiredDisplayMode = 3;
    Record.RequiredEnabled = 0;
    Record.RequireFocusedItem = 1;
    Record.RequiredItemEnabled = 1;
    Record.RequiredFocusSlot = 7;
    Record.RequiredFocusItem = 2;
    // The two flags get opposite values that alternate: condition 0 has Negate 0 and Sufficient 1,
    // condition 1 the reverse. A swap made both on saving and on loading would cancel out, which
    // is why the stored bytes are checked too.
    for (int32_t I = 0; I < 3; ++I)
        Record.States[I] = FMenuStateCondition{10 + I, 20 + I, 30 + I, I & 1, (I + 1) & 1, {}};
    const std::vector<uint8_t> Bytes = SaveRecord(Table, Record);
    // Seven header values, then three conditions of five values.
    ASSERT_EQ(Bytes.size(), size_t(4 * (7 + 15)));
    FMenuDataRecord Loaded;
    int32_t Consumed = 0;
    EXPECT_EQ(LoadRecord(Table, ToArray(Bytes), 275, Loaded, &Consumed), 0);
    EXPECT_EQ(Consumed, int32_t(Bytes.size()));
    EXPECT_TRUE(Loaded == Record);
    // Sufficient is stored before Negate: condition 0 has Sufficient 1, Negate 0.
    EXPECT_EQ(Bytes[4 * (7 + 3)], 1);
    // Condition 0 begins at value 7. After its type and two arguments comes Sufficient as value
    // 10, then Negate as value 11, at byte 44.
    EXPECT_EQ(Bytes[4 * (7 + 4)], 0);
}

TEST_F(MenuTest, ConditionRecordsOfOlderVersionsGetTheirDefaults)
{
    // The versions come in pairs on both sides of a gate: 224 adds the first argument, 236 the
    // enabled value, 265 the focused item and 272 the item enabled value. Below its gate a value
    // loads as its default: -1 for the argument, 2 for the two enabled values and 0 for the
    // focused item.
    struct FCase
    {
        int32_t Version;
        int32_t ExpectedEnabled;
        int32_t ExpectedFocusedItem;
        int32_t ExpectedItemEnabled;
        int32_t ExpectedArg1;
    };
    // Each fixture stores 1, 3, [enabled 0], slot 5, item 6, [type 9, (arg1 4), arg2 11],
    // [focused item 1], [item enabled 0].
    const FCase Cases[] = {
        {223, 2, 0, 2, -1}, {224, 2, 0, 2, 4}, {235, 2, 0, 2, 4}, {236, 0, 0, 2, 4},
        {264, 0, 0, 2, 4},  {265, 0, 1, 2, 4}, {271, 0, 1, 2, 4}, {272, 0, 1, 0, 4},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Version);
        // The bytes are laid down by hand instead of by Serialize, so a gate that moved alike in
        // reading and writing would still fail. Version 223 has 6 values, 224 has 7 and 272 has
        // 10.
        FMenuBytes Out = Bytes(Case.Version);
        Out.I(1).I(3);
        if (Case.Version >= 236)
            Out.I(0);
        Out.I(5).I(6).I(9);
        if (Case.Version >= 224)
            Out.I(4);
        Out.I(11);
        if (Case.Version >= 265)
            Out.I(1);
        if (Case.Version >= 272)
            Out.I(0);
        FMenuDataRecord Loaded;
        Loaded.States[1].ConditionType = 77; // an old record carries only the first condition
        int32_t Consumed = 0;
        ASSERT_EQ(LoadRecord(Table, Out.Bytes, Case.Version, Loaded, &Consumed), 0);
        EXPECT_EQ(Consumed, Out.Bytes.Num());
        EXPECT_EQ(Loaded.RequireCurrentPage, 1);
        EXPECT_EQ(Loaded.RequiredDisplayMode, 3);
        EXPECT_EQ(Loaded.RequiredEnabled, Case.ExpectedEnabled);
        EXPECT_EQ(Loaded.RequiredFocusSlot, 5);
        EXPECT_EQ(Loaded.RequiredFocusItem, 6);
        EXPECT_EQ(Loaded.RequireFocusedItem, Case.ExpectedFocusedItem);
        EXPECT_EQ(Loaded.RequiredItemEnabled, Case.ExpectedItemEnabled);
        EXPECT_EQ(Loaded.States[0].ConditionType, 9);
        EXPECT_EQ(Loaded.States[0].ConditionArg1, Case.ExpectedArg1);
        EXPECT_EQ(Loaded.States[0].ConditionArg2, 11);
        EXPECT_EQ(Loaded.States[0].Negate, 0);
        EXPECT_EQ(Loaded.States[0].Sufficient, 0);
        // The 77 set before loading has to be replaced, so loading into a used record must not
        // leave old conditions behind.
        EXPECT_EQ(Loaded.States[1].ConditionType, 0);
    }
}

// A requirement that is met adds 1, one left at any adds 0, and a failure gives -1 unless a later
// sufficient condition holds.
TEST_F(MenuTest, ConditionScoresCountTheRequirementsThatAreNotAny)
{
    FMenuConditionFacts Facts;
    Facts.IsCurrentPage = true;
    Facts.PageDisplayMode = 3;
    Facts.PageEnabled = 1;
    Facts.IsFocusedItem = true;
    Facts.ItemAvailable = false;
    Facts.HasFocusSlots = true;
    Facts.FocusedSlotId = 4;
    Facts.FocusedItemIndex = 2;
    Facts.QueryState = &FixedQuery;
    struct FCase
    {
        const char* What;
        void (*Set)(FMenuDataRecord&);
        int32_t Score;
    };
    // In the last case the seven page, item and focus requirements and one state condition give 7
    // + 1 = 8. The two cases before it show that order matters: a sufficient condition that holds
    // makes up for a failure before it, but not for one after it.
    const FCase Cases[] = {
        {"all any", [](FMenuDataRecord&) {}, 0},
        {"current page", [](FMenuDataRecord& R) { R.RequireCurrentPage = 1; }, 1},
        {"display mode", [](FMenuDataRecord& R) { R.RequiredDisplayMode = 3; }, 1},
        {"wrong display mode", [](FMenuDataRecord& R) { R.RequiredDisplayMode = 2; }, -1},
        {"enabled", [](FMenuDataRecord& R) { R.RequiredEnabled = 1; }, 1},
        {"item not available", [](FMenuDataRecord& R) { R.RequiredItemEnabled = 0; }, 1},
        {"item available", [](FMenuDataRecord& R) { R.RequiredItemEnabled = 1; }, -1},
        {"focused item", [](FMenuDataRecord& R) { R.RequireFocusedItem = 1; }, 1},
        {"focus slot", [](FMenuDataRecord& R) { R.RequiredFocusSlot = 4; }, 1},
        {"focus slot and item", [](FMenuDataRecord& R) { R.RequiredFocusSlot = 4, R.RequiredFocusItem = 2; }, 2},
        {"focus item of another row", [](FMenuDataRecord& R) { R.RequiredFocusSlot = 4, R.RequiredFocusItem = 3; }, -1},
        {"focus item without a slot is not tested", [](FMenuDataRecord& R) { R.RequiredFocusItem = 9; }, 0},
        {"a condition that holds", [](FMenuDataRecord& R) { R.States[0].ConditionType = 1; }, 1},
        {"a condition that fails", [](FMenuDataRecord& R) { R.States[0].ConditionType = 2; }, -1},
        {"a failing condition negated", [](FMenuDataRecord& R) { R.States[0] = {2, -1, -1, 1, 0, {}}; }, 1},
        {"sufficient holds, then necessary fails",
         [](FMenuDataRecord& R) { R.States[0] = {1, -1, -1, 0, 1, {}}, R.States[1] = {2, -1, -1, 0, 0, {}}; }, -1},
        {"necessary fails, then sufficient holds",
         [](FMenuDataRecord& R) { R.States[0] = {2, -1, -1, 0, 0, {}}, R.States[1] = {1, -1, -1, 0, 1, {}}; }, 1},
        {"everything at once",
         [](FMenuDataRecord& R) {
             R.RequireCurrentPage = 1, R.RequiredDisplayMode = 3, R.RequiredEnabled = 1, R.RequireFocusedItem = 1,
             R.RequiredItemEnabled = 0, R.RequiredFocusSlot = 4, R.RequiredFocusItem = 2, R.States[2].ConditionType = 1;
         },
         8},
    };
    for (const FCase& Case : Cases)
    {
        // A new record has its requirements at any, as the first case with score 0 shows, so a
        // case sets only what it tests.
        FMenuDataRecord Record;
        Case.Set(Record);
        EXPECT_EQ(ScoreMenuCondition(Record, Facts), Case.Score) << Case.What;
    }
    FMenuDataRecord Pair;
    Pair.RequiredFocusSlot = 4;
    Pair.RequiredFocusItem = 2;
    bool Matched = false;
    ScoreMenuCondition(Pair, Facts, &Matched);
    EXPECT_TRUE(Matched);
    // Without focus slots on the current page a slot requirement fails.
    Facts.HasFocusSlots = false;
    // Slot 4 and item 2 still match the facts, so the -1 comes only from the missing focus slots.
    EXPECT_EQ(ScoreMenuCondition(Pair, Facts), -1);
}

TEST_F(MenuTest, PresentationRecordStoresTextAndColourFromTheirVersions)
{
    auto* Curve = Make<UCurve>(u"Blend");
    auto* Text = Make<UGameString>(u"Text");
    FMenuDataRecordB Record;
    Record.ApplyValue = 1;
    Record.Value = 0.5f;
    Record.PresentValue2 = 3;
    Record.ApplyPlacement = 1;
    Record.FollowItem = 1;
    Record.Location = FVector(1, 2, 3);
    Record.Rotation = FRotator(4, 5, 6);
    Record.BlendCurve = Curve;
    Record.SetText = 1;
    Record.TextObject = Text;
    Record.UseColour = 1;
    Record.Colour = FColor(10, 20, 30, 40);
    const std::vector<uint8_t> Saved = SaveRecord(Table, Record);
    FMenuDataRecordB Loaded;
    EXPECT_EQ(LoadRecord(Table, ToArray(Saved), 275, Loaded), 0);
    EXPECT_TRUE(Loaded == Record);

    // Version 237 holds neither the text nor the colour: they clear, alpha stays.
    FMenuBytes Old = Bytes(237);
    Old.I(1).F(0.25f).I(0).R(nullptr).I(1).I(0).Vec(7, 8, 9).Rot(1, 2, 3).R(Curve);
    FMenuDataRecordB FromOld;
    FromOld.SetText = 1;
    FromOld.UseColour = 1;
    // The flags and colour start out set so that loading has something to clear. Red, green and
    // blue go to 0 while the alpha of 99 remains, as the last check on this record expects.
    FromOld.Colour = FColor(1, 2, 3, 99);
    int32_t Consumed = 0;
    ASSERT_EQ(LoadRecord(Table, Old.Bytes, 237, FromOld, &Consumed), 0);
    // Reading on for a text or colour at this version would go past the fixture, so the consumed
    // count must match its size exactly.
    EXPECT_EQ(Consumed, Old.Bytes.Num());
    EXPECT_EQ(FromOld.Value, 0.25f);
    EXPECT_EQ(FromOld.Location, FVector(7, 8, 9));
    EXPECT_EQ(FromOld.SetText, 0);
    EXPECT_EQ(FromOld.TextObject, nullptr);
    EXPECT_EQ(FromOld.UseColour, 0);
    EXPECT_EQ(FromOld.Colour, FColor(0, 0, 0, 99));

    // ClearPresentation keeps alpha too.
    Record.ClearPresentation();
    // 40 is the alpha given when Record was filled in, the fourth argument of FColor.
    EXPECT_EQ(Record.Colour, FColor(0, 0, 0, 40));
    EXPECT_EQ(Record.TextObject, nullptr);
    EXPECT_EQ(Record.ApplyValue, 0);
}
