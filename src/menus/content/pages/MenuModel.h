#pragma once
// The menu model (class "MenuModel" of package MGXMenus): the blueprint that
// pages of one shape share. It holds the page's reference points and the
// anchor of the menu cube, two curves, a few page switches, the page event
// ids with their default sounds, and one slot definition per item slot: the
// kind of the slot's items, their layout, curves, label look and event ids.
// Pages find a slot's definition by its id; every item keeps a pointer to
// the definition of its slot.
//
// Slot definitions are held one by one (each at a fixed address, since items
// point at them) and owned by the model with their sounds; the curves and
// fonts they name are not owned.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/math/Color.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "object/objects/Object.h"

#include <cstdint>

class FMenuSound;
class UCurve;
class UFont;

// The two default label fonts, set by the menu launcher when it begins play
// (index 0 the first, 1 the second); null until then.
extern UFont* GMenuDefaultFonts[2];

// Archive versions that changed a model or a slot definition.
inline constexpr int32_t MenuModelAnchorVersion = 213; // points C, D, the anchor and Mode
inline constexpr int32_t MenuSlotHideCurveVersion = 195;
inline constexpr int32_t MenuSlotAxesVersion = 197;
inline constexpr int32_t MenuSlotValue250Version = 198;
inline constexpr int32_t MenuSlotAxisBVersion = 219;
inline constexpr int32_t MenuSlotConditionsVersion = 227;
inline constexpr int32_t MenuSlotVisibleRowsVersion = 230;
inline constexpr int32_t MenuSlotLabelVersion = 231;
inline constexpr int32_t MenuSlotFacingVersion = 232;
inline constexpr int32_t MenuEventSoundsVersion = 233;
inline constexpr int32_t MenuModelPageConditionVersion = 237;
inline constexpr int32_t MenuModelReserved241Version = 241;
inline constexpr int32_t MenuSlotLabelSwitchesVersion = 246;
inline constexpr int32_t MenuModelForceOptionsVersion = 250;
inline constexpr int32_t MenuModelScrollFocusVersion = 266;
inline constexpr int32_t MenuSlotDisabledColoursVersion = 268;
inline constexpr int32_t MenuModelClickModeVersion = 275;

struct FMenuSlotDef
{
    explicit FMenuSlotDef(int32_t InSlotId = -1) : SlotId(InSlotId) {}
    ~FMenuSlotDef();
    FMenuSlotDef(const FMenuSlotDef&) = delete;
    FMenuSlotDef& operator=(const FMenuSlotDef&) = delete;

    // The body after the slot id (see MenuModel.cpp for the stored order).
    void Serialize(FSerializer& Ar);
    FMenuSound* FindEventSound(int32_t EventId) const;
    // Deletes the sound held under the id and stores Sound (or none).
    void SetEventSound(int32_t EventId, FMenuSound* Sound);

    int32_t SlotId = -1;
    int32_t ItemKind = 8;
    int32_t PlaceInPageSpace = 1;
    int32_t FocusRole = 0; // 0 or 2: the slot is in the page's focus order
    int32_t HasConditions = 0;
    int32_t LayoutKind = 2; // 0 free, 1 line, 2 ring, 3 scrolling list
    FVector LayoutPoint{0.0f, -48.0f, 0.0f};
    FVector LayoutDirection{0.0f, 0.0f, 1.0f};
    float LayoutSpacing = 48.0f;
    int32_t VisibleRows = -1;
    FRotator ItemRotation;
    int32_t SecondLayoutKind = 2;
    FVector SecondLayoutPoint{0.0f, -48.0f, -60.0f};
    FVector SecondLayoutDirection{0.0f, 0.0f, 1.0f};
    float SecondLayoutSpacing = 15.0f;
    int32_t SecondVisibleRows = -1;
    FRotator SecondRotation;
    FVector Origin;
    FVector LabelOffset;
    UCurve* MoveCurve = nullptr;
    UCurve* ShowCurve = nullptr;
    UCurve* HideCurve = nullptr;
    TArray<int32_t> EventIds;
    TMapBase<int32_t, FMenuSound*> EventSounds; // owned
    FVector AxisA;
    FVector AxisB;
    UCurve* LabelFadeInCurve = nullptr;
    UCurve* LabelFadeOutCurve = nullptr;
    float TextScale = 1.0f;
    int32_t ReferenceHeight = 600;
    FColor TextColour{255, 255, 255, 255};
    FColor FocusTextColour{34, 110, 183, 255};
    FColor DisabledTextColour{153, 153, 153, 255};
    FColor DisabledFocusTextColour{20, 70, 70, 255};
    int32_t FocusLabelAlignment = 0;
    FVector FocusLabelFacing{1.0f, 0.0f, 0.0f};
    int32_t LabelVisible = 1;
    int32_t LabelLeaderLine = 1;
    int32_t LabelLineAbove = 0;
    int32_t LabelAlignment = 0;
    FVector LabelFacing{1.0f, 0.0f, 0.0f};
    int32_t FocusLabelVisible = 1;
    int32_t FocusLabelLeaderLine = 1;
    int32_t FocusLabelLineAbove = 0;
    float WrapFactor = 0.25f;
    UFont* FocusFont = nullptr;
    UFont* Font = nullptr;
    int32_t Value250 = 250;
};

class UMenuModel : public UObject
{
    MG_DECLARE_CLASS(UMenuModel, UObject, u"MenuModel")

public:
    UMenuModel() = default;
    ~UMenuModel() override;
    void SerializeContents(FSerializer& Ar) override;
    // Deletes the model's event sounds, then the object's tear-down.
    void TearDown() override;

    // The first definition with the id; null when none.
    FMenuSlotDef* FindSlotDef(int32_t SlotId) const;
    // Appends a new default definition with the id.
    FMenuSlotDef* AddSlotDef(int32_t SlotId);
    FMenuSound* FindEventSound(int32_t EventId) const;
    // Deletes the sound held under the id (unless it is Sound itself) and
    // stores Sound (or none).
    void SetEventSound(int32_t EventId, FMenuSound* Sound);

    int32_t NextSlotId = 0;
    TArray<FMenuSlotDef*> SlotDefs; // owned
    TArray<int32_t> EventIds;
    TMapBase<int32_t, FMenuSound*> EventSounds; // owned; only kind 1 is stored
    FVector PointA{-128.0f, 0.0f, 96.0f};
    FVector PointB{-24.0f, 0.0f, -48.0f};
    FVector PointC{-128.0f, 0.0f, 96.0f};
    FVector PointD{-24.0f, 0.0f, -48.0f};
    UCurve* PageCurve = nullptr;
    FVector AnchorPoint;
    FRotator AnchorRotation;
    FVector AnchorOffset;
    UCurve* FocusCurve = nullptr;
    // 0: part of its group's scene; 1: an overlay over a mode-0 page; 2: a
    // page in front of the camera.
    int32_t Mode = 0;
    int32_t UsePageCondition = 0;
    int32_t Reserved241 = 0;
    int32_t ScrollFocusMode = 0;
    int32_t ClickMode = 0;
    int32_t ForceOptionBOn = 0;
    int32_t ForceOptionBOff = 0;
    int32_t ForceOptionAOn = 0;
    int32_t ForceOptionAOff = 0;

private:
    void DeleteEventSounds();
};
