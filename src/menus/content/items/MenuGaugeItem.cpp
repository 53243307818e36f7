// The mesh gauge items (kinds 2 and 16).

#include "menus/content/items/MenuGaugeItem.h"

#include "engine/TextureTransforms.h"
#include "engine/actor/Actor.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/manager/MenuManager.h"
#include "menus/manager/MenuRequests.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"

#include <algorithm>

namespace
{
// The animation flag, the curve and the states are stored from this version on.
constexpr int32_t GaugeStatesVersion = 252;
// The gauges store their label's placement from this version on.
constexpr int32_t GaugeLabelPlacementVersion = 253;
// A change without a curve takes this long (seconds).
constexpr double PlainTransitionSeconds = 3.0;
// The least bytes a stored gauge takes.
constexpr int32_t MinGaugeBytes = 48;

// The progress of a state change at Now: mode 0 none, 2 along the curve (or
// evenly over three seconds), finishing in mode 1; mode 1 gives Finished;
// any other mode keeps the last progress.
float TransitionProgress(int32_t& Mode, double Start, const UCurve* Curve, float Last, double Now, float Finished)
{
    if (Mode == 0)
        return 0.0f;
    // What a finished change returns is the caller's choice: the single gauge passes 1, the list
    // passes the progress it already has.
    if (Mode == 1)
        return Finished;
    if (Mode != 2)
        return Last;
    // The subtraction is done in double and only the small difference becomes a float, so a large
    // clock value does not make the progress coarse.
    const float Elapsed = float(Now - Start);
    // The curve is read at the elapsed seconds and answers in percent, so 50 becomes 0.5. Without
    // a curve 1.5 seconds give 0.5, and 3 seconds or more give 1.
    const float Reached = Curve ? MenuCurveValue(Curve, Elapsed) * 0.01f
                                : float(std::min(1.0, double(Elapsed) / PlainTransitionSeconds));
    // Mode is the caller's own field, so the change counts as finished from the next call on. This
    // call still returns the value reached, which a curve can carry above 1.
    if (Reached >= 1.0f)
        Mode = 1;
    return Reached;
}

// Sets the transform of the gauge's material from its value (0 to 1):
// a scale fills, a rotation turns.
void ApplyGaugeTransform(AActor* Owner, UObject* Mesh, int32_t Kind, int32_t Slot, float Value)
{
    auto* Shown = Cast<UStaticMesh>(Mesh);
    // A gauge that is not set up ends here: kind 0 and the default slot -1 both fail the test, as
    // does a slot beyond the mesh's materials.
    if (!Owner || !Shown || (Kind != FMenuGaugeItem::GaugeScale && Kind != FMenuGaugeItem::GaugeRotation) ||
        Slot < 0 || Slot >= Shown->Materials.Num())
        return;
    UObject* Material = SlotMaterial(Owner, Shown, Slot);
    if (!Cast<UBasicModernMaterial>(Material))
        return;
    UObject* Transform = FirstTextureTransform(Material);
    if (Kind == FMenuGaugeItem::GaugeScale)
    {
        // The offset runs from 0 for an empty gauge to -0.5 for a full one; a value of 0.5 gives
        // -0.25.
        if (auto* Scale = Cast<USimpleScale2D>(Transform))
            Scale->UOffset = Value * -0.5f;
    }
    else if (auto* Rotation = Cast<USimpleRotation2D>(Transform))
        Rotation->Rotation[1] = int32_t(Value * 32768.0f * 0.01f);
}

// The actor's skins for a gauge mesh: the skins it wore are released after
// the frame; a slot that carries a gauge (GaugeOfSlot answers true, maybe
// with a colour) gets a private copy of the mesh's material, the others the
// material itself.
template <class F>
void PrepareGaugeSkins(FMenuManager* Manager, AActor* InActor, UObject* Mesh, F&& GaugeOfSlot)
{
    auto* Shown = Cast<UStaticMesh>(Mesh);
    if (!InActor || !Shown)
        return;
    // The old skins are queued before EmptySkins takes them off the actor, because afterwards they
    // could no longer be reached through it. Empty entries are not queued.
    for (int32_t I = 0; I < InActor->GetSkinCount(); ++I)
        if (Manager && InActor->GetSkin(I))
            Manager->PendingSkins.AddItem(InActor->GetSkin(I));
    InActor->EmptySkins();
    // Each material slot adds exactly one skin, in order, so that skin index and slot number stay
    // equal. Leaving one out would shift every later material.
    for (int32_t Slot = 0; Slot < Shown->Materials.Num(); ++Slot)
    {
        UObject* Material = Shown->Materials[Slot].Material;
        const FColor* Colour = nullptr;
        if (!GaugeOfSlot(Slot, Colour))
        {
            InActor->AddSkin(Material);
            continue;
        }
        // With a copy the gauge's colour and value stay on this actor; changing the mesh's own
        // material would show on whatever else uses it.
        UMaterial* Copy = DuplicateFaceMaterial(Cast<UMaterial>(Material));
        // The colour needs a diffuse material and a gauge that gave one. The single gauge leaves
        // the pointer null and so keeps the material's own colour.
        if (auto* Diffuse = Cast<UDiffuseModernMaterial>(Copy); Diffuse && Colour)
            Diffuse->DiffuseColor = *Colour;
        InActor->AddSkin(Copy);
    }
}

// A state change's rebuild must not lose the state the item is in.
template <class TItem>
void RebuildKeepingState(FMenuManager* Manager, TItem& Item)
{
    // Both indices are held in locals, since the rebuild works on this very item and may reset
    // them. If they were lost, the next Choice.Tick could take the current state for a new one and
    // start its transition again.
    const int32_t Selected = Item.Choice.SelectedState;
    const int32_t Previous = Item.Choice.PreviousState;
    if (Manager)
        Manager->RebuildItem(&Item);
    Item.Choice.SelectedState = Selected;
    Item.Choice.PreviousState = Previous;
}
} // namespace

