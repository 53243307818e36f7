/*
 * Builds the world the pawn tests run in and puts pawns into it. SetUp registers the test classes,
 * creates the level with its collision hash and posture cylinders, and makes a controller class
 * whose script functions record their calls. BuildCourse is a separate step, so a test without
 * need of the course has an empty hash. SpawnPawn relies on the classes and the hash from SetUp,
 * and pairs each pawn with a recording controller. Tests then drive time with Run and read the
 * recorded calls back with ControllerEvents.
 */
#include "PawnTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "object/ScriptAssembler.h"
#include "object/objects/Property.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnHooks.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/BlockedMoves.h"

using namespace ScriptAsm;

MG_IMPLEMENT_CLASS(APawnTestController)

namespace
{
// Half is the distance from the centre to the top or bottom, so a cylinder with Half 44 is 88
// high. The axis keeps its default.
FPostureCylinder Upright(float Half, float Radius)
{
    FPostureCylinder C;
    C.CollisionHeight = Half;
    C.CollisionRadius = Radius;
    return C;
}

// A recording function with the given parameters: its first object
// parameter, when there is one, is recorded as the event's Other.
void AddRecorder(FScriptClassBuilder& B, UStruct* VectorStruct, const char16_t* Name,
                 std::initializer_list<char> Kinds)
{
    FScriptFunctionBuilder& F = B.Function(Name, 0);
    UProperty* Other = nullptr;
    int32_t Index = 0;
    for (char Kind : Kinds)
    {
        // Parameters are named P0, P1 and so on by position. For NotifyHitWall, {'v', 'o'} gives a
        // vector P0 and an object P1, and P1 becomes the recorded Other.
        const std::u16string ParamName = u"P" + std::u16string(1, char16_t(u'0' + Index++));
        switch (Kind)
        {
        case 'v': F.Param<UStructProperty>(ParamName.c_str())->StructType = VectorStruct; break;
        case 'f': F.Param<UFloatProperty>(ParamName.c_str()); break;
        case 'i': F.Param<UIntProperty>(ParamName.c_str()); break;
        case 'o':
        {
            auto* Object = F.Param<UObjectProperty>(ParamName.c_str());
            Object->ObjectClass = UObject::StaticClass();
            // A later object parameter must not replace the first. With no object at all, as in
            // MyFalling, Other stays null.
            if (!Other)
                Other = Object;
            break;
        }
        default: break;
        }
    }
    // The body records the call and returns nothing. It is assembled after the parameters because
    // EmitRecord needs the property found among them.
    FScriptAssembler Code;
    EmitRecord(Code, Name, Other);
    Code.ReturnNothing();
    F.Code(Code);
}
} // namespace

void PawnTest::SetUp()
{
    LevelTest::SetUp();
    RegisterNativeClass<APawnTestController>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<APawnSpy>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<APawnMerc>(FName(u"LevelTests"), 0, UObject::StaticClass());
    // The registrations above are only queued, so they are processed before the class objects are
    // used below.
    ProcessPendingRegistrations();
    InstallPawnHooks();
    ResetBlockedMoveDepth();
    MakeLevel();
    Info->ActorFlags2 |= AF2_WorldGeometry;
    // The hash is allocated here but released with the level, so TearDown must not delete it. The
    // Hash member is just a way for tests to reach it.
    Hash = new FAnalyticCollisionHash;
    Hash->WorldActor = Info;
    Level->CollisionHash = Hash; // the level owns it
    Info->PostureCylinders[int32_t(EPostureCylinder::SpyStand)] = Upright(SpyStandHalf, SpyRadius);
    Info->PostureCylinders[int32_t(EPostureCylinder::SpyCrouch)] = Upright(SpyCrouchHalf, SpyRadius);
    Info->PostureCylinders[int32_t(EPostureCylinder::SpyPosture4)] = Upright(40.0f, 14.0f);
    Info->PostureCylinders[int32_t(EPostureCylinder::SpyPosture5)] = Upright(38.0f, 14.0f);
    // Same form as the upright ones, but its long axis is turned to X, so its height above the
    // floor is given by the radius.
    FPostureCylinder Lying = Upright(40.0f, LyingRadius);
    Lying.Axis = FVector(1.0f, 0.0f, 0.0f);
    Info->PostureCylinders[int32_t(EPostureCylinder::Lying)] = Lying;
    Info->PostureCylinders[int32_t(EPostureCylinder::MercStand)] = Upright(MercStandHalf, MercRadius);
    Info->PostureCylinders[int32_t(EPostureCylinder::MercCrouch)] = Upright(MercCrouchHalf, MercRadius);
    Info->PostureCylinders[int32_t(EPostureCylinder::Posture8)] = Upright(36.0f, 16.0f);
    Info->PostureCylinders[int32_t(EPostureCylinder::Posture9)] = Upright(34.0f, 16.0f);

    UStruct* Vector = VectorStruct;
    ControllerClass = MakeActorClass(
        u"PawnTestPlayer", {},
        [Vector](FScriptClassBuilder& B)
        {
            AddRecorder(B, Vector, u"NotifyLanded", {'v', 'f', 'o'});
            AddRecorder(B, Vector, u"MyFalling", {'f'});
            AddRecorder(B, Vector, u"NotifyDropTech", {'o'});
            AddRecorder(B, Vector, u"SendGEToServer", {'i'});
            AddRecorder(B, Vector, u"NotifyHitWall", {'v', 'o'});
            AddRecorder(B, Vector, u"PlayerIsSyncronized", {'f'});
            AddRecorder(B, Vector, u"NoGE", {});
        },
        APawnTestController::StaticClass());
    SpyClass = APawnSpy::StaticClass();
    MercClass = APawnMerc::StaticClass();
}

