#pragma once
// Property windows: the visible rows of a property tree in display order,
// the editing controls of the focused row, and the host commands the rows
// send. WObjectProperties edits one or several objects (its root is an
// FObjectsItem) and locks the rows that the edited actors' common template
// lists.

#include "core/String.h"
#include "object/objects/GarbageCollection.h"
#include "window/Controls.h"
#include "window/Window.h"
#include "window/property/PropertyItems.h"

#include <cstdint>
#include <memory>
#include <vector>

// Posted to a property window to delete the controls it retired.
inline constexpr plat::UINT RetireControlsMessage = plat::WM_USER + 0x135;

class WPropertyWindow : public WWindow, public FControlHook, public FReferenceHolder
{
public:
    WPropertyWindow(FName InPositionName, WWindow* InOwner);
    ~WPropertyWindow() override;
    const char16_t* GetFrameworkClassName() const override { return u"WPropertyWindow"; }
    plat::LRESULT HandleMessage(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam) override;

    // Creates the system window (a sizable tool window) and its list of rows.
    bool OpenWindow(plat::HWND Parent, int32_t Width = 352, int32_t Height = 512);

    virtual FPropertyTreeItem* GetRoot() = 0;
    virtual bool IsObjectWindow() const { return false; }
    // Rows locked by an actor template (object windows only).
    virtual bool IsRowTemplateLocked(FPropertyItem*) { return false; }

    // The visible rows.
    const std::vector<FPropertyTreeItem*>& GetRows() const { return Rows; }
    int32_t FindRow(const FPropertyTreeItem* Item) const;
    // The first visible row whose caption matches, below Parent (any parent when null).
    FPropertyTreeItem* FindRowByCaption(const char16_t* Caption, const FPropertyTreeItem* Parent = nullptr) const;
    void InsertChildRows(FPropertyTreeItem* Parent);
    void RemoveChildRows(FPropertyTreeItem* Parent);
    // Collapses and expands the root again, re-expanding the rows that were
    // open and showing the same top row and selected row where they still exist.
    void RebuildList();
    // An item being destroyed leaves the rows (and the focus).
    void ForgetItem(FPropertyTreeItem* Item);
    // Expands every row that can expand, new rows included; the row count.
    int32_t OpenAllRows();

    // Moves the focus to row Index (-1: none); the row that loses it commits.
    void SelectRow(int32_t Index);
    FPropertyTreeItem* GetFocusedRow() const { return Focused; }
    // Without Focus the focused row commits and loses its controls; with it
    // the row at the list's caret gets the focus (again).
    void FocusRowEditor(bool Focus);
    // Commits Text into the focused row.
    void SetFocusedValue(const char16_t* Text);

    // The focused property row's editing controls.
    void OpenRowEditor(FPropertyItem* Row);
    void CloseRowEditor(FPropertyItem* Row, bool Commit);
    // Commits the control's text; false when the row refused it.
    bool CommitRowEditor();
    // Enter in a row's control: commits, then opens or closes the row.
    void EnterPressed();
    // Shows the row's current value again (Escape, or after a change).
    void RefreshRowEditor();
    WEdit* GetEditControl() const { return EditControl; }
    WComboBox* GetComboControl() const { return ComboControl; }
    WTrackBar* GetSlider() const { return Slider; }
    bool IsEditorEnabled() const { return EditorEnabled; }

    // The list of rows and its geometry.
    WItemBox& GetList() { return List; }
    WinRect GetRowRect(const FPropertyTreeItem* Item);
    void RedrawRow(const FPropertyTreeItem* Item);
    // The list is as high as its rows, at most the client area.
    void FitListToWindow();
    int32_t GetDividerX() const { return DividerX; }
    void BeginDividerDrag();
    WDragInterceptor* GetDividerDrag() const { return DividerDrag; }
    // Up and down arrows (and Tab) move the list's selection, wherever typed.
    void ForwardNavigationKey(int32_t Key);

    void SetTitle(const char16_t* Title);
    const FString& GetTitle() const { return Title; }
    // A refused edit: kept for the window's status and written to the warning log.
    void ShowError(const FString& Text);
    const FString& GetLastError() const { return LastError; }
    // Hands a command text to the host (the notify interface); nothing without one.
    void SendCommand(const char16_t* Text);
    // Tells the host that the edited properties are to be used.
    void NotifyUseProperties() { SendCommand(u"USE_PROPERTIES_SET"); }
    // Controls removed while one of them may be handling its own message are
    // deleted by a message posted to the window.
    void RetireControl(WControl* Control);

