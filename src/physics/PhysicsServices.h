#pragma once
// The engine's physics services: the manager with the engine, the
// simulation thread, and each loaded level's physics scene, owned by the
// level's collision object so that it lives exactly as long as the level.

#include "physics/scene/LevelCollision.h"

class ULevel;
class FPhysicsScene;

// The physics scene of a loaded level, or none.
FPhysicsScene* GetLevelPhysicsScene(ULevel* Level);

void InstallPhysicsServices();
void UninstallPhysicsServices();
