/*
 * Builds a small level for the camera tests and runs it one frame at a time. SetUp registers the
 * classes, installs the walled box as the level's collision and swaps in a private settings store
 * before it spawns the camera, because the camera reads its parameters as it starts. Frame moves
 * the clocks and then asks for the player's view, and the camera's sweeps are answered by working
 * out where a moving point crosses the walls. TearDown takes back the changes to global state, so
 * that one test does not leak into the next.
 */
#include "CameraTestSupport.h"

#include "../../engine/ActorBoxHit.h"

#include "engine/EngineServices.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "game/GameClasses.h"
#include "game/camera/PlayerView.h"
#include "object/objects/NativeClassTable.h"
#include "pawn/core/PawnClasses.h"
#include "platform/win32/Dialogs.h"

#include <algorithm>
#include <cmath>

// The second section inherits everything from the first and changes only n, so its distances are
// 100, 150, 300 and 100.
const char16_t* const PlainParameterFile = u"[ECM_Walking]\r\n"
                                           u"offset=(nx=0,ny=0,nz=0)\r\n"
                                           u"Distance=(n=200,s=150,t=300,m=100)\r\n"
                                           u"maxPitch=(v=12000)\r\n"
                                           u"MaxPitchNotUsed=(v=100000)\r\n"
                                           u"interSpeed=(v=400)\r\n"
                                           u"offsetSpeed=(v=400)\r\n"
                                           u"targetZSmoothUpSpeed=(v=4000)\r\n"
                                           u"targetZSmoothDownSpeed=(v=4000)\r\n"
                                           u"MaxTimeNotSeen=(v=0.5)\r\n"
                                           u"LimitRadialSpeed=(v=800)\r\n"
                                           u"[ECM_SecondPerson]\r\nparent=ECM_Walking\r\n"
                                           u"Distance=(n=100)\r\n";

namespace
{
// The earliest time in [0, 1] at which a point moving from A by D reaches
// the plane coordinate P (along one axis), or 2 when it does not.
float Crossing(float A, float D, float P, bool bUpward)
{
    // Without movement along this axis there is no crossing, and the division below would be by
    // zero.
    if (D == 0.0f)
        return 2.0f;
    // A start already past the plane counts as a miss, as does an end short of it. Going up to P =
    // 994 from A = 0 by D = 2000 gives 0.497, but from A = 996 it gives 2.
    if (bUpward ? (A > P || A + D < P) : (A < P || A + D > P))
        return 2.0f;
    return std::clamp((P - A) / D, 0.0f, 1.0f);
}
} // namespace

FCheckHit* FWalledBoxHash::GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start,
                                           const FVector& End, const FVector&, uint32_t, AActor* Source)
{
    // A tracing actor never hits itself. Hits are gathered in the order of Targets, not by
    // distance, and a miss leaves the list as it was.
    for (AActor* Target : Targets)
        if (Target != Source)
            if (FCheckHit* Hit = ActorBoxHit(Stack, List, Target, Start, End - Start))
                List = Hit;
    return List;
}

// Only end A and the radius are used, so the capsule is treated as a sphere.
bool FWalledBoxHash::SweepCapsule(AActor*, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta, uint32_t,
                                  int32_t, float)
{
    ++Sweeps;
    const FVector A = Capsule.A;
    const float R = Capsule.Radius;
    // 2 lies beyond the valid times 0 to 1 and means that nothing has been hit.
    float Best = 2.0f;
    FVector Normal;
    const auto Consider = [&](float T, const FVector& N)
    {
        // On a tie the earlier candidate stays, so a sweep into an exact corner reports the X
        // wall. A miss, being 2, never gets in.
        if (T < Best)
        {
            Best = T;
            Normal = N;
        }
    };
    // Each wall is moved inwards by the radius so that the sphere can be tested as a point: with
    // radius 6 the wall at 1000 stops the centre at 994. The normals point into the box.
    Consider(Crossing(A.X, Delta.X, Max.X - R, true), FVector(-1, 0, 0));
    Consider(Crossing(A.X, Delta.X, Min.X + R, false), FVector(1, 0, 0));
    Consider(Crossing(A.Y, Delta.Y, Max.Y - R, true), FVector(0, -1, 0));
    Consider(Crossing(A.Y, Delta.Y, Min.Y + R, false), FVector(0, 1, 0));
    Consider(Crossing(A.Z, Delta.Z, Max.Z - R, true), FVector(0, 0, -1));
    Consider(Crossing(A.Z, Delta.Z, Min.Z + R, false), FVector(0, 0, 1));
    if (bInnerWall)
        for (float Side : {-1.0f, 1.0f})
        {
            // The inner wall has two faces, each moved out by the radius towards its own side and
            // hit only by movement towards it.
            const float Plane = WallX + Side * R;
            const float T = Crossing(A.X, Delta.X, Plane, Side < 0.0f);
            if (T > 1.0f)
                continue;
            // The wall covers only part of Y, so the Y at the moment of crossing decides. Its ends
            // are not widened by the radius.
            const float Y = A.Y + Delta.Y * T;
            if (Y >= WallMinY && Y <= WallMaxY)
                Consider(T, FVector(Side, 0, 0));
        }
    if (Best > 1.0f)
        return false;
    Hit.Time = Best;
    // This is the sphere's centre at the time of the hit, not the point of contact.
    Hit.Location = A + Delta * Best;
    Hit.Normal = Normal;
    Hit.Actor = nullptr;
    return true;
}

