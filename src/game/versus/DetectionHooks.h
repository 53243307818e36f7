#pragma once
// The game's answers to the pawn's detection rings and speed test: the
// statistics they count land on the controller's evolution manager, and a
// spy's speed test is its detectability.

// Registers them with the pawn core (idempotent), and takes them back.
void InstallDetectionHooks();
void RemoveDetectionHooks();
