#pragma once
// The fixture of the pawn tests: the level tests' level with the pawn work
// installed, an analytic collision hash holding a code-built course, the
// level info's posture cylinders, and a player controller class whose
// script records the events the pawn raises (NotifyLanded, MyFalling,
// NotifyDropTech, SendGEToServer, NotifyHitWall, PlayerIsSyncronized, NoGE).
//
// The course (floor at z 0 everywhere, ground kind 3):
//   lane y 0:    a step (kind 1) 18 high from x 200 to 400
//   lane y 300:  a ramp (kind 3) of 20 degrees rising from x 200
//   lane y 600:  a wall (kind 3) 500 long across x 300, at 45 degrees to the lane
//   lane y 900:  a platform 100 high from x -400 to 200 (its edge at x 200)
//   lane y 1200: a ceiling 70 above the floor from x 100 to 400

#include "../engine/LevelTestSupport.h"
#include "AnalyticCollisionHash.h"

#include "engine/actor/ControllerRecords.h"

// A player controller whose local-player answer the test chooses.
class APawnTestController : public APlayerController
{
    MG_DECLARE_CLASS(APawnTestController, APlayerController, u"PawnTestController")

public:
    APawnTestController() = default;
    int32_t IsLocalController() override { return bLocal ? 1 : 0; }
    bool bLocal = true;
};

// Stand-in half heights and radii of the ten posture cylinders.
inline constexpr float SpyStandHalf = 44.0f;
inline constexpr float SpyCrouchHalf = 30.0f;
inline constexpr float SpyRadius = 16.0f;
inline constexpr float MercStandHalf = 46.0f;
inline constexpr float MercCrouchHalf = 32.0f;
inline constexpr float MercRadius = 18.0f;
inline constexpr float LyingRadius = 15.0f;

class PawnTest : public LevelTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds the course's shapes to the hash.
    void BuildCourse();
    // A spy or mercenary pawn standing on the floor at (X, Y), walking, with
    // a controller (authority, local player).
    APawn* SpawnPawn(bool bSpy, float X, float Y, float FloorZ = 0.0f);
    // Runs Count level ticks of Delta seconds.
    void Run(int32_t Count, float Delta);
    // The recorded events of the pawn's controller with that name.
    int32_t ControllerEvents(const APawn* Pawn, const char16_t* Event) const;

    FAnalyticCollisionHash* Hash = nullptr;
    UClass* ControllerClass = nullptr;
    UClass* SpyClass = nullptr;
    UClass* MercClass = nullptr;
};