float NormaliseGaugeValue(float Raw, float Min, float Max)
{
    // Equal limits are handled first, as the division below would be by zero.
    if (Max == Min)
        return Raw < Min ? 0.0f : 1.0f;
    // A raw 15 between 10 and 20 gives 0.5, and readings outside the range stop at 0 or 1. Min
    // above Max reverses the gauge: 2.5 between 10 and 0 gives 0.75.
    return std::clamp((Raw - Min) / (Max - Min), 0.0f, 1.0f);
}

int32_t GaugeValueCode(int32_t ItemId)
{
    // Ids 73 and 86 share one code. For an id without a case Tick does not call ReadMenuValue at
    // all, so a new gauge id shows a menu value only once it is added here.
    switch (ItemId)
    {
    case 16: return 44;
    case 17: return 45;
    case 72: return 100;
    case 73:
    case 86: return 103;
    case 77: return 118;
    case 78: return 119;
    case 79: return 123;
    default: return 0;
    }
}

void FMenuGaugeItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuMeshItem::CopyFrom(Other);
    auto* Source = dynamic_cast<FMenuGaugeItem*>(Other);
    if (!Source)
        return;
    GaugeKind = Source->GaugeKind;
    MaterialSlot = Source->MaterialSlot;
    Min = Source->Min;
    Max = Source->Max;
    Step = Source->Step;
    Animated = Source->Animated;
    Curve = Source->Curve;
    Choice = Source->Choice;
    Value = Source->Value;
    // The transition's mode, progress and start time go along with Choice, so a copy made during a
    // change carries on from the same moment.
    TransitionMode = Source->TransitionMode;
    Progress = Source->Progress;
    TransitionStart = Source->TransitionStart;
}

void FMenuGaugeItem::Serialize(FSerializer& Ar)
{
    FMenuMeshItem::Serialize(Ar);
    if (Ar.Error)
        return;
    SerializeMenuInt(Ar, GaugeKind);
    SerializeMenuInt(Ar, MaterialSlot);
    SerializeMenuFloat(Ar, Min);
    SerializeMenuFloat(Ar, Max);
    SerializeMenuFloat(Ar, Step);
    // Older data ends here, and Animated, Curve and Choice stay as they were before the call.
    if (Ar.Version < GaugeStatesVersion)
        return;
    SerializeMenuInt(Ar, Animated);
    SerializeMenuRef(Ar, Curve);
    Choice.Serialize(Ar, [&Ar](FMenuGaugeState& State) { SerializeMenuInt(Ar, State.TransitionMode); });
}

void FMenuGaugeItem::SetLabel(const FMenuListRow& Row, FMenuDataElement* Source)
{
    FMenuMeshItem::SetLabel(Row, Source);
    // Any tag other than -1, 0 included, takes both fields from the row. When a row inherits from
    // a source that is no gauge, the item keeps what it has.
    if (Row.Tag != -1)
    {
        GaugeKind = Row.Weight;
        MaterialSlot = Row.Spare;
    }
    else if (auto* From = dynamic_cast<FMenuGaugeItem*>(Source))
    {
        GaugeKind = From->GaugeKind;
        MaterialSlot = From->MaterialSlot;
    }
}

