#pragma once
// What a pawn sets before an action hands it to a traversal mode: the
// element bookkeeping of the ledge (A), the fence (B), the ladder (C) and
// the vertical pipe (D), so the mode's first step starts from rest.

class APawn;

void PrepareActionFlagsA(APawn* Pawn); // ledge
void PrepareActionFlagsB(APawn* Pawn); // fence
void PrepareActionFlagsC(APawn* Pawn); // ladder
void PrepareActionFlagsD(APawn* Pawn); // vertical pipe

// The hanging postures of the pipes: the spy's standing (1), four-limb (4)
// and firing (5) cylinders whatever the pawn's side, then the posture.
void EnterFirstPosture(APawn* Pawn);
void EnterFourthPosture(APawn* Pawn);
void EnterFifthPosture(APawn* Pawn);

// After each physics step: whether the transition playing on channel 0 has
// come far enough for the pawn to leave it by jumping (LeaveAllowed bit 0).
void MarkLeaveAllowed(APawn* Pawn);

// Fills a pawn's TraversalAnims rows from its own sequence settings; the
// controller work, which owns the rows' order, installs it (null before).
using FFillTraversalAnims = void (*)(APawn& Pawn);
extern FFillTraversalAnims GFillTraversalAnims;
