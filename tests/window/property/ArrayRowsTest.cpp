// Arrays, structs and inline objects expanded into rows; the array buttons;
// several objects edited at once.

#include "PropertyTestSupport.h"

#include "object/objects/Object.h"

#include <algorithm>

namespace
{

// Takes the direct children only, in their stored order, so comparing the result checks the
// sorting as well as the set of rows.
std::vector<std::u16string> ChildCaptions(FPropertyTreeItem* Item)
{
    std::vector<std::u16string> Captions;
    for (FPropertyTreeItem* Child : Item->Children)
        Captions.push_back(Str(Child->GetCaption()));
    return Captions;
}

TEST_F(PropertyEditorTest, FixedArraysAndStructsExpandIntoEditableRows)
{
    USample* Sample = MakeSample(u"One");
    // Set before the window opens, so the row for [1] has to read it from the object; the other
    // two elements are left alone.
    Sample->Fixed[1] = 5;
    Open({Sample});
    FPropertyItem* Fixed = Row(u"Fixed");
    Fixed->Expand();
    EXPECT_EQ(ChildCaptions(Fixed), (std::vector<std::u16string>{u"[0]", u"[1]", u"[2]"}));
    // The element rows follow their header in the list.
    EXPECT_EQ(Window->FindRow(Fixed->Children[0]), Window->FindRow(Fixed) + 1);
    EXPECT_EQ(ValueOf(Row(u"[1]", Fixed)), u"5");
    // The text goes through the expression evaluator, so 3*3 stores 9. The next two checks make
    // sure the write landed on element 2 and left its neighbour at 5.
    Type(Row(u"[2]", Fixed), u"3*3");
    EXPECT_EQ(Sample->Fixed[2], 9);
    EXPECT_EQ(Sample->Fixed[1], 5);

    // A struct row works like the array row, but its children are the struct's members and an edit
    // writes into the struct held inside the object.
    FPropertyItem* Where = Row(u"Where");
    Where->Expand();
    // Members sorted by name.
    EXPECT_EQ(ChildCaptions(Where), (std::vector<std::u16string>{u"Note", u"X", u"Y"}));
    Type(Row(u"X", Where), u"-2*3");
    Type(Row(u"Note", Where), u"north");
    EXPECT_EQ(Sample->Where.X, -6);
    EXPECT_EQ(Str(Sample->Where.Note), u"north");
    // Collapsing removes every descendant's row.
    const size_t Shown = Window->GetRows().size();
    Where->Collapse();
    EXPECT_EQ(Window->GetRows().size(), Shown - 3);
    // Typing into Note had focused its row. That row went away with the collapse, so no row may
    // keep the focus.
    EXPECT_EQ(Window->GetFocusedRow(), nullptr);
}

TEST_F(PropertyEditorTest, DynamicArraysGrowShrinkAndEditTheirElements)
{
    USample* Sample = MakeSample(u"One");
    Open({Sample});
    FPropertyItem* Numbers = Row(u"Numbers");
    Numbers->Expand();
    // An empty array has no element rows, yet it must stay expandable.
    EXPECT_TRUE(Numbers->Children.empty());
    EXPECT_TRUE(Numbers->CanExpand);
    ASSERT_TRUE(Numbers->AddElement());
    ASSERT_TRUE(Numbers->AddElement());
    ASSERT_TRUE(Numbers->AddElement());
    EXPECT_EQ(Sample->Numbers.Num(), 3);
    EXPECT_EQ(ChildCaptions(Numbers), (std::vector<std::u16string>{u"[0]", u"[1]", u"[2]"}));
    // The new element's row has the focus.
    EXPECT_EQ(Window->GetFocusedRow(), Numbers->Children[2]);
    // Each element gets a different value, 10, 11 and 12, so that the insert and delete below show
    // exactly which element moved or went.
    Type(Row(u"[0]", Numbers), u"10");
    Type(Row(u"[1]", Numbers), u"11");
    Type(Row(u"[2]", Numbers), u"12");
    EXPECT_EQ(Sample->Numbers[2], 12);

    // Insert at 0 moves every element up and leaves element 0 zeroed.
    ASSERT_TRUE(static_cast<FPropertyItem*>(Numbers->Children[0])->InsertElement());
    ASSERT_EQ(Sample->Numbers.Num(), 4);
    EXPECT_EQ(Sample->Numbers[0], 0);
    EXPECT_EQ(Sample->Numbers[1], 10);
    EXPECT_EQ(Sample->Numbers[3], 12);
    // After the insert the array is 0, 10, 11, 12. Children[2] is read afresh and stands for the
    // 11, so deleting it leaves 0, 10, 12.
    ASSERT_TRUE(static_cast<FPropertyItem*>(Numbers->Children[2])->DeleteElement());
    ASSERT_EQ(Sample->Numbers.Num(), 3);
    EXPECT_EQ(Sample->Numbers[1], 10);
    EXPECT_EQ(Sample->Numbers[2], 12);
    EXPECT_EQ(ChildCaptions(Numbers).size(), 3u);
    // A change to the array as a whole is reported with index -1 under the array's name. The whole
    // list is searched, so the notice's place among others does not matter.
    EXPECT_NE(std::find(Sample->Changes.begin(), Sample->Changes.end(), std::make_pair(std::u16string(u"Numbers"), -1)),
              Sample->Changes.end());

    ASSERT_TRUE(Numbers->EmptyElements());
    EXPECT_EQ(Sample->Numbers.Num(), 0);
    EXPECT_TRUE(Numbers->Children.empty());

    // Arrays of structs: elements expand into the members.
    FPropertyItem* Points = Row(u"Points");
    Points->Expand();
    ASSERT_TRUE(Points->AddElement());
    FPropertyItem* Element = static_cast<FPropertyItem*>(Points->Children[0]);
    // The new struct element is open without a call to Expand, which is why its Note row can be
    // looked up at once.
    EXPECT_TRUE(Element->IsExpanded);
    Type(Row(u"Note", Element), u"inside");
    EXPECT_EQ(Str(Sample->Points[0].Note), u"inside");
    // Deleting goes through the element's own row and must reach the array in the object, which
    // drops to no elements.
    ASSERT_TRUE(Element->DeleteElement());
    EXPECT_EQ(Sample->Points.Num(), 0);
}

TEST_F(PropertyEditorTest, SeveralObjectsShareAgreeingValuesAndTakeEditsTogether)
{
    USample* First = MakeSample(u"One");
    USample* Second = MakeSample(u"Two");
    // Three cases are set up: Count differs, Ratio agrees, and Numbers differs in length alone,
    // since element 0 is 1 in both objects.
    First->Count = 1;
    Second->Count = 2;
    First->Ratio = Second->Ratio = 1.5f;
    First->Numbers.AddItem(1);
    Second->Numbers.AddItem(1);
    Second->Numbers.AddItem(2);
    // The null entry is skipped: three pointers go in, but the title counts two objects.
    Open({First, nullptr, Second});
    EXPECT_EQ(Str(Window->GetTitle()), u"Sample Properties (2 selected)");
    // Differing values show nothing and the text box starts empty.
    EXPECT_EQ(ValueOf(Row(u"Count")), u"");
    Window->SelectRow(Window->FindRow(Row(u"Count")));
    EXPECT_EQ(Str(Window->GetEditControl()->ReadText()), u"");
    // Ratio is 1.5 in both objects, so a value is shown; the exact text is left open.
    EXPECT_NE(ValueOf(Row(u"Ratio")), u"");

    // One edit reaches both objects: 2*8 is stored as 16 in each, while the row keeps the text as
    // typed.
    Type(Row(u"Count"), u"2*8");
    EXPECT_EQ(First->Count, 16);
    EXPECT_EQ(Second->Count, 16);
    EXPECT_EQ(Str(Row(u"Count")->ValueText), u"2*8");

    // Arrays of differing lengths show no elements and take no buttons.
    FPropertyItem* Numbers = Row(u"Numbers");
    Numbers->Expand();
    EXPECT_TRUE(Numbers->Children.empty());
    // A refused button returns false and must leave both arrays as they were, with one and two
    // elements.
    EXPECT_FALSE(Numbers->AddElement());
    EXPECT_EQ(First->Numbers.Num(), 1);
    EXPECT_EQ(Second->Numbers.Num(), 2);
}

TEST_F(PropertyEditorTest, InlineObjectsShowTheirPropertiesOrANewObjectRow)
{
    USample* Sample = MakeSample(u"One");
    // The Part property is declared as instanced, which lets its row open into the object it
    // refers to and not just show a reference.
    Sample->Part = MakePart(u"Inner");
    Sample->Part->Power = 3;
    Open({Sample});
    FPropertyItem* Part = Row(u"Part");
    Part->Expand();
    // The object does not put its properties straight under the row: a single header item stands
    // between them, then the category, then the properties.
    ASSERT_EQ(Part->Children.size(), 1u);
    FPropertyTreeItem* Header = Part->Children[0];
    ASSERT_TRUE(Header->IsObjectsItem());
    Header->Expand();
    // The inline object's rows come under their category.
    ASSERT_EQ(ChildCaptions(Header), (std::vector<std::u16string>{u"None"}));
    // Power is declared without a group, so its category is the empty name, shown as "None".
    Header->Children[0]->Expand();
    FPropertyItem* Power = Row(u"Power", Header->Children[0]);
    EXPECT_EQ(ValueOf(Power), u"3");
    Type(Power, u"4+4");
    EXPECT_EQ(Sample->Part->Power, 8);
    // The owner hears of the inner change.
    ASSERT_FALSE(Sample->Changes.empty());

    // A null reference expands into a new-object row that asks the host.
    Part->Collapse();
    // The reference is cleared while the row is closed, and the next Expand has to build its
    // children from the null value.
    Sample->Part = nullptr;
    Part->Expand();
    ASSERT_EQ(Part->Children.size(), 1u);
    auto* NewObject = dynamic_cast<FNewObjectItem*>(Part->Children[0]);
    ASSERT_NE(NewObject, nullptr);
    // The class offered at first is the one the property was declared to hold.
    EXPECT_EQ(Str(NewObject->ChosenClass), u"SamplePart");
    NewObject->CreateNewObject();
    ASSERT_EQ(Host.Commands.size(), 1u);
    // Searching backwards from position 0 can match at the start only, so this is a prefix test.
    // The text after PARENT= is not compared.
    EXPECT_EQ(Host.Commands[0].rfind(u"NEWOBJECT CLASS=SamplePart PARENT=", 0), 0u);
}

TEST_F(PropertyEditorTest, CategoriesGroupTheRowsAndBoolsFlipOnADoubleClick)
{
    USample* Sample = MakeSample(u"One");
    Open({Sample}, true);
    std::vector<std::u16string> Captions;
    for (FPropertyTreeItem* Item : Window->GetRows())
        Captions.push_back(Str(Item->GetCaption()));
    // With categories on, the closed list holds nothing but category rows, sorted by caption.
    EXPECT_EQ(Captions, (std::vector<std::u16string>{u"Arrays", u"Choices", u"Display", u"Links", u"MsgOut", u"Numbers",
                                                     u"States", u"Texts"}));
    FPropertyTreeItem* Choices = Window->FindRowByCaption(u"Choices");
    Choices->Expand();
    FPropertyItem* On = Row(u"bOn", Choices);
    // The double click turns the flag on without any text being typed. The property shares the
    // Bits word, and this one is its lowest bit.
    On->OnDoubleClick();
    EXPECT_EQ(Sample->Bits & 1u, 1u);
    // The enumeration's names in a list; choosing one commits it.
    FPropertyItem* Mode = Row(u"Mode", Choices);
    Window->SelectRow(Window->FindRow(Mode));
    WComboBox* Combo = Window->GetComboControl();
    ASSERT_NE(Combo, nullptr);
    // The entries follow the enumeration's three names, and the position in the list is the byte
    // stored: entry 2 gives Mode 2.
    EXPECT_EQ(Combo->GetCount(), 3);
    Combo->SetCurrent(2);
    EXPECT_TRUE(Window->CommitRowEditor());
    EXPECT_EQ(Sample->Mode, 2);
    // Rebuilding keeps the open category open.
    Window->RebuildList();
    // The caption is found only if the Mode row is in the rebuilt list, which needs its category
    // to be open.
    EXPECT_NE(Window->FindRowByCaption(u"Mode"), nullptr);
}

TEST_F(PropertyEditorTest, ASubCategoryFollowsItsCategorysOwnRows)
{
    USample* Sample = MakeSample(u"One");
    Open({Sample}, true);
    FPropertyTreeItem* Numbers = Window->FindRowByCaption(u"Numbers");
    ASSERT_NE(Numbers, nullptr);
    Numbers->Expand();
    // The category's own rows sorted, then the sub-category rows.
    EXPECT_EQ(ChildCaptions(Numbers),
              (std::vector<std::u16string>{u"Count", u"Locked", u"Precise", u"Ratio", u"Raw", u"Advanced"}));
    FPropertyTreeItem* Advanced = Numbers->Children.back();
    // The sub-category is a grouping row, so it must not be taken for a property and cast to one.
    EXPECT_FALSE(Advanced->IsPropertyItem());
    Advanced->Expand();
    EXPECT_EQ(ChildCaptions(Advanced), (std::vector<std::u16string>{u"Depth"}));
    Type(Row(u"Depth", Advanced), u"3");
    EXPECT_EQ(Sample->Depth, 3);
}

} // namespace
