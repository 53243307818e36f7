// The controls and buttons of a focused row, driven through their windows:
// array buttons, reference and message buttons, the colour dialog, the byte
// slider and the lists; commits when the window is deactivated; the view
// kept across a rebuild.

#include "PropertyTestSupport.h"

#include "object/objects/Object.h"
#include "platform/win32/ColorDialog.h"

using namespace plat;

namespace
{

class RowControlsTest : public PropertyEditorTest
{
protected:
    void SetUp() override
    {
        PropertyEditorTest::SetUp();
        ResetColorDialogForTests();
    }
    void TearDown() override
    {
        ResetColorDialogForTests();
        PropertyEditorTest::TearDown();
    }
    void Focus(FPropertyTreeItem* Item) { Window->SelectRow(Window->FindRow(Item)); }
    // The row's buttons from right to left.
    static std::vector<std::u16string> ButtonTexts(FPropertyTreeItem* Item)
    {
        std::vector<std::pair<int32_t, std::u16string>> Placed;
        for (WCoolButton* Button : Item->Buttons)
            Placed.emplace_back(-Button->GetWindowRectIn(true).Left, Str(Button->ReadText()));
        std::sort(Placed.begin(), Placed.end());
        std::vector<std::u16string> Texts;
        for (auto& Entry : Placed)
            Texts.push_back(Entry.second);
        return Texts;
    }
    void Click(FPropertyTreeItem* Item, const char16_t* Text)
    {
        WCoolButton* Button = Item->FindButton(Text);
        ASSERT_NE(Button, nullptr);
        SendMessageW(Button->Handle, BM_CLICK, 0, 0);
        Pump();
    }
    void ChooseEntry(WComboBox* Combo, const char16_t* Text)
    {
        ASSERT_NE(Combo, nullptr);
        const int32_t Index = Combo->FindStringExact(Text);
        ASSERT_GE(Index, 0);
        Combo->SetCurrent(Index);
        SendMessageW(Window->Handle, WM_COMMAND, MakeWParam(Combo->ControlId, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(Combo->Handle));
    }
};

TEST_F(RowControlsTest, ArrayButtonsLineUpFromTheRightAndEditTheArray)
{
    USample* Sample = MakeSample(u"One");
    Open({Sample});
    FPropertyItem* Numbers = Row(u"Numbers");
    Focus(Numbers);
    EXPECT_EQ(ButtonTexts(Numbers), (std::vector<std::u16string>{u"Add", u"Empty"}));
    const WinRect Rect = Window->GetRowRect(Numbers);
    const WinRect Add = Numbers->FindButton(u"Add")->GetWindowRectIn(true);
    EXPECT_EQ(Add.Right, Rect.Right);
    EXPECT_EQ(Add.Width(), 3 * FixedFontWidth + 2);
    EXPECT_EQ(Numbers->FindButton(u"Empty")->GetWindowRectIn(true).Right, Add.Left);
    EXPECT_EQ(Numbers->ButtonsWidth, Add.Width() + 5 * FixedFontWidth + 2);

    Click(Numbers, u"Add");
    EXPECT_EQ(Sample->Numbers.Num(), 1);
    EXPECT_TRUE(Numbers->Buttons.empty()); // the new element has the focus now
    Focus(Numbers);
    Click(Numbers, u"Add");
    ASSERT_EQ(Sample->Numbers.Num(), 2);
    // The new element has the focus, with the element buttons.
    FPropertyTreeItem* Element = Window->GetFocusedRow();
    ASSERT_NE(Element, nullptr);
    EXPECT_EQ(Str(Element->GetCaption()), u"[1]");
    EXPECT_EQ(ButtonTexts(Element), (std::vector<std::u16string>{u"Insert", u"Delete"}));
    Click(Element, u"Delete");
    EXPECT_EQ(Sample->Numbers.Num(), 1);

    // Several objects: arrays are not edited, so no buttons.
    USample* Other = MakeSample(u"Two");
    Open({Sample, Other});
    Focus(Row(u"Numbers"));
    EXPECT_TRUE(Row(u"Numbers")->Buttons.empty());
}

TEST_F(RowControlsTest, ReferenceMessageAndColourRowsShowTheirButtons)
{
    USample* Sample = MakeSample(u"One");
    Sample->Tint = {10, 20, 30, 255};
    Open({Sample});
    Focus(Row(u"Target"));
    EXPECT_EQ(ButtonTexts(Row(u"Target")), (std::vector<std::u16string>{u"...", u"Use", u"Clear"}));
    Click(Row(u"Target"), u"...");
    EXPECT_EQ(Host.Commands, (std::vector<std::u16string>{u"BROWSECLASS CLASS=SamplePart"}));
    Focus(Row(u"Part")); // inline: no "Use"
    EXPECT_EQ(ButtonTexts(Row(u"Part")), (std::vector<std::u16string>{u"...", u"Clear"}));
    Focus(Row(u"Messages"));
    EXPECT_EQ(ButtonTexts(Row(u"Messages")), (std::vector<std::u16string>{u"Add", u"Empty", u"Send all"}));
    FPropertyItem* Message = Row(u"Message");
    Message->Expand();
    Focus(Row(u"Event", Message)); // a member of the message struct
    EXPECT_EQ(ButtonTexts(Row(u"Event", Message)), (std::vector<std::u16string>{u"Send"}));

    // The colour dialog opens on the stored colour and writes the choice back.
    Focus(Row(u"Tint"));
    EXPECT_EQ(ButtonTexts(Row(u"Tint")), (std::vector<std::u16string>{u"...", u"Pick"}));
    SetChooseColorAnswerForTests(false, 0);
    Click(Row(u"Tint"), u"...");
    EXPECT_EQ(Sample->Tint.R, 30); // cancelled: unchanged
    std::vector<ChooseColorRecord> Shown = TakeShownColorDialogs();
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Initial, RGBColor(30, 20, 10));
    EXPECT_EQ(Shown[0].Owner, Window->GetList().Handle);
    SetChooseColorAnswerForTests(true, RGBColor(255, 0, 0));
    Focus(Row(u"Tint"));
    Click(Row(u"Tint"), u"...");
    EXPECT_EQ(Sample->Tint.R, 255);
    EXPECT_EQ(Sample->Tint.G, 0);
    EXPECT_EQ(Sample->Tint.B, 0);
    Focus(Row(u"Tint"));
    Click(Row(u"Tint"), u"Pick");
    EXPECT_EQ(Host.Commands.back(), u"USECOLOR");

