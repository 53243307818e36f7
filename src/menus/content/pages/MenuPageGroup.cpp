/*
 * Keeps two separate lists of page pointers: the stored members in Pages and the pages on screen
 * in ShownPages, whose order the update and refresh calls follow. Removing a page from one list
 * leaves the other as it is, so a page taken out of Pages is still updated until it also leaves
 * ShownPages. Removals by index ignore an index outside the list.
 */
#include "menus/content/pages/MenuPageGroup.h"

#include "core/SerializeTypes.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/pages/MenuPage.h"
#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(UMenuPageGroup)

namespace
{
// Drops the first match only: AddPage does not look for duplicates, so a page added twice stays in
// Pages once. A page that is not listed is ignored.
void RemoveFirst(TArray<UMenuPage*>& Array, UMenuPage* Page)
{
    const int32_t Index = Array.FindItemIndex(Page);
    if (Index >= 0)
        Array.Remove(Index);
}
} // namespace

void UMenuPageGroup::SerializeContents(FSerializer& Ar)
{
    if (Ar.Version >= MenuGroupObjectDataVersion)
        UObject::SerializeContents(Ar);
    int32_t Count = Pages.Num();
    if (!SerializeMenuCount(Ar, Count, 1, u"Group page"))
        return;
    if (!Ar.IsLoading())
    {
        for (UMenuPage*& Page : Pages)
            SerializeMenuRef(Ar, Page);
        return;
    }
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        UMenuPage* Page = nullptr;
        SerializeMenuRef(Ar, Page);
        Pages.AddItem(Page);
    }
}

void UMenuPageGroup::RemovePage(UMenuPage* Page)
{
    RemoveFirst(Pages, Page);
}

void UMenuPageGroup::RemovePageAt(int32_t Index)
{
    if (Pages.IsValidIndex(Index))
        Pages.Remove(Index);
}

int32_t UMenuPageGroup::AddShownPage(UMenuPage* Page)
{
    // With two other pages shown, a new page gets index 2; adding it again finds that entry and
    // returns 2.
    const int32_t Index = ShownPages.FindItemIndex(Page);
    return Index >= 0 ? Index : ShownPages.AddItem(Page);
}

void UMenuPageGroup::RemoveShownPage(UMenuPage* Page)
{
    RemoveFirst(ShownPages, Page);
}

void UMenuPageGroup::RemoveShownPageAt(int32_t Index)
{
    if (ShownPages.IsValidIndex(Index))
        ShownPages.Remove(Index);
}

void UMenuPageGroup::UpdateShownPages(FMenuManager* Manager, float Alpha)
{
    for (UMenuPage* Page : ShownPages)
        if (Page)
            Page->UpdateItems(Manager, Alpha);
}

void UMenuPageGroup::RefreshShownPages(FMenuManager* Manager)
{
    for (UMenuPage* Page : ShownPages)
        if (Page)
            Page->RefreshItems(Manager);
}
