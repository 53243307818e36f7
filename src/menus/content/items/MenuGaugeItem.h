#pragma once
// The mesh gauge items: a mesh item that shows menu values on materials of
// its mesh, by scaling or turning a material's first texture transform, so
// that a bar fills or a needle turns. The gauge item (kind 2) shows the
// menu value of its item id; the gauge list item (kind 16) shows a list of
// gauges, each with its own value, material slot, colour and 3D label. A
// value is normalised between the gauge's Min and Max. Like the other state
// items both pick one of several conditional states; a state change can
// animate the reading.

#include "core/math/Color.h"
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

// One gauge of a gauge list: the value it shows, where, and its label.
struct FMenuGauge
{
    int32_t GaugeKind = 0;
    int32_t ValueCode = 0;
    int32_t ValueArg = -1;
    int32_t MaterialSlot = -1;
    FColor Color{255, 255, 255, 255};
    float Min = 0.0f;
    float Max = 1.0f;
    float Step = 0.1f;
    UObject* Label = nullptr;
    FVector LabelOffset;
    FVector Direction{1.0f, 0.0f, 0.0f};
    int32_t LabelAlignment = 1;
    FVector Anchor;
    int32_t LabelLineAbove = 0;
    // Not stored.
    float Value = 0.0f;
    TArray<FString> LabelLines;
    FVector PlacedLabelOffset;
    FVector PlacedAnchor;
};

class FMenuGaugeListItem final : public TMenuStateItem<FMenuMeshItem, FMenuGaugeState>
{
public:
    using TMenuStateItem::TMenuStateItem;
    void CopyFrom(FMenuDataElement* Other) override;
    // The mesh item's data, the gauges (their label placement from version
    // 253 on), the animation flag, the curve and the states.
    void Serialize(FSerializer& Ar) override;
    // The mesh item's fade.
    void OnValueChanged(float Value) override { FMenuMeshItem::OnValueChanged(Value); }
    // The state change, the transition's progress, each gauge's reading and
    // its application to the gauge's material.
    void Tick(FMenuManager* Manager, float Alpha, int32_t PreviousMode, int32_t Mode) override;
    // Each gauge's label offset and anchor placed by the matrix.
    void UpdatePlacement(const FMatrix& Placement, const FRotator& InRotation) override;
    // Each gauge's label text wrapped for the screen.
    void UpdateLabelLayout(UCanvas* Canvas, const FMenuScreenInfo& Screen, UFont* InFont) override;
    // One label per gauge with a text (the item's own label is not drawn).
    void Draw(FMenuLabelList& Labels, UCanvas* Canvas, const FMenuScreenInfo& Screen, int32_t Entered, int32_t Live,
              int32_t Highlighted, int32_t OptionAllowed, const FVector& Direction, uint8_t Alpha,
              UMenuPage* InPage) override;
    // The actor's skins: a private copy (in the gauge's colour) of each
    // gauge's material, the mesh's other materials unchanged.
    void PrepareActorSkins(FMenuManager* Manager, AActor* InActor);

    int32_t AddGauge();
    void RemoveGauge(int32_t Index);
    void ClearGauges() { Gauges.Empty(); }
    // The first gauge on the material slot; null when none is.
    FMenuGauge* FindGaugeForSlot(int32_t Slot);

    TArray<FMenuGauge> Gauges;
    int32_t Animated = 0;
    UCurve* Curve = nullptr;
    int32_t TransitionMode = 1;
    float Progress = 0.0f;
    double TransitionStart = 0.0;
};

// The value code a gauge item's id reads (0: none).
int32_t GaugeValueCode(int32_t ItemId);
// The value (0 to 1) of a raw reading within Min and Max; an empty range
// reads as a switch: below it empty, else full.
float NormaliseGaugeValue(float Raw, float Min, float Max);
