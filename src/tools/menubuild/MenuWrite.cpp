#include "tools/menubuild/MenuWrite.h"

#include "Launch/WindowsFileService.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "menus/content/MenuCommand.h"
#include "menus/content/MenuItem.h"
#include "menus/content/MenuItemKinds.h"
#include "menus/content/MenuModel.h"
#include "menus/content/MenuPage.h"
#include "menus/content/MenuPageGroup.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/PackageSave.h"
#include "registration/PackageRegistration.h"

#include <filesystem>
#include <map>

namespace
{
// The page events every model raises.
constexpr int32_t PageEvents[] = {0, 1, 2, 7, 8};

// Object names in menu sources are ASCII words; widening copies them byte
// for byte (object names are not meant to carry other letters).
std::u16string Wide(const std::string& Text) { return {Text.begin(), Text.end()}; }

class FFirstError final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Keep(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Keep(Text); }
    // The first line the package writer logged, or a plain message when it
    // failed without saying why.
    std::string Reason() const { return First.empty() ? "the package could not be written" : First; }

private:
    std::string First;

    void Keep(const char16_t* Text)
    {
        if (!First.empty() || !Text)
            return;
        for (; *Text; ++Text)
            First.push_back(*Text < 128 ? char(*Text) : '?');
    }
};

template <class T>
T* Construct(UObject* Outer, const std::u16string& Name)
{
    return static_cast<T*>(UObject::CreateAndConstruct(T::StaticClass(), Outer, FName(Name.c_str(), FNAME_Add),
                                                       OF_Public));
}

FMenuCommand* MakeCommand(const FMenuSourceCommand& Source, UMenuPage* Page,
                          const std::map<std::string, UMenuPage*>& Pages,
                          const std::map<std::string, UMenuPageGroup*>& Groups, std::string& Error)
{
    const auto PageNamed = [&](const std::string& Name) -> UMenuPage* {
        const auto Found = Pages.find(Name);
        if (Found == Pages.end())
            Error = "unknown page '" + Name + "'";
        return Found == Pages.end() ? nullptr : Found->second;
    };
    if (Source.Verb == "open")
    {
        auto* Command = static_cast<FMenuOpenPageCommand*>(CreateMenuCommand(1, Page, nullptr));
        Command->TargetPage = PageNamed(Source.Target);
        return Command;
    }
    if (Source.Verb == "group")
    {
        auto* Command = static_cast<FMenuSwitchGroupCommand*>(CreateMenuCommand(9, Page, nullptr));
        const auto Group = Groups.find(Source.Target);
        if (Group == Groups.end())
            Error = "unknown group '" + Source.Target + "'";
        else
            Command->TargetGroup = Group->second;
        Command->TargetPage = PageNamed(Source.Second);
        return Command;
    }
    if (Source.Verb == "error")
    {
        auto* Command = static_cast<FMenuOpenErrorPageCommand*>(CreateMenuCommand(24, Page, nullptr));
        Command->PageKey = Source.Code;
        return Command;
    }
    return CreateMenuCommand(Source.Verb == "back" ? 2 : 15, Page, nullptr);
}
} // namespace

void StartMenuObjectSystem()
{
    GFileService = &GWindowsFileService;
    if (!NamesInitialized())
        RegisterBuiltInNames();
    RegisterAllNativeClasses();
    InitObjectSystem(u"");
}

void StopMenuObjectSystem()
{
    ShutdownObjectSystem();
}