    // The brightness, hue and saturation picker: objects that disagree open
    // it on black; a choice is written back by member name.
    USample* Other = MakeSample(u"Two");
    Other->Shade.Brightness = 100;
    Open({Sample, Other});
    Focus(Row(u"Shade"));
    EXPECT_EQ(ButtonTexts(Row(u"Shade")), (std::vector<std::u16string>{u"...", u"Pick"}));
    TakeShownColorDialogs();
    SetChooseColorAnswerForTests(true, RGBColor(255, 0, 0));
    Click(Row(u"Shade"), u"...");
    Shown = TakeShownColorDialogs();
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Initial, RGBColor(0, 0, 0));
    for (USample* Edited : {Sample, Other})
    {
        EXPECT_EQ(Edited->Shade.Hue, 0);
        EXPECT_EQ(Edited->Shade.Saturation, 0); // fully saturated, stored inverted
        EXPECT_NEAR(Edited->Shade.Brightness, 127.5f, 0.01f);
    }
}

TEST_F(RowControlsTest, ANewObjectRowOffersTheClassesAndAsksTheHost)
{
    USample* Sample = MakeSample(u"One");
    Open({Sample});
    // Enter on an expandable row opens it; on an inline reference it moves on.
    FPropertyItem* Where = Row(u"Where");
    Focus(Where);
    // No control of its own: the list hands the key to the row.
    SendMessageW(Window->GetList().Handle, WM_CHAR, 0x0D, 0);
    EXPECT_TRUE(Where->IsExpanded);
    FPropertyItem* Part = Row(u"Part");
    Focus(Part);
    SendMessageW(Window->GetEditControl()->Handle, WM_KEYDOWN, 0x0D, 0);
    Pump();
    EXPECT_FALSE(Part->IsExpanded);
    EXPECT_EQ(Window->GetFocusedRow(), Window->GetRows()[size_t(Window->FindRow(Part) + 1)]);
    Part->Expand();
    ASSERT_EQ(Part->Children.size(), 1u);
    auto* NewObject = dynamic_cast<FNewObjectItem*>(Part->Children[0]);
    ASSERT_NE(NewObject, nullptr);
    Focus(NewObject);
    ASSERT_NE(NewObject->ClassList, nullptr);
    EXPECT_EQ(Str(NewObject->ClassList->GetString(NewObject->ClassList->GetCurrent())), u"SamplePart");
    EXPECT_EQ(ButtonTexts(NewObject), (std::vector<std::u16string>{u"New"}));
    Click(NewObject, u"New");
    ASSERT_FALSE(Host.Commands.empty());
    EXPECT_EQ(Host.Commands.back().rfind(u"NEWOBJECT CLASS=SamplePart PARENT=", 0), 0u);
    // The row was rebuilt: a new one stands below the reference.
    ASSERT_EQ(Part->Children.size(), 1u);
    EXPECT_NE(dynamic_cast<FNewObjectItem*>(Part->Children[0]), nullptr);
}

