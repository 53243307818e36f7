// The object item (kind 4), the state choice of the state items, and the
// light (kind 9), skin (kind 11) and screen element (kind 15) state items.

#include "menus/content/items/MenuStateItems.h"

#include "menus/content/MenuActors.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/items/MenuAnimationItems.h"
#include "menus/content/items/MenuGaugeItem.h"
#include "menus/content/items/MenuMovieItems.h"
#include "menus/manager/MenuManager.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"

namespace
{
// The object reference replaced an older string of the same data.
constexpr int32_t ObjectItemReferenceVersion = 222;
// Skin states store their mesh from this version on.
constexpr int32_t StateMeshVersion = 258;
// The draw type of a static mesh.
constexpr uint8_t DT_StaticMeshType = 8;
// The least bytes a stored state takes (its two records' fixed parts).
constexpr int32_t MinStateBytes = 8;
} // namespace

void FMenuObjectItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuDataElement::CopyFrom(Other);
    // The object is shared with the source by pointer; a source of another kind leaves ItemObject
    // unchanged.
    if (auto* Source = dynamic_cast<FMenuObjectItem*>(Other))
        ItemObject = Source->ItemObject;
}

void FMenuObjectItem::Serialize(FSerializer& Ar)
{
    FMenuDataElement::Serialize(Ar);
    if (Ar.Error)
        return;
    // Older data holds a string in this place. It still has to be consumed so that whatever
    // follows is read from the right position; ItemObject keeps its value in that case.
    if (Ar.Version >= ObjectItemReferenceVersion)
        SerializeMenuRef(Ar, ItemObject);
    else
        SerializeRetiredString(Ar);
}

// The members are defined in this source file, so they link only for the state types instantiated
// explicitly below. A new kind of state needs its own line there.
template <class TState>
bool TMenuStateChoice<TState>::SerializeMenuStateCount(FSerializer& Ar, int32_t& Count)
{
    return SerializeMenuCompactCount(Ar, Count, MinStateBytes, u"item states");
}

// Picks the state whose condition scores highest and returns true only when that changes the
// selection. The state left behind is kept as a copy for use as the start of a transition.
template <class TState>
bool TMenuStateChoice<TState>::Refresh(FMenuManager* Manager, UMenuPage* Page, FMenuDataElement& Item)
{
    if (!Manager)
        return false;
    int32_t Best = -1;
    // Starting at -1 means a state needs a score of at least 0 to be chosen. The comparison is
    // strict, so the earliest state wins a tie: scores 3, 5, 5 select index 1, and scores of -1
    // throughout select nothing.
    int32_t BestScore = -1;
    FVector BestPoint;
    // The facts are the item's, the same for each of its states.
    const FMenuConditionFacts Facts = Manager->ConditionFactsFor(&Item, Page);
    for (int32_t I = 0; I < States.Num(); ++I)
    {
        FVector Point;
        const int32_t Score = Manager->MatchMenuCondition(States[I].Condition, Facts, &Point);
        if (Score > BestScore)
        {
            Best = I;
            BestScore = Score;
            BestPoint = Point;
        }
    }
    // With no match the old selection stays in force. When the same state wins again nothing is
    // updated, not even StatePoint, so a transition under way keeps its start.
    if (Best == -1 || Best == SelectedState)
        return false;
    // The previous point and index must be saved before SelectedState and StatePoint are
    // overwritten below.
    PreviousStatePoint = StatePoint;
    PreviousState = SelectedState;
    if (IsValid(PreviousState))
    {
        // A copy, because TakeFromOwner then changes its presentation according to the actor; the
        // entry in States must keep its authored values for the next time it is chosen.
        PreviousStateCopy = States[PreviousState];
        PreviousStateCopy.Presentation.TakeFromOwner(Item.Actor);
    }
    SelectedState = Best;
    StatePoint = BestPoint;
    return true;
}

// The choices of every state item kind are made here.
template struct TMenuStateChoice<FMenuLightState>;
template struct TMenuStateChoice<FMenuSkinState>;
template struct TMenuStateChoice<FMenuElementState>;
template struct TMenuStateChoice<FMenuGaugeState>;
template struct TMenuStateChoice<FMenuAnimationState>;
template struct TMenuStateChoice<FMenuMovieSwitchState>;
template struct TMenuStateChoice<FMenuMovieState>;

// ---------------------------------------------------------------------------
// Light state item (kind 9).

void FMenuLightStateItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuLightItem::CopyFrom(Other);
    // A plain light item as source gives only its light data; the states and the blend's starting
    // values then stay as they were.
    if (auto* Source = dynamic_cast<FMenuLightStateItem*>(Other))
    {
        Choice = Source->Choice;
        FromColour = Source->FromColour;
        FromBrightness = Source->FromBrightness;
    }
}

