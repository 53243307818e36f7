#pragma once
// The pawn's debug display: the block of text lines the debug overlay shows
// for an inspected pawn (name, roles, physics, place, speed, slow motion,
// script state, slope and step state, look control bits), and the script
// native that draws them on a canvas.

#include "core/Array.h"

class APawn;
class UObject;
struct FActorDebugLine;

void BuildPawnDebugLines(APawn& Pawn, TArray<FActorDebugLine>& Lines);

// The native's body: YL becomes the height of a text line, every line is
// drawn at X 4 one line further down, and Y ends one more line down.
void DisplayPawnDebug(APawn& Pawn, UObject* Canvas, float& YL, float& Y);

// The script native (Canvas, out YL, out YPos).
void execPawnDisplayDebug(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits);
