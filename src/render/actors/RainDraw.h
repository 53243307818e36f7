#pragma once
// The draw of a rain volume (draw type 9): the volume lays its sheets around
// the view's camera in its local space and they are drawn two-sided with its
// rain material as one triangle list.

class AActor;
class FRenderInterface;
class FSceneNodeBase;

// False when nothing was drawn (no rain volume, a shadow view, no texture,
// no sheet).
bool DrawRainVolume(FSceneNodeBase& Node, AActor* Actor, FRenderInterface* RI);

// Installs DrawRainVolume as the rain draw of the actor records (when none
// is installed); the uninstall puts back what was there.
void InstallRainDraw();
void UninstallRainDraw();