void FMenuLightStateItem::Serialize(FSerializer& Ar)
{
    FMenuLightItem::Serialize(Ar);
    if (Ar.Error)
        return;
    Choice.Serialize(Ar,
                     [&Ar](FMenuLightState& State)
                     {
                         SerializeColourRGBA(Ar, State.Colour);
                         SerializeMenuFloat(Ar, State.Brightness);
                         SerializeMenuRef(Ar, State.Curve);
                     });
}

void FMenuLightStateItem::OnValueChanged(float Value)
{
    FMenuLightItem::OnValueChanged(LastValue != -1.0f ? Value * LastValue : Value);
}

void FMenuLightStateItem::RefreshState(FMenuManager* Manager, UMenuPage* Page, int32_t)
{
    // Refresh must run first, since it sets PreviousState. The starting values are taken only on a
    // real change from a valid state, and only from an existing actor.
    if (Choice.Refresh(Manager, Page, *this) && Choice.IsValid(Choice.PreviousState) && Actor)
    {
        // Read from the actor and not from the previous state, so a change in the middle of a
        // blend goes on from the brightness and colour now showing instead of jumping.
        FromBrightness = Actor->msLight.LightMultiplier;
        FromColour = Actor->msLight.LightColor;
    }
}

void FMenuLightStateItem::Tick(FMenuManager*, float Alpha, int32_t, int32_t)
{
    Choice.Tick(*this, Alpha,
                [this, Alpha](const FMenuLightState& State, bool First)
                {
                    if (!Actor)
                        return;
                    float Brightness = State.Brightness;
                    FColor Colour = State.Colour;
                    // The first state, or a state without a curve, is applied at once at its full
                    // values; only a later state with a curve blends.
                    if (!First && State.Curve)
                    {
                        // The curve is in percent: a value of 25 gives H = 0.25, and a brightness
                        // going from 1.0 to 3.0 is then 0.75 + 0.75 = 1.5.
                        const float H = MenuCurveValue(State.Curve, Alpha) * 0.01f;
                        const auto Blend = [H](float From, float To) { return From * (1.0f - H) + To * H; };
                        Brightness = Blend(FromBrightness, State.Brightness);
                        // The cast drops the fraction: from 10 to 13 at H = 0.25 is 10.75, stored
                        // as 10.
                        Colour.R = uint8_t(Blend(FromColour.R, State.Colour.R));
                        Colour.G = uint8_t(Blend(FromColour.G, State.Colour.G));
                        Colour.B = uint8_t(Blend(FromColour.B, State.Colour.B));
                        Colour.A = uint8_t(Blend(FromColour.A, State.Colour.A));
                    }
                    Actor->msLight.LightMultiplier = Brightness;
                    Actor->msLight.LightColor = Colour;
                    // A menu light has its own brightness field, which must match LightMultiplier,
                    // as it does in FMenuMovieLight::SetLightOn.
                    if (auto* Light = Cast<AMenuLight>(Actor))
                        Light->MenuBrightness = Brightness;
                });
}

// ---------------------------------------------------------------------------
// Skin state item (kind 11).

void FMenuSkinStateItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuMeshItem::CopyFrom(Other);
    if (auto* Source = dynamic_cast<FMenuSkinStateItem*>(Other))
    {
        Choice = Source->Choice;
        FadeValue = Source->FadeValue;
    }
}

void FMenuSkinStateItem::Serialize(FSerializer& Ar)
{
    FMenuMeshItem::Serialize(Ar);
    if (Ar.Error)
        return;
    Choice.Serialize(Ar,
                     [&Ar](FMenuSkinState& State)
                     {
                         int32_t Count = State.SectionMaterials.Num();
                         // A rejected count ends this state's callback before the array is resized
                         // or its other fields are read.
                         if (!SerializeMenuCompactCount(Ar, Count, 5, u"section materials"))
                             return;
                         if (Ar.IsLoading())
                         {
                             // Loading replaces the old entries with Count new ones for the loop
                             // to fill; saving walks the existing entries. A count of 0 leaves the
                             // array empty.
                             State.SectionMaterials.Empty();
                             State.SectionMaterials.Add(Count);
                         }
                         for (FMenuSectionMaterial& Entry : State.SectionMaterials)
                         {
                             SerializeMenuInt(Ar, Entry.Section);
                             SerializeMenuRef(Ar, Entry.Material);
                         }
                         SerializeMenuRef(Ar, State.StateObject);
                         // Data older than this version has no mesh stored, so a load sets null
                         // rather than keep a mesh from before.
                         if (Ar.Version >= StateMeshVersion)
                             SerializeMenuRef(Ar, State.StateMesh);
                         else if (Ar.IsLoading())
                             State.StateMesh = nullptr;
                     });
}

