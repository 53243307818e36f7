// The two binocular cameras: the spy's sight from the head, the mercenary's
// scope on the muzzle, and the voice listening both do.

#include "game/gadgets/Binocular.h"

#include "core/MemoryStack.h"
#include "core/math/MathUtil.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"
#include "game/camera/PlayerCam.h"
#include "game/gadgets/GadgetContext.h"
#include "game/weapons/InventoryManager.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"

namespace
{
// The spy's sight meets the level, pawns and actors.
constexpr uint32_t SpySightTraceFlags = Trace_Level | Trace_Pawns | Trace_Actors | Trace_WorldGeometry;
// The scope sits this far behind the muzzle.
constexpr float ScopeBackOffset = 20.0f;

bool IsLiving(const APawn* Pawn)
{
    return Pawn && Pawn->Health > 0;
}

// The world place and rotation of a bone of the actor's skeletal mesh.
bool BonePlace(AActor* Actor, const char16_t* BoneName, FVector& Location, FRotator* Rotation)
{
    auto* Instance = Actor ? Cast<USkeletalMeshInstance>(Actor->GetMeshInstance()) : nullptr;
    // A null actor, or one whose mesh instance is not skeletal, gives -1 here and leaves by the
    // same exit as a negative bone index, so Instance is never dereferenced when it is null.
    const int32_t Bone = Instance ? Instance->BoneIndexByName(FName(BoneName)) : -1;
    if (Bone < 0 || !Instance->BoneLocation(Bone, Location, true))
        return false;
    // A caller that needs just the place passes null, as the spy's StartView does for the head.
    if (Rotation)
        *Rotation = Instance->BoneRotation(Bone);
    return true;
}

APlayerCam* PlayerCameraOf(APlayerController* Controller)
{
    return Controller ? Cast<APlayerCam>(Controller->PlayerCamera) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// The spy's binoculars.

int32_t ABinocularSpyRemoteCam::TickActor(float DeltaSeconds, int32_t TickType)
{
    ABinocular* Binocular = Item();
    if (!Binocular || !Binocular->IsInBinocularState())
        return 0;
    // The base tick has to run before the trace, because the trace takes its start and direction
    // from msPosition, which the base keeps on the owner's head.
    ABinocularRemoteCam::TickActor(DeltaSeconds, TickType);
    if (!OwningLevel)
        return 1;
    const FVector Start = msPosition.Location;
    const FVector End = Start + RotatorToDirection(msPosition.Rotation) * SpySightReach;
    AActor* Seen = nullptr;
    float Distance = SpySightReach;
    {
        // The trace takes its working memory from the shared stack, so the actor and the distance
        // are copied out of Hit before Pop hands that memory back.
        FMemoryStackMark Mark(GMemoryStack);
        FCheckHit Hit;
        // A false result is the branch with a hit. Hit.Time is the fraction of the trace
        // travelled, so 0.5 gives 7500 of the 15000 units. Without a hit Seen stays null and
        // Distance keeps the full reach, which ends the eavesdropping below.
        if (!OwningLevel->TraceFirstBlockingHit(Hit, OwnerPawn, Start, End, SpySightTraceFlags, FVector(),
                                                GMemoryStack))
        {
            Seen = Hit.Actor;
            Distance = Hit.Time * SpySightReach;
        }
        Mark.Pop();
    }
    auto* Pawn = Cast<APawn>(Seen);
    if (Pawn && ScriptMembers::IsOfClassNamed(Pawn, FName(u"PawnMerc", FNAME_Add)))
    {
        // A dead mercenary changes nothing: the last target stays.
        if (IsLiving(Pawn))
        {
            TargetFlags |= BinocularTarget_InSight;
            Eavesdrop(Pawn);
        }
    }
    else
        StopEavesdropping();
    TargetDistance = Distance;
    FScriptEventCall(OwnerPlayerController, FName(u"ServerSetTargetPlayer"))
        .Add(FScriptEventValue(int32_t(0)))
        .Add(FScriptEventValue(2.0f))
        .Call();
    return 1;
}

void ABinocularSpyRemoteCam::StartView(APlayerController* Controller)
{
    // A call while the camera already has a user does not start the base view again, but it still
    // takes over the player camera's angles and returns to the head.
    if (!CurrentUser)
        ABinocularRemoteCam::StartView(Controller);
    // Taking pitch and yaw from the player's camera makes the view begin where he was already
    // looking; roll is set to zero.
    if (APlayerCam* Camera = PlayerCameraOf(OwnerPlayerController))
        msPosition.Rotation = FRotator(Camera->CamPitch, Camera->CamYaw, 0);
    FVector Head;
    if (OwningLevel && BonePlace(OwnerPawn, u"Head", Head, nullptr))
        OwningLevel->PlaceActorAt(this, Head);
}

float ABinocularSpyRemoteCam::HudZoomLevel() const
{
    // Maps the zoom fraction from 0..1 to 0.1..1, so a half zoom reads 0.55 and the wide stop
    // still reads 0.1. The mercenary's version has no such floor.
    return ZoomFraction() * 0.9f + 0.1f;
}

// ---------------------------------------------------------------------------
// The mercenary's scope.

void ABinocularMercRemoteCam::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    if (auto* Inventory = DeclareProperty<UObjectProperty>(
            Class, u"ScopeInventory", NativeMemberOffset(Defaults, &ABinocularMercRemoteCam::ScopeInventory)))
        Inventory->ObjectClass = AActor::StaticClass();
    if (auto* Weapon = DeclareProperty<UObjectProperty>(
            Class, u"ScopeWeapon", NativeMemberOffset(Defaults, &ABinocularMercRemoteCam::ScopeWeapon)))
        Weapon->ObjectClass = AMGXWeapon::StaticClass();
    DeclareProperty<UFloatProperty>(Class, u"ViewYawOffset",
                                    NativeMemberOffset(Defaults, &ABinocularMercRemoteCam::ViewYawOffset));
    DeclareProperty<UFloatProperty>(Class, u"ViewPitchOffset",
                                    NativeMemberOffset(Defaults, &ABinocularMercRemoteCam::ViewPitchOffset));
}

// Unlike the spy's tick this one does not call the base tick: it places the camera itself, and
// only on the machine of the player who owns the binoculars. Elsewhere it returns 0 and moves
// nothing.
int32_t ABinocularMercRemoteCam::TickActor(float, int32_t)
{
    ABinocular* Binocular = Item();
    if (!Binocular || !Binocular->IsInBinocularState() || !OwnerPlayerController ||
        OwnerPlayerController != LocalPlayerOfLevel(this))
        return 0;
    FVector Muzzle;
    FRotator Rotation;
    if (OwningLevel && BonePlace(ScopeWeapon, u"FX", Muzzle, &Rotation))
    {
        msPosition.Rotation = Rotation;
        // Steps back along the muzzle's own direction, so the offset turns with the gun. If the
        // bone can't be found, the camera keeps its last place and rotation.
        OwningLevel->PlaceActorAt(this, Muzzle - RotatorToDirection(Rotation) * ScopeBackOffset);
    }
    if (APlayerCam* Camera = PlayerCameraOf(OwnerPlayerController))
    {
        APawn* Aimed = Camera->UpdateAimTrace(OwnerPlayerController->msPosition.Location);
        if (Aimed && ScriptMembers::IsOfClassNamed(Aimed, FName(u"PawnSpy", FNAME_Add)))
        {
            // A dead spy in the aim neither starts nor stops the listening; aiming at anything
            // else, or at nothing, stops it.
            if (IsLiving(Aimed))
                Eavesdrop(Aimed);
        }
        else
            StopEavesdropping();
    }
    return 1;
}

void ABinocularMercRemoteCam::StartView(APlayerController* Controller)
{
    if (!CurrentUser)
    {
        ABinocularRemoteCam::StartView(Controller);
        ScopeStartValue = 0.0f;
    }
    // Looked up again on each call, so the scope follows the weapon held now. Without an item or a
    // manager both references become null and the tick's bone lookup fails quietly.
    AInventoryManager* Manager = Item() ? ManagerOf(Item()) : nullptr;
    ScopeInventory = Manager;
    ScopeWeapon = Manager ? Manager->Weapon : nullptr;
    if (Controller)
    {
        // LeaveView subtracts the same two offsets, so they must not change while the view lasts:
        // a yaw of 1000 with an offset of 250 becomes 1250 and then 1000 again. The sum is made in
        // double because a float can't hold every large integer exactly.
        Controller->ViewRotation.Yaw = TruncateToInt(double(Controller->ViewRotation.Yaw) + ViewYawOffset);
        Controller->ViewRotation.Pitch = TruncateToInt(double(Controller->ViewRotation.Pitch) + ViewPitchOffset);
    }
}

void ABinocularMercRemoteCam::LeaveView(APlayerController* Controller)
{
    ABinocularRemoteCam::LeaveView(Controller);
    if (Controller)
    {
        Controller->ViewRotation.Yaw = TruncateToInt(double(Controller->ViewRotation.Yaw) - ViewYawOffset);
        Controller->ViewRotation.Pitch = TruncateToInt(double(Controller->ViewRotation.Pitch) - ViewPitchOffset);
    }
}

float ABinocularMercRemoteCam::HudZoomLevel() const
{
    return ZoomFraction() * 0.9f;
}

// ---------------------------------------------------------------------------
// Voice listening.

std::vector<FVoiceListenRecord>& VoiceListenLog()
{
    // Built on the first call and returned by reference, so writers and readers share one list.
    static std::vector<FVoiceListenRecord> Log;
    return Log;
}

void ListenToPawnVoice(APawn* Pawn, bool bStop)
{
    // Stores the name rather than the pointer, so a record stays readable after its pawn is gone.
    // A null pawn leaves no record.
    if (Pawn)
        VoiceListenLog().push_back({Pawn->GetFName(), bStop});
}
