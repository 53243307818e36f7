#pragma once
// The mercenary's debug overlay ("NPC DEBUG"): in the scene pass the lines
// of its path, detours, view cone and movement vectors; in the screen pass
// a block of text lines above its head (name, skill level, state, stance,
// weapon, sight efficiency, vision, physics and the order).

#include "core/String.h"
#include "core/math/Color.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <vector>

class AAIController;
class FRenderInterface;
class FSceneNodeBase;
class UCanvas;
struct FAIOrder;

// Longest text line of the overlay, in characters; longer texts are cut.
inline constexpr int32_t AIDebugTextMax = 127;

// Draws one controller's overlay; the order is held still (OrderLock) for
// the whole drawing. Canvas may be null when no text is asked for.
void DrawAIDebugOverlay(UCanvas* Canvas, AAIController& Controller, FRenderInterface* RenderInterface,
                        const FSceneNodeBase& View, bool DrawLines, bool DrawText);

// One text line of the overlay.
struct FAIDebugTextLine
{
    FString Text;
    FColor Color;
};
// The overlay's text lines for the controller and its order (null: none),
// each cut to AIDebugTextMax characters.
std::vector<FAIDebugTextLine> AIDebugTextLines(const AAIController& Controller, const FAIOrder* Order);
// Where the text block starts on a canvas of that size: the point's
// projection; false behind the view or outside the canvas.
bool AIDebugTextOrigin(const FSceneNodeBase& View, int32_t SizeX, int32_t SizeY, const FVector& Point, float& OutX,
                       float& OutY);