void FMenuSkinStateItem::OnValueChanged(float Value)
{
    // Kept in a member because Tick may bring in new materials later and must give them the
    // current fade. Value 0.5 with LastValue 0.5 stores 0.25.
    FadeValue = LastValue != -1.0f ? Value * LastValue : Value;
    FMenuMeshItem::OnValueChanged(FadeValue);
}

void FMenuSkinStateItem::Tick(FMenuManager* Manager, float Alpha, int32_t, int32_t)
{
    Choice.Tick(*this, Alpha,
                [this, Manager](const FMenuSkinState& State, bool)
                {
                    // The mesh goes first because ApplyMesh rebuilds the skin list; section
                    // materials set before it would be thrown away. Mesh is updated even when
                    // there is no actor to show it.
                    if (State.StateMesh != Mesh)
                    {
                        Mesh = State.StateMesh;
                        ApplyMesh(Manager);
                    }
                    if (!Actor)
                        return;
                    for (const FMenuSectionMaterial& Entry : State.SectionMaterials)
                    {
                        // The opacity is written into the state's material itself, so a skin
                        // swapped in during a fade matches the rest of the actor. A FadeValue of
                        // -1 leaves the material's own opacity.
                        if (FadeValue != -1.0f)
                            if (auto* Translucent = Cast<UTranspBasicModernMaterial>(Entry.Material))
                                Translucent->Opacity = FadeValue;
                        // Sections index the actor's skins. On an actor with three skins, entries
                        // for sections 0 to 2 apply and one for section 3 is skipped.
                        if (Entry.Section < 0 || Entry.Section >= Actor->GetSkinCount())
                            continue;
                        // The outgoing skin has to be noted before SetSkin overwrites the slot, as
                        // the actor no longer gives access to it afterwards.
                        if (Manager && Actor->GetSkin(Entry.Section))
                            Manager->PendingSkins.AddItem(Actor->GetSkin(Entry.Section));
                        Actor->SetSkin(Entry.Section, Entry.Material);
                    }
                });
}

void FMenuSkinStateItem::ApplyMesh(FMenuManager* Manager)
{
    // An actor already showing this mesh keeps its skins, including those that states have put
    // there.
    if (!Actor || Actor->GetStaticMesh() == Mesh)
        return;
    Actor->SetStaticMesh(Mesh);
    Actor->SetDrawType(DT_StaticMeshType);
    for (int32_t I = 0; I < Actor->GetSkinCount(); ++I)
        if (Manager && Actor->GetSkin(I))
            Manager->PendingSkins.AddItem(Actor->GetSkin(I));
    // The loop above must come first, since emptying the list drops the actor's references to the
    // old skins. If Mesh is not a static mesh, the list stays empty.
    Actor->EmptySkins();
    if (auto* Shown = Cast<UStaticMesh>(Mesh))
        for (const FStaticMeshMaterial& Slot : Shown->Materials)
            Actor->AddSkin(DuplicateFaceMaterial(Cast<UMaterial>(Slot.Material)));
}

// ---------------------------------------------------------------------------
// Screen element state item (kind 15).

void FMenuElementStateItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuScreenElementItem::CopyFrom(Other);
    if (auto* Source = dynamic_cast<FMenuElementStateItem*>(Other))
    {
        CurrentElement = Source->CurrentElement;
        Choice = Source->Choice;
    }
}

void FMenuElementStateItem::Serialize(FSerializer& Ar)
{
    FMenuScreenElementItem::Serialize(Ar);
    if (Ar.Error)
        return;
    SerializeMenuRef(Ar, CurrentElement);
    Choice.Serialize(Ar, [&Ar](FMenuElementState& State) { SerializeMenuRef(Ar, State.Element); });
}

void FMenuElementStateItem::Tick(FMenuManager* Manager, float Alpha, int32_t, int32_t)
{
    Choice.Tick(*this, Alpha,
                [this, Manager](const FMenuElementState& State, bool)
                {
                    // Without a manager CurrentElement must not move on, or it would no longer
                    // name the element that is registered.
                    if (!Manager)
                        return;
                    // The old element is unregistered while CurrentElement still points to it. A
                    // state with a null element therefore just removes the one shown.
                    if (CurrentElement)
                        Manager->UnregisterPersistentElement(CurrentElement);
                    CurrentElement = State.Element;
                    if (CurrentElement)
                        Manager->RegisterPersistentElement(CurrentElement);
                });
}
