// Item values and labels from the glue: the slider step, the reading of a
// value, the refresh of an item's label from the text provider and the
// building of a list slot's items from the list provider.

#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/manager/MenuManager.h"
#include "menus/manager/MenuRequests.h"

namespace
{
// The glue's read and set actions of a menu variable.
constexpr int32_t ReadVariableAction = 5;
constexpr int32_t SetVariableAction = 6;
// The item id whose label is the profile form's text.
constexpr int32_t FormTextItemId = 74;
// The slot kind of gauge items.
constexpr int32_t GaugeItemKind = 2;
} // namespace

int32_t MenuSliderVariable(int32_t ItemId)
{
    switch (ItemId)
    {
    case 72: return 100;
    case 73:
    case 86: return 103;
    case 79: return 123;
    default: return 0;
    }
}

void StepSliderValue(FMenuManager* Manager, FMenuDataElement* Item, float Delta, float Minimum, float Maximum)
{
    const int32_t Variable = Item ? MenuSliderVariable(Item->ItemId) : 0;
    if (!Manager || Variable == 0)
        return;
    FMenuRequest Request;
    Request.Kind = Variable;
    Request.SetParam2Float(-1.0f);
    Request.Argument = -1;
    Request.RowValue = Item->GetOrMakeItemIndex();
    Manager->RunMenuAction(&Request, ReadVariableAction);
    if (Request.Param2Float() == -1.0f)
        return;
    float Value = Request.Param2Float() + Delta;
    if (Minimum > Value)
        Value = Minimum;
    else if (!(Maximum > Value))
        Value = Maximum;
    Request.SetParam2Float(Value);
    Manager->RunMenuAction(&Request, SetVariableAction);
}

float ReadMenuValue(int32_t Id, FMenuManager* Manager, float Value, int32_t RowValue)
{
    if (Id == 0 || !Manager)
        return -1.0f;
    FMenuRequest Request;
    Request.Kind = Id;
    // Hundredths, bounded to what the 32-bit field holds.
    const float Hundredths = Value * 100.0f;
    Request.Param1 = Hundredths >= 2.0e9f ? 2000000000 : Hundredths > -2.0e9f ? int32_t(Hundredths) : -2000000000;
    Request.Argument = -1;
    Request.RowValue = RowValue;
    Manager->RunMenuAction(&Request, ReadVariableAction);
    return Request.Param2Float();
}

void FMenuManager::RefreshItemLabel(FMenuDataElement* Item)
{
    if (!Item)
        return;
    // The label's text comes again from its source; it is wrapped anew.
    Item->LayoutDirty = 1;
    Item->LabelDirty = 1;
    FMenuListRow Row;
    Row.Value = Item->ItemIndex;
    Row.Tag = -1;
    Row.Text = Item->GetLabelSourceText();
    const int32_t Kind = Item->SlotDef ? Item->SlotDef->ItemKind : Item->GetKind();
    // Gauge items are not animated in this build: their weight is whole.
    if (Kind == GaugeItemKind)
        Row.Weight = 100;
    if (Item->ItemId == FormTextItemId)
        Item->SetValueText(GetFormText(Item->ItemIndex));
    else
        GetMenuText(&Row, Item->ItemId, Kind);
    Item->SetLabel(Row, nullptr);
}

void FMenuManager::FillSlotFromList(FMenuDataElement* Template, UMenuPage* Page, FMenuItemList& List)
{
    if (!Template || !Page || !Template->SlotDef)
        return;
    TArray<FMenuListRow> Rows;
    GetMenuList(&Rows, Template->ItemId, Template->SlotDef->ItemKind);
    for (FMenuListRow& Row : Rows)
    {
        FMenuDataElement* Item = CreateMenuItem(Template->SlotDef->ItemKind, Template->SlotDef, Page);
        if (!Item)
            break;
        List.AddItem(Item);
        if (Row.Text.MatchesTextNoCase(u"USE_DEFAULT"))
            Row.Text = Template->GetLabelSourceText();
        Item->SetLabel(Row, Template);
    }
}
