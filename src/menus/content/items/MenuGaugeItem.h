#pragma once
// The mesh gauge item (kind 2): a mesh item that shows one menu value on a
// material of its mesh, by scaling or turning the material's first texture
// transform, so that a bar fills or a needle turns. The value is the menu
// value of its item id, normalised between Min and Max. Like the other state
// items it picks one of several conditional states; a state change can
// animate the reading.

#include "menus/content/items/MenuStateItems.h"

#include <cstdint>

class UCurve;

// A state of the gauge: its condition, its presentation and the transition
// mode the gauge takes when the state is entered.
struct FMenuGaugeState
{
    FMenuDataRecord Condition;
    FMenuDataRecordB Presentation;
    int32_t TransitionMode = 1;
};

class FMenuGaugeItem final : public TMenuStateItem<FMenuMeshItem, FMenuGaugeState>
{
public:
    static constexpr int32_t GaugeScale = 1;
    static constexpr int32_t GaugeRotation = 2;

    using TMenuStateItem::TMenuStateItem;
    void CopyFrom(FMenuDataElement* Other) override;
    // The mesh item's data, the gauge's kind, slot and range, then (from
    // version 252 on) the animation flag, the curve and the states.
    void Serialize(FSerializer& Ar) override;
    // The mesh item's label; a row with a tag also gives the gauge's kind
    // (its weight) and material slot (its spare word).
    void SetLabel(const FMenuListRow& Row, FMenuDataElement* Source) override;
    // The state change, the transition's progress, the reading and its
    // application to the gauge's material.
    void Tick(FMenuManager* Manager, float Alpha, int32_t PreviousMode, int32_t Mode) override;

    // The value (0 to 1) of a raw reading within Min and Max.
    float Normalise(float Raw) const;
    // Sets the gauge material's transform from Value.
    void ApplyGauge();
    // The actor's skins for the gauge: a private copy of the gauge's
    // material (with its transform), the mesh's other materials unchanged;
    // the skins it wore are released after the frame.
    void PrepareActorSkins(FMenuManager* Manager, AActor* InActor);
    // The slider step of the page input: Steps times Step within the range.
    void StepValue(FMenuManager* Manager, int32_t Steps);
    void SetRange(float InMin, float InMax, float InStep);

    int32_t GaugeKind = 0;
    int32_t MaterialSlot = -1;
    float Min = 0.0f;
    float Max = 1.0f;
    float Step = 0.1f;
    int32_t Animated = 0;
    UCurve* Curve = nullptr;
    float Value = 0.0f;
    int32_t TransitionMode = 1;
    float Progress = 0.0f;
    double TransitionStart = 0.0;
};

// The value code a gauge item's id reads (0: none).
int32_t GaugeValueCode(int32_t ItemId);
