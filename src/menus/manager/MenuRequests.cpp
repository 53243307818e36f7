/*
 * Six senders fill a request on their own stack and pass its address to one of three manager entry
 * points. Two local builders fill the shared fields and differ only in where the sender's index
 * goes: an item's into RowValue, a page's into Argument, with the other field at -1. The senders
 * read nothing back, so whatever the manager writes into the request ends with the call. The
 * request is built before the manager is tested, so the index call on the item or page happens
 * even when the manager is null.
 */
#include "menus/manager/MenuRequests.h"

#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/manager/MenuManager.h"

namespace
{
FMenuRequest ItemRequest(FMenuDataElement* Item, int32_t Kind, int32_t Param1, int32_t Extra)
{
    FMenuRequest Request;
    Request.Kind = Kind;
    Request.Param1 = Param1;
    Request.Extra = Extra;
    Request.Argument = -1;
    // With a null item both index fields are -1, so the request names no sender.
    Request.RowValue = Item ? Item->GetOrMakeItemIndex() : -1;
    return Request;
}

FMenuRequest OwnerRequest(UMenuPage* Owner, int32_t Kind, int32_t Param1, int32_t Extra)
{
    FMenuRequest Request;
    Request.Kind = Kind;
    Request.Param1 = Param1;
    Request.Extra = Extra;
    Request.Argument = Owner ? Owner->GetOrMakePageIndex() : -1;
    Request.RowValue = -1;
    return Request;
}
} // namespace

void SendItemCommand(FMenuManager* Manager, FMenuDataElement* Item, int32_t Extra, int32_t Mode, int32_t Kind,
                     int32_t Param1)
{
    FMenuRequest Request = ItemRequest(Item, Kind, Param1, Extra);
    if (Manager)
        Manager->StoreCommandAndContinue(&Request, Mode);
}

void SendOwnerCommand(UMenuPage* Owner, FMenuManager* Manager, int32_t Extra, int32_t Mode, int32_t Kind,
                      int32_t Param1)
{
    FMenuRequest Request = OwnerRequest(Owner, Kind, Param1, Extra);
    if (Manager)
        Manager->StoreCommandAndContinue(&Request, Mode);
}

void SendItemMessage(FMenuManager* Manager, const FString& Text, FMenuDataElement* Item, int32_t Extra, int32_t Kind,
                     const FString& Title, const FString& Body)
{
    FMenuRequest Request = ItemRequest(Item, Kind, 0, Extra);
    // The builder has no text parameter, so the text must be set between building and sending;
    // Param1 is fixed at 0 for messages.
    Request.Text = Text;
    if (Manager)
        Manager->StoreCommandWithTexts(&Request, *Title, *Body);
}

void SendOwnerMessage(UMenuPage* Owner, FMenuManager* Manager, const FString& Text, int32_t Extra, int32_t Kind,
                      const FString& Title, const FString& Body)
{
    FMenuRequest Request = OwnerRequest(Owner, Kind, 0, Extra);
    Request.Text = Text;
    if (Manager)
        Manager->StoreCommandWithTexts(&Request, *Title, *Body);
}

void RunItemAction(FMenuManager* Manager, FMenuDataElement* Item, int32_t Action, int32_t Kind, int32_t Param1,
                   int32_t Extra)
{
    FMenuRequest Request = ItemRequest(Item, Kind, Param1, Extra);
    // The value text is read at the moment of sending; without an item the request keeps its
    // default text.
    if (Item)
        Request.Text = Item->GetValueText();
    if (Manager)
        Manager->RunMenuAction(&Request, Action);
}

void RunOwnerAction(FMenuManager* Manager, UMenuPage* Owner, int32_t Action, int32_t Kind, int32_t Param1,
                    int32_t Extra)
{
    FMenuRequest Request = OwnerRequest(Owner, Kind, Param1, Extra);
    if (Manager)
        Manager->RunMenuAction(&Request, Action);
}
