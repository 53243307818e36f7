// The page item base: construction, stored form, copies and labels.

#include "menus/content/items/MenuItem.h"

#include "core/Random.h"
#include "core/SerializeTypes.h"
#include "engine/actor/Actor.h"
#include "engine/input/InputReflection.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/MenuMath.h"
#include "menus/content/MenuRecords.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/commands/MenuOwnedMaps.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/manager/MenuManager.h"
#include "menus/manager/MenuRequest.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/curves/Curve.h"

#include <algorithm>
#include <bit>

// Walks the properties of the object's class and returns a copy of the first string value it can
// reach. A string property whose address comes back null is passed over and the search goes on.
FString MenuTextOf(const UObject* TextObject)
{
    UObject* Object = const_cast<UObject*>(TextObject);
    if (!Object || !Object->GetClass())
        return FString();
    for (FPropertyIterator It(Object->GetClass()); It; ++It)
        if (It->IsA(UStrProperty::StaticClass()))
            if (uint8_t* Value = MemberAddressOf(Object, *It))
                return ValueAt<FString>(Value);
    return FString();
}

// A null curve gives 100, which becomes a factor of 1.0 once the caller scales it by 0.01, so no
// curve means full effect. The grid sizes are the curve's own and have to be fetched before
// Evaluate.
float MenuCurveValue(const UCurve* Curve, float Time)
{
    if (!Curve)
        return 100.0f;
    float GridX = 0.0f;
    float GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    return Curve->Evaluate(Time, GridX, GridY);
}

// ---------------------------------------------------------------------------
// Construction.

FMenuDataElement::FMenuDataElement() = default;

FMenuDataElement::FMenuDataElement(FMenuSlotDef* InSlotDef, UMenuPage* InPage) : SlotDef(InSlotDef), Page(InPage)
{
    // The keys matter even while they hold null: CopyFrom walks the keys of this item and fills
    // those, so an event without a key here would get no command or sound from the source.
    if (SlotDef)
        for (int32_t Id : SlotDef->EventIds)
        {
            EventCommands.SetValue(Id, nullptr);
            EventSounds.SetValue(Id, nullptr);
        }
}

FMenuDataElement::~FMenuDataElement()
{
    // The handle GetOrMakeItemIndex may have made refers to this object, so it is given back
    // before the item goes.
    ReleaseMenuHandle(this);
    DeleteOwned(EventCommands);
    DeleteOwned(EventSounds);
}

void FMenuDataElement::AfterLoad()
{
    for (auto& Pair : EventCommands)
        if (Pair.Value)
            Pair.Value->AfterLoad();
}

int32_t FMenuDataElement::GetOrMakeItemIndex()
{
    if (ItemIndex == -1)
        ItemIndex = MenuHandleOf(this, EMenuHandleKind::Item);
    return ItemIndex;
}