float FMenuGaugeItem::Normalise(float Raw) const
{
    return NormaliseGaugeValue(Raw, Min, Max);
}

void FMenuGaugeItem::Tick(FMenuManager* Manager, float Alpha, int32_t, int32_t)
{
    // One clock reading serves both the start and the progress, so a state entered in this tick
    // begins at exactly 0 seconds elapsed.
    const double Now = MenuSeconds();
    Choice.Tick(*this, Alpha,
                [this, Now](const FMenuGaugeState& State, bool)
                {
                    TransitionMode = State.TransitionMode;
                    TransitionStart = Now;
                });
    const float Reached = TransitionProgress(TransitionMode, TransitionStart, Curve, Progress, Now, 1.0f);
    // The rebuild is asked for only when the progress has moved: during a running change, and no
    // longer once mode 1 keeps returning 1. Progress is stored first, so the rebuild does not find
    // the old one on the item.
    if (Reached != Progress)
    {
        Progress = Reached;
        RebuildKeepingState(Manager, *this);
    }
    const int32_t Code = GaugeValueCode(ItemId);
    // Without Animated the value is read at full progress, whatever the transition is doing. An id
    // without a code reads as -1, which the default range of 0 to 1 turns into 0.
    const float Raw = Code ? ReadMenuValue(Code, Manager, Animated ? Progress : 1.0f, ItemIndex) : -1.0f;
    Value = Normalise(Raw);
    // The material is set last, after a possible rebuild, so that the new value goes to the skin
    // the actor wears now.
    ApplyGauge();
}

void FMenuGaugeItem::ApplyGauge()
{
    ApplyGaugeTransform(Actor, Mesh, GaugeKind, MaterialSlot, Value);
}

void FMenuGaugeItem::PrepareActorSkins(FMenuManager* Manager, AActor* InActor)
{
    // A MaterialSlot of -1 matches no slot, and the actor then gets the mesh's own materials
    // throughout.
    PrepareGaugeSkins(Manager, InActor, Mesh, [this](int32_t Slot, const FColor*&) { return Slot == MaterialSlot; });
}

void FMenuGaugeItem::StepValue(FMenuManager* Manager, int32_t Steps)
{
    // The sign of Steps gives the direction: -2 steps of 0.1 ask for a change of -0.2. Value is
    // not touched here; the next Tick works it out from a fresh reading.
    StepSliderValue(Manager, this, float(Steps) * Step, Min, Max);
}

void FMenuGaugeItem::SetRange(float InMin, float InMax, float InStep)
{
    // The limits are taken unchecked, since NormaliseGaugeValue copes with equal and with reversed
    // ones.
    Min = InMin;
    Max = InMax;
    Step = InStep;
}

// ---------------------------------------------------------------------------
// Gauge list item (kind 16).

void FMenuGaugeListItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuMeshItem::CopyFrom(Other);
    auto* Source = dynamic_cast<FMenuGaugeListItem*>(Other);
    if (!Source)
        return;
    // The gauges come over whole, including the wrapped lines and placed vectors that Serialize
    // leaves out.
    Gauges = Source->Gauges;
    Animated = Source->Animated;
    Curve = Source->Curve;
    Choice = Source->Choice;
    TransitionMode = Source->TransitionMode;
    Progress = Source->Progress;
    TransitionStart = Source->TransitionStart;
}

