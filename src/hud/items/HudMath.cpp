/*
 * Builds the matrices HUD items are placed with, keeps one camera view for all of them, and reads
 * the clock and curves. GetHudView returns a reference to that one view, so a reference held
 * across SetHudView or ResetHudView shows the new camera.
 */
#include "hud/items/HudMath.h"

#include "platform/win32/Clock.h"
#include "render_base/curves/Curve.h"

namespace
{
FHudView GHudView;
} // namespace

FMatrix HudRotationMatrix(const FRotator& Rotation)
{
    return MakeRotationMatrixFromAngles(Rotation.Roll, Rotation.Yaw, Rotation.Pitch);
}

FMatrix HudTranslationMatrix(const FVector& Offset)
{
    return MakeTranslationMatrix(Offset);
}

FVector MatrixOrigin(const FMatrix& M)
{
    return FVector(M.M[3][0], M.M[3][1], M.M[3][2]);
}

FVector TransformHudPoint(const FVector& P, const FMatrix& M)
{
    return M.TransformPoint(P);
}

const FHudView& GetHudView()
{
    return GHudView;
}

void SetHudView(AActor* Owner, const FVector& CameraLocation, const FRotator& CameraRotation)
{
    GHudView.HudViewOwner = Owner;
    GHudView.HudCameraTranslation = HudTranslationMatrix(CameraLocation);
    GHudView.HudCameraRotation = HudRotationMatrix(CameraRotation);
    // Rotation comes first, so the camera's location is not itself turned: with no rotation and a
    // camera at (10, 0, 0), camera-space (1, 0, 0) lands at (11, 0, 0).
    GHudView.HudCameraMatrix = GHudView.HudCameraRotation * GHudView.HudCameraTranslation;
}

void ResetHudView()
{
    GHudView = FHudView();
}

double HudSeconds()
{
    // Both counts become double before the division, which keeps the fractions of a second.
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

float EvaluateHudCurve(const UCurve* Curve, float Time)
{
    if (!Curve)
        return 0.0f;
    float GridX = 0.0f, GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    return Curve->Evaluate(Time, GridX, GridY);
}

float HudCurveEndTime(const UCurve* Curve)
{
    float Start = 0.0f, End = 0.0f;
    if (Curve)
        Curve->GetTimeRange(Start, End);
    return End;
}
