#pragma once
// The scene renderer's entry points for the render base's frame: installed
// by the program's start-up (registration) once the world render is whole.

class ULevel;
class UObject;

// The level's BSP model with its render sections built when it has none.
UObject* PrepareLevelModel(ULevel* Level);
// Fills GSceneRenderSteps with the scene renderer's steps (the world
// render, the effect pass, the actor list view, the level model).
void InstallSceneRenderSteps();