void PawnTest::TearDown()
{
    // The hooks go first, while the level they were installed for still exists.
    RemovePawnHooks();
    LevelTest::TearDown();
}

void PawnTest::BuildCourse()
{
    // The floor slab's top is at z 0, and its y range from -500 to 1700 reaches under all five
    // lanes.
    Hash->AddBox(FVector(-2000, -500, -100), FVector(2000, 1700, 0), 3);
    Hash->AddBox(FVector(200, -100, 0), FVector(400, 100, 18), 1);
    // The ramp: a slab turned 20 degrees, its top surface passing through (200, y, 0).
    Hash->AddTiltedBox(FVector(200 + 300 * 0.9397f + 20 * 0.3420f, 300, 300 * 0.3420f - 20 * 0.9397f),
                       FVector(300, 100, 20), 20.0f, 3);
    // The wall across lane 600: a thin box turned 45 degrees about Z.
    FAnalyticCollisionHash::FBoxShape Wall;
    // The wall stands on the floor and rises to z 200, with Half giving half its length, thickness
    // and height.
    Wall.Center = FVector(300, 600, 100);
    Wall.Half = FVector(250, 5, 100);
    // The long axis points along (1, 1), so 250 units each way reach 176.8 in x and y: from about
    // (123, 423) to (477, 777). That stays clear of the ramp and the platform.
    Wall.Axes[0] = FVector(0.7071f, 0.7071f, 0.0f);
    Wall.Axes[1] = FVector(-0.7071f, 0.7071f, 0.0f);
    Wall.SurfaceKind = 3;
    Hash->AddShape(Wall);
    Hash->AddBox(FVector(-400, 800, 0), FVector(200, 1000, 100), 3);
    // The underside at 70 lies between the crouched and standing heights: a spy is 88 high
    // standing and 60 crouched, a mercenary 92 and 64.
    Hash->AddBox(FVector(100, 1100, 70), FVector(400, 1300, 200), 3);
}

// FloorZ is the height of the surface under (X, Y); it is not looked up, so on the step the caller
// passes 18. Returns null when the pawn or its controller cannot be spawned.
APawn* PawnTest::SpawnPawn(bool bSpy, float X, float Y, float FloorZ)
{
    const float Half = bSpy ? SpyStandHalf : MercStandHalf;
    // The location is the capsule's centre. A spy on the floor gets z 44.15, which leaves a gap of
    // 0.15 below it.
    const FVector Location(X, Y, FloorZ + Half + 0.15f);
    auto* Pawn = static_cast<APawn*>(Spawn(bSpy ? SpyClass : MercClass, nullptr, Location));
    auto* Controller = static_cast<APawnTestController*>(Spawn(ControllerClass));
    if (!Pawn || !Controller)
        return nullptr;
    // Set again after the spawn so that the pawn starts at exactly this point.
    Pawn->msPosition.Location = Location;
    Pawn->Controller = Controller;
    Controller->Pawn = Pawn;
    Pawn->msNetwork.Role = ROLE_Authority;
    Pawn->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Controller->msNetwork.Role = ROLE_Authority;
    Controller->msNetwork.RemoteRole = ROLE_None;
    Pawn->Health = 100;
    Pawn->RunSpeed = 400.0f;
    Pawn->GroundSpeed = 400.0f;
    Pawn->CrouchHeight = bSpy ? SpyCrouchHalf : MercCrouchHalf;
    Pawn->AirSteerFactor = 1.0f;
    Pawn->AirSteerSpeed = 100.0f;
    Pawn->msCollision.CollisionFlags |= CF_CollideActors | CF_BlockActors | CF_BlockPlayers | CF_CollideWorld;
    Pawn->ActorFlags2 |= AF2_Movable;
    SetPosture(Pawn, Postures::Standing);
    Pawn->msPhysics.Physics = PawnPhysics::Walking;
    // From here on the pawn takes part in the hash's checks. A test that wants it out of the way
    // calls RemoveActor.
    Hash->AddActor(Pawn);
    return Pawn;
}

void PawnTest::Run(int32_t Count, float Delta)
{
    for (int32_t I = 0; I < Count; ++I)
        Tick(Delta);
}

int32_t PawnTest::ControllerEvents(const APawn* Pawn, const char16_t* Event) const
{
    // The events are recorded on the controller, so a pawn whose Controller was cleared cannot be
    // asked.
    return CountEvents(Pawn->Controller, Event);
}
