#pragma once
// The circular gauge: a ring or fan of SectionNumber identical mesh
// sections, each turned SectionAngle further than the one before about the
// chosen axes, of which the first SectionNumber x Fraction are shown. Each
// section takes the colour curves' colour one step earlier along the gauge
// than the one before. The item reaches its actors through the part
// operations (kind 1).
//
// The sections are spawned once by CreateVisual and destroyed by
// ReleaseVisual, so rebuilding the HUD leaves none behind.

#include "hud/items/HudDisplayElement.h"

class UHudCircularGaugeElement : public UHudDisplayElement
{
    MG_DECLARE_CLASS(UHudCircularGaugeElement, UHudDisplayElement, u"HudCircularGaugeElement")

public:
    UHudCircularGaugeElement();
    // The base form, then SectionNumber, SectionAngle and RotationAxis.
    void SerializeContents(FSerializer& Ar) override;

    // Destroys every section actor and empties Sections.
    void ReleaseVisual() override;
    // Spawns SectionNumber sections (with private materials when asked),
    // places them, shows the first ones, scales and colours them. A second
    // call without a release appends a second set.
    void CreateVisual(ULevel* Level, FMatrix ItemMatrix) override;
    // Nothing while hidden; else place, show, scale, colour, and list every
    // shown section once.
    void UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList) override;
    void SetRenderFlag(int32_t Value) override;
    // The base checks, then a positive section number and a non-null axis.
    int32_t Validate(FString& Error) override;
    int32_t GetPartCount() override { return Sections.Num(); }
    // Null outside the sections.
    AActor* GetPartActor(int32_t Index) override;
    // Every section stands at (offset, 1) x T(offset) x ItemMatrix; section i
    // is turned by R(rotation + i steps) x T(offset) x ItemMatrix, a step
    // adding SectionAngle to the pitch, yaw and roll whose axis component
    // (Y, Z, X) is exactly 1.
    void PlaceActor(ULevel* Level, FMatrix ItemMatrix, FVector InOffset, FRotator InRotation) override;
    void ApplyColour() override;
    // Every translucent material of each section's mesh (skins are not visited).
    void ApplyOpacity() override;
    void ApplyScale() override;

    // Shows sections below SectionNumber x Fraction (truncated) while
    // Visible; hides every section otherwise.
    void ShowSections();

    int32_t SectionNumber = 5;
    int32_t SectionAngle = 6553; // 65,536 a turn
    FVector RotationAxis{1.0f, 0.0f, 0.0f};
    int32_t PrivateMaterials = 0;
    int32_t Visible = 1; // follows the item's show and hide
    TArray<AActor*> Sections;
};
