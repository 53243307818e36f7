#pragma once
// The weapons' part of the pawn's aim grids (installed into the pawn's
// game hooks at start-up).

void InstallPawnWeaponHooks();
void RemovePawnWeaponHooks();
