#pragma once
// The scene renderer's services to the engine: the level frame of a
// viewport, the precache frame, the canvas-only frame and the canvas text of
// the debug display, and the render records of actors. The movie and
// loading-screen entries answer as a game without movies or loading screens
// (the screen threads come later); each step reports itself to the engine's
// trace hook as before.
//
// Also the drawing side's answers to the BSP model (materials and resource
// copies) and to the particle emitters (view location, lights, owner
// queries).

class AActor;

// Installs the scene renderer: the engine's scene services, the frame steps
// of the render base, the model's render services and the particle
// services. The second call does nothing; UninstallSceneRenderer puts back
// what was installed before.
void InstallSceneRenderer();
void UninstallSceneRenderer();

// Whether a shadow view of Light draws Actor: the actor casts shadows and
// the light is relevant to it.
bool ShadowViewDrawsActor(AActor* Actor, AActor* Light);
