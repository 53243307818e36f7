#pragma once
// Three gauges that show Fraction with one static-mesh actor each: the
// cursor slides its mesh between two points, the rectangular gauge stretches
// its mesh along chosen axes, and the texture-transform gauge moves and
// scales the texture of a private material copy. None of them applies the
// highlight look in its own creation and update.

#include "hud/items/HudStaticMeshElement.h"

class UHudCursorGaugeElement : public UHudStaticMeshElement
{
    MG_DECLARE_CLASS(UHudCursorGaugeElement, UHudStaticMeshElement, u"HudCursorGaugeElement")

public:
    UHudCursorGaugeElement();
    void SerializeContents(FSerializer& Ar) override;
    int32_t Validate(FString& Error) override;
    void CreateVisual(ULevel* Level, FMatrix ItemMatrix) override;
    void UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList) override;
    // Offset = MinPosition x (1 - Fraction) + MaxPosition x Fraction (so
    // Offset always holds the last cursor position).
    void MoveCursor();

    FVector MinPosition;                    // at Fraction 0, in the item's space
    FVector MaxPosition{0.0f, 0.0f, 50.0f}; // at Fraction 1
};

class UHudRectangularGaugeElement : public UHudStaticMeshElement
{
    MG_DECLARE_CLASS(UHudRectangularGaugeElement, UHudStaticMeshElement, u"HudRectangularGaugeElement")

public:
    UHudRectangularGaugeElement();
    void SerializeContents(FSerializer& Ar) override;
    int32_t Validate(FString& Error) override;
    void CreateVisual(ULevel* Level, FMatrix ItemMatrix) override;
    void UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList) override;
    // The actor's 3D scale: Fraction on each axis whose AxisScale component
    // is exactly 1, GlobalScale on the others.
    void ApplyAxisScale();

    FVector AxisScale{0.0f, 0.0f, 1.0f};
};

class UHudUVTransformGaugeElement : public UHudStaticMeshElement
{
    MG_DECLARE_CLASS(UHudUVTransformGaugeElement, UHudStaticMeshElement, u"HudUVTransformGaugeElement")

public:
    UHudUVTransformGaugeElement();
    void SerializeContents(FSerializer& Ar) override;
    void CreateVisual(ULevel* Level, FMatrix ItemMatrix) override;
    void UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList) override;
    // The private material's scale-and-move transform takes each pair
    // interpolated by Fraction; nothing when the material has none.
    void ApplyTextureTransform();

    float StartScaleU = 1.0f, EndScaleU = 1.0f;
    float StartScaleV = 1.0f, EndScaleV = 1.0f;
    float StartOffsetU = 0.0f, EndOffsetU = 0.0f;
    float StartOffsetV = 0.0f, EndOffsetV = 0.0f;
};