bool WriteMenuPackage(const FMenuSource& Source, const std::u16string& FileName, std::string& Error)
{
    // The package is the file's name without folder and extension.
    const std::u16string PackageName = std::filesystem::path(FileName).stem().u16string();
    if (PackageName.empty())
    {
        Error = "the file has no name";
        return false;
    }
    UPackage* Package = FindOrMakePackage(nullptr, FName(PackageName.c_str(), FNAME_Add));

    std::map<std::string, UMenuModel*> Models;
    for (const FMenuSourceModel& SourceModel : Source.Models)
    {
        auto* Model = Construct<UMenuModel>(Package, Wide(SourceModel.Name));
        Model->Mode = SourceModel.Mode;
        for (int32_t Event : PageEvents)
            Model->EventIds.AddItem(Event);
        for (const FMenuSourceSlot& SourceSlot : SourceModel.Slots)
        {
            FMenuSlotDef* Def = Model->AddSlotDef(SourceSlot.Id);
            Def->ItemKind = SourceSlot.Kind;
            Def->LayoutKind = SourceSlot.Layout;
            Def->FocusRole = SourceSlot.Focus;
            Def->VisibleRows = SourceSlot.Rows;
            Def->LayoutSpacing = SourceSlot.Spacing;
            for (int Event : SourceSlot.Events)
                Def->EventIds.AddItem(Event);
            Model->NextSlotId = std::max(Model->NextSlotId, SourceSlot.Id + 1);
        }
        Models[SourceModel.Name] = Model;
    }
    std::map<std::string, UMenuPageGroup*> Groups;
    for (const std::string& Name : Source.Groups)
        Groups[Name] = Construct<UMenuPageGroup>(Package, PackageName + u"_" + Wide(Name));
    std::map<std::string, UMenuPage*> Pages;
    for (const FMenuSourcePage& SourcePage : Source.Pages)
    {
        const auto Model = Models.find(SourcePage.Model);
        if (Model == Models.end())
        {
            Error = "page " + SourcePage.Name + ": unknown model '" + SourcePage.Model + "'";
            return false;
        }
        auto* Page = Construct<UMenuPage>(Package, Wide(SourcePage.Name));
        Page->Model = Model->second;
        Page->Location = FVector(SourcePage.Location[0], SourcePage.Location[1], SourcePage.Location[2]);
        Page->Rotation = FRotator(0, SourcePage.Yaw, 0);
        Page->DefaultFocusSlot = SourcePage.FocusSlot;
        Page->DefaultFocusItem = SourcePage.FocusItem;
        Groups[SourcePage.Group]->AddPage(Page);
        Pages[SourcePage.Name] = Page;
    }
    for (const FMenuSourcePage& SourcePage : Source.Pages)
    {
        UMenuPage* Page = Pages[SourcePage.Name];
        for (const FMenuSourceItem& SourceItem : SourcePage.Items)
        {
            FMenuSlotDef* Def = Page->Model->FindSlotDef(SourceItem.Slot);
            if (!Def)
            {
                Error = "page " + SourcePage.Name + ": its model has no slot " + std::to_string(SourceItem.Slot);
                return false;
            }
            FMenuDataElement* Item = CreateMenuItem(SourceItem.Kind, Def, Page);
            if (!Item)
            {
                Error = "page " + SourcePage.Name + ": item kind " + std::to_string(SourceItem.Kind) +
                        " has no class in this program";
                return false;
            }
            Item->ItemId = SourceItem.Id;
            Item->Role = SourceItem.Role;
            Item->PageLocation = FVector(SourceItem.Location[0], SourceItem.Location[1], SourceItem.Location[2]);
            Page->GetSlotItems(SourceItem.Slot).AddItem(Item);
        }
        for (const FMenuSourceCommand& SourceCommand : SourcePage.Commands)
        {
            Page->SetEventCommand(SourceCommand.Event, MakeCommand(SourceCommand, Page, Pages, Groups, Error));
            if (!Error.empty())
            {
                Error = "page " + SourcePage.Name + ": " + Error;
                return false;
            }
        }
        for (size_t I = 0; I < SourcePage.Neighbours.size(); ++I)
        {
            const auto Found = Pages.find(SourcePage.Neighbours[I]);
            if (Found == Pages.end())
            {
                Error = "page " + SourcePage.Name + ": unknown neighbour '" + SourcePage.Neighbours[I] + "'";
                return false;
            }
            Page->NeighbourPages[I] = Found->second;
        }
    }
    // Pages are reached through their groups, so no object is saved as the
    // package's main one.
    FFirstError Log;
    const bool Saved = SavePackageFile(Package, nullptr, OF_Public, FileName.c_str(), &Log);
    if (!Saved)
        Error = Log.Reason();
    return Saved;
}

FMenuSource GeneratedMenuSource(int PageCount)
{
    FMenuSource Source;
    FMenuSourceModel Model;
    Model.Name = "Model";
    for (int Slot = 1; Slot <= 4; ++Slot)
        Model.Slots.push_back(FMenuSourceSlot{Slot, Slot == 4 ? 12 : 8, Slot % 4, 0, {5, 19, 20}, -1, 48.0f});
    Source.Models.push_back(Model);
    for (int Index = 0; Index < PageCount; ++Index)
    {
        if (Index % 8 == 0)
            Source.Groups.push_back("Group" + std::to_string(Index / 8));
        FMenuSourcePage Page;
        Page.Name = "Page" + std::to_string(Index);
        Page.Model = "Model";
        Page.Group = Source.Groups.back();
        Page.Location = {float(Index * 100), float(Index % 7) * 10.0f, 0.0f};
        Page.Yaw = (Index * 4096) & 0xFFFF;
        for (int Item = 0; Item < 12; ++Item)
            Page.Items.push_back(FMenuSourceItem{1 + Item % 4, (1 + Item % 4) == 4 ? 12 : (Item % 3 == 0 ? 5 : 8),
                                                 Item, Item % 3, {float(Item), float(-Item), 1.0f}});
        Page.Commands.push_back(FMenuSourceCommand{0, "enter", "", "", 0});
        Page.Commands.push_back(FMenuSourceCommand{2, "error", "", "", Index % 14});
        if (Index > 0)
        {
            Page.Commands.push_back(FMenuSourceCommand{7, "open", "Page" + std::to_string(Index - 1), "", 0});
            Page.Neighbours.push_back("Page" + std::to_string(Index - 1));
        }
        Page.FocusSlot = 1;
        Page.FocusItem = 0;
        Source.Pages.push_back(Page);
    }
    return Source;
}
