// The object item (kind 4), the state choice of the state items, the light
// state item (kind 9) and the screen element state item (kind 15).

#include "menus/content/MenuStateItems.h"

#include "menus/content/MenuActors.h"
#include "menus/content/MenuFormat.h"
#include "menus/manager/MenuManager.h"
#include "render_base/curves/Curve.h"

namespace
{
// The object reference replaced an older string of the same data.
constexpr int32_t ObjectItemReferenceVersion = 222;
// The least bytes a stored state takes (its two records' fixed parts).
constexpr int32_t MinStateBytes = 8;
} // namespace

// The source may be an element of another kind; the cast then gives null, only the base part is
// copied and ItemObject keeps its value.
void FMenuObjectItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuDataElement::CopyFrom(Other);
    if (auto* Source = dynamic_cast<FMenuObjectItem*>(Other))
        ItemObject = Source->ItemObject;
}

void FMenuObjectItem::Serialize(FSerializer& Ar)
{
    FMenuDataElement::Serialize(Ar);
    // After a refused base load the stream's position can't be relied on, so nothing more is read
    // from it.
    if (Ar.Error)
        return;
    // Older data has a string in this place; it must still be read so that whatever follows starts
    // at the right byte, and ItemObject is left as it was.
    if (Ar.Version >= ObjectItemReferenceVersion)
        SerializeMenuRef(Ar, ItemObject);
    else
        SerializeRetiredString(Ar);
}

template <class TState>
bool TMenuStateChoice<TState>::SerializeMenuStateCount(FSerializer& Ar, int32_t& Count)
{
    // With 8 bytes as the least size of a state, a loaded count of 10 is refused unless at least
    // 80 bytes are left.
    return SerializeMenuCompactCount(Ar, Count, MinStateBytes, u"item states");
}

// Scores every state against the item and page and selects the best. The answer is true only when
// the selection changed, which lets callers record the start of a blend at that moment alone.
template <class TState>
bool TMenuStateChoice<TState>::Refresh(FMenuManager* Manager, UMenuPage* Page, FMenuDataElement& Item)
{
    if (!Manager)
        return false;
    int32_t Best = -1;
    int32_t BestScore = -1;
    FVector BestPoint;
    for (int32_t I = 0; I < States.Num(); ++I)
    {
        FVector Point;
        const int32_t Score = Manager->MatchMenuCondition(States[I].Condition, &Item, Page, &Point);
        // The strict comparison keeps the first of equal scores, and a failed state at -1 can't
        // beat the starting -1. Scores of -1, 2, 2 select index 1.
        if (Score > BestScore)
        {
            Best = I;
            BestScore = Score;
            BestPoint = Point;
        }
    }
    // When no state matches, the earlier selection stays in force instead of being cleared.
    if (Best == -1 || Best == SelectedState)
        return false;
    // The old point and index must be saved before SelectedState and StatePoint are overwritten
    // below.
    PreviousStatePoint = StatePoint;
    PreviousState = SelectedState;
    if (IsValid(PreviousState))
    {
        // The actor's present placement and visibility go into a copy, so the entry in States
        // keeps its own values. Without an actor the copy keeps the state's stored presentation.
        PreviousStateCopy = States[PreviousState];
        PreviousStateCopy.Presentation.TakeFromOwner(Item.Actor);
    }
    SelectedState = Best;
    StatePoint = BestPoint;
    return true;
}

// ---------------------------------------------------------------------------
// Light state item (kind 9).

void FMenuLightStateItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuLightItem::CopyFrom(Other);
    if (auto* Source = dynamic_cast<FMenuLightStateItem*>(Other))
    {
        // The blend's starting colour and brightness go along with the choice, so the copy has the
        // same start for a blend as its source.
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
    // The callback handles the fields that belong to a light state alone; their order is part of
    // the stored format.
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
    // A LastValue of -1 means no scaling. Otherwise the two are multiplied: a Value of 0.8 with a
    // LastValue of 0.5 passes 0.4 to the base.
    FMenuLightItem::OnValueChanged(LastValue != -1.0f ? Value * LastValue : Value);
}

void FMenuLightStateItem::RefreshState(FMenuManager* Manager, UMenuPage* Page, int32_t)
{
    // The start of the blend is read from the actor's light as it is now, not from the previous
    // state, so a change in the middle of a blend goes on from the brightness and colour on show.
    // A first selection has no previous state and records nothing.
    if (Choice.Refresh(Manager, Page, *this) && Choice.IsValid(Choice.PreviousState) && Actor)
    {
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
                    // On a first application, or without a curve, the state's own values are set
                    // at once and the From fields aren't used.
                    if (!First && State.Curve)
                    {
                        // The curve gives a percentage: a value of 50 makes H 0.5, so a red going
                        // from 10 to 15 becomes 12.5, which the cast to a byte cuts to 12.
                        const float H = MenuCurveValue(State.Curve, Alpha) * 0.01f;
                        const auto Blend = [H](float From, float To) { return From * (1.0f - H) + To * H; };
                        Brightness = Blend(FromBrightness, State.Brightness);
                        Colour.R = uint8_t(Blend(FromColour.R, State.Colour.R));
                        Colour.G = uint8_t(Blend(FromColour.G, State.Colour.G));
                        Colour.B = uint8_t(Blend(FromColour.B, State.Colour.B));
                        Colour.A = uint8_t(Blend(FromColour.A, State.Colour.A));
                    }
                    Actor->msLight.LightMultiplier = Brightness;
                    Actor->msLight.LightColor = Colour;
                    // A menu light also keeps the brightness in a field of its own, which has to
                    // follow the multiplier; other actors have only the light settings.
                    if (auto* Light = Cast<AMenuLight>(Actor))
                        Light->MenuBrightness = Brightness;
                });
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
    // The current element is stored ahead of the states, and loading must read it in the same
    // place.
    SerializeMenuRef(Ar, CurrentElement);
    Choice.Serialize(Ar, [&Ar](FMenuElementState& State) { SerializeMenuRef(Ar, State.Element); });
}

void FMenuElementStateItem::RefreshState(FMenuManager* Manager, UMenuPage* Page, int32_t)
{
    // The result isn't needed, because an element is swapped whole in Tick and there is no
    // starting value to record.
    Choice.Refresh(Manager, Page, *this);
}

void FMenuElementStateItem::Tick(FMenuManager* Manager, float Alpha, int32_t, int32_t)
{
    Choice.Tick(*this, Alpha,
                [this, Manager](const FMenuElementState& State, bool)
                {
                    if (!Manager)
                        return;
                    // The old element is unregistered while CurrentElement still points to it. If
                    // the state names the same element, it is taken out and registered again; a
                    // state without an element leaves none registered by this item. Without a
                    // manager nothing changes, so CurrentElement stays in step with the
                    // registrations made here.
                    if (CurrentElement)
                        Manager->UnregisterPersistentElement(CurrentElement);
                    CurrentElement = State.Element;
                    if (CurrentElement)
                        Manager->RegisterPersistentElement(CurrentElement);
                });
}
