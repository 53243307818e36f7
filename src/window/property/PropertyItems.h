#pragma once
// The property editor's tree. A property window shows the rows of its tree
// that are visible, in display order; every row is an item that owns its
// children. Expanding an item builds its children and inserts their rows
// below it; collapsing deletes them (and their descendants' rows).
//
// Value questions travel up the tree: a property row asks its parent where
// its value lies (GetValueAddress / GetChildBase) and the root item
// (FObjectsItem for objects) answers whether every edited object agrees
// (GetSharedValueAddress) and writes committed text (SetChildValue).

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"
#include "object/config/PublicRegistry.h"
#include "window/Window.h"

#include <cstdint>
#include <vector>

class UObject;
class UClass;
class UProperty;
class UArrayProperty;
class UObjectProperty;
class FPropertyItem;
class WPropertyWindow;

// Row heights in pixels.
inline constexpr int32_t PropertyRowHeight = 16;
inline constexpr int32_t HeaderRowHeight = 20;

class FPropertyTreeItem : public FControlHook
{
public:
    FPropertyTreeItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent);
    virtual ~FPropertyTreeItem();
    FPropertyTreeItem(const FPropertyTreeItem&) = delete;
    FPropertyTreeItem& operator=(const FPropertyTreeItem&) = delete;

    void HookChar(WWindow*, char16_t) override {}
    void HookKeyDown(WWindow*, int32_t) override {}
    void HookLeftButtonDown(WWindow*, const int32_t (&)[2]) override {}
    void HookRightButtonDown(WWindow*, const int32_t (&)[2]) override {}

    virtual int32_t GetHeight() const = 0;
    virtual bool IsPropertyItem() const { return false; }
    virtual bool IsObjectsItem() const { return false; }
    virtual uint64_t GetId() const = 0;
    virtual FString GetCaption() const = 0;

    // Focus: a row that gets the focus makes its editing controls; losing it
    // commits (unless aborted) and removes them.
    virtual void OnFocus() {}
    virtual void OnLoseFocus(bool Abort);
    virtual void OnDoubleClick() {}

    virtual void Expand();
    virtual void Collapse();
    void ToggleOpen();

    // Where this row's value lies inside the block at Base (an object or a default block).
    virtual uint8_t* GetValueAddress(uint8_t* Base);
    // Where the children's offsets count from.
    virtual uint8_t* GetChildBase(uint8_t* Base) { return GetValueAddress(Base); }
    // Forwarded to the root: the value address of Row when every edited
    // object agrees (and, with SingleOnly, only one object is edited).
    virtual uint8_t* GetSharedValueAddress(FPropertyItem* Row, bool SingleOnly);
    virtual void NotifyChange();
    // Writes Text into Row's value of every edited object; false (and nothing
    // written) when the value is refused.
    virtual bool SetChildValue(FPropertyItem* Row, const char16_t* Text);
    virtual bool AcceptsFlags(uint32_t PropertyFlags);
    virtual UObject* GetFirstObject();

    // Levels below the window's root (top-level rows are 0).
    int32_t GetDepth() const;

    WPropertyWindow* OwnerWindow = nullptr;
    FPropertyTreeItem* ParentItem = nullptr;
    bool CanExpand = false;
    bool IsExpanded = false;
    bool SortChildren = true;
    bool IsSelectedRow = false;
    std::vector<FPropertyTreeItem*> Children;
};

// One property value: a top-level property, a struct member, an element of
// an array, or a header of a fixed-size array.
class FPropertyItem : public FPropertyTreeItem
{
public:
    FPropertyItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, UProperty* InProperty, FName InName,
                  int32_t InOffset, int32_t InArrayIndex);

    int32_t GetHeight() const override { return PropertyRowHeight; }
    bool IsPropertyItem() const override { return true; }
    uint64_t GetId() const override;
    FString GetCaption() const override;
    uint8_t* GetValueAddress(uint8_t* Base) override;
    uint8_t* GetChildBase(uint8_t* Base) override;
    void Expand() override;
    void OnFocus() override;
    void OnLoseFocus(bool Abort) override;
    void OnDoubleClick() override;

    // The value as the row shows it: empty when the objects disagree, "..."
    // for a fixed-size array's header, else the property's exported text.
    FString GetValueText();
    // Commits Text through the root; false when it was refused.
    bool SetValueText(const char16_t* Text);

    // The kinds the editor treats specially.
    bool IsNumeric() const;
    bool IsBool() const;
    bool IsEnumByte() const;
    bool IsDynamicArray() const;
    bool IsArrayHeader() const;
    bool IsArrayElement() const; // the property is a dynamic array's inner property
    bool IsInlineObject() const;
    // The highest property row above this one (null when the parent is no property row).
    UProperty* GetTopProperty() const;
    // The dynamic array property that owns this element row's property.
    UArrayProperty* GetOwningArray() const;
    // True when the row can be edited in this window (template locks).
    bool IsEditable();

    // Dynamic array editing; each does nothing unless one object is edited.
    bool AddElement();
    bool EmptyElements();
    bool InsertElement();
    bool DeleteElement();

    // Value pickers and editor commands (the row's buttons). The commands go
    // to the window's host; the follow-up steps run with or without one.
    void PickColor();
    void FindActor();
    void BrowseClass();
    void UseCurrent();
    void ClearReference();
    // Dispatches the named event of a message struct, or of every element of
    // an array of them (one object, or objects that agree); the number sent.
    int32_t SendEvents();

    UProperty* Property = nullptr;
    FName Name;
    int32_t Offset = 0;
    int32_t ArrayIndex = -1;
    // The text typed into a numeric row (an expression is kept as typed).
    FString ValueText;
};

