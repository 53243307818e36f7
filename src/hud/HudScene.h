#pragma once
// The HUD's items, built in code for the player's HUD: a status item in
// front of the camera (a panel, a five-section ring gauge, cursor, bar and
// texture gauges, a 3D number, an icon and a labelled text), a wheel of four
// items with a selection, a marker facing the camera towards the level's
// origin, a block of texts, an item standing in the world, a pointer
// turning towards the origin, and a text plate rendered into a texture. The
// meshes, materials and curves they use are made here too; everything lives
// in the HUD's package, transient, and goes with its level.

#include "render_base/curves/Curve.h"

#include <cstdint>
#include <initializer_list>

class AHUD;
class FHudItemElement;
class ULevel;
class UObject;
class UStaticMesh;

// Item numbers of the element the scene fills.
inline constexpr int32_t HudScene_Status = 0;
inline constexpr int32_t HudScene_WheelCentre = 1;
inline constexpr int32_t HudScene_FirstWheelItem = 2; // four items
inline constexpr int32_t HudScene_Marker = 6;
inline constexpr int32_t HudScene_TextBlock = 7;
inline constexpr int32_t HudScene_WorldItem = 8;
inline constexpr int32_t HudScene_Pointer = 9;
inline constexpr int32_t HudScene_ItemCount = 10;

// The event codes the status item answers: its transition to pose A and
// its additive bob.
inline constexpr int32_t HudScene_ShowCode = 0;
inline constexpr int32_t HudScene_BobCode = 20;

// A flat square static mesh of the side (centred, facing -X, the camera)
// with one translucent modern material whose first coordinate set has a
// scale-and-move texture transform. Outer: where the objects go.
UStaticMesh* MakeHudPanelMesh(UObject* Outer, float Side);

// A curve of straight pieces through the points (input, value), transient.
UCurve* MakeHudCurve(UObject* Outer, std::initializer_list<FCurvePoint> Points);

// Fills the element with the scene's items (each element validated; a
// failure is logged as a warning) and sets its per-tick behaviour.
void BuildHudScene(FHudItemElement& Element, AHUD& Hud);
