#pragma once
// The menu page (class "MenuPage" of package MGXMenus): one screen of the 3D
// menus. Its model gives the item slots and their layout; the page adds the
// items of each slot, its event commands and sounds, its place in the menu
// scene, its neighbours, its focus rules and its availability conditions.
// The menu manager opens and closes pages and drives their state; pages are
// used on the game thread only.
//
// The page owns its items (each once, wherever it is listed), its commands,
// its sounds and the slot definitions it makes for slots its model lacks;
// the objects it names (model, neighbours, elements) belong to the object
// system.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "menus/content/MenuContentTypes.h"
#include "object/objects/Object.h"

#include <cstdint>

class FMenuCommand;
class FMenuDataElement;
class FMenuManager;
class FMenuSound;
class UMenuElement;
class UMenuModel;
struct FMenuSlotDef;

// Archive versions that changed a page.
inline constexpr int32_t MenuPagePlacementVersion = 213;
inline constexpr int32_t MenuPageValueVersion = 218;
inline constexpr int32_t MenuPageFixedElementsVersion = 221;
inline constexpr int32_t MenuPageSoundsVersion = 228;
inline constexpr int32_t MenuPageConditionsVersion = 237;
inline constexpr int32_t MenuPageForceOptionsVersion = 250;
inline constexpr int32_t MenuPageAuxReferenceVersion = 253;
inline constexpr int32_t MenuPageFocusRulesVersion = 256;
inline constexpr int32_t MenuPageConditionFlagsVersion = 268;

// A conditional override of the page's default focus.
struct FMenuFocusRule
{
    int32_t ConditionType = 0; // 0: the rule is ignored
    int32_t ConditionArg1 = -1;
    int32_t ConditionArg2 = -1;
    int32_t FocusSlot = -1;
    int32_t FocusItem = -1;
};

struct FMenuSlotLayout
{
    int32_t Kind = 0; // 0 free, 1 line, 2 ring, 3 scrolling list
    FVector Point;
    FVector Direction;
    float Spacing = 0.0f;
    int32_t VisibleRows = -1;
};

// A slot's layout in the scene: points through the page transform,
// directions through its rotation, rotations composed with it.
struct FMenuSlotPlacement
{
    FVector Origin;
    FVector AxisA;
    FVector AxisB;
    FMenuSlotLayout Layout;
    FRotator ItemRotation;
    FMenuSlotLayout SecondLayout;
    FRotator SecondRotation;
    FVector LabelOffset;
};

using FMenuItemList = TArray<FMenuDataElement*>;

class UMenuPage : public UObject
{
    MG_DECLARE_CLASS(UMenuPage, UObject, u"MenuPage")

public:
    UMenuPage() = default;
    ~UMenuPage() override;
    void SerializeContents(FSerializer& Ar) override;
    // Releases everything the page owns, then the object's tear-down.
    void TearDown() override;

    // -----------------------------------------------------------------------
    // Slots and items.
    // The slot's list; an empty one is added for an id without one.
    FMenuItemList& GetSlotItems(int32_t SlotId);
    int32_t FindItemIndex(int32_t SlotId, const FMenuDataElement* Item) const;
    void RemoveItemFromSlot(int32_t SlotId, FMenuDataElement* Item);
    void InsertItemInSlot(int32_t SlotId, int32_t Index, FMenuDataElement* Item);
    // A new item of the definition's kind appended to its slot's list; null
    // when the page has no list for the slot.
    FMenuDataElement* AddItemForSlot(FMenuSlotDef* SlotDef);
    // The slot's current item (see MenuPage.cpp for how one is chosen).
    FMenuDataElement* GetCurrentItem(int32_t SlotId, int32_t Create);
    FMenuDataElement* GetItemAt(int32_t SlotId, int32_t Index) const;
    FMenuDataElement* FindItemByOwner(int32_t Value) const;
    void CollectHiddenItems();
    void RemoveHiddenItems();
    void RestoreHiddenItems();
    // The definition of a slot: the model's, else the one the page made.
    FMenuSlotDef* FindSlotDef(int32_t SlotId) const;

    // -----------------------------------------------------------------------
    // Events, states and updates.
    FMenuCommand* GetEventCommand(int32_t EventId) const;
    FMenuSound* GetEventSound(int32_t EventId) const;
    // Out of the map, not destroyed.
    FMenuCommand* RemoveEventCommand(int32_t EventId);
    FMenuSound* RemoveEventSound(int32_t EventId);
    // Deletes what the id held and stores the new one.
    void SetEventCommand(int32_t EventId, FMenuCommand* Command);
    void SetEventSound(int32_t EventId, FMenuSound* Sound);
    // Changes PageState and, with a manager, runs the change's event.
    void SetPageState(int32_t NewState, FMenuManager* Manager);
    void SetDisplayMode(int32_t Mode, FMenuManager* Manager);
    void ResetDisplay();
    void UpdateItems(FMenuManager* Manager, float Alpha);
    void RefreshItems(FMenuManager* Manager);
    void ResetItems(FMenuManager* Manager);
    void ResetFixedElements();
    bool HasFixedElements() const;
    bool IsOptionASet() const;
    bool IsOptionBSet() const;

