#pragma once
// What the HUD answers the menus: the message element and the message table
// of the active viewport's HUD, and the HUD's refresh by element number.
// The program installs these at start-up, once the menus exist; a program
// without menus never links them.

void InstallHudMenuLinks();
void UninstallHudMenuLinks();