void FMenuGaugeListItem::Serialize(FSerializer& Ar)
{
    FMenuMeshItem::Serialize(Ar);
    if (Ar.Error)
        return;
    int32_t Count = Gauges.Num();
    // A refused count returns before the array is sized, so it never reaches Add.
    if (!SerializeMenuCompactCount(Ar, Count, MinGaugeBytes, u"gauges"))
        return;
    if (Ar.IsLoading())
    {
        // Emptying first makes a load into a used item replace its gauges instead of adding to
        // them.
        Gauges.Empty();
        Gauges.Add(Count);
    }
    for (FMenuGauge& Gauge : Gauges)
    {
        // The same calls load and save, so their order is the stored layout and has to stay as it
        // is.
        SerializeMenuInt(Ar, Gauge.GaugeKind);
        SerializeMenuInt(Ar, Gauge.ValueCode);
        SerializeMenuInt(Ar, Gauge.ValueArg);
        SerializeMenuInt(Ar, Gauge.MaterialSlot);
        SerializeColourRGBA(Ar, Gauge.Color);
        SerializeMenuFloat(Ar, Gauge.Min);
        SerializeMenuFloat(Ar, Gauge.Max);
        SerializeMenuFloat(Ar, Gauge.Step);
        SerializeMenuVector(Ar, Gauge.LabelOffset);
        SerializeMenuRef(Ar, Gauge.Label);
        // Older data has none of these four, and the reads are skipped without touching the
        // fields.
        if (Ar.Version >= GaugeLabelPlacementVersion)
        {
            SerializeMenuVector(Ar, Gauge.Direction);
            SerializeMenuVector(Ar, Gauge.Anchor);
            SerializeMenuInt(Ar, Gauge.LabelLineAbove);
            SerializeMenuInt(Ar, Gauge.LabelAlignment);
        }
        // The test is made after each gauge, so a failed read ends the loop at once instead of
        // running through the rest of the list.
        if (Ar.Error)
            return;
    }
    // Unlike in the single gauge, these are stored at every version.
    SerializeMenuInt(Ar, Animated);
    SerializeMenuRef(Ar, Curve);
    if (!Ar.Error)
        Choice.Serialize(Ar, [&Ar](FMenuGaugeState& State) { SerializeMenuInt(Ar, State.TransitionMode); });
}

void FMenuGaugeListItem::Tick(FMenuManager* Manager, float Alpha, int32_t, int32_t)
{
    const double Now = MenuSeconds();
    Choice.Tick(*this, Alpha,
                [this, Now](const FMenuGaugeState& State, bool)
                {
                    TransitionMode = State.TransitionMode;
                    TransitionStart = Now;
                });
    // Giving Progress as the finished value too makes mode 1 hold whatever mode 2 reached last.
    // The list asks for no rebuild when the progress moves, as the single gauge does.
    Progress = TransitionProgress(TransitionMode, TransitionStart, Curve, Progress, Now, Progress);
    for (FMenuGauge& Gauge : Gauges)
    {
        // Each gauge brings its own code and argument, where the single gauge derives its code
        // from the item id. The progress is shared by the whole list.
        const float Raw =
            Gauge.ValueCode ? ReadMenuValue(Gauge.ValueCode, Manager, Animated ? Progress : 1.0f, Gauge.ValueArg)
                            : -1.0f;
        Gauge.Value = NormaliseGaugeValue(Raw, Gauge.Min, Gauge.Max);
        ApplyGaugeTransform(Actor, Mesh, Gauge.GaugeKind, Gauge.MaterialSlot, Gauge.Value);
    }
}

void FMenuGaugeListItem::UpdatePlacement(const FMatrix& Placement, const FRotator&)
{
    for (FMenuGauge& Gauge : Gauges)
    {
        // The results go into separate fields, because transforming the stored vectors in place
        // would apply the placement again on every call.
        Gauge.PlacedLabelOffset = Placement.TransformPoint(Gauge.LabelOffset);
        Gauge.PlacedAnchor = Placement.TransformPoint(Gauge.Anchor);
    }
}

void FMenuGaugeListItem::UpdateLabelLayout(UCanvas* Canvas, const FMenuScreenInfo& Screen, UFont* InFont)
{
    if (Screen == LayoutScreen && !LayoutDirty)
        return;
    // The item's own layout sets the scale and the wrap width; each gauge's
    // text is wrapped the same way.
    for (FMenuGauge& Gauge : Gauges)
    {
        // The old lines go even when the label has no text now, so a gauge cannot keep lines of an
        // earlier text.
        Gauge.LabelLines.Empty();
        const FString Text = MenuTextOf(Gauge.Label);
        if (InFont && !Text.IsEmpty())
        {
            // The flag is raised again before each call, so every gauge's text enters LayoutLabel
            // with the layout marked dirty, whatever the call before it left behind.
            LayoutDirty = 1;
            LayoutLabel(Canvas, Screen, InFont, Text, Gauge.LabelLines);
        }
    }
    // The screen is recorded and the flag cleared only after the loop, when all gauges have been
    // wrapped for it.
    LayoutScreen = Screen;
    LayoutDirty = 0;
}

