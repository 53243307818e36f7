#pragma once
// The begin and end natives of the pawn's five pipe states: each begin sets
// the camera mode, the state code and the head and aim control; leaving a
// firing state fades the aiming and firing layers out.

class APawn;

void PawnOnPipeHBeginState(APawn* Pawn);
void PawnOnPipeH4PBeginState(APawn* Pawn);
void PawnOnPipeVBeginState(APawn* Pawn);
void PawnOnPipeHFireBeginState(APawn* Pawn);
void PawnOnPipeH4PFireBeginState(APawn* Pawn);
void PawnOnPipeHFireEndState(APawn* Pawn);
void PawnOnPipeH4PFireEndState(APawn* Pawn);
