#pragma once
// The scene renderer's entry points for the render base's frame: installed
// by the program's start-up (registration) once the world render is whole.

class ULevel;
class UObject;

// The level's BSP model with its render sections built when it has none;
// the first call for a level also builds its static mesh batches.
UObject* PrepareLevelModel(ULevel* Level);
// Builds the static mesh batches of the level's actors that never move into
// GLevelStaticMeshBatches, unless they are the level's already (the batches
// of the level drawn before are released). Null releases them.
void PrepareLevelStaticMeshBatches(ULevel* Level);
// Fills GSceneRenderSteps with the scene renderer's steps (the world
// render, the effect pass, the actor list view, the level model).
void InstallSceneRenderSteps();
