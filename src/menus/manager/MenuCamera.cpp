// The menu camera (its flight between two location and look-at pairs, the
// view it gives the engine, the field of view, the scene view used for
// projections) and the menu cube's move towards a target.

#include "menus/manager/MenuManager.h"

#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "render_base/scene/SceneNode.h"

#include <cmath>

namespace
{
// 52.5 degrees: half the field of view at a 4:3 display.
constexpr double HalfMenuFOVRadians = 0.9162979;
// Twice the degrees of a radian.
constexpr double TwiceDegreesPerRadian = 114.591552734375;
} // namespace

// The flight starts from where the camera is now, so a new one begun midway does not jump. The
// clock is not set here: AdvanceCameraFlight reads it from the step's start time.
void FMenuManager::StartCameraFlight(const FVector& ToLocation, const FVector& ToTarget)
{
    CameraFromLocation = CameraLocation;
    CameraFromTarget = CameraTarget;
    CameraToLocation = ToLocation;
    CameraToTarget = ToTarget;
}

// Both ends and the present position become equal, so a later blend leaves the camera in place.
void FMenuManager::PlaceCamera(const FVector& InLocation, const FVector& InTarget)
{
    CameraFromLocation = CameraLocation = CameraToLocation = InLocation;
    CameraFromTarget = CameraTarget = CameraToTarget = InTarget;
}

// T is not clamped. From X 100 to X 300, 0.25 gives 75 + 75 = 150, while 1.1 overshoots to 320.
// The result tells whether T has reached the end.
bool FMenuManager::BlendCamera(float T)
{
    CameraLocation = CameraFromLocation * (1.0f - T) + CameraToLocation * T;
    CameraTarget = CameraFromTarget * (1.0f - T) + CameraToTarget * T;
    return T >= 1.0f;
}

// Moves camera, cube and shown pages for the elapsed time, and advances the step when the flight
// is over.
void FMenuManager::AdvanceCameraFlight()
{
    const double Start = Step == 41 ? MoveStartTime : StepStartTime;
    // Elapsed seconds scaled by SpeedFactor give the curve position: 2 seconds at 1.5 reads the
    // curves at 3.
    const float T = float(MenuSeconds() - Start) * SpeedFactor;
    UMenuPage* Page = CurrentPage ? CurrentPage : TargetPage;
    UMenuModel* Model = Page ? Page->Model : nullptr;
    float CameraFactor = 1.0f;
    // Curves hold percentages, so 50 becomes a factor of 0.5. The group's transition curve goes
    // before the model's page curve; with neither, the factor stays 1 and the camera lands at
    // once.
    if (GroupTransitionStart != 0.0 && TransitionCurves.Curves[0])
        CameraFactor = MenuCurveValue(TransitionCurves.Curves[0], T) * 0.01f;
    else if (Model && Model->PageCurve)
        CameraFactor = MenuCurveValue(Model->PageCurve, T) * 0.01f;
    const bool CameraDone = BlendCamera(CameraFactor);
    const float CubeFactor = Model ? MenuCurveValue(Model->FocusCurve, T) * 0.01f : 1.0f;
    FollowCube(CubeFactor);
    if (CurrentGroup)
        CurrentGroup->UpdateShownPages(this, CubeFactor);
    // Camera and cube may follow different curves, so the step waits for both. Steps other than
    // 41, 61 and 64 are left alone.
    if (CameraDone && CubeFactor >= 1.0f)
    {
        if (Step == 41)
            Step = 43;
        else if (Step == 61)
            Step = 62;
        else if (Step == 64)
            Step = 65;
    }
}

void FMenuManager::GetCameraView(FPlayerView& View)
{
    View.Location = CameraLocation;
    // Worked out from the target on each call, so the rotation follows a camera whose two points
    // are both moving.
    CameraRotation = (CameraTarget - CameraLocation).ToRotator();
    View.Rotation = CameraRotation;
    // Logged once, on the first call that has a current page.
    if (!CameraViewReported && CurrentPage)
    {
        CameraViewReported = 1;
        FLogOutput::WriteFormatted(GLogOutput, u"Menus: the view is the menu camera at (%i, %i, %i)",
                                   int32_t(CameraLocation.X), int32_t(CameraLocation.Y), int32_t(CameraLocation.Z));
    }
    if (View.ViewActor)
    {
        View.ViewActor->msPosition.Location = CameraLocation;
        View.ViewActor->msPosition.Rotation = CameraRotation;
    }
}

int32_t FMenuManager::ApplyMenuFOV(UViewport* InViewport)
{
    // The display aspect is the viewport's width over its height; a viewport
    // that has no size yet has no display to fit.
    if (!InViewport || !InViewport->Actor || InViewport->SizeX <= 0 || InViewport->SizeY <= 0)
        return 0;
    const double Aspect = double(InViewport->SizeX) / double(InViewport->SizeY);
    // Keeps the half angle's tangent times the aspect constant. At 4:3 the fraction is 1 and the
    // result is 105 degrees; at 16:9 it is 0.75, which gives about 88.7.
    const float FOV =
        float(std::atan(std::tan(HalfMenuFOVRadians) * 4.0 / (3.0 * Aspect)) * TwiceDegreesPerRadian);
    // Stored even without a render world, because BuildSceneView and BuildDrawLists prefer it to
    // MenuFOV.
    AppliedFOV = FOV;
    if (GEngineServices.RenderWorld)
        GEngineServices.RenderWorld->SetFieldOfView(InViewport->Actor, FOV);
    return 1;
}

