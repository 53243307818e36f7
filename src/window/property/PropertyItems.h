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
#include "core/Serializer.h"
#include "core/String.h"
#include "object/config/PublicRegistry.h"
#include "platform/win32/Gdi.h"
#include "window/Controls.h"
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

// Property flags the editor reads.
inline constexpr uint32_t PropEditFixedSize = 0x00000040; // a dynamic array's length is not edited
inline constexpr uint32_t PropFindable = 0x08000000;      // an object reference offers "Find"
inline constexpr uint32_t PropInlineUse = 0x10000000;     // an inline reference still offers "Use"
inline constexpr uint32_t PropInlineNotify = 0x40000000;  // an inline object's changes reach its row
// A state a class offers as its initial state.
inline constexpr uint32_t StateEditable = 0x00000001;

// Row heights in pixels.
inline constexpr int32_t PropertyRowHeight = 16;
inline constexpr int32_t HeaderRowHeight = 20;

class WCoolButton;

class FPropertyTreeItem : public FControlHook, public FItemBoxItem
{
public:
    FPropertyTreeItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent);
    virtual ~FPropertyTreeItem();
    FPropertyTreeItem(const FPropertyTreeItem&) = delete;
    FPropertyTreeItem& operator=(const FPropertyTreeItem&) = delete;

    // Keys typed in a row's controls: Enter opens or closes an expandable
    // row; the arrow keys and Tab move the list's selection.
    void HookChar(WWindow*, char16_t Character) override;
    void HookKeyDown(WWindow*, int32_t Key) override;
    void HookLeftButtonDown(WWindow*, const int32_t (&)[2]) override {}
    void HookRightButtonDown(WWindow*, const int32_t (&)[2]) override {}

    // The list's questions: a header row paints a grey title bar; property
    // and new-object rows paint their own.
    void SetSelected(bool Selected) override { IsSelectedRow = Selected; }
    void Draw(uintptr_t Dc, const plat::RECT& Rect) override;
    int32_t GetHeight() override = 0;
    virtual bool IsPropertyItem() const { return false; }
    virtual bool IsObjectsItem() const { return false; }
    virtual uint64_t GetId() const = 0;
    virtual FString GetCaption() const = 0;

    // Focus: a row that gets the focus makes its editing controls; losing it
    // commits (unless aborted) and removes them and its buttons.
    virtual void OnFocus() {}
    virtual void OnLoseFocus(bool Abort);
    virtual void OnDoubleClick() {}
    virtual void OnLeftMouseDown();
    virtual void OnRightMouseDown() {}
    // Sets the cursor for the mouse over the row; false when it is left alone.
    virtual bool UpdateCursor() { return false; }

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
    // The state names a row of "InitialState" offers (states a class marks
    // as such) and those a "ConditionState" row offers (every state).
    virtual void ListStateNames(std::vector<FName>& Names);
    virtual void ListConditionNames(std::vector<FName>& Names);

    // Streams the objects, classes, properties and names the row and its
    // children hold, so that a garbage collection keeps them.
    virtual void CollectReferences(FSerializer& Ar);

    // Levels below the window's root (top-level rows are 0).
    int32_t GetDepth() const;
    // Pixels from the row's left edge to its expander (or to its text).
    int32_t IndentWidth(bool ForText) const;
    // The 9 x 9 expander box relative to the row.
    WinRect GetExpanderRect() const;
    // The row's rectangle in the list (empty when the row is not shown).
    WinRect GetRect() const;
    // Repaints the row (and the rows above it up to the root's children).
    void Redraw();
    void DrawTreeLines(uintptr_t Dc, const plat::RECT& Rect, bool Flat);
    // Row colours: the name area's brush colour and the text colour.
    static plat::COLORREF RowColor(bool Selected);
    static plat::COLORREF RowTextColor(bool Selected);

    // Adds a button at the right end of the row, left of those added before.
    WCoolButton* AddRowButton(const char16_t* Text, FWindowDelegate Click);
    // The row's button of that text, or null.
    WCoolButton* FindButton(const char16_t* Text) const;
    void DeleteButtons();

    WPropertyWindow* OwnerWindow = nullptr;
    FPropertyTreeItem* ParentItem = nullptr;
    bool CanExpand = false;
    bool IsExpanded = false;
    bool SortChildren = true;
    bool IsSelectedRow = false;
    int32_t ButtonsWidth = 0;
    std::vector<WCoolButton*> Buttons;
    std::vector<FPropertyTreeItem*> Children;

protected:
    // The grey title bar of categories, object sets and settings pages.
    void DrawHeaderRow(uintptr_t Dc, const plat::RECT& Rect);
};

