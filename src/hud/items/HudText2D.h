#pragma once
// The 2D texts of HUD items: each text is anchored at a point of its item,
// projected to the screen every time the HUD draws and drawn with the
// canvas's HUD text routine, optionally underlined and with a leader line to
// a second point. The plain item draws its texts one by one; the
// squared-text item draws them as a stacked block (HudCameraItems.h).
//
// A text has no actor: every visual operation keeps the base behaviour, and
// SetVisual does nothing at all.

#include "core/String.h"
#include "hud/items/HudDisplayElement.h"

class AHUD;
class UCanvas;
class UFont;
class FSceneNodeBase;

class UHudText2DElement : public UHudDisplayElement
{
    MG_DECLARE_CLASS(UHudText2DElement, UHudDisplayElement, u"HudText2DElement")

public:
    UHudText2DElement();
    void SetVisual(UStaticMesh*) override {}
    // Direction = the vector, made unit when its squared length is at least
    // 1e-8 (kept as it is otherwise); the new Direction.
    FVector SetDirection(const FVector& NewDirection);

    int32_t FontSize = 2;          // 1 the small HUD font, 2 the bold one, else the medium one
    FString Text;                  // "|" breaks a line
    FVector Direction;             // screen direction the text is written along
    FVector TextOffset;            // camera-space offset of the anchor from the item point
    int32_t Alignment = 0;         // 0 start at the anchor, 1 centred, 2 end at the anchor
    int32_t VerticalAlignment = 0; // 1 centred on the anchor, 4 last line on it, else first line on it
    float TextScale = 1.0f;
    int32_t UnusedA = 0;
    int32_t WrapWidth = 3000; // before scaling
    int32_t UnusedB = 0;
    int32_t Shown = 1; // follows the item's show and hide
    int32_t DrawLine = 0;
    FVector LineEndOffset; // camera-space offset of the leader line's end
};

// The canvas font of a font size.
UFont* HudFontForSize(UCanvas* Canvas, int32_t FontSize);

// Draws texts of items for one HUD in one frame: its canvas, its frame view
// (for the projection) and the HUD view's camera.
class FHudTextPainter
{
public:
    explicit FHudTextPainter(AHUD* Hud);
    // The HUD has a canvas with a batch and a view to project through.
    bool IsReady() const { return Canvas && View; }

    // World point to screen (X and Y always set): false when it lies at
    // depth 1 or beyond.
    bool Project(const FVector& World, float& X, float& Y) const;
    // A text of a plain item: anchored at (Offset, 1) x T(Offset) x
    // ItemMatrix (the offset enters twice, as for mesh elements), moved by
    // TextOffset and its leader line's end by LineEndOffset, both in camera
    // space.
    void DrawItemText(UHudText2DElement& Text, const FMatrix& ItemMatrix);
    // One text at world points Anchor and LineEnd (nothing when not shown or
    // behind the camera).
    void DrawText(UHudText2DElement& Text, const FVector& Anchor, const FVector& LineEnd);

    UCanvas* Canvas = nullptr;
    FSceneNodeBase* View = nullptr;
    FMatrix Camera;        // camera space to world
    FMatrix InverseCamera; // world to camera space
};