TEST_F(RowControlsTest, TheByteSliderAndTheListsCommitWhatTheyShow)
{
    USample* Sample = MakeSample(u"One");
    Sample->Raw = 9;
    Open({Sample});
    Focus(Row(u"Raw"));
    WTrackBar* Slider = Window->GetSlider();
    ASSERT_NE(Slider, nullptr);
    EXPECT_EQ(Slider->GetPosition(), 9);
    // The text box is the 28 pixels left of the slider.
    EXPECT_EQ(Window->GetEditControl()->GetWindowRectIn(true).Width(), 28);
    EXPECT_EQ(Slider->GetWindowRectIn(true).Left, 128 + 28);
    SendMessageW(Slider->Handle, TBM_SETPOS, 1, 77);
    SendMessageW(Window->Handle, WM_HSCROLL, MakeWParam(TB_THUMBTRACK, 77), reinterpret_cast<LPARAM>(Slider->Handle));
    EXPECT_EQ(Str(Window->GetEditControl()->ReadText()), u"77");
    EXPECT_EQ(Sample->Raw, 9); // moving only shows
    SendMessageW(Window->Handle, WM_HSCROLL, MakeWParam(TB_THUMBPOSITION, 77),
                 reinterpret_cast<LPARAM>(Slider->Handle));
    EXPECT_EQ(Sample->Raw, 77);

    Focus(Row(u"bOn"));
    WComboBox* Combo = Window->GetComboControl();
    ASSERT_NE(Combo, nullptr);
    EXPECT_EQ(Combo->GetCount(), 2);
    EXPECT_EQ(Combo->GetCurrent(), 0);
    ChooseEntry(Combo, u"True");
    EXPECT_NE(Sample->Bits, 0u);
    // Enter moves a list to its next entry.
    SendMessageW(Combo->Handle, WM_KEYDOWN, 0x0D, 0);
    EXPECT_EQ(Sample->Bits, 0u);

    // State names: the initial state from the states marked so, the
    // condition state from every state (with a text box as well).
    Focus(Row(u"InitialState"));
    Combo = Window->GetComboControl();
    ASSERT_NE(Combo, nullptr);
    EXPECT_EQ(Window->GetEditControl(), nullptr);
    EXPECT_EQ(Combo->GetCount(), 2);
    EXPECT_EQ(Combo->GetCurrent(), 0); // "None"
    ChooseEntry(Combo, u"Idle");
    EXPECT_EQ(Sample->InitialState, FName(u"Idle"));
    Focus(Row(u"ConditionState"));
    ASSERT_NE(Window->GetComboControl(), nullptr);
    EXPECT_NE(Window->GetEditControl(), nullptr);
    EXPECT_EQ(Window->GetComboControl()->GetCount(), 3);
    ChooseEntry(Window->GetComboControl(), u"Hunting");
    EXPECT_EQ(Sample->ConditionState, FName(u"Hunting"));
    EXPECT_EQ(Str(Window->GetEditControl()->ReadText()).rfind(u"Hunting", 0), 0u);

    // A class reference lists "None" and the classes it may name.
    Focus(Row(u"Kind"));
    Combo = Window->GetComboControl();
    ASSERT_NE(Combo, nullptr);
    EXPECT_EQ(Window->GetEditControl(), nullptr);
    EXPECT_EQ(Str(Combo->GetString(0)), u"None");
    ChooseEntry(Combo, u"SamplePart");
    EXPECT_EQ(Sample->Kind, USamplePart::StaticClass());
    ChooseEntry(Combo, u"None");
    EXPECT_EQ(Sample->Kind, nullptr);
}