// OR-ing the axes lets one mask test cover all three, because a full turn is 65536 units and
// leaves the low 16 bits clear. Yaw 65536 gives flag 0, yaw 16384 gives flag 1. ApplyState tests
// the flag and not the offset, so this has to run after each change of RotationOffset.
void FMenuDataElement::RecomputeUseRotationOffset()
{
    // A whole number of turns is no rotation.
    UseRotationOffset = ((RotationOffset.Pitch | RotationOffset.Yaw | RotationOffset.Roll) & 0xFFFF) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Commands, sounds, conditions.

FMenuCommand* FMenuDataElement::FindEventCommand(int32_t EventId) const
{
    return FindOwned(EventCommands, EventId);
}

FMenuSound* FMenuDataElement::FindEventSound(int32_t EventId) const
{
    return FindOwned(EventSounds, EventId);
}

void FMenuDataElement::SetEventCommand(int32_t EventId, FMenuCommand* Command)
{
    StoreOwned(EventCommands, EventId, Command);
}

void FMenuDataElement::SetEventSound(int32_t EventId, FMenuSound* Sound)
{
    StoreOwned(EventSounds, EventId, Sound);
}

void FMenuDataElement::AddCondition(int32_t Type, int32_t Arg1, int32_t Arg2, int32_t Negate, int32_t Sufficient)
{
    Conditions.AddItem(FMenuPageCondition{Type, Arg1, Arg2, Negate, Sufficient, 0, nullptr, this});
}

int32_t FMenuDataElement::IsAvailable(FMenuManager* Manager)
{
    // Without a slot definition, or with HasConditions clear, the answer is 1 and neither
    // Conditions nor Manager is looked at. The result is returned and not written to Available,
    // the field that Draw and NormalizeListFocus read.
    return !SlotDef || !SlotDef->HasConditions || MenuConditionsHold(Conditions, Manager) ? 1 : 0;
}

void FMenuDataElement::ResetFocusElements()
{
    for (UMenuElement* Element : FocusElements)
        if (Element)
            Element->Reset();
}

// Walks the list from the present focus in steps of Step and notes two candidates: the first
// available template (role 2, outside slots of layout kind 3) and the first other available item.
// A template wins even when the other was met earlier. With 4 entries, focus 1 and Step -1 the
// visits are 1, 0, 3, 2 and 1 again.
int32_t FMenuDataElement::NormalizeListFocus(const TArray<FMenuDataElement*>& List, FMenuManager* Manager,
                                             int32_t Step)
{
    const int32_t Count = List.Num();
    if (Count == 0 || !Manager)
        return 0;
    int32_t Position = Manager->FocusedElement;
    int32_t Template = -1;
    int32_t Other = -1;
    bool SeenAvailable = false;
    for (int32_t Visit = 0; Visit <= Count; ++Visit)
    {
        if (Position >= Count || Position < 0)
            Position = Count - 1;
        const FMenuDataElement* Item = List[Position];
        if (Item && Item->Available)
        {
            SeenAvailable = true;
            const bool Scrolling = Item->SlotDef && Item->SlotDef->LayoutKind == 3;
            if (Item->Role == 2 && !Scrolling)
            {
                if (Template < 0)
                    Template = Position;
            }
            else if (Other < 0)
                Other = Position;
        }
        Position += Step;
    }
    // With no candidate the position reached after the last step is used, which may lie outside
    // the list. The double modulo brings it back: -1 with 4 entries gives (-1 % 4 + 4) % 4 = 3.
    // The focus is therefore written even when the method returns 0 for a list without available
    // items.
    const int32_t Chosen = Template >= 0 ? Template : (Other >= 0 ? Other : Position);
    Manager->FocusedElement = ((Chosen % Count) + Count) % Count;
    return SeenAvailable ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Placement and states.

void FMenuDataElement::SetHomeLocation(const FVector& Point, bool AlsoBase)
{
    HomeLocation = GoalLocation = StartLocation = Point;
    if (AlsoBase)
        Location = Point;
}

void FMenuDataElement::SetHomeRotation(const FRotator& InRotation, bool AlsoBase)
{
    HomeRotation = GoalRotation = StartRotation = InRotation;
    if (AlsoBase)
        Rotation = InRotation;
}

void FMenuDataElement::MoveTo(const FVector& Position)
{
    // The move starts from where the item stands now, so a new goal given halfway through a move
    // causes no jump back to the old start.
    StartLocation = Location;
    GoalLocation = Position;
}

void FMenuDataElement::ComputeStatePlacement(const FVector& Point, const FMenuDataRecordB& Record,
                                             FVector& OutLocation, FRotator& OutRotation) const
{
    // The record's location is an offset in the item's home frame, so it is turned before it is
    // added to a base. With no home rotation, HomeLocation (100, 0, 0), Point (50, 0, 0) and an
    // offset of (10, 0, 0), the result is (60, 0, 0) when the record follows the item and (110, 0,
    // 0) when it does not.
    const FVector Turned = TurnByRotator(Record.Location, HomeRotation);
    OutLocation = Record.FollowItem ? Point + Turned : Turned + HomeLocation;
    OutRotation = ComposeRotators(Record.Rotation, HomeRotation);
}

void FMenuDataElement::StartStateMove(const FMenuDataRecordB& Record, const FVector& Point)
{
    if (!Record.ApplyPlacement)
        return;
    FVector Goal;
    FRotator GoalTurn;
    ComputeStatePlacement(Point, Record, Goal, GoalTurn);
    StartLocation = Location;
    GoalLocation = Goal;
    StartRotation = Rotation;
    GoalRotation = GoalTurn;
}

void FMenuDataElement::ApplyState(const FVector& Point, const FMenuDataRecordB& Record, float Time,
                                  const FMenuDataRecordB* Previous, const FVector* PreviousPoint)
{
    // LastValue is stored before OnValueChanged runs, so an override finds the new value in it. A
    // record without a value resets it to -1 and does not call the hook.
    if (Record.ApplyValue)
    {
        LastValue = Record.Value;
        OnValueChanged(Record.Value);
    }
    else
        LastValue = -1.0f;

    if (Record.ApplyPlacement)
    {
        FVector NewLocation;
        FRotator NewRotation;
        ComputeStatePlacement(Point, Record, NewLocation, NewRotation);
        if (Record.FollowItem)
            Location = Point;
        if (UseRotationOffset)
            NewRotation += RotationOffset;
        if (Actor)
        {
            if (Previous && Record.BlendCurve)
            {
                FVector OldLocation;
                FRotator OldRotation;
                ComputeStatePlacement(PreviousPoint ? *PreviousPoint : Point, *Previous, OldLocation, OldRotation);
                // The curve gives a percentage of the new state. At 25, F is 0.25 and an axis
                // going from 200 to 1000 becomes 0.25 * 1000 + 0.75 * 200 = 400. F is not clamped,
                // so a curve above 100 carries the actor past the new placement.
                const float F = MenuCurveValue(Record.BlendCurve, Time) * 0.01f;
                const auto Mix = [F](int32_t To, int32_t From) { return int32_t(F * float(To) + (1.0f - F) * float(From)); };
                Actor->msPosition.Location = NewLocation * F + OldLocation * (1.0f - F);
                Actor->msPosition.Rotation = FRotator(Mix(NewRotation.Pitch, OldRotation.Pitch),
                                                      Mix(NewRotation.Yaw, OldRotation.Yaw),
                                                      Mix(NewRotation.Roll, OldRotation.Roll));
            }
            else
            {
                Actor->msPosition.Location = NewLocation;
                Actor->msPosition.Rotation = NewRotation;
            }
        }
    }

    // SetTextObject answers false for the text object the item already has, so applying the same
    // state again does not restart the label.
    if (Record.SetText && SetTextObject(Record.TextObject))
    {
        LabelDirty = 1;
        RevealLimit = 6;
    }
    UseOwnColour = Record.UseColour;
    if (Record.UseColour)
        OwnColour = Record.Colour;
}

// ---------------------------------------------------------------------------
// Texts and labels.

FString FMenuDataElement::GetLabelSourceText() const
{
    return UseOwnText || !TextObject ? OwnText : MenuTextOf(TextObject);
}

bool FMenuDataElement::HasLabelSourceText() const
{
    return UseOwnText || !TextObject ? !OwnText.IsEmpty() : !MenuTextOf(TextObject).IsEmpty();
}

void FMenuDataElement::ResetRevealCountdowns()
{
    RevealCountdowns.Empty();
    if (const int32_t Count = GetLabelSourceText().Len(); Count > 0)
        RevealCountdowns.AddZeroed(Count);
}

bool FMenuDataElement::SetTextObject(UObject* Object)
{
    if (Object == TextObject)
        return false;
    // The new object has to be in place before ResetRevealCountdowns, which measures the text
    // through it.
    TextObject = Object;
    LabelText = u"|"; // never equals a real line
    LayoutDirty = 1;
    ResetRevealCountdowns();
    return true;
}

void FMenuDataElement::SetOwnText(const FString& Text, int32_t UseOwn)
{
    OwnText = Text;
    UseOwnText = UseOwn;
    if (UseOwn)
    {
        LabelText = u"|";
        LayoutDirty = 1;
        ResetRevealCountdowns();
    }
}

void FMenuDataElement::SetLabel(const FMenuListRow& Row, FMenuDataElement* Source)
{
    if (Source)
        CopyFrom(Source);
    ItemIndex = Row.Value;
    const FMenuDataElement* TextOwner = Source ? Source : this;
    // Row text is taken over when the text owner has a text object and the row says something
    // else. An equal text is skipped, which keeps the label from starting over each time the same
    // row is set.
    if (TextOwner->TextObject && !(Row.Text == GetLabelSourceText()))
    {
        SetOwnText(Row.Text, 1);
        LabelDirty = 1;
        RevealLimit = 6;
    }
}

void FMenuDataElement::LayoutLabel(UCanvas* Canvas, const FMenuScreenInfo& Screen, UFont* InFont,
                                   const FString& Text, TArray<FString>& Lines)
{
    // Neither the font nor Text is compared, so code that changes the text has to set LayoutDirty,
    // as SetTextObject does.
    if (Screen == LayoutScreen && !LayoutDirty)
        return;
    const float TextScale = SlotDef ? SlotDef->TextScale : 1.0f;
    const int32_t ReferenceHeight = SlotDef && SlotDef->ReferenceHeight > 0 ? SlotDef->ReferenceHeight : 600;
    const float Wrap = SlotDef ? SlotDef->WrapFactor : 0.25f;
    // The scale follows the screen height and is held at 0.6 or more; the wrap width is divided by
    // it because the lines are measured without it. On a 1600 x 900 screen without a slot
    // definition the scale is 900 / 600 = 1.5 and the width 1600 * 0.25 * 0.95 / 1.5 = 253 after
    // truncation.
    LabelScale = std::max(0.6f, float(Screen.Height) * TextScale / float(ReferenceHeight));
    WrapWidth = int32_t(float(Screen.Width) * Wrap * 0.95f / LabelScale);
    Lines.Empty();
    if (Canvas && InFont)
        Canvas->WrapTextToLines(*Text, Lines, float(WrapWidth), InFont, u'|');
    else
    {
        // Without a canvas to measure, the text breaks only where it asks to.
        FString Line;
        for (int32_t I = 0; I < Text.Len(); ++I)
        {
            if (Text[I] == u'|')
            {
                Lines.AddItem(Line);
                Line = FString();
                continue;
            }
            const char16_t Character[2] = {Text[I], 0};
            Line += Character;
        }
        // A break at the end adds no empty line: "AB|" gives one line, while "AB||C" gives three,
        // the middle one empty. An empty text still gives one empty line, so Lines is not left
        // without an entry.
        if (!Line.IsEmpty() || Lines.Num() == 0)
            Lines.AddItem(Line);
    }
    LayoutScreen = Screen;
    LayoutDirty = 0;
}

void FMenuDataElement::UpdateLabelLayout(UCanvas* Canvas, const FMenuScreenInfo& Screen, UFont* InFont)
{
    // A label laid out for this screen keeps its lines; the source text is
    // not even copied then (this runs for every label of every frame).
    if (Screen == LayoutScreen && !LayoutDirty)
        return;
    LayoutLabel(Canvas, Screen, InFont, GetLabelSourceText(), LabelLines);
}

// Builds LabelText anew from the first line and lowers each running countdown by one per call;
// Draw calls it at most once per live label. With Limit 6 and a countdown of 6, the position shows
// '_' for two calls (5 and 4 left), a random character from '*' on at 3, one from '!' on at 2, 1
// and 0, and the real character from the seventh call.
void FMenuDataElement::RevealStep(int32_t Limit)
{
    if (LabelLines.Num() == 0 || LabelText == LabelLines[0])
        return;
    const FString& First = LabelLines[0];
    const int32_t Count = std::min(RevealCountdowns.Num(), First.Len());
    FString Shown;
    int32_t Revealed = 0;
    for (int32_t I = 0; I < Count; ++I)
    {
        char16_t Character = First[I];
        if (RevealCountdowns[I] > 0)
        {
            const int32_t Left = --RevealCountdowns[I];
            const float X = RandomUnitFloat();
            if (Left > Limit / 2)
                Character = u'_';
            else if (Left > 2)
                Character = char16_t(u'*' + int32_t(6.0f * X));
            else
                Character = char16_t(u'!' + int32_t(93.0f * X));
            // The random range reaches the backslash, since '!' is 33 and 33 + 59 = 92. The swap
            // is made for scrambled positions alone, so a backslash of the text itself is still
            // shown.
            if (Character == u'\\')
                Character = u'#';
        }
        else
            ++Revealed;
        const char16_t Text[2] = {Character, 0};
        Shown += Text;
    }
    RevealedCount = Revealed;
    LabelText = Shown;
}

void FMenuDataElement::Draw(FMenuLabelList& Labels, UCanvas* Canvas, const FMenuScreenInfo& Screen, int32_t Entered,
                            int32_t Live, int32_t Highlighted, int32_t OptionAllowed, const FVector& Direction,
                            uint8_t Alpha, UMenuPage* InPage)
{
    FMenuLabel& Label = Labels.Add();
    Label.Page = InPage;
    Label.Item = this;
    // One default slot definition for every item without its own: made once,
    // not made and destroyed with each label of each frame.
    static const FMenuSlotDef Defaults;
    const FMenuSlotDef& Def = SlotDef ? *SlotDef : Defaults;
    FVector Facing = Entered ? Def.FocusLabelFacing : Def.LabelFacing;
    Facing.NormalizeIfLong();
    Label.Facing = Facing;
    Label.Alignment = Entered ? Def.FocusLabelAlignment : Def.LabelAlignment;
    Label.Visible = Entered ? Def.FocusLabelVisible : Def.LabelVisible;
    Label.LineAbove = Entered ? Def.FocusLabelLineAbove : Def.LabelLineAbove;
    Label.LeaderLine = (Entered ? Def.FocusLabelLeaderLine : Def.LabelLeaderLine) && OptionAllowed ? 1 : 0;
    UFont* LabelFont = Highlighted ? Def.FocusFont : Def.Font;
    if (!LabelFont)
        LabelFont = GMenuDefaultFonts[Highlighted ? 1 : 0];
    Label.Font = LabelFont;
    FColor Colour;
    // An own colour wins over the disabled and focus colours. Available counts just for an item
    // that is not highlighted; a highlighted one looks at Disabled alone.
    if (UseOwnColour)
        Colour = OwnColour;
    else if (Highlighted)
        Colour = Disabled ? Def.DisabledFocusTextColour : Def.FocusTextColour;
    else
        Colour = Available && !Disabled ? Def.TextColour : Def.DisabledTextColour;
    Colour.A = Alpha;
    Label.Colour = Colour;
    const UMenuModel* Model = InPage ? InPage->Model : nullptr;
    Label.DistanceFade = Model && Model->Mode == 2 ? 0 : 1;
    // ApplyState writes the blended placement to the actor and not to Location, so the actor is
    // asked first to keep the label on a moving object.
    Label.Anchor = Actor ? Actor->msPosition.Location : Location;
    Label.Offset = Direction;
    Label.Reveal = Live;
    UpdateLabelLayout(Canvas, Screen, LabelFont);
    Label.Scale = LabelScale;
    if (Live)
    {
        // A dirty label takes the whole first line at once; RevealStep then finds the text equal
        // to the line and returns without touching the countdowns. While a label is not live, this
        // method leaves its text as it was.
        if (LabelDirty)
        {
            LabelText = LabelLines.Num() ? LabelLines[0] : FString();
            RevealedCount = 0;
            LabelDirty = 0;
        }
        if (RevealRunning)
            RevealStep(RevealLimit);
    }
    AssignMenuLines(Label.Lines, LabelLines);
    Label.Text = LabelText;
}

// ---------------------------------------------------------------------------
// Copies.

void FMenuDataElement::CopyFrom(FMenuDataElement* Other)
{
    // A copy onto itself would add to Conditions while the loop below walks the same array.
    if (!Other || Other == this)
        return;
    HomeLocation = Location = GoalLocation = StartLocation = Other->HomeLocation;
    HomeRotation = Rotation = GoalRotation = StartRotation = Other->HomeRotation;
    SetTextObject(Other->TextObject);
    ItemId = Other->ItemId;
    Role = Other->Role;
    // Going through AddCondition makes this item the owner of each copied condition; an array copy
    // would keep the source as owner.
    for (const FMenuPageCondition& Condition : Other->Conditions)
        AddCondition(Condition.ConditionType, Condition.ConditionArg1, Condition.ConditionArg2, Condition.Negate,
                     Condition.Sufficient);
    // The item's own keys decide what is copied. With keys 1 and 2 here and commands for 2 and 3
    // in the source, key 1 ends as null, 2 gets a copy and 3 is left out. No key is added during
    // the walk, so it stays valid. Copies are needed because each item deletes its own commands.
    for (auto& Pair : EventCommands)
    {
        FMenuCommand* Source = Other->FindEventCommand(Pair.Key);
        FMenuCommand* Copy = Source ? Source->CopyForOwner(nullptr, this) : nullptr;
        delete Pair.Value;
        Pair.Value = Copy;
    }
    for (auto& Pair : EventSounds)
    {
        FMenuSound* Copy = CopySound(Other->FindEventSound(Pair.Key));
        delete Pair.Value;
        Pair.Value = Copy;
    }
    Scale = Other->Scale;
    RotationOffset = Other->RotationOffset;
    RecomputeUseRotationOffset();
}

// ---------------------------------------------------------------------------
// Stored form.

void FMenuDataElement::SerializeCommands(FSerializer& Ar)
{
    // A command for an event the slot does not raise is dropped.
    SerializeEventCommands(Ar, EventCommands, nullptr, this, SlotDef ? &SlotDef->EventIds : nullptr);
}

void FMenuDataElement::SerializeConditions(FSerializer& Ar)
{
    const bool Flags = Ar.Version >= MenuItemConditionFlagsVersion;
    int32_t Count = Conditions.Num();
    // The size is what one stored condition takes: five four-byte values make 20, the three of
    // older files make 12.
    if (!SerializeMenuCount(Ar, Count, Flags ? 20 : 12, u"Item condition"))
        return;
    if (Ar.IsLoading())
    {
        Conditions.Empty();
        for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        {
            FMenuPageCondition Condition;
            Ar << Condition.ConditionType << Condition.ConditionArg1 << Condition.ConditionArg2;
            // The file holds Sufficient before Negate, the reverse of AddCondition's parameters,
            // and the saving loop below must keep the same order. Older files lack both, and the
            // fields then keep their defaults.
            if (Flags)
                Ar << Condition.Sufficient << Condition.Negate;
            Condition.OwnerItem = this;
            Conditions.AddItem(Condition);
        }
        return;
    }
    for (FMenuPageCondition& Condition : Conditions)
    {
        Ar << Condition.ConditionType << Condition.ConditionArg1 << Condition.ConditionArg2;
        if (Flags)
            Ar << Condition.Sufficient << Condition.Negate;
    }
}

void FMenuDataElement::SerializeSounds(FSerializer& Ar)
{
    FEventSoundRules Rules;
    Rules.SecondKindHasBody = true;
    Rules.SecondKindTarget = this;
    Rules.Defaults = SlotDef ? &SlotDef->EventSounds : nullptr;
    SerializeEventSounds(Ar, EventSounds, Rules);
}

void FMenuDataElement::SerializeFocusElements(FSerializer& Ar)
{
    if (!Ar.IsLoading())
    {
        int32_t Count = 3;
        Ar << Count;
        for (UMenuElement*& Element : FocusElements)
            SerializeMenuRef(Ar, Element);
        return;
    }
    int32_t Count = 0;
    if (!SerializeMenuCount(Ar, Count, 1, u"Focus element"))
        return;
    // References past the third are read as well, because the data after them starts where the
    // last one ends. With fewer than three stored, the remaining entries keep what they held.
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        UMenuElement* Element = nullptr;
        SerializeMenuRef(Ar, Element);
        if (I < 3)
            FocusElements[I] = Element;
    }
}

void FMenuDataElement::Serialize(FSerializer& Ar)
{
    const int32_t V = Ar.Version;
    if (!Ar.IsLoading())
    {
        // The page reads the kind before it makes the item: the kind the
        // item was made as, so that its data is read back by its own class.
        int32_t StoredKind = Kind;
        Ar << StoredKind;
    }
    // From here on the order of the blocks is the file format, and the version tests decide which
    // blocks are there. A file of version 225, for example, has no conditions, sounds or scale,
    // but it has a text object reference, role data, focus elements and the old label block. An
    // error ends the work early, since the position in the archive can no longer be relied on.
    SerializeCommands(Ar);
    if (Ar.Error)
        return;
    if (V >= MenuItemConditionsVersion)
        SerializeConditions(Ar);
    if (V >= MenuItemSoundsVersion)
        SerializeSounds(Ar);
    if (Ar.Error)
        return;
    SerializeMenuVector(Ar, PageLocation);
    SerializeMenuRotator(Ar, PageRotation);
    if (V >= MenuItemScaleVersion)
    {
        SerializeMenuRotator(Ar, RotationOffset);
        Ar << Scale;
    }
    else if (Ar.IsLoading())
    {
        RotationOffset = FRotator();
        Scale = 1.0f;
    }
    if (Ar.IsLoading())
        RecomputeUseRotationOffset();
    if (V >= MenuItemTextObjectVersion)
        SerializeMenuRef(Ar, TextObject);
    else
        SerializeRetiredString(Ar);
    // Runs after the text object is read, because the countdowns are sized by its text.
    if (Ar.IsLoading())
        ResetRevealCountdowns();
    if (V >= MenuItemRoleVersion)
    {
        // An index naming a run-time object (the item itself, most often)
        // means nothing in a file.
        int32_t StoredIndex = !Ar.IsLoading() && IsLiveMenuHandle(ItemIndex) ? -1 : ItemIndex;
        Ar << Role << ItemId << StoredIndex;
        if (Ar.IsLoading())
            ItemIndex = StoredIndex;
        if (V <= MenuItemRetiredRoleWordLast)
            SerializeRetiredInt(Ar, 0);
    }
    if (V >= MenuItemFocusElementsVersion)
        SerializeFocusElements(Ar);
    // The block is two words, six bytes, two words and two object references. It has to be passed
    // in full, because a derived kind such as the mesh item reads its own data right after this
    // method.
    if (V < MenuItemLabelBlockVersion)
    {
        // The label settings once stored per item, read and dropped.
        for (int32_t I = 0; I < 2; ++I)
            SerializeRetiredInt(Ar, 0);
        uint8_t Bytes[6] = {};
        Ar.TransferBytes(Bytes, 6);
        for (int32_t I = 0; I < 2; ++I)
            SerializeRetiredInt(Ar, 0);
        for (int32_t I = 0; I < 2; ++I)
        {
            UObject* Dropped = nullptr;
            Ar.TransferObjectRef(Dropped);
        }
    }
}
