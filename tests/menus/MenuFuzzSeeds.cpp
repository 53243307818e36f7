// Writes the seed inputs of fuzz/fuzz_menus.cpp: menu content saved at
// several archive versions, each preceded by its version (less 180) as two
// bytes and its class selector. Disabled in normal runs; to refresh the seeds:
//   MG_SEED_DIR=fuzz/seeds/fuzz_menus build/test/tests/menus_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*MenuFuzzSeeds*'
// Object references are written as the fuzz target reads them (1 a model,
// 2 a page, 3 a curve, 4 an element, 5 a sound, 0 anything else); names by
// their place in the target's table (None, "Open", "Spin", "Close").

#include "MenuTestSupport.h"

#include "core/CompactIndex.h"
#include "engine/SoundResource.h"
#include "menus/content/MenuErrors.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/elements/MenuZone.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "render_base/curves/Curve.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// Builds one linked set of menu objects and serializes eight of them at four versions each, giving
// 32 seed files. The stream class keeps the saved bytes self-contained: it overrides how object
// and name references are written, so each becomes a small number instead of a link to a real
// object or name. The test fills the whole object graph first, then makes a fresh byte array and
// stream for every pair of object and version.
class FSeedWriter : public FMemoryWriter
{
public:
    // A saving stream of the version, written after what Bytes holds.
    FSeedWriter(TArray<uint8_t>& Bytes, int32_t InVersion) : FMemoryWriter(Bytes)
    {
        Version = InVersion;
        Persistent = Saving = 1;
    }
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        // Stays 0 when no cast below matches. The first match wins, and only the class survives:
        // two different pages both write 2.
        int32_t Index = 0;
        if (Cast<UMenuModel>(Object))
            Index = 1;
        else if (Cast<UMenuPage>(Object))
            Index = 2;
        else if (Cast<UCurve>(Object))
            Index = 3;
        else if (Cast<UMenuElement>(Object))
            Index = 4;
        else if (Cast<USound>(Object))
            Index = 5;
        SerializeCompactIndex(*this, Index);
        return *this;
    }
    FSerializer& TransferName(FName& Name) override
    {
        // The order is part of the seed format, because a name is written as its position plus
        // one. "Spin" sits at 1 and writes 2; a name not in the table writes 0, just as None does.
        static const char16_t* const Texts[] = {u"Open", u"Spin", u"Close"};
        int32_t Index = 0;
        for (int32_t I = 0; I < 3; ++I)
            if (Name == FName(Texts[I], FNAME_Add))
                Index = 1 + I;
        SerializeCompactIndex(*this, Index);
        return *this;
    }
};

using MenuFuzzSeeds = MenuTest;
} // namespace

TEST_F(MenuFuzzSeeds, DISABLED_Write)
{
    const char* Directory = std::getenv("MG_SEED_DIR");
    // Without the variable the test ends here, before any object is made or file opened.
    ASSERT_NE(Directory, nullptr);
    auto* Curve = Make<UCurve>(u"Curve");
    auto* Sound = Make<USound>(u"Sound");
    auto* Element = Make<UMenuElement>(u"Element");
    UMenuModel* Model = MakeModel({1, 2, 3, 4, 5});
    // Used for both the slot definitions and the items made from them, so the two agree on the
    // kind in each slot.
    const int32_t Kinds[5] = {3, 5, 6, 8, 12};
    for (int32_t Slot = 0; Slot < 5; ++Slot)
    {
        Model->SlotDefs[Slot]->ItemKind = Kinds[Slot];
        Model->SlotDefs[Slot]->MoveCurve = Curve;
    }
    FMenuSound* ModelSound = CreateMenuSound(1);
    ModelSound->Sound = Sound;
    Model->SetEventSound(2, ModelSound);
    auto* Page = Make<UMenuPage>(u"Page");
    Page->Model = Model;
    for (int32_t Slot = 0; Slot < 5; ++Slot)
    {
        FMenuDataElement* Item = CreateMenuItem(Kinds[Slot], Model->SlotDefs[Slot], Page);
        Item->SetEventCommand(5, CreateMenuCommand(Slot == 0 ? 11 : 4, nullptr, Item));
        Item->AddCondition(1, 2, 3, 0, 1);
        Item->FocusElements[0] = Element;
        // Item lists are numbered from 1 while the definitions count from 0: the item of
        // SlotDefs[0] goes into list 1.
        Page->GetSlotItems(Slot + 1).AddItem(Item);
    }
    // The cast is unchecked, so it relies on kind 11 creating a branch command; change the number
    // and the type together.
    auto* Branch = static_cast<FMenuBranchCommand*>(CreateMenuCommand(11, Page, nullptr));
    Branch->SubCommands.SetValue(2, CreateMenuCommand(1, Page, nullptr));
    Page->SetEventCommand(0, Branch);
    Page->SetEventCommand(7, CreateMenuCommand(25, Page, nullptr));
    FMenuSound* PageSound = CreateMenuSound(1);
    PageSound->Sound = Sound;
    Page->SetEventSound(8, PageSound);
    Page->AddCondition(4, 5, 6, 1, 0);
    Page->AddFocusRule().ConditionType = 3;
    Page->FixedElements[0] = Element;
    auto* Group = Make<UMenuPageGroup>(u"Group");
    Group->AddPage(Page);
    auto* Zone = Make<UMenuZone>(u"Zone");
    auto* Format = Make<UMenuFormat>(u"Format");
    auto* Cube = Make<UMenuCube>(u"Cube");
    Cube->StateAnimations.SetValue(1, FName(u"Open", FNAME_Add));
    Cube->StateAnimFlags.SetValue(1, 3);
    auto* Errors = Make<UMenuErrors>(u"Errors");
    Errors->SetError(4, Page, nullptr);

    // An object's position is the selector byte in its seeds and also picks its file name, so both
    // arrays must keep the same order.
    UObject* const Objects[8] = {Model, Page, Group, Zone, Format, Element, Cube, Errors};
    const char* const Names[8] = {"model", "page", "group", "zone", "format", "element", "cube", "errors"};
    for (int32_t Selector = 0; Selector < 8; ++Selector)
        for (int32_t Version : {213, 230, 250, 275})
        {
            TArray<uint8_t> Bytes;
            // Low byte first: 275 stores 95, written as 95 then 0. A version below 180 would go
            // negative here.
            const int32_t Stored = Version - 180;
            Bytes.AddItem(uint8_t(Stored & 0xFF));
            Bytes.AddItem(uint8_t(Stored >> 8));
            Bytes.AddItem(uint8_t(Selector));
            // Created after the three header bytes are in place, since it appends to them.
            FSeedWriter Writer(Bytes, Version);
            Objects[Selector]->SerializeContents(Writer);
            const std::string Path =
                std::string(Directory) + "/" + Names[Selector] + "_v" + std::to_string(Version);
            // Overwrites an existing seed but does not create the directory; if opening fails, the
            // assertion below ends the test and the remaining seeds are not written.
            std::FILE* File = std::fopen(Path.c_str(), "wb");
            ASSERT_NE(File, nullptr) << Path;
            std::fwrite(Bytes.GetData(), 1, size_t(Bytes.Num()), File);
            std::fclose(File);
        }
}
