#pragma once
// Installs the pawn work's behaviour for every pawn of the engine (the
// tick, physics step, physics change and bump of PawnHooks in the engine).

// Idempotent; the registration calls it at start-up, the tests in their set-up.
void InstallPawnHooks();
// Back to the engine's plain actor behaviour (tests).
void RemovePawnHooks();
