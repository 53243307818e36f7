// The menu model and its slot definitions: defaults, look-ups and the
// stored form. Every field added by a later archive version is read only
// from data of that version on; older data gets the documented default.

#include "menus/content/pages/MenuModel.h"

#include "core/SerializeTypes.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/commands/MenuOwnedMaps.h"
#include "menus/content/commands/MenuSound.h"
#include "object/objects/Class.h"
#include "render_base/canvas/Font.h"
#include "render_base/curves/Curve.h"

// Loads and saves a menu model and the slot definitions it owns. One statement serves both
// directions, so the order of the statements is the stored format. UMenuModel::SerializeContents
// handles its own fields, passes each definition to FMenuSlotDef::Serialize, then stores the event
// ids and, last, the sounds keyed by those ids. Each list starts with a checked count, and an
// archive error ends the work early.
UFont* GMenuDefaultFonts[2] = {};

MG_IMPLEMENT_CLASS(UMenuModel)

namespace
{
// The ids as a 4-byte count and 4-byte entries; a load appends.
void SerializeEventIds(FSerializer& Ar, TArray<int32_t>& Ids)
{
    int32_t Count = Ids.Num();
    if (!SerializeMenuCount(Ar, Count, 4, u"Event id"))
        return;
    if (Ar.IsLoading())
    {
        for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        {
            int32_t Id = 0;
            Ar << Id;
            Ids.AddItem(Id);
        }
        return;
    }
    for (int32_t& Id : Ids)
        Ar << Id;
}

// The event sounds of a model (StoredKinds 1: only kind 1 has a body) or a
// slot definition (kinds 1 and 2): a count, then per event id of the owner
// the id, the kind of its sound (0 for none) and the body.
void SerializeDefinitionSounds(FSerializer& Ar, TArray<int32_t>& EventIds, TMapBase<int32_t, FMenuSound*>& Sounds,
                               bool SecondKindHasBody)
{
    // On save the count comes from the event ids, so an id without a sound still gets a record,
    // and a sound whose id is not listed is not written. The smallest record is id plus kind, 4 +
    // 4 = 8 bytes.
    int32_t Count = EventIds.Num();
    if (!SerializeMenuCount(Ar, Count, 8, u"Event sound"))
        return;
    // Save and load must agree on which kinds carry a body. Without SecondKindHasBody, a sound of
    // kind 2 is stored as id and kind alone and loads as no sound.
    const auto HasBody = [SecondKindHasBody](int32_t Kind) { return Kind == 1 || (Kind == 2 && SecondKindHasBody); };
    if (!Ar.IsLoading())
    {
        for (int32_t Id : EventIds)
        {
            FMenuSound* Sound = FindOwned(Sounds, Id);
            int32_t Kind = Sound ? Sound->Kind : 0;
            Ar << Id << Kind;
            if (Sound && HasBody(Kind))
                Sound->Serialize(Ar);
        }
        return;
    }
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        int32_t Id = 0;
        int32_t Kind = 0;
        Ar << Id << Kind;
        FMenuSound* Sound = HasBody(Kind) ? CreateMenuSound(Kind) : nullptr;
        // The sound enters the map before its body is read, so it already has an owner if the read
        // fails.
        StoreOwned(Sounds, Id, Sound);
        if (Sound)
            Sound->Serialize(Ar);
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Slot definitions.

FMenuSlotDef::~FMenuSlotDef()
{
    DeleteOwned(EventSounds);
}

FMenuSound* FMenuSlotDef::FindEventSound(int32_t EventId) const
{
    return FindOwned(EventSounds, EventId);
}

void FMenuSlotDef::SetEventSound(int32_t EventId, FMenuSound* Sound)
{
    StoreOwned(EventSounds, EventId, Sound);
}

// Data of version 200, for example, holds HideCurve (195), AxisA (197) and Value250 (198), but no
// AxisB (219) and no label block (231). A skipped field without a default set here keeps its
// current value, which in a new definition is the member default.
void FMenuSlotDef::Serialize(FSerializer& Ar)
{
    const int32_t V = Ar.Version;
    SerializeMenuVector(Ar, Origin);
    SerializeMenuVector(Ar, LabelOffset);
    SerializeMenuRef(Ar, MoveCurve);
    SerializeMenuRef(Ar, ShowCurve);
    if (V >= MenuSlotHideCurveVersion)
        SerializeMenuRef(Ar, HideCurve);
    if (V >= MenuSlotAxesVersion)
    {
        SerializeMenuVector(Ar, AxisA);
        // Versions 197 to 218 store one axis, which serves for both. Only a load copies it, since
        // a save must not change the definition.
        if (V >= MenuSlotAxisBVersion)
            SerializeMenuVector(Ar, AxisB);
        else if (Ar.IsLoading())
            AxisB = AxisA;
        SerializeMenuRef(Ar, LabelFadeInCurve);
        SerializeMenuRef(Ar, LabelFadeOutCurve);
    }
    if (V >= MenuSlotValue250Version)
        Ar << Value250;
    Ar << ItemKind << PlaceInPageSpace << FocusRole;
    if (V >= MenuSlotConditionsVersion)
        Ar << HasConditions;
    SerializeMenuVector(Ar, LayoutPoint);
    SerializeMenuVector(Ar, LayoutDirection);
    Ar << LayoutSpacing;
    SerializeMenuRotator(Ar, ItemRotation);
    if (V >= MenuSlotVisibleRowsVersion)
        Ar << VisibleRows;
    Ar << LayoutKind;
    SerializeMenuVector(Ar, SecondLayoutPoint);
    SerializeMenuVector(Ar, SecondLayoutDirection);
    Ar << SecondLayoutSpacing;
    SerializeMenuRotator(Ar, SecondRotation);
    if (V >= MenuSlotVisibleRowsVersion)
        Ar << SecondVisibleRows;
    Ar << SecondLayoutKind;
    SerializeEventIds(Ar, EventIds);
    if (Ar.Error)
        return;
    // Keeps the place of a stored value that no member receives; without the call the later fields
    // would be read from the wrong position.
    SerializeRetiredString(Ar);
    if (V >= MenuSlotAxesVersion)
        SerializeRetiredInt(Ar, 0);
    if (V >= MenuSlotLabelVersion)
    {
        Ar << TextScale << ReferenceHeight;
        SerializeColourRGB(Ar, TextColour);
        SerializeColourRGB(Ar, FocusTextColour);
        if (V >= MenuSlotDisabledColoursVersion)
        {
            SerializeColourRGB(Ar, DisabledTextColour);
            SerializeColourRGB(Ar, DisabledFocusTextColour);
        }
        Ar << FocusLabelAlignment << LabelAlignment << WrapFactor;
        SerializeMenuRef(Ar, FocusFont);
        SerializeMenuRef(Ar, Font);
    }
    // Stands outside the version check, so it covers data without a label block as well as a
    // stored font that is null.
    if (Ar.IsLoading())
    {
        if (!FocusFont)
            FocusFont = GMenuDefaultFonts[1];
        if (!Font)
            Font = GMenuDefaultFonts[0];
    }
    if (V >= MenuSlotFacingVersion)
    {
        SerializeMenuVector(Ar, FocusLabelFacing);
        SerializeMenuVector(Ar, LabelFacing);
    }
    if (V >= MenuSlotLabelSwitchesVersion)
        Ar << FocusLabelVisible << LabelVisible << FocusLabelLeaderLine << LabelLeaderLine << FocusLabelLineAbove
           << LabelLineAbove;
    if (V >= MenuEventSoundsVersion)
        SerializeDefinitionSounds(Ar, EventIds, EventSounds, true);
}

// ---------------------------------------------------------------------------
// The model.

UMenuModel::~UMenuModel()
{
    // TearDown is virtual, and once this destructor has ended a call could only reach the base
    // class, so it has to happen here. The definitions are deleted here and not in TearDown, so
    // pointers to them outlast the tear-down.
    TearDownOnceInDestructor();
    DeleteEventSounds();
    for (FMenuSlotDef* Def : SlotDefs)
        delete Def;
}

void UMenuModel::TearDown()
{
    DeleteEventSounds();
    UObject::TearDown();
}

void UMenuModel::DeleteEventSounds()
{
    DeleteOwned(EventSounds);
}

FMenuSlotDef* UMenuModel::FindSlotDef(int32_t SlotId) const
{
    for (FMenuSlotDef* Def : SlotDefs)
        if (Def && Def->SlotId == SlotId)
            return Def;
    return nullptr;
}

// The id is not checked for duplicates and NextSlotId is left alone. A second definition with the
// same id is owned and stored, but FindSlotDef keeps returning the first.
FMenuSlotDef* UMenuModel::AddSlotDef(int32_t SlotId)
{
    auto* Def = new FMenuSlotDef(SlotId);
    SlotDefs.AddItem(Def);
    return Def;
}

FMenuSound* UMenuModel::FindEventSound(int32_t EventId) const
{
    return FindOwned(EventSounds, EventId);
}

void UMenuModel::SetEventSound(int32_t EventId, FMenuSound* Sound)
{
    StoreOwned(EventSounds, EventId, Sound);
}

void UMenuModel::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    const int32_t V = Ar.Version;
    Ar << NextSlotId;
    SerializeMenuVector(Ar, PointA);
    SerializeMenuVector(Ar, PointB);
    if (V >= MenuModelAnchorVersion)
    {
        SerializeMenuVector(Ar, PointC);
        SerializeMenuVector(Ar, PointD);
    }
    else if (Ar.IsLoading())
    {
        PointC = FVector(-128.0f, 0.0f, 96.0f);
        PointD = FVector(-24.0f, 0.0f, -48.0f);
    }
    SerializeMenuRef(Ar, PageCurve);
    if (V >= MenuModelAnchorVersion)
    {
        SerializeMenuVector(Ar, AnchorPoint);
        SerializeMenuRotator(Ar, AnchorRotation);
        SerializeMenuVector(Ar, AnchorOffset);
        SerializeMenuRef(Ar, FocusCurve);
    }
    else if (Ar.IsLoading())
    {
        AnchorPoint = FVector();
        AnchorRotation = FRotator();
        AnchorOffset = FVector();
        FocusCurve = nullptr;
    }

    // A definition takes at least its id, origin and label offset.
    int32_t Count = SlotDefs.Num();
    if (!SerializeMenuCount(Ar, Count, 28, u"Slot definition"))
        return;
    if (Ar.IsLoading())
    {
        for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        {
            int32_t SlotId = 0;
            Ar << SlotId;
            // The id is read here because the body starts after it. Definitions are appended, so
            // those the model already has stay in front.
            AddSlotDef(SlotId)->Serialize(Ar);
        }
    }
    else
    {
        for (FMenuSlotDef* Def : SlotDefs)
        {
            Ar << Def->SlotId;
            Def->Serialize(Ar);
        }
    }
    SerializeEventIds(Ar, EventIds);
    if (Ar.Error)
        return;

    // The default for old data differs from the member default: a model read from version 212 gets
    // Mode 1, while a newly made one has Mode 0.
    if (V >= MenuModelAnchorVersion)
        Ar << Mode;
    else if (Ar.IsLoading())
        Mode = 1;
    if (V >= MenuModelPageConditionVersion)
        Ar << UsePageCondition;
    if (V >= MenuModelReserved241Version)
        Ar << Reserved241;
    // The stored order does not follow the version numbers. Data of version 260 has the force
    // options (250) but neither ScrollFocusMode (266) nor ClickMode (275), so sorting these checks
    // by version would misread newer data.
    if (V >= MenuModelScrollFocusVersion)
        Ar << ScrollFocusMode;
    if (V >= MenuModelClickModeVersion)
        Ar << ClickMode;
    if (V >= MenuModelForceOptionsVersion)
        Ar << ForceOptionBOn << ForceOptionBOff << ForceOptionAOn << ForceOptionAOff;
    if (V >= MenuEventSoundsVersion)
        SerializeDefinitionSounds(Ar, EventIds, EventSounds, false);
}
