#pragma once
// The page item base (FMenuDataElement): one entry of an item slot of a
// menu page (a label, a mesh, a light, a text field...). The item kinds
// derive from it; the page creates them by kind for a slot definition and
// owns them. The base holds the item's event commands and sounds, its
// availability conditions, its scene placement and moves, its owner actor in
// the menu scene, three screen elements shown while it has the focus, and
// its label, wrapped for the screen and revealed position by position.
//
// Items are plain C++ objects stored inside their page's package data.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Serializer.h"
#include "core/String.h"
#include "core/math/Color.h"
#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "menus/content/MenuContentTypes.h"

#include <cstdint>

class AActor;
class FMenuCommand;
class FMenuManager;
class FMenuSound;
class UCanvas;
class UFont;
class UMenuElement;
class UMenuPage;
class UObject;
struct FMenuDataRecordB;
struct FMenuListRow;
struct FMenuSlotDef;

// Archive versions that changed an item's data.
inline constexpr int32_t MenuItemRoleVersion = 196;
inline constexpr int32_t MenuItemRetiredRoleWordLast = 215;
inline constexpr int32_t MenuItemFocusElementsVersion = 221;
inline constexpr int32_t MenuItemTextObjectVersion = 222;
inline constexpr int32_t MenuItemConditionsVersion = 227;
inline constexpr int32_t MenuItemSoundsVersion = 228;
inline constexpr int32_t MenuItemLabelBlockVersion = 231;
inline constexpr int32_t MenuItemScaleVersion = 245;
inline constexpr int32_t MenuItemConditionFlagsVersion = 268;

class FMenuDataElement
{
public:
    FMenuDataElement();
    // Every event id of the definition becomes a key with no command and no sound.
    FMenuDataElement(FMenuSlotDef* InSlotDef, UMenuPage* InPage);
    // Deletes every command and sound.
    virtual ~FMenuDataElement();
    FMenuDataElement(const FMenuDataElement&) = delete;
    FMenuDataElement& operator=(const FMenuDataElement&) = delete;

    // -----------------------------------------------------------------------
    // The item operations (the kinds override them).
    virtual void SetOwner(AActor* InActor) { Actor = InActor; }
    virtual FString GetValueText() { return FString(); }
    virtual void SetValueText(const FString&) {}
    virtual void OnValueChanged(float) {}
    virtual void CopyFrom(FMenuDataElement* Other);
    virtual void Serialize(FSerializer& Ar);
    // Runs AfterLoad of every event command.
    virtual void AfterLoad();
    virtual void UpdatePlacement(const FMatrix&, const FRotator&) {}
    virtual int32_t HasStatePlacement() { return 0; }
    virtual void ApplyStatePlacement() {}
    virtual void ResetState(FMenuManager*, UMenuPage*, FMenuDataElement*) {}
    virtual void RefreshState(FMenuManager*, UMenuPage*, int32_t) {}
    virtual void SetLabel(const FMenuListRow& Row, FMenuDataElement* Source);
    virtual void Activate(FMenuManager*, int32_t, int32_t) {}
    virtual void Deactivate(FMenuManager*, int32_t, int32_t) {}
    virtual void Tick(FMenuManager*, float /*Alpha*/, int32_t /*PreviousMode*/, int32_t /*Mode*/) {}
    // Wraps Text into Lines for the screen (nothing when the screen is the
    // last one and the layout is clean).
    virtual void LayoutLabel(UCanvas* Canvas, const FMenuScreenInfo& Screen, UFont* InFont, const FString& Text,
                             TArray<FString>& Lines);
    virtual void UpdateLabelLayout(UCanvas* Canvas, const FMenuScreenInfo& Screen, UFont* InFont);
    // Appends this item's label of the frame to Labels.
    virtual void Draw(FMenuLabelList& Labels, UCanvas* Canvas, const FMenuScreenInfo& Screen, int32_t Entered,
                      int32_t Live, int32_t Highlighted, int32_t OptionAllowed, const FVector& Direction, uint8_t Alpha,
                      UMenuPage* InPage);
    virtual int32_t HandleKeyEvent(int32_t /*Key*/, int32_t /*Action*/) { return 0; }
    // The item as a mesh item or a light item; null for other kinds.
    virtual class FMenuMeshItem* AsMeshItem() { return nullptr; }
    virtual class FMenuLightItem* AsLightItem() { return nullptr; }
    virtual int32_t HandleChar(char16_t) { return 0; }
    virtual void FocusGained() {}
    virtual void FocusLost() {}