void CameraTest::SetUp()
{
    LevelTest::SetUp();
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetGameEngineNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    Rows = GetPawnNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    Rows = GetSpecificNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    Rows = GetCameraNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    Rows = GetInventoryNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    // The five class tables are registered before this single call, and the first Spawn comes
    // after it.
    ProcessPendingRegistrations();
    MakeLevel();
    Hash = new FWalledBoxHash;
    Level->CollisionHash = Hash;

    SavedStore = GSettingsStore;
    GSettingsStore = &Store;
    UseParameterFile(PlainParameterFile);
    plat::SetMessageBoxEcho(false);
    // Drops boxes left from earlier, so that a test counts only its own.
    plat::TakeShownMessageBoxes();

    Controller = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    Controller->ActorFlags2 |= AF2_Movable;
    // With a half height of 90 the pawn stands on the box floor at 0 and its head top is at 180.
    Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(0.0f, 0.0f, 90.0f)));
    Pawn->msCollision.CollisionHeight = 90.0f;
    Pawn->msCollision.CollisionRadius = 30.0f;
    Pawn->CrouchHeight = 60.0f;
    Pawn->Posture = 1; // standing
    Pawn->Health = 100;
    Pawn->CameraStyle = 1;
    Pawn->Controller = Controller;
    Controller->Pawn = Pawn;
    Controller->ViewTarget = Pawn;
    Camera = static_cast<APlayerCam*>(Spawn(APlayerCam::StaticClass(), Controller));
    // The camera and controller are linked both ways before the camera starts.
    Camera->OwnerController = Controller;
    Controller->PlayerCamera = Camera;
    Camera->PostBeginPlay();
    InstallPlayerCameraModeSwitch();
}

void CameraTest::TearDown()
{
    RemovePlayerCameraModeSwitch();
    plat::TakeShownMessageBoxes();
    plat::SetMessageBoxEcho(true);
    // The store is a member of this fixture and dies with it, so the global pointer must not keep
    // its address.
    GSettingsStore = SavedStore;
    // The flags are shared between cameras and would otherwise still mark this test's modes as
    // loaded.
    ResetCameraParameterFlags();
    LevelTest::TearDown();
}

void CameraTest::UseParameterFile(const char16_t* Text)
{
    FSettingsFile* File = Store.ResolveFile(CameraParameterFile, true);
    // Old sections go first, or modes missing from the new text would keep their earlier keys. A
    // camera that has already loaded keeps its sets until its PostBeginPlay runs again.
    File->Sections.Empty();
    File->NeverSave = 1;
    ParseSettingsText(*File, Text);
}

void CameraTest::Frame(float Dt)
{
    // The clock moves before the view step, so the view is worked out for the end of the frame. A
    // Dt of 0 repeats the same moment.
    Info->TimeSeconds += Dt;
    Level->LevelTime = Info->TimeSeconds;
    Info->TickDelta = Dt;
    AActor* ViewActor = nullptr;
    // The view starts at the controller's own place and turn, and the call below overwrites both
    // in place.
    ViewLocation = Controller->msPosition.Location;
    ViewRotation = Controller->msPosition.Rotation;
    CalcPlayerView(Controller, ViewActor, ViewLocation, ViewRotation, true);
}
