#pragma once
// Connects the lighting work (actor light lists and their fades, the frame's
// shadow light choice, the translucent pass that draws lit translucent
// actors, mode 36's lit surfaces, the deferred pass's light list) to the
// world render's and the actor-list render's hooks.

// Installs the hooks; UninstallLightingHooks puts back what was there.
void InstallLightingHooks();
void UninstallLightingHooks();