void FMenuGaugeListItem::Draw(FMenuLabelList& Labels, UCanvas* Canvas, const FMenuScreenInfo& Screen, int32_t Entered,
                              int32_t Live, int32_t Highlighted, int32_t OptionAllowed, const FVector&, uint8_t Alpha,
                              UMenuPage* InPage)
{
    // An item without a slot definition draws with default settings; the shared static object
    // avoids building them on every draw.
    static const FMenuSlotDef Defaults;
    const FMenuSlotDef& Def = SlotDef ? *SlotDef : Defaults;
    UFont* LabelFont = Highlighted ? Def.FocusFont : Def.Font;
    if (!LabelFont)
        LabelFont = GMenuDefaultFonts[Highlighted ? 1 : 0];
    FColor Colour;
    // A highlighted item looks only at Disabled, while one that is not highlighted must also be
    // Available to get the normal text colour.
    if (Highlighted)
        Colour = Disabled ? Def.DisabledFocusTextColour : Def.FocusTextColour;
    else
        Colour = Available && !Disabled ? Def.TextColour : Def.DisabledTextColour;
    // The caller's alpha replaces the one in the chosen colour, so it has to be set after the
    // choice.
    Colour.A = Alpha;
    // The layout must be up to date before the loop, which takes each gauge's wrapped lines and
    // the item's LabelScale from it.
    UpdateLabelLayout(Canvas, Screen, LabelFont);
    const UMenuModel* Model = InPage ? InPage->Model : nullptr;
    for (FMenuGauge& Gauge : Gauges)
    {
        // The text is tested before Labels.Add, so a gauge without one leaves no blank entry in
        // the list.
        if (MenuTextOf(Gauge.Label).IsEmpty())
            continue;
        FMenuLabel& Label = Labels.Add();
        Label.Text = Gauge.LabelLines.Num() ? Gauge.LabelLines[0] : FString();
        AssignMenuLines(Label.Lines, Gauge.LabelLines);
        Label.Font = LabelFont;
        Label.Colour = Colour;
        // A local copy is normalised, so the gauge's stored Direction stays as loaded. The
        // direction passed by the caller is not used.
        FVector Facing = Gauge.Direction;
        Facing.NormalizeIfLong();
        Label.Facing = Facing;
        Label.Alignment = Gauge.LabelAlignment;
        Label.Scale = LabelScale;
        Label.Reveal = Live;
        // OptionAllowed governs the whole choice: when it is 0 there is no leader line, whatever
        // the slot definition says.
        Label.LeaderLine = OptionAllowed && (Entered ? Def.FocusLabelLeaderLine : Def.LabelLeaderLine) ? 1 : 0;
        Label.LineAbove = Gauge.LabelLineAbove;
        Label.Visible = Entered ? Def.FocusLabelVisible : Def.LabelVisible;
        Label.DistanceFade = Model && Model->Mode == 2 ? 0 : 1;
        // The placed anchor is relative to the item, so the actor's position is added, or the
        // item's own Location while it has no actor.
        Label.Anchor = (Actor ? Actor->msPosition.Location : Location) + Gauge.PlacedAnchor;
        Label.Offset = Gauge.PlacedLabelOffset;
        Label.Page = InPage;
        Label.Item = this;
    }
}

void FMenuGaugeListItem::PrepareActorSkins(FMenuManager* Manager, AActor* InActor)
{
    PrepareGaugeSkins(Manager, InActor, Mesh,
                      [this](int32_t Slot, const FColor*& Colour)
                      {
                          // When two gauges name the same slot, the copy gets the colour of the
                          // first. Tick still applies both in list order, so with equal kinds the
                          // last one's value shows.
                          const FMenuGauge* Gauge = FindGaugeForSlot(Slot);
                          if (Gauge)
                              Colour = &Gauge->Color;
                          return Gauge != nullptr;
                      });
}

int32_t FMenuGaugeListItem::AddGauge()
{
    // The index returned stays right until an earlier gauge is removed. Adding may move the
    // array's elements, so a pointer from FindGaugeForSlot must not be kept across this call.
    return Gauges.AddItem(FMenuGauge());
}

void FMenuGaugeListItem::RemoveGauge(int32_t Index)
{
    // An index outside the list is ignored. A removal moves the later gauges down by one, so
    // indices kept for them must be lowered too.
    if (Index >= 0 && Index < Gauges.Num())
        Gauges.Remove(Index);
}

FMenuGauge* FMenuGaugeListItem::FindGaugeForSlot(int32_t Slot)
{
    // Asking for slot -1 finds the first gauge that has not been given a slot, since -1 is the
    // default.
    for (FMenuGauge& Gauge : Gauges)
        if (Gauge.MaterialSlot == Slot)
            return &Gauge;
    return nullptr;
}
