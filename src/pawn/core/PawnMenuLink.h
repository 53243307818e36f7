#pragma once
// What the pawn answers the menus: the in-game menu puts the player's pawn
// into the plain vision mode (5), leaving any special vision it had on. The
// program installs this at start-up, once the menus exist; a program
// without menus never links it.

#include <cstdint>

// The vision mode of a pawn that shows the world plainly.
inline constexpr uint8_t PawnPlainVisionMode = 5;

void InstallPawnMenuLinks();
void UninstallPawnMenuLinks();