// One property value: a top-level property, a struct member, an element of
// an array, or a header of a fixed-size array.
class FPropertyItem : public FPropertyTreeItem
{
public:
    FPropertyItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, UProperty* InProperty, FName InName,
                  int32_t InOffset, int32_t InArrayIndex);

    int32_t GetHeight() override { return PropertyRowHeight; }
    bool IsPropertyItem() const override { return true; }
    uint64_t GetId() const override;
    FString GetCaption() const override;
    uint8_t* GetValueAddress(uint8_t* Base) override;
    uint8_t* GetChildBase(uint8_t* Base) override;
    void Expand() override;
    void OnFocus() override;
    void OnLoseFocus(bool Abort) override;
    void OnDoubleClick() override;
    void Draw(uintptr_t Dc, const plat::RECT& Rect) override;
    void CollectReferences(FSerializer& Ar) override;
    // Near the divider: the divider cursor, and a click starts dragging it.
    bool UpdateCursor() override;
    void OnLeftMouseDown() override;
    // The name and value areas' rectangles in the list (value: up to the buttons).
    WinRect GetValueRect() const;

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
    // The row's value is shared by every edited object (or one is edited).
    bool IsSingleReadable();
    // A list row: a bool, an enumeration, "InitialState"/"ConditionState" or a class reference.
    bool IsListRow() const;
    bool IsClassReference() const;
    // A class reference of category "Drivers": its value is a configuration
    // entry, offered by caption.
    bool IsDriverReference() const;
    // The entries of the row's list control.
    std::vector<FString> ListEntries();
    // Picks the next list entry and commits it (a double click).
    void Advance();
    // Adds the buttons that fit the row's kind (arrays, colours, references, messages).
    // Editing: the array, colour and reference buttons; else the message ones.
    void AddButtons(bool Editing);

    // Dynamic array editing; each does nothing unless one object is edited.
    bool AddElement();
    bool EmptyElements();
    bool InsertElement();
    bool DeleteElement();

    // Value pickers and editor commands (the row's buttons). The commands go
    // to the window's host; the follow-up steps run with or without one.
    void PickColor();
    void OpenColorDialog();
    void OpenHslColorDialog();
    void FindActor();
    void BrowseClass();
    void UseCurrent();
    void ClearReference();
    // Dispatches the named event of a message struct, or of every element of
    // an array of them (one object, or objects that agree); the number sent.
    int32_t SendEvents();
    void SendEventsClicked() { SendEvents(); }
    void ReceiveClicked() {}
    void AddClicked() { AddElement(); }
    void EmptyClicked() { EmptyElements(); }
    void InsertClicked() { InsertElement(); }
    void DeleteClicked() { DeleteElement(); }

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
    int32_t GetHeight() override { return HeaderRowHeight; }
    bool AcceptsFlags(uint32_t PropertyFlags) override { return (PropertyFlags & AcceptMask) == AcceptMask; }
    uint64_t GetId() const override;
    FString GetCaption() const override { return Caption; }
    void ListStateNames(std::vector<FName>& Names) override;
    void ListConditionNames(std::vector<FName>& Names) override;
    void CollectReferences(FSerializer& Ar) override;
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
    // An edited object that was destroyed meanwhile leaves the set.
    void CollectReferences(FSerializer& Ar) override;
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
    int32_t GetHeight() override { return HeaderRowHeight; }
    uint64_t GetId() const override;
    FString GetCaption() const override { return FString(Category.GetText()); }
    void Expand() override;
    void CollectReferences(FSerializer& Ar) override;

    FName Category;
    UClass* CategoryClass = nullptr;
};

// A folder of the settings tree: the preferences entries whose parent is its caption.
class FConfigItem : public FPropertyTreeItem
{
public:
    FConfigItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, const FRegistryShortRecord& InEntry);
    int32_t GetHeight() override { return HeaderRowHeight; }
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
    void OnFocus() override;
    void CollectReferences(FSerializer& Ar) override;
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
    int32_t GetHeight() override { return HeaderRowHeight; }
    uint64_t GetId() const override;
    FString GetCaption() const override { return FString(); }
    void Draw(uintptr_t Dc, const plat::RECT& Rect) override;
    // The "New" button and the list of creatable classes.
    void OnFocus() override;
    void OnLoseFocus(bool Abort) override;
    void ClassChosen();
    ~FNewObjectItem() override;
    void CollectReferences(FSerializer& Ar) override;
    // Sends "NEWOBJECT" to the host, then shows what the host assigned.
    void CreateNewObject();
    // The classes that can be created for the property, sorted by name.
    std::vector<UClass*> CreatableClasses() const;

    UObjectProperty* Property = nullptr;
    WComboBox* ClassList = nullptr;
    WLabel* ClassListHolder = nullptr;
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
// Shows the window (when there is one) that the row does not take the
// imported text; false, for the edit that is refused.
bool RefuseValue(WPropertyWindow* Window, FPropertyItem* Row, const FString& Imported);

// Drivers: a class reference of category "Drivers" keeps its value in the
// settings (section: the declaring class's path, key: the property's name)
// and shows the caption of the class it names.
FString DriverCaption(const FString& ClassPath);
FString DriverSection(UProperty* Property);
// The class paths offered for a driver reference, with their captions.
std::vector<std::pair<FString, FString>> DriverEntries(UProperty* Property);

// Sorts items by caption without regard to case, keeping equal ones in order.
void SortByCaption(std::vector<FPropertyTreeItem*>::iterator First, std::vector<FPropertyTreeItem*>::iterator Last);

// The property owns a dynamic array (short or growable form).
UArrayProperty* AsDynamicArray(UProperty* Property);