    // -----------------------------------------------------------------------
    // Availability and focus.
    bool IsAvailable(FMenuManager* Manager) const;
    void ResolveFocus(FMenuManager* Manager, int32_t& OutFocusIndex, int32_t& InOutItemIndex) const;
    int32_t GetFocusSlotId(int32_t Index) const;
    int32_t GetFocusIndex(int32_t SlotId) const { return FocusSlotIds.FindItemIndex(SlotId); }
    int32_t GetFocusSlotCount() const { return FocusSlotIds.Num(); }
    FMenuFocusRule& AddFocusRule();
    void RemoveFocusRuleAt(int32_t Index);
    FMenuFocusRule& GetFocusRule(int32_t Index) { return FocusRules[Index]; }
    FMenuPageCondition& AddCondition(int32_t Type, int32_t Arg1, int32_t Arg2, int32_t Negate, int32_t Sufficient);
    void ClearConditions();
    // The page's own handle when PageIndex is -1 (PageIndex keeps it).
    int32_t GetOrMakePageIndex();

    // -----------------------------------------------------------------------
    // Placement.
    void ComputePlacement(int32_t UpdateItems);
    void ComputeFlatPlacement(const FVector& InLocation, const FVector& Point);
    FVector GetLabelPosition(int32_t SlotId, const FVector* Offset, int32_t UseSlot) const;
    const FMenuSlotPlacement* FindSlotPlacement(int32_t SlotId) const { return SlotPlacements.FindValue(SlotId); }
    // The page transform: its rotation, then its location.
    FMatrix GetPageTransform() const;

    // -----------------------------------------------------------------------
    UMenuModel* Model = nullptr;
    UObject* AuxReference = nullptr;
    TMapBase<int32_t, FMenuItemList> SlotItems;
    TMapBase<int32_t, FMenuDataElement*> CurrentItems;
    TMapBase<int32_t, FMenuCommand*> EventCommands; // owned
    TMapBase<int32_t, FMenuSound*> EventSounds;     // owned
    UMenuPage* NeighbourPages[4] = {};
    int32_t PageValue = 0;
    int32_t PageIndex = -1;
    int32_t ForceOptionBOn = 0;
    int32_t ForceOptionBOff = 0;
    int32_t ForceOptionAOn = 0;
    int32_t ForceOptionAOff = 0;
    UMenuElement* FixedElements[3] = {};
    TArray<FMenuPageCondition> Conditions;
    int32_t DefaultFocusSlot = -1;
    int32_t DefaultFocusItem = -1;
    TArray<FMenuFocusRule> FocusRules;
    UMenuPage* LinkedPage = nullptr;
    TArray<int32_t> FocusSlotIds;
    TArray<float> FocusSlotTurnAngles;
    int32_t CursorColumn = 0;
    int32_t CursorRow = 0;
    TMapBase<int32_t, uint8_t> SlotValuesB;
    TMapBase<int32_t, FMenuItemList> HiddenSlotItems;
    int32_t PageState = 1; // 1 idle, 2 selected, 3 entered
    int32_t IsEnabled = 1;
    // Whether the game's cameras hold still while this page is current and
    // the menus are active (an in-game page drawn over a frozen view).
    int32_t SuspendsGameView = 0;
    int32_t PreviousDisplayMode = 1;
    int32_t DisplayMode = 1;
    FVector Location;
    FRotator Rotation;
    FVector ModelPointA;
    FVector ModelPointB;
    FVector ModelPointC;
    FVector ModelPointD;
    FVector AnchorPoint;
    FRotator AnchorRotation;
    FVector AnchorOffset;
    TMapBase<int32_t, FMenuSlotPlacement> SlotPlacements;
    // Definitions (id -1) made for the slots the model lacks, by slot id; owned.
    TMapBase<int32_t, FMenuSlotDef*> OwnSlotDefs;

private:
    void ReleaseOwned();
    void SerializeSlots(FSerializer& Ar);
    void SerializeCommands(FSerializer& Ar);
    void SerializeSounds(FSerializer& Ar);
    void SerializeConditions(FSerializer& Ar);
    FMenuSlotDef* SlotDefForStream(int32_t SlotId);
};
