#pragma once
// The pawn work's rows of the engine's pawn services: the animation rate
// console line reaches every pawn of the level here. The rows the pawn work
// does not answer yet go on to the services installed before it.

// Installs the pawn services in the engine's table (idempotent; the rows it
// does not answer go to the services it replaced), and puts the replaced ones
// back.
void InstallPawnServices();
void RemovePawnServices();
