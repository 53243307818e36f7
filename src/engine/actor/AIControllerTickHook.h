#pragma once
// The AI's part of an AI controller's tick (its eye, its place on the
// navigation mesh, its request to think), run after the controller's own
// step. Installed by ai/ at start-up; without it an AI controller runs the
// controller's step only.

#include <cstdint>

class AAIController;

using FAIControllerTick = void (*)(AAIController* Controller, float DeltaSeconds);
extern FAIControllerTick GAIControllerTick;

// A pawn hurt the controller's mercenary: its knowledge hears of the
// instigator. Installed by ai/ with the tick.
class APawn;
using FAIControllerDamaged = void (*)(AAIController* Controller, APawn* InstigatedBy);
extern FAIControllerDamaged GAIControllerDamaged;

// A sound reached the controller's mercenary: its hearing weighs it by the
// radius. Installed by ai/ with the tick.
class AActor;
using FAIControllerHeard = void (*)(AAIController* Controller, AActor* Source, float Radius);
extern FAIControllerHeard GAIControllerHeard;

// The vision mode of a mercenary's body changed: its senses follow it.
// Installed by ai/ with the tick; true when the AI took the change over.
class APawn;
using FAIVisionModeChanged = bool (*)(APawn* Pawn, uint8_t Mode);
extern FAIVisionModeChanged GAIVisionModeChanged;

// The AI's debug overlay of one controller ("NPC DEBUG"): its lines in the
// scene pass, its text in the screen pass. Installed by ai/ with the tick;
// without it the overlay draws nothing.
class FRenderInterface;
class FSceneNodeBase;
using FAIDebugOverlayDraw = void (*)(AAIController* Controller, FRenderInterface* RenderInterface,
                                     FSceneNodeBase* View, int32_t DrawLines, int32_t DrawText);
extern FAIDebugOverlayDraw GAIDebugOverlayDraw;