    // Keeps the position name and what the rows show through a garbage collection.
    void CollectReferences(FSerializer& Ar) override;

    // The list's reports.
    void HookChar(WWindow* Source, char16_t Character) override;
    void HookKeyDown(WWindow* Source, int32_t Key) override;
    void HookLeftButtonDown(WWindow* Source, const int32_t (&Point)[2]) override;
    void HookRightButtonDown(WWindow* Source, const int32_t (&Point)[2]) override;

    void OnSize(uint32_t Kind, int32_t Width, int32_t Height) override;
    void OnActivate(bool Active) override;
    void OnPaint() override;
    int32_t OnSetCursor() override;
    void OnDragFinished(WWindow* Drag, bool Success) override;

    bool ShowTreeLines = true;

private:
    void DeleteRetiredControls();
    void SyncList();
    void PlaceRowControls();
    void ListSelectionChanged();
    void ListDoubleClicked();
    void SliderMoved();
    void SliderReleased();
    void ComboSelectionChanged();
    void ComboClosed();
    FString SplitKey() const;

    class FEditorHook;
    FControlHook* EditorHookOf();

    WItemBox List;
    std::vector<FPropertyTreeItem*> Rows;
    FPropertyTreeItem* Focused = nullptr;
    FPropertyItem* EditedRow = nullptr;
    WEdit* EditControl = nullptr;
    WComboBox* ComboControl = nullptr;
    WTrackBar* Slider = nullptr;
    bool ComboChanged = false;
    FString EditorStartText;
    bool EditorEnabled = true;
    std::unique_ptr<FEditorHook> EditorHook;
    std::vector<WWindow*> Retired;
    FPropertyTreeItem* Caret = nullptr; // the list's current row
    WDragInterceptor* DividerDrag = nullptr;
    int32_t DividerX = 128;
    FString Title;
    FString LastError;
};

// ---------------------------------------------------------------------------
// Actor templates. The edited actors reach their template through this
// access (the actor class keeps the reference); a template names locked
// properties by path.

class FActorTemplate
{
public:
    // One of the template's locked entries has exactly this path.
    virtual bool HasLockedPath(const FString& Path) const = 0;
    // The object that the template's own object array at Path holds at Index, or null.
    virtual UObject* GetArrayObject(const FString& Path, int32_t Index) const = 0;

protected:
    ~FActorTemplate() = default;
};

class FActorTemplateAccess
{
public:
    // The template an object uses; null for no template or no actor.
    virtual FActorTemplate* GetTemplate(UObject* Object) = 0;

protected:
    ~FActorTemplateAccess() = default;
};

// Installed by whoever owns the actor templates; none: nothing is locked.
extern FActorTemplateAccess* GActorTemplates;

class WObjectProperties : public WPropertyWindow
{
public:
    WObjectProperties(FName InPositionName, WWindow* InOwner, uint32_t AcceptMask = 1, bool ShowCategories = true);
    ~WObjectProperties() override;
    const char16_t* GetFrameworkClassName() const override { return u"WObjectProperties"; }
    FPropertyTreeItem* GetRoot() override { return &Root; }
    bool IsObjectWindow() const override { return true; }
    // Shown, a minimised window is restored and comes to the top.
    void SetVisible(bool Show) override;
    bool IsRowTemplateLocked(FPropertyItem* Row) override;

    void EditObjects(UObject* const* Objects, int32_t Count) { Root.EditObjects(Objects, Count); }
    FObjectsItem& GetObjectsRoot() { return Root; }

    // The template every edited object shares; null when any differ or none is edited.
    FActorTemplate* GetCommonTemplate();
    bool IsTemplateLocked(UProperty* Property, FPropertyItem* ParentRow, FObjectsItem* Objects, FString& Path);
    void BuildTemplatePath(UProperty* Property, FPropertyItem* ParentRow, FObjectsItem* Objects, FString& Path);

private:
    FObjectsItem Root;
};

// The settings tree: its top level lists the preferences entries whose parent is the caption.
class WConfigProperties : public WPropertyWindow
{
public:
    WConfigProperties(FName InPositionName, WWindow* InOwner, const char16_t* Caption);
    ~WConfigProperties() override;
    const char16_t* GetFrameworkClassName() const override { return u"WConfigProperties"; }
    FPropertyTreeItem* GetRoot() override { return &Root; }
    FConfigItem& GetConfigRoot() { return Root; }

private:
    FConfigItem Root;
};