TEST_F(RowControlsTest, DeactivationCommitsAndTheArrowsMoveTheSelection)
{
    USample* Sample = MakeSample(u"One");
    Open({Sample});
    FPropertyItem* Count = Row(u"Count");
    Focus(Count);
    Window->GetEditControl()->WriteText(u"6*7");
    SendMessageW(Window->Handle, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(Sample->Count, 42);
    EXPECT_EQ(Window->GetEditControl(), nullptr);
    SendMessageW(Window->Handle, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(Window->GetFocusedRow(), Count);
    ASSERT_NE(Window->GetEditControl(), nullptr);

    // Down in the text box moves the focus to the next row.
    const int32_t Index = Window->FindRow(Count);
    SendMessageW(Window->GetEditControl()->Handle, WM_KEYDOWN, VK_DOWN, 0);
    Pump();
    EXPECT_EQ(Window->GetFocusedRow(), Window->GetRows()[size_t(Index + 1)]);

    Window->NotifyUseProperties();
    EXPECT_EQ(Host.Commands.back(), u"USE_PROPERTIES_SET");
}

TEST_F(RowControlsTest, ARebuildKeepsOpenRowsTheTopRowAndTheSelectedRow)
{
    USample* Sample = MakeSample(u"One");
    Sample->Numbers.AddItem(1);
    Sample->Numbers.AddItem(2);
    Sample->Points.AddZeroed(2);
    Open({Sample});
    FPropertyItem* Points = Row(u"Points");
    Points->Expand();
    static_cast<FPropertyItem*>(Points->Children[1])->Expand();
    Row(u"Where")->Expand();
    Focus(Row(u"X", Row(u"Where")));
    SendMessageW(Window->GetList().Handle, LB_SETTOPINDEX, 3, 0);
    const std::u16string Top = Str(Window->GetRows()[3]->GetCaption());

    UObject* Objects[] = {Sample};
    Window->EditObjects(Objects, 1);
    EXPECT_TRUE(Row(u"Where")->IsExpanded);
    Points = Row(u"Points");
    ASSERT_TRUE(Points->IsExpanded);
    EXPECT_FALSE(Points->Children[0]->IsExpanded); // only the element that was open
    EXPECT_TRUE(Points->Children[1]->IsExpanded);
    FPropertyTreeItem* Focused = Window->GetFocusedRow();
    ASSERT_NE(Focused, nullptr);
    EXPECT_EQ(Str(Focused->GetCaption()), u"X");
    EXPECT_EQ(Focused->ParentItem, Row(u"Where"));
    const LRESULT TopIndex = SendMessageW(Window->GetList().Handle, LB_GETTOPINDEX, 0, 0);
    EXPECT_EQ(Str(Window->GetRows()[size_t(TopIndex)]->GetCaption()), Top);
}

} // namespace