    // -----------------------------------------------------------------------
    // Placement and moves.
    void SetHomeLocation(const FVector& Point, bool AlsoBase);
    void SetHomeRotation(const FRotator& InRotation, bool AlsoBase);
    void MoveTo(const FVector& Position);
    // The state placement of a presentation record (see ApplyState).
    void ComputeStatePlacement(const FVector& Point, const FMenuDataRecordB& Record, FVector& OutLocation,
                               FRotator& OutRotation) const;
    void StartStateMove(const FMenuDataRecordB& Record, const FVector& Point);
    // Applies a state's presentation: its value, its placement (blended from
    // the previous state by the record's curve at Time), its text and colour.
    void ApplyState(const FVector& Point, const FMenuDataRecordB& Record, float Time,
                    const FMenuDataRecordB* Previous, const FVector* PreviousPoint);

    // -----------------------------------------------------------------------
    // Focus and availability.
    // Moves the manager's FocusedElement onto an available item of List (see
    // MenuItem.cpp); 1 when any available item was seen.
    static int32_t NormalizeListFocus(const TArray<FMenuDataElement*>& List, FMenuManager* Manager, int32_t Step);
    void ResetFocusElements();
    // 1 without conditions to ask (the definition's HasConditions clear);
    // else the conditions combined through the front-end state query.
    int32_t IsAvailable(FMenuManager* Manager);
    void AddCondition(int32_t Type, int32_t Arg1, int32_t Arg2, int32_t Negate, int32_t Sufficient);

    // -----------------------------------------------------------------------
    // Commands, sounds and texts.
    FMenuCommand* FindEventCommand(int32_t EventId) const;
    FMenuSound* FindEventSound(int32_t EventId) const;
    // Deletes what the id held and stores the new one (adding the key).
    void SetEventCommand(int32_t EventId, FMenuCommand* Command);
    void SetEventSound(int32_t EventId, FMenuSound* Sound);
    // OwnText when UseOwnText is set or there is no text object, else the
    // text object's text.
    FString GetLabelSourceText() const;
    // Whether that text is not empty (without copying an own text).
    bool HasLabelSourceText() const;
    // False when the object is already the item's; otherwise it becomes the
    // text source and the label starts over.
    bool SetTextObject(UObject* Object);
    void SetOwnText(const FString& Text, int32_t UseOwn);
    // One 0 countdown per character of the label source text.
    void ResetRevealCountdowns();
    // Updates LabelText towards the first wrapped line (see MenuItem.cpp).
    void RevealStep(int32_t Limit);
    // The item's own handle when ItemIndex is -1 (ItemIndex keeps it).
    int32_t GetOrMakeItemIndex();
    // The kind this item was made as (written before its data).
    int32_t GetKind() const { return Kind; }
    void SetKind(int32_t InKind) { Kind = InKind; }

    // -----------------------------------------------------------------------
    TMapBase<int32_t, FMenuCommand*> EventCommands; // owned
    TMapBase<int32_t, FMenuSound*> EventSounds;     // owned
    FVector HomeLocation;
    FRotator HomeRotation;
    FRotator RotationOffset;
    float Scale = 1.0f;
    int32_t UseRotationOffset = 0;
    UObject* TextObject = nullptr;
    FString OwnText;
    int32_t UseOwnText = 0;
    int32_t UseOwnColour = 0;
    FColor OwnColour{0, 0, 0, 255};
    FVector PageLocation;
    FRotator PageRotation;
    int32_t Role = 0; // 1 rebuilt on refresh, 2 list template, 3 kept out of the visible list
    int32_t ItemId = 0;
    int32_t ItemIndex = -1;
    int32_t HiddenIndex = -1;
    UMenuElement* FocusElements[3] = {};
    FMenuSlotDef* SlotDef = nullptr;
    UMenuPage* Page = nullptr;
    FVector Location;
    FRotator Rotation;
    FVector GoalLocation;
    FRotator GoalRotation;
    FVector StartLocation;
    FRotator StartRotation;
    TArray<int32_t> RevealCountdowns;
    FString LabelText;
    int32_t RevealedCount = 0;
    TArray<FString> LabelLines;
    int32_t LabelDirty = 1;
    int32_t RevealRunning = 1;
    int32_t RevealLimit = 6;
    TArray<FMenuPageCondition> Conditions;
    AActor* Actor = nullptr;
    float LastValue = -1.0f;
    int32_t LayoutDirty = 1;
    FMenuScreenInfo LayoutScreen;
    float LabelScale = 1.0f;
    int32_t WrapWidth = 0;
    int32_t Available = 1;
    int32_t Disabled = 0;

protected:
    void RecomputeUseRotationOffset();

private:
    void SerializeCommands(FSerializer& Ar);
    void SerializeConditions(FSerializer& Ar);
    void SerializeSounds(FSerializer& Ar);
    void SerializeFocusElements(FSerializer& Ar);

    int32_t Kind = 3;
};

// The text of a text object (a game string): its first string member; empty
// for null or an object without one.
FString MenuTextOf(const UObject* TextObject);
// A curve's value at a time (the caller scales percentages by 0.01).
float MenuCurveValue(const class UCurve* Curve, float Time);
