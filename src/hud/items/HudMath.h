#pragma once
// The shared pieces of the HUD items: the matrices they are placed with, the
// HUD view of the frame, the clock their animations run on and the reading
// of curves.
//
// Matrices use row vectors: a point p maps to p x M, and A x B applies A
// first. R(rotator) turns a frame (its rows are the rotator's axes), T(v)
// moves it; the HUD view's camera matrix is R(camera rotation) x T(camera
// location), camera space to world.

#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class UCurve;

// R(rotator): the rotation whose rows are the rotator's axes.
FMatrix HudRotationMatrix(const FRotator& Rotation);
// T(vector).
FMatrix HudTranslationMatrix(const FVector& Offset);
// (0, 0, 0) x M: where the matrix puts the origin.
FVector MatrixOrigin(const FMatrix& M);
// The point (P, 1) x M.
FVector TransformHudPoint(const FVector& P, const FMatrix& M);

// The camera the items of the frame are placed with: the viewing actor
// (null while the HUD has no view) and the camera's matrices.
struct FHudView
{
    AActor* HudViewOwner = nullptr;
    FMatrix HudCameraTranslation = IdentityMatrix; // T(camera location)
    FMatrix HudCameraRotation = IdentityMatrix;    // R(camera rotation)
    FMatrix HudCameraMatrix = IdentityMatrix;      // rotation x translation: camera space to world
};

// The process-wide HUD view (game thread only).
const FHudView& GetHudView();
// Set by the HUD every frame from the viewing player controller's camera.
void SetHudView(AActor* Owner, const FVector& CameraLocation, const FRotator& CameraRotation);
// No owner, identity matrices (tests; a HUD without a view).
void ResetHudView();

// Seconds on the performance counter: the clock of the items' animations.
double HudSeconds();

// The curve's value at Time (the first segment's start value before the
// curve, the last one's end value after it); 0 without a curve.
float EvaluateHudCurve(const UCurve* Curve, float Time);
// The time of the curve's last point (0 without a curve or segments).
float HudCurveEndTime(const UCurve* Curve);
