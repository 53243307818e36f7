// The mesh gauge item (kind 2).

#include "menus/content/items/MenuGaugeItem.h"

#include "engine/TextureTransforms.h"
#include "engine/actor/Actor.h"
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
// A change without a curve takes this long (seconds).
constexpr double PlainTransitionSeconds = 3.0;
} // namespace

int32_t GaugeValueCode(int32_t ItemId)
{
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
    if (Ar.Version < GaugeStatesVersion)
        return;
    SerializeMenuInt(Ar, Animated);
    SerializeMenuRef(Ar, Curve);
    Choice.Serialize(Ar, [&Ar](FMenuGaugeState& State) { SerializeMenuInt(Ar, State.TransitionMode); });
}

void FMenuGaugeItem::SetLabel(const FMenuListRow& Row, FMenuDataElement* Source)
{
    FMenuMeshItem::SetLabel(Row, Source);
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
    // An empty range reads as a switch: below it empty, else full.
    if (Max == Min)
        return Raw < Min ? 0.0f : 1.0f;
    return std::clamp((Raw - Min) / (Max - Min), 0.0f, 1.0f);
}

void FMenuGaugeItem::Tick(FMenuManager* Manager, float Alpha, int32_t, int32_t)
{
    const double Now = MenuSeconds();
    Choice.Tick(*this, Alpha,
                [this, Now](const FMenuGaugeState& State, bool)
                {
                    TransitionMode = State.TransitionMode;
                    TransitionStart = Now;
                });
    float Reached = Progress;
    if (TransitionMode == 0)
        Reached = 0.0f;
    else if (TransitionMode == 1)
        Reached = 1.0f;
    else if (TransitionMode == 2)
    {
        const float Elapsed = float(Now - TransitionStart);
        Reached = Curve ? MenuCurveValue(Curve, Elapsed) * 0.01f
                        : float(std::min(1.0, double(Elapsed) / PlainTransitionSeconds));
        if (Reached >= 1.0f)
            TransitionMode = 1;
    }
    if (Reached != Progress)
    {
        Progress = Reached;
        // A rebuild must not lose the state the gauge is in.
        const int32_t Selected = Choice.SelectedState;
        const int32_t Previous = Choice.PreviousState;
        if (Manager)
            Manager->RebuildItem(this);
        Choice.SelectedState = Selected;
        Choice.PreviousState = Previous;
    }
    const int32_t Code = GaugeValueCode(ItemId);
    const float Raw = Code ? ReadMenuValue(Code, Manager, Animated ? Progress : 1.0f, ItemIndex) : -1.0f;
    Value = Normalise(Raw);
    ApplyGauge();
}

void FMenuGaugeItem::ApplyGauge()
{
    auto* Shown = Cast<UStaticMesh>(Mesh);
    if (!Actor || !Shown || (GaugeKind != GaugeScale && GaugeKind != GaugeRotation) || MaterialSlot < 0 ||
        MaterialSlot >= Shown->Materials.Num())
        return;
    UObject* Material = SlotMaterial(Actor, Shown, MaterialSlot);
    if (!Cast<UBasicModernMaterial>(Material))
        return;
    UObject* Transform = FirstTextureTransform(Material);
    if (GaugeKind == GaugeScale)
    {
        if (auto* Scale = Cast<USimpleScale2D>(Transform))
            Scale->UOffset = Value * -0.5f;
    }
    else if (auto* Rotation = Cast<USimpleRotation2D>(Transform))
        Rotation->Rotation[1] = int32_t(Value * 32768.0f * 0.01f);
}

void FMenuGaugeItem::PrepareActorSkins(FMenuManager* Manager, AActor* InActor)
{
    auto* Shown = Cast<UStaticMesh>(Mesh);
    if (!InActor || !Shown)
        return;
    for (int32_t I = 0; I < InActor->GetSkinCount(); ++I)
        if (Manager && InActor->GetSkin(I))
            Manager->PendingSkins.AddItem(InActor->GetSkin(I));
    InActor->EmptySkins();
    for (int32_t Slot = 0; Slot < Shown->Materials.Num(); ++Slot)
    {
        UObject* Material = Shown->Materials[Slot].Material;
        InActor->AddSkin(Slot == MaterialSlot ? DuplicateFaceMaterial(Cast<UMaterial>(Material)) : Material);
    }
}

void FMenuGaugeItem::StepValue(FMenuManager* Manager, int32_t Steps)
{
    StepSliderValue(Manager, this, float(Steps) * Step, Min, Max);
}

void FMenuGaugeItem::SetRange(float InMin, float InMax, float InStep)
{
    Min = InMin;
    Max = InMax;
    Step = InStep;
}