// Lists the properties of a class (objects and configuration pages).
class FPropertyOwnerItem : public FPropertyTreeItem
{
public:
    FPropertyOwnerItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, const char16_t* InCaption,
                       uint32_t InAcceptMask);
    int32_t GetHeight() const override { return HeaderRowHeight; }
    bool AcceptsFlags(uint32_t PropertyFlags) override { return (PropertyFlags & AcceptMask) == AcceptMask; }
    uint64_t GetId() const override;
    FString GetCaption() const override { return Caption; }
    // The properties of BaseClass to list, class's own first, hidden categories left out.
    std::vector<UProperty*> ListedProperties();

    FString Caption;
    uint32_t AcceptMask = 0;
    UClass* BaseClass = nullptr;
};

class FObjectsItem : public FPropertyOwnerItem
{
public:
    FObjectsItem(uint32_t InAcceptMask, WPropertyWindow* InOwner, const char16_t* InCaption,
                 FPropertyTreeItem* InParent, bool InShowCategories, bool InNotifyParent);

    bool IsObjectsItem() const override { return true; }
    FString GetCaption() const override;
    uint8_t* GetValueAddress(uint8_t* Base) override { return Base; }
    uint8_t* GetSharedValueAddress(FPropertyItem* Row, bool SingleOnly) override;
    void NotifyChange() override;
    bool SetChildValue(FPropertyItem* Row, const char16_t* Text) override;
    UObject* GetFirstObject() override { return Objects.Num() ? Objects[0] : nullptr; }
    void Expand() override;

    void EditObjects(UObject* const* InObjects, int32_t Count);
    // 0 for read-only properties and those a class lists as locked.
    bool CanEdit(UProperty* Property);

    bool ShowCategories = false;
    bool NotifyParent = false;
    TArray<UObject*> Objects;
};

class FCategoryItem : public FPropertyTreeItem
{
public:
    FCategoryItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, FName InCategory, UClass* InClass);
    int32_t GetHeight() const override { return HeaderRowHeight; }
    uint64_t GetId() const override;
    FString GetCaption() const override { return FString(Category.GetText()); }
    void Expand() override;

    FName Category;
    UClass* CategoryClass = nullptr;
};

// A folder of the settings tree: the preferences entries whose parent is its caption.
class FConfigItem : public FPropertyTreeItem
{
public:
    FConfigItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, const FRegistryShortRecord& InEntry);
    int32_t GetHeight() const override { return HeaderRowHeight; }
    uint64_t GetId() const override;
    FString GetCaption() const override { return Entry.Caption; }
    void Expand() override;

    FRegistryShortRecord Entry;
};

// A settings page: the configuration properties of one class, read from and
// written to its defaults (and, when Immediate, every live object of it).
class FObjectConfigItem : public FPropertyOwnerItem
{
public:
    FObjectConfigItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, const char16_t* InCaption,
                      const char16_t* InClassName, FName InCategory, bool InImmediate);
    void Expand() override;
    uint8_t* GetValueAddress(uint8_t* Base) override { return Base; }
    uint8_t* GetSharedValueAddress(FPropertyItem* Row, bool SingleOnly) override;
    bool SetChildValue(FPropertyItem* Row, const char16_t* Text) override;
    // Restores the class's settings from the shipped defaults.
    void ResetToDefaults();
    UClass* LoadClass();

    FString ClassName;
    FName Category;
    UClass* LoadedClass = nullptr;
    bool LoadFailed = false;
    bool Immediate = false;
};

// Fills a null inline object reference: picks a class and asks the host to create it.
class FNewObjectItem : public FPropertyTreeItem
{
public:
    FNewObjectItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, UObjectProperty* InProperty);
    int32_t GetHeight() const override { return HeaderRowHeight; }
    uint64_t GetId() const override;
    FString GetCaption() const override { return FString(); }
    // Sends "NEWOBJECT" to the host, then shows what the host assigned.
    void CreateNewObject();
    // The classes that can be created for the property, sorted by name.
    std::vector<UClass*> CreatableClasses() const;

    UObjectProperty* Property = nullptr;
    FString ChosenClass;
};

// Dispatches one named event with no sender (the actors' named events; tests replace it).
extern void (*GSendNamedEvent)(FName Name);

// The class last chosen in a new-object row.
extern FString LastNewObjectClass;

// Imports Text into a fresh value of the property's kind, which is thrown
// away: true when the property takes the text.
bool ImportsCleanly(UProperty* Property, const char16_t* Text);
// The text a committed edit imports: a number row's expression evaluated
// and printed with "%f", any other row's text as typed.
FString ImportTextOf(FPropertyItem* Row, const char16_t* Text);

// The property owns a dynamic array (short or growable form).
UArrayProperty* AsDynamicArray(UProperty* Property);
