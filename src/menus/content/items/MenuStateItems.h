#pragma once
// The object item (kind 4) and the state choice that the state items share,
// with the light state (kind 9), skin state (kind 11) and screen element
// state (kind 15) items built on it.
//
// A state item holds conditional looks ("states"), each a condition and a
// presentation record followed by the kind's own data. The manager asks it
// to pick the first state whose condition scores highest (RefreshState) and
// ticks it every frame; a change applies the state's presentation, blended
// from the state left, and runs the kind's own step.

#include "menus/content/MenuRecords.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/items/MenuItemKinds.h"

#include <cstdint>

class FMenuManager;
class UCurve;
class UMenuElement;

class FMenuObjectItem final : public FMenuDataElement
{
public:
    using FMenuDataElement::FMenuDataElement;
    void CopyFrom(FMenuDataElement* Other) override;
    // The base data, then ref ItemObject (a string read and dropped before
    // the reference was stored).
    void Serialize(FSerializer& Ar) override;

    UObject* ItemObject = nullptr;
};

// The state choice of a state item whose states are of type TState (each
// with Condition and Presentation first).
template <class TState>
struct TMenuStateChoice
{
    TArray<TState> States;
    int32_t SelectedState = -1;
    int32_t PreviousState = -1;
    TState PreviousStateCopy;
    FVector StatePoint;
    FVector PreviousStatePoint;

    bool IsValid(int32_t Index) const { return Index >= 0 && Index < States.Num(); }
    void Reset(FMenuDataElement* Other)
    {
        PreviousState = -1;
        if (!Other)
            SelectedState = -1;
    }
    // The first state with the highest score above -1; true when it became
    // the selected one.
    bool Refresh(FMenuManager* Manager, UMenuPage* Page, FMenuDataElement& Item);
    bool HasPlacement() const { return IsValid(SelectedState) && States[SelectedState].Presentation.ApplyPlacement; }
    void ApplyPlacement(FMenuDataElement& Item)
    {
        if (IsValid(SelectedState))
            Item.StartStateMove(States[SelectedState].Presentation, StatePoint);
    }
    // The change step: the selected state's presentation applied at Alpha,
    // Step run with the state; true while a change is applied this frame.
    template <class F>
    void Tick(FMenuDataElement& Item, float Alpha, F&& Step)
    {
        if (SelectedState == -1 || SelectedState == PreviousState || !IsValid(SelectedState))
            return;
        const bool First = PreviousState == -1;
        Item.ApplyState(StatePoint, States[SelectedState].Presentation, Alpha,
                        First ? nullptr : &PreviousStateCopy.Presentation, First ? nullptr : &PreviousStatePoint);
        Step(States[SelectedState], First);
        if (First || Alpha >= 1.0f)
            PreviousState = SelectedState;
    }
    // Count, then each state: condition, presentation, then its own data.
    template <class F>
    void Serialize(FSerializer& Ar, F&& SerializeOwn)
    {
        int32_t Count = States.Num();
        if (!SerializeMenuStateCount(Ar, Count))
            return;
        if (Ar.IsLoading())
        {
            States.Empty();
            States.Add(Count);
        }
        for (TState& State : States)
        {
            State.Condition.Serialize(Ar);
            State.Presentation.Serialize(Ar);
            SerializeOwn(State);
            if (Ar.Error)
                return;
        }
    }

private:
    static bool SerializeMenuStateCount(FSerializer& Ar, int32_t& Count);
};

// A state item on an item class: the choice's placement and reset answers.
template <class TBase, class TState>
class TMenuStateItem : public TBase
{
public:
    using TBase::TBase;
    int32_t HasStatePlacement() override { return Choice.HasPlacement() ? 1 : 0; }
    void ApplyStatePlacement() override { Choice.ApplyPlacement(*this); }
    void ResetState(FMenuManager*, UMenuPage*, FMenuDataElement* Other) override { Choice.Reset(Other); }
    void RefreshState(FMenuManager* Manager, UMenuPage* Page, int32_t) override
    {
        Choice.Refresh(Manager, Page, *this);
    }

    TMenuStateChoice<TState> Choice;
};

// A state of the light state item: the light's colour and brightness, and
// the progress curve of a change to it (values in hundredths).
struct FMenuLightState
{
    FMenuDataRecord Condition;
    FMenuDataRecordB Presentation;
    FColor Colour{0, 0, 0, 0};
    float Brightness = 0.0f;
    UCurve* Curve = nullptr;
};

class FMenuLightStateItem final : public TMenuStateItem<FMenuLightItem, FMenuLightState>
{
public:
    using TMenuStateItem::TMenuStateItem;
    // The light copy (a private template), then the states.
    void CopyFrom(FMenuDataElement* Other) override;
    // The light item's data, then the states.
    void Serialize(FSerializer& Ar) override;
    // The owner's brightness: the template's times x (and LastValue).
    void OnValueChanged(float Value) override;
    // The choice; leaving a valid state keeps the owner's light values as
    // the start of the blend.
    void RefreshState(FMenuManager* Manager, UMenuPage* Page, int32_t) override;
    // A change moves the owner's light to the state's colour and brightness,
    // along the state's curve when it has one.
    void Tick(FMenuManager* Manager, float Alpha, int32_t PreviousMode, int32_t Mode) override;

    FColor FromColour{0, 0, 0, 0};
    float FromBrightness = 0.0f;
};

// A state of the skin state item: the materials it puts on mesh sections,
// and the mesh it shows (null: none).
struct FMenuSectionMaterial
{
    int32_t Section = 0;
    UObject* Material = nullptr;
};
struct FMenuSkinState
{
    FMenuDataRecord Condition;
    FMenuDataRecordB Presentation;
    TArray<FMenuSectionMaterial> SectionMaterials;
    UObject* StateObject = nullptr;
    UObject* StateMesh = nullptr;
};

class FMenuSkinStateItem : public TMenuStateItem<FMenuMeshItem, FMenuSkinState>
{
public:
    using TMenuStateItem::TMenuStateItem;
    void CopyFrom(FMenuDataElement* Other) override;
    // The mesh item's data, then the states.
    void Serialize(FSerializer& Ar) override;
    // FadeValue = x (times LastValue), then the mesh item's fade.
    void OnValueChanged(float Value) override;
    // A change shows the state's mesh and puts its section materials on
    // the owner.
    void Tick(FMenuManager* Manager, float Alpha, int32_t PreviousMode, int32_t Mode) override;
    // The owner shows Mesh with a private copy of each of its materials;
    // the skins it wore are released after the frame.
    void ApplyMesh(FMenuManager* Manager);

    float FadeValue = -1.0f;
};

// A state of the screen element state item: the element it shows.
struct FMenuElementState
{
    FMenuDataRecord Condition;
    FMenuDataRecordB Presentation;
    UMenuElement* Element = nullptr;
};

class FMenuElementStateItem final : public TMenuStateItem<FMenuScreenElementItem, FMenuElementState>
{
public:
    using TMenuStateItem::TMenuStateItem;
    void CopyFrom(FMenuDataElement* Other) override;
    // The base data, ref CurrentElement, then the states.
    void Serialize(FSerializer& Ar) override;
    // A change shows the state's element in place of the current one.
    void Tick(FMenuManager* Manager, float Alpha, int32_t PreviousMode, int32_t Mode) override;
    void OnValueChanged(float) override {}

    UMenuElement* CurrentElement = nullptr;
};