// Rebuilds the view that ProjectToScreen uses from the camera as it stands, so call it after the
// camera has moved. A null viewport frees the view, and projections then give 0, 0.
void FMenuManager::BuildSceneView(UViewport* InViewport)
{
    if (!InViewport)
    {
        delete SceneView;
        SceneView = nullptr;
        return;
    }
    const float FOV = AppliedFOV > 0.0f ? AppliedFOV : MenuFOV;
    FViewSceneNode View(nullptr, InViewport, InViewport->Actor, CameraLocation,
                        (CameraTarget - CameraLocation).ToRotator(), FOV);
    // Made once and then set again every frame, without a heap block a frame.
    if (SceneView)
        *SceneView = View;
    else
        SceneView = new FViewSceneNode(View);
}

void FMenuManager::ProjectToScreen(const FVector& Point, float& OutX, float& OutY) const
{
    OutX = OutY = 0.0f;
    if (!SceneView)
        return;
    const FPlane P = FSceneView::ProjectPoint(Point, *SceneView);
    // A negative W mirrors the point through the origin: 0.4, -0.2 comes out as -0.4, 0.2. These
    // are projected coordinates, not canvas pixels; DrawLabel needs ClipToCanvas for that step.
    OutX = P.W < 0.0f ? -P.X : P.X;
    OutY = P.W < 0.0f ? -P.Y : P.Y;
}

void FMenuManager::SetCubeTarget(const FVector& InLocation, const FRotator& InRotation)
{
    if (!MenuCube)
        return;
    // The move starts from the actor's present place. Without an actor the earlier start values
    // remain.
    if (MenuCube->Actor)
    {
        MenuCube->MoveFromLocation = MenuCube->Actor->msPosition.Location;
        MenuCube->MoveFromRotation = MenuCube->Actor->msPosition.Rotation;
    }
    MenuCube->MoveToLocation = InLocation;
    MenuCube->MoveToRotation = InRotation;
}

int32_t FMenuManager::BlendAngle(int32_t A, int32_t B, float F)
{
    if (A == B)
        return B;
    if (A < B)
        return int32_t(float(A) * (1.0f - F) + float(B) * F);
    // Going down the blend takes the way through the top of the range.
    const float Up = 32767.0f - float(A);
    const float Denominator = Up + (float(B) + 32767.0f);
    // Happens for A at 32767 and B at -32767, where there is no way to travel.
    if (Denominator == 0.0f)
        return B;
    // S is the share of the way that lies before the wrap, 2767 / 5534 = 0.5 in the example above.
    const float S = Up / Denominator;
    // With B at -32767, S is 1 and 1 - S would divide by zero below. With A at 32767, S is 0 and
    // there is no first leg. Both give B whatever F is.
    if (S == 0.0f || S == 1.0f)
        return B;
    if (F < S)
        return int32_t(float(A) * (1.0f - F / S) + 32767.0f * (F / S));
    const float G = (F - S) / (1.0f - S);
    return int32_t(float(B) * G - 32767.0f * (1.0f - G));
}

FRotator FMenuManager::BlendRotator(const FRotator& A, const FRotator& B, float F)
{
    return FRotator(BlendAngle(A.Pitch, B.Pitch, F), BlendAngle(A.Yaw, B.Yaw, F), BlendAngle(A.Roll, B.Roll, F));
}

void FMenuManager::FollowCube(float Factor)
{
    if (!MenuCube || !MenuCube->Actor)
        return;
    AActor* Cube = MenuCube->Actor;
    const FVector Goal = MenuCube->MoveFromLocation * (1.0f - Factor) + MenuCube->MoveToLocation * Factor;
    const FRotator GoalRotation = BlendRotator(MenuCube->MoveFromRotation, MenuCube->MoveToRotation, Factor);
    // The cube is shifted by the goal's distance from BaseLocation, starting where its actor
    // stands. With base X 10, goal 15 and the actor at 12, it is sent to 17.
    PlaceItemActor(Cube, Goal - MenuCube->BaseLocation + Cube->msPosition.Location, GoalRotation);
    // Read back from the actor, not taken from Goal, since the place reached may differ from the
    // one asked for.
    MenuCube->BaseLocation = Cube->msPosition.Location;
    MenuCube->BaseRotation = Cube->msPosition.Rotation;
}

// Location is passed to the level as an offset but rotation as an absolute value. An actor with no
// level of its own uses the manager's; with neither, the position is written directly.
void FMenuManager::PlaceItemActor(AActor* InActor, const FVector& InLocation, const FRotator& InRotation)
{
    if (!InActor)
        return;
    ULevel* ActorLevel = InActor->OwningLevel ? InActor->OwningLevel : Level;
    const FVector Delta = InLocation - InActor->msPosition.Location;
    FMoveHit Hit;
    if (ActorLevel)
        ActorLevel->MoveActorSwept(InActor, Delta, InRotation, Hit);
    else
    {
        InActor->msPosition.Location = InLocation;
        InActor->msPosition.Rotation = InRotation;
    }
}

// Null both when there is no cube and when the cube has no actor.
AActor* FMenuManager::MenuCubeActor() const
{
    return MenuCube ? MenuCube->Actor : nullptr;
}
