#pragma once
// The AI controller's per-frame tick and its natives: the set-up native that
// script calls once the pawn begins play, and the tick that keeps the eye
// and the navigation triangle current and asks the controller to think.

#include "object/objects/NativeTables.h"

#include <cstdint>

class AAIController;
class APawn;

// The tick after the controller's step (installed as GAIControllerTick).
void TickAIController(AAIController* Controller, float DeltaSeconds);
// A pawn hurt the mercenary (installed as GAIControllerDamaged): an
// instigator the AI listens to, other than its own pawn, is posted to the
// knowledge as a stimulus at its location.
void NoteAIControllerDamaged(AAIController* Controller, APawn* InstigatedBy);
// The set-up with the game info's bot difficulty (0 without one).
void InitAIControllerFromGame(AAIController& Controller);
// The AI controller's native bodies, offered to the registration.
const FNativeFunctionRow* GetAINativeBodies(int32_t& Count);
