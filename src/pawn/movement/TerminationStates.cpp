/*
 * Puts a pawn into either of two end states with the same three steps: writing the state code,
 * replacing the look flags with none, and fading channels 1 to 7 while channel 0 is left alone.
 */
#include "pawn/movement/TerminationStates.h"

#include "engine/actor/ControllerRecords.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnMesh.h"

namespace
{
constexpr float LookBlendTime = 0.1f;
constexpr int32_t FirstLayer = 1;
constexpr int32_t LastLayer = 7;
} // namespace

void TerminatePawnBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::Terminate;
    ReplaceLookControlFlags(Pawn, 0, LookBlendTime);
    FadeMeshChannels(Pawn, FirstLayer, LastLayer);
}

void TerminatedPawnBeginState(APawn* Pawn)
{
    ReplaceLookControlFlags(Pawn, 0, LookBlendTime);
    Pawn->PawnState = PawnStates::Terminated;
    FadeMeshChannels(Pawn, FirstLayer, LastLayer);
}
