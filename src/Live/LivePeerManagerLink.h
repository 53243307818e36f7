#pragma once
// The online layer's link to the game's peer manager (FLivePeerLink): LAN
// hosting, discovery and joining through it, and the LAN traffic it hears
// handed to the online layer.

// Registers the link and its LAN listener; the uninstall takes both back.
void InstallLivePeerManagerLink();
void UninstallLivePeerManagerLink();
