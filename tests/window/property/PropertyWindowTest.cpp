// Property windows over objects of a test class: every kind of row, values
// typed into the controls and written back or refused, arrays, structs and
// inline objects expanded and edited, several objects at once.

#include "PropertyTestSupport.h"

#include "object/objects/GarbageCollection.h"
#include "object/objects/Object.h"
#include "window/WindowManager.h"
#include "window/property/PropertyWindowOpeners.h"

namespace
{

// Edits objects through a property window and reads their fields back, so the checks cover what
// reached the object as well as what the window shows. Samples are made first, Open builds the
// rows over them, and Type focuses a row, enters text and presses Enter. The fixture's Host
// records the notices around a change, which tells a refused edit from an accepted one. The last
// test opens its windows through global functions instead, and the window manager clears those
// away.
TEST_F(PropertyEditorTest, EveryKindShowsItsValueAndTakesTypedText)
{
    USample* Sample = MakeSample(u"One");
    Sample->Count = 7;
    Sample->Label = FString(u"hello");
    Open({Sample});
    EXPECT_EQ(Str(Window->GetTitle()), u"Sample Properties");
    // Editable properties only, sorted by name.
    std::vector<std::u16string> Captions;
    for (FPropertyTreeItem* Item : Window->GetRows())
        Captions.push_back(Str(Item->GetCaption()));
    // The order ignores case: bOn comes first, while a plain character comparison would put its
    // small b after the capitals. Hidden is absent, and closed rows add no elements or members.
    EXPECT_EQ(Captions, (std::vector<std::u16string>{
                            u"bOn",     u"ConditionState", u"Count",  u"Depth",   u"Fixed",    u"InitialState",
                            u"Kind",    u"Label",          u"Locked", u"Message", u"Messages", u"Mode",
                            u"Numbers", u"Part",           u"Parts",  u"Points",  u"Precise",  u"Ratio",
                            u"Raw",     u"Shade",          u"Tag",    u"Target",  u"Tint",     u"Where"}));
    EXPECT_EQ(ValueOf(Row(u"Count")), u"7");
    EXPECT_EQ(ValueOf(Row(u"Label")), u"hello");
    EXPECT_EQ(ValueOf(Row(u"Fixed")), u"...");

    Type(Row(u"Count"), u"42");
    EXPECT_EQ(Sample->Count, 42);
    Type(Row(u"Ratio"), u"2.5");
    EXPECT_FLOAT_EQ(Sample->Ratio, 2.5f);
    Type(Row(u"Precise"), u"0.25");
    EXPECT_DOUBLE_EQ(Sample->Precise, 0.25);
    Type(Row(u"Raw"), u"200");
    EXPECT_EQ(Sample->Raw, 200);
    Type(Row(u"Tag"), u"Marker");
    EXPECT_EQ(std::u16string(Sample->Tag.GetText()), u"Marker");
    Type(Row(u"Label"), u"world");
    EXPECT_EQ(Str(Sample->Label), u"world");
    // The part must exist before its path is typed, because the text is resolved to a live object.
    USamplePart* Part = MakePart(u"Spare");
    Type(Row(u"Target"), u"SamplePart'Transient.Spare'");
    EXPECT_EQ(Sample->Target, Part);
    EXPECT_FALSE(Host.Events.empty());
    EXPECT_EQ(Host.Events.front(), u"before");
}

TEST_F(PropertyEditorTest, NumbersTakeExpressionsAndKeepWhatWasTyped)
{
    USample* Sample = MakeSample(u"One");
    Open({Sample});
    Type(Row(u"Count"), u"1024/4");
    EXPECT_EQ(Sample->Count, 256);
    // The box keeps the expression, not its result 256.
    EXPECT_EQ(Str(Window->GetEditControl()->ReadText()), u"1024/4");
    Type(Row(u"Ratio"), u"2*(3+4)");
    EXPECT_FLOAT_EQ(Sample->Ratio, 14.0f);
    // The remainder is taken on fractions: 7 is exactly 14 times 0.5, which leaves 0 and replaces
    // the 256 from before.
    Type(Row(u"Count"), u"7%0.5");
    EXPECT_EQ(Sample->Count, 0);
    // An unclosed parenthesis is not refused: it evaluates to 0, which overwrites the 14.
    Type(Row(u"Ratio"), u"(1+2");
    EXPECT_FLOAT_EQ(Sample->Ratio, 0.0f);
    // Dividing by zero contributes 0, so the sum is 5 + 0.
    Type(Row(u"Count"), u"5+1/0");
    EXPECT_EQ(Sample->Count, 5);

    // Escape shows the current value again and writes nothing.
    Window->GetEditControl()->WriteText(u"99");
    plat::SendMessageW(Window->GetEditControl()->Handle, plat::WM_KEYDOWN, 0x1B, 0);
    EXPECT_EQ(Str(Window->GetEditControl()->ReadText()), u"5+1/0");
    EXPECT_EQ(Sample->Count, 5);
}

TEST_F(PropertyEditorTest, ARefusedValueChangesNothingAndShowsTheError)
{
    USample* First = MakeSample(u"One");
    USample* Second = MakeSample(u"Two");
    USamplePart* Part = MakePart(u"Spare");
    // Both objects agree, so the row has one common value to show and to restore.
    First->Target = Second->Target = Part;
    First->Kind = Second->Kind = USamplePart::StaticClass();
    Open({First, Second});
    const std::u16string Shown = ValueOf(Row(u"Target"));
    // Without this, the later comparison with Shown could pass on two empty texts.
    EXPECT_NE(Shown, u"");
    Type(Row(u"Target"), u"SamplePart'Transient.Nobody'");
    EXPECT_EQ(First->Target, Part);
    EXPECT_EQ(Second->Target, Part);
    EXPECT_FALSE(Window->GetLastError().IsEmpty());
    // The text box shows the old value again; no change was announced.
    EXPECT_EQ(Str(Window->GetEditControl()->ReadText()), Shown);
    EXPECT_TRUE(Host.Events.empty());
    EXPECT_TRUE(First->Changes.empty());

    // A read-only property gets no text box and is never written.
    Window->SelectRow(Window->FindRow(Row(u"Locked")));
    EXPECT_EQ(Window->GetEditControl(), nullptr);
    // Setting the text directly goes past the missing text box, so the row itself has to refuse.
    EXPECT_FALSE(Row(u"Locked")->SetValueText(u"9"));
    EXPECT_EQ(First->Locked, 0);
    EXPECT_EQ(Second->Locked, 0);
}

} // namespace

