// Item values and labels through the glue: the slider step and its clamps,
// the value read, the label refresh from the text provider and the list
// slot filled from the list provider.

#include "MenuTestSupport.h"

#include "menus/content/MenuHandles.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/manager/MenuRequests.h"
#include "object/startup/GameString.h"

#include <memory>

namespace
{
// A glue whose variable reads answer a value (unset: no answer), whose
// text provider names the id and kind and whose lists are set by the test.
class FValueMenuManager : public FRecordingMenuManager
{
public:
    void RunMenuAction(FMenuRequest* Request, int32_t Action) override
    {
        FRecordingMenuManager::RunMenuAction(Request, Action);
        Requests.push_back(*Request);
        if (Action == 5 && HasValue)
            Request->SetParam2Float(Value);
        if (Action == 6)
            Value = Request->Param2Float();
    }
    void GetMenuText(FMenuListRow* Row, int32_t TextId, int32_t Kind) override
    {
        Row->Text = FString::FromFormat(u"text %i kind %i was %s", TextId, Kind, *Row->Text);
    }
    void GetMenuList(TArray<FMenuListRow>* Rows, int32_t ListId, int32_t) override
    {
        for (const FMenuListRow& Row : ListRows)
            Rows->AddItem(Row);
        LastListId = ListId;
    }
    FString GetFormText(int32_t Field) override { return FString::FromFormat(u"form %i", Field); }

    bool HasValue = true;
    float Value = 0.0f;
    std::vector<FMenuRequest> Requests;
    std::vector<FMenuListRow> ListRows;
    int32_t LastListId = 0;
};

class MenuValuesTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        Manager = std::make_unique<FValueMenuManager>();
        Page = Make<UMenuPage>();
        Page->Model = MakeModel({1});
        Def = Page->Model->FindSlotDef(1);
        Def->ItemKind = 3;
    }
    void TearDown() override
    {
        Manager.reset();
        MenuTest::TearDown();
    }
    FMenuDataElement* NewItem(int32_t Id)
    {
        FMenuDataElement* Item = CreateMenuItem(Def->ItemKind, Def, Page);
        Item->ItemId = Id;
        Page->GetSlotItems(1).AddItem(Item);
        return Item;
    }

    std::unique_ptr<FValueMenuManager> Manager;
    UMenuPage* Page = nullptr;
    FMenuSlotDef* Def = nullptr;
};

TEST_F(MenuValuesTest, SlidersStepAndClampTheirVariable)
{
    struct FCase
    {
        int32_t ItemId;
        float Start;
        float Delta;
        float Expected;
        int32_t Variable;
    };
    const FCase Cases[] = {
        {72, 0.9f, 0.25f, 1.0f, 100},  // clamped to the maximum
        {73, 0.0f, -0.25f, 0.0f, 103}, // a negative step keeps the minimum
        {86, 0.5f, 0.25f, 0.75f, 103},
        {79, 0.25f, -0.25f, 0.0f, 123},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.ItemId);
        FMenuDataElement* Item = NewItem(Case.ItemId);
        Manager->Value = Case.Start;
        Manager->Requests.clear();
        StepSliderValue(Manager.get(), Item, Case.Delta, 0.0f, 1.0f);
        ASSERT_EQ(Manager->Requests.size(), 2u);
        EXPECT_EQ(Manager->Requests[0].Kind, Case.Variable);
        EXPECT_FLOAT_EQ(Manager->Value, Case.Expected);
        // The item sent itself (its handle) and keeps it as its index.
        EXPECT_EQ(Manager->Requests[0].RowValue, Item->ItemIndex);
        EXPECT_EQ(ResolveMenuHandleAs<FMenuDataElement>(Item->ItemIndex, EMenuHandleKind::Item), Item);
    }
    // Not a slider, or no answer: nothing is written.
    Manager->Requests.clear();
    StepSliderValue(Manager.get(), NewItem(5), 0.25f, 0.0f, 1.0f);
    EXPECT_TRUE(Manager->Requests.empty());
    Manager->HasValue = false;
    StepSliderValue(Manager.get(), NewItem(72), 0.25f, 0.0f, 1.0f);
    ASSERT_EQ(Manager->Requests.size(), 1u);
}

TEST_F(MenuValuesTest, ValuesAreReadThroughTheGlueButIdZero)
{
    Manager->Value = 0.5f;
    EXPECT_FLOAT_EQ(ReadMenuValue(0, Manager.get(), 0.3f, 7), -1.0f);
    EXPECT_TRUE(Manager->Requests.empty());
    EXPECT_FLOAT_EQ(ReadMenuValue(100, Manager.get(), 0.3f, 7), 0.5f);
    ASSERT_EQ(Manager->Requests.size(), 1u);
    EXPECT_EQ(Manager->Requests[0].Kind, 100);
    EXPECT_EQ(Manager->Requests[0].Param1, 30);
    EXPECT_EQ(Manager->Requests[0].RowValue, 7);
    EXPECT_EQ(Manager->Requests[0].Argument, -1);
}

TEST_F(MenuValuesTest, LabelsRefreshFromTheTextProviderAndListsFillTheirSlot)
{
    FMenuDataElement* Item = NewItem(9);
    Item->TextObject = Make<UGameString>(u"Label");
    Item->SetOwnText(u"own", 0);
    Manager->RefreshItemLabel(Item);
    EXPECT_EQ(Str(Item->OwnText), u"text 9 kind 3 was ");
    EXPECT_EQ(Item->UseOwnText, 1);
    FMenuDataElement* Form = NewItem(74);
    Form->ItemIndex = 2;
    Manager->RefreshItemLabel(Form);
    EXPECT_EQ(Form->ItemIndex, 2);

    // The list fills the template's slot: a "USE_DEFAULT" row (in any case)
    // shows the template's label.
    FMenuDataElement* Template = NewItem(40);
    Template->TextObject = Make<UGameString>(u"Template");
    Template->SetOwnText(u"default", 1);
    FMenuListRow Row;
    Row.Value = 3;
    Row.Text = u"first";
    Manager->ListRows.push_back(Row);
    Row.Value = 4;
    Row.Text = u"use_default";
    Manager->ListRows.push_back(Row);
    FMenuItemList List;
    Manager->FillSlotFromList(Template, Page, List);
    EXPECT_EQ(Manager->LastListId, 40);
    ASSERT_EQ(List.Num(), 2);
    EXPECT_EQ(List[0]->ItemIndex, 3);
    EXPECT_EQ(Str(List[0]->GetLabelSourceText()), u"first");
    EXPECT_EQ(Str(List[1]->GetLabelSourceText()), u"default");
    for (FMenuDataElement* Made : List)
        delete Made;
    // An empty list leaves the slot as it was.
    Manager->ListRows.clear();
    FMenuItemList Empty;
    Manager->FillSlotFromList(Template, Page, Empty);
    EXPECT_EQ(Empty.Num(), 0);
}
} // namespace
