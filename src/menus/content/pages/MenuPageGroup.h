#pragma once
// The menu page group (class "MenuPageGroup" of package MGXMenus): the pages
// that form one menu scene, the middle part of a page path. The menu manager
// keeps in ShownPages the group's pages it currently shows. The group owns
// none of them.

#include "core/Array.h"
#include "object/objects/Object.h"

#include <cstdint>

class FMenuManager;
class UMenuPage;

// Groups of this archive version and later store the object's own data first.
inline constexpr int32_t MenuGroupObjectDataVersion = 264;

class UMenuPageGroup : public UObject
{
    MG_DECLARE_CLASS(UMenuPageGroup, UObject, u"MenuPageGroup")

public:
    UMenuPageGroup() = default;
    // (From version 264: the object's data,) a 4-byte page count and the
    // page references; a load appends. ShownPages is not stored.
    void SerializeContents(FSerializer& Ar) override;

    void AddPage(UMenuPage* Page) { Pages.AddItem(Page); }
    void RemovePage(UMenuPage* Page);
    void RemovePageAt(int32_t Index);
    // The page's index, appended when it is not shown yet.
    int32_t AddShownPage(UMenuPage* Page);
    void RemoveShownPage(UMenuPage* Page);
    void RemoveShownPageAt(int32_t Index);
    void UpdateShownPages(FMenuManager* Manager, float Alpha);
    void RefreshShownPages(FMenuManager* Manager);

    TArray<UMenuPage*> Pages;
    TArray<UMenuPage*> ShownPages;
};
