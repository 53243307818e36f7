/*
 * Builds the rows that edit configuration rather than live objects. Entries from the preferences
 * registry form a tree: an entry without a class becomes a further branch, and one with a class
 * becomes a row for that class's configurable properties. Such a row loads its class only when it
 * is expanded or reset, shows the values held by the class's default object, and passes accepted
 * edits on to the configuration.
 */
#include "core/SettingsStore.h"
#include "object/config/ObjectConfig.h"
#include "object/config/PublicRegistry.h"
#include "object/objects/Class.h"
#include "object/objects/Object.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Property.h"
#include "object/packages/ObjectLoad.h"
#include "window/property/PropertyItems.h"
#include "window/property/PropertyWindow.h"

FConfigItem::FConfigItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, const FRegistryShortRecord& InEntry)
    : FPropertyTreeItem(InOwner, InParent), Entry(InEntry)
{
    CanExpand = true;
    SortChildren = true;
}

uint64_t FConfigItem::GetId() const
{
    // The id follows the row's address, so a row rebuilt by its parent's expansion may get a
    // different one.
    return uint64_t(reinterpret_cast<uintptr_t>(this)) + (uint64_t(3) << 32);
}

void FConfigItem::Expand()
{
    Collapse();
    TArray<FRegistryShortRecord> Entries;
    GetPreferencesChildren(0, Entries, *Entry.Caption);
    for (int32_t I = 0; I < Entries.Num(); ++I)
    {
        const FRegistryShortRecord& Child = Entries[I];
        bool Known = false;
        // Captions are compared without case and the first entry wins: "Sound" followed by "SOUND"
        // gives one row.
        for (FPropertyTreeItem* Existing : Children)
            Known = Known || Existing->GetCaption().MatchesNoCase(Child.Caption);
        if (Known)
            continue;
        if (Child.Class.IsEmpty())
            Children.push_back(new FConfigItem(OwnerWindow, this, Child));
        else
            Children.push_back(new FObjectConfigItem(OwnerWindow, this, *Child.Caption, *Child.Class, Child.Category,
                                                     Child.Immediate != 0));
    }
    FPropertyTreeItem::Expand();
}

// ---------------------------------------------------------------------------

FObjectConfigItem::FObjectConfigItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, const char16_t* InCaption,
                                     const char16_t* InClassName, FName InCategory, bool InImmediate)
    : FPropertyOwnerItem(InOwner, InParent, InCaption, PropConfig), ClassName(InClassName), Category(InCategory),
      Immediate(InImmediate)
{
}

// Tries the load once. Success is remembered in LoadedClass and failure in LoadFailed, so a class
// that cannot be loaded is not tried again at every expansion. BaseClass follows the result
// because the base row's ListedProperties() reads it.
UClass* FObjectConfigItem::LoadClass()
{
    if (!LoadedClass && !LoadFailed)
    {
        LoadedClass = LoadClassByPath(UObject::StaticClass(), nullptr, *ClassName, nullptr, 2);
        if (!LoadedClass)
        {
            LoadFailed = true;
            Caption = FString::FromFormat(u"%s (failed load)", *ClassName);
        }
        BaseClass = LoadedClass;
    }
    return LoadedClass;
}

void FObjectConfigItem::Expand()
{
    if (!LoadClass() || !LoadedClass->GetDefaultObject())
    {
        // Without a class or its default object there is nothing to list, so the row stops being
        // expandable.
        CanExpand = false;
        return;
    }
    Collapse();
    // Values changed elsewhere show at every expansion.
    LoadedClass->GetDefaultObject()->ReadConfig(LoadedClass, 1);
    for (FPropertyIterator It(LoadedClass); It; ++It)
    {
        if (!(It->PropFlags & PropConfig))
            continue;
        // An inherited global setting is listed only under the class that declares it, not under
        // each class derived from it.
        if (It->GetOuter() != LoadedClass && (It->PropFlags & PropGlobalConfig))
            continue;
        // An empty category or "None" lets every group through.
        if (Category != FName() && Category != FName(u"None") && It->GroupName != Category)
            continue;
        Children.push_back(new FPropertyItem(OwnerWindow, this, *It, It->GetFName(), It->ValueOffset, -1));
    }
    FPropertyTreeItem::Expand();
}

// There is a single default object behind these rows, so the flag that asks for one object only
// makes no difference. The result is null until LoadClass() has succeeded.
uint8_t* FObjectConfigItem::GetSharedValueAddress(FPropertyItem* Row, bool)
{
    UObject* Defaults = LoadedClass ? LoadedClass->GetDefaultObject() : nullptr;
    return Defaults ? Row->GetValueAddress(reinterpret_cast<uint8_t*>(Defaults)) : nullptr;
}

// A driver row takes a caption and stores the matching class path as text in the settings store.
// Other rows are test-imported first, so refused text leaves the default object as it was.
bool FObjectConfigItem::SetChildValue(FPropertyItem* Row, const char16_t* Text)
{
    if (Row->IsDriverReference())
    {
        // The entry of that caption: its class path is the setting.
        for (auto& [Path, Caption] : DriverEntries(Row->Property))
            if (Caption.MatchesNoCase(FString(Text)) && GSettingsStore)
            {
                FWindowChangeScope Change(OwnerWindow);
                GSettingsStore->WriteText(*DriverSection(Row->Property), Row->Property->GetName(), *Path);
                return true;
            }
        if (OwnerWindow)
            OwnerWindow->ShowError(FString::FromFormat(u"%s offers no \"%s\"", Row->Name.GetText(), Text));
        return false;
    }
    UObject* Defaults = LoadedClass ? LoadedClass->GetDefaultObject() : nullptr;
    const FString Imported = ImportTextOf(Row, Text);
    if (!Defaults || Row->IsArrayHeader() || !ImportsCleanly(Row->Property, *Imported))
        return RefuseValue(OwnerWindow, Row, Imported);
    FWindowChangeScope Change(OwnerWindow);
    if (Row->IsNumeric())
        Row->ValueText = FString(Text);
    // Only a whole property directly under this row can go through SetConfigPropertyOnClass with
    // its own offset. For a nested value the defaults are changed first and then saved.
    if (Row->IsArrayElement() || Row->ParentItem != this)
    {
        // Inside an array or a struct: written in place in the defaults.
        if (uint8_t* Address = Row->GetValueAddress(reinterpret_cast<uint8_t*>(Defaults)))
            Row->Property->ImportValueText(*Imported, Address, 1);
        Defaults->SaveConfigProperties(PropConfig);
    }
    else
        SetConfigPropertyOnClass(Row->Property, *Imported, LoadedClass, Row->Property->ValueOffset, Immediate ? 1 : 0);
    return true;
}

void FObjectConfigItem::ResetToDefaults()
{
    // Loading here lets a row that was never expanded be reset; a failed load leaves everything
    // alone.
    if (LoadClass())
    {
        ResetClassConfig(LoadedClass);
        // Open rows are rebuilt because Expand() reads the configuration again.
        if (IsExpanded)
        {
            Collapse();
            Expand();
        }
        if (OwnerWindow)
            OwnerWindow->RefreshRowEditor();
    }
}