namespace
{

TEST_F(PropertyEditorTest, AnOpenWindowKeepsWhatItShowsThroughAGarbageCollection)
{
    USample* Sample = MakeSample(u"Kept");
    Sample->Part = MakePart(u"Inner");
    Open({Sample});
    Row(u"Part")->Expand();
    CollectUnreachableObjects(0);
    // The lookup goes by path and compares only addresses, so a collected sample would fail the
    // test without being dereferenced.
    EXPECT_EQ(UObject::FindObjectByPath(USample::StaticClass(), nullptr, u"Transient.Kept", false), Sample);
    EXPECT_NE(UObject::FindObjectByPath(USamplePart::StaticClass(), nullptr, u"Transient.Inner", false), nullptr);
    EXPECT_EQ(Window->GetObjectsRoot().Objects.Num(), 1);

    // Closed, the window holds nothing.
    Window.reset();
    // Sample dangles after this call, since only the window kept it alive.
    CollectUnreachableObjects(0);
    EXPECT_EQ(UObject::FindObjectByPath(USample::StaticClass(), nullptr, u"Transient.Kept", false), nullptr);
}

TEST_F(PropertyEditorTest, TheProgramsWindowsAreDeletedByTheManagerOnceClosed)
{
    USample* Sample = MakeSample(u"One");
    // Counts are taken relative to this, so windows already open do not matter.
    const size_t Before = GetPropertyWindows().size();
    ASSERT_TRUE(OpenObjectPropertyWindow(Sample, nullptr));
    ASSERT_EQ(GetPropertyWindows().size(), Before + 1);
    WPropertyWindow* Opened = GetPropertyWindows().back();
    EXPECT_EQ(Str(Opened->GetTitle()), u"Sample Properties");
    EXPECT_NE(Opened->FindRowByCaption(u"Numbers"), nullptr); // by category
    EXPECT_FALSE(OpenObjectPropertyWindow(nullptr, nullptr));

    WWindow* Preferences = OpenPreferencesWindow(nullptr, &Host);
    ASSERT_NE(Preferences, nullptr);
    EXPECT_EQ(GetPropertyWindows().size(), Before + 2);

    Opened->DestroyNow();
    Preferences->DestroyNow();
    // The tick drops the destroyed windows from the list; Opened and Preferences must not be used
    // after it.
    ActiveWindowManager->Tick(0.0f);
    EXPECT_EQ(GetPropertyWindows().size(), Before);
}

} // namespace
