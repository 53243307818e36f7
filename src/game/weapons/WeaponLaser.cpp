/*
 * Poses a gun's laser beam and the dot at its end, and passes the owner's on/off switch to the
 * server. TickActor decides whether this machine draws the beam, and runs UpdateLaser while the
 * laser has no Owner. UpdateLaser attaches the beam to the gun, settles the switch, then either
 * hides beam and dot or traces a shot and places both. The dot is a separate actor held in
 * LaserProjector: spawned on first need, reused afterwards, and released in Destroyed.
 */
#include "game/weapons/WeaponLaser.h"

#include "engine/EngineServices.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/actors/LocalPlayer.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(AWeaponLaser)

namespace
{
void execSetServerLaser(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    // The cast is unchecked, so these rows must only be run on an AWeaponLaser object.
    static_cast<AWeaponLaser*>(Object)->SetServerLaser(Params.GetBool());
}

void execLaserDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AWeaponLaser*>(Object)->Destroyed();
}

const FNativeFunctionRow Rows[] = {
    {1415, &execSetServerLaser, u"AWeaponLaser", u"execSetServerLaser"},
    {2409, &execLaserDestroyed, u"AWeaponLaser", u"execDestroyed"},
};

UClass* ProjectorClass()
{
    return Cast<UClass>(UObject::FindObjectByName(UClass::StaticClass(), ANY_PACKAGE, FName(), FName(),
                                                  FName(u"WeaponLaserProjector"), true));
}

void SetHiddenFlag(AActor* Actor, bool bHide)
{
    // Leaving early when the state already matches means NoteChange runs only for a real change,
    // even though UpdateLaser asks again on every pass.
    if (!Actor || Actor->GetHidden() == bHide)
        return;
    if (bHide)
        Actor->ActorFlags |= AF_Hidden;
    else
        Actor->ActorFlags &= ~AF_Hidden;
    Actor->NoteChange();
}
} // namespace

void AWeaponLaser::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // The script bool occupies one bit of LaserFlags, so its mask has to be the bit that
    // SetServerLaser and IsServerLaser use.
    if (auto* On = DeclareProperty<UBoolProperty>(Class, u"bServerLaser",
                                                  NativeMemberOffset(Defaults, &AWeaponLaser::LaserFlags)))
        On->Mask = LaserFlag_ServerLaser;
    DeclareProperty<UFloatProperty>(Class, u"fLaserRange", NativeMemberOffset(Defaults, &AWeaponLaser::fLaserRange));
    if (auto* Dot = DeclareProperty<UObjectProperty>(Class, u"LaserProjector",
                                                     NativeMemberOffset(Defaults, &AWeaponLaser::LaserProjector)))
        Dot->ObjectClass = AActor::StaticClass();
}

int32_t AWeaponLaser::Deactivate()
{
    // Hides beam and dot but leaves the server switch as it was, so a later UpdateLaser can show
    // them again.
    SetLaserHidden(true);
    return 0;
}

void AWeaponLaser::SetServerLaser(bool bOn)
{
    if (bOn)
        LaserFlags |= LaserFlag_ServerLaser;
    else
        LaserFlags &= ~LaserFlag_ServerLaser;
}

void AWeaponLaser::Destroyed()
{
    // A dot already being deleted is not destroyed twice. The pointer is cleared in every case,
    // which makes a second call harmless.
    if (LaserProjector && OwningLevel && !LaserProjector->IsBeingDeleted())
        OwningLevel->DestroyLevelActor(LaserProjector);
    LaserProjector = nullptr;
}

void AWeaponLaser::SetLaserHidden(bool bHide)
{
    SetHiddenFlag(this, bHide);
    // Hiding takes the dot along, but showing does not: the dot stays hidden until UpdateLaser
    // knows where it lands.
    if (bHide)
        SetHiddenFlag(LaserProjector, true);
}

int32_t AWeaponLaser::TickActor(float DeltaSeconds, int32_t TickType)
{
    // The missing owner is handled first; otherwise a null Owner would equal a null local
    // controller and count as the local player's laser.
    if (!Owner)
    {
        msDisplay.DisplayFlags |= LaserDisplay_NotDrawn;
        UpdateLaser();
    }
    else if (Owner == LocalPlayerControllerOf(this))
        msDisplay.DisplayFlags &= ~LaserDisplay_NotDrawn;
    else
        msDisplay.DisplayFlags |= LaserDisplay_NotDrawn;
    return AActor::TickActor(DeltaSeconds, TickType);
}

void AWeaponLaser::UpdateLaser()
{
    auto* Pawn = Cast<APawn>(Instigator);
    if (!Pawn)
        return;
    auto* Manager = Cast<AInventoryManager>(InventoryManager);
    AMGXWeapon* Gun = Manager ? Manager->Weapon : nullptr;
    // Attaches only while the beam has no base, so later passes leave an existing attachment
    // alone.
    if (!GetBase() && Gun)
        AActor::AttachActorToBone(Gun, this, FName(u"FX"));

    // The owner's machine sends its switch to the server.
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    if (Local && Local->Pawn == Pawn)
    {
        const bool bSwitch = ScriptMembers::BoolMember(Pawn, PawnLaserSwitchMember);
        // Only a difference is sent. Setting the local bit before the call makes the next pass
        // compare equal, so one flip of the switch gives one call.
        if (bSwitch != IsServerLaser())
        {
            SetServerLaser(bSwitch);
            FScriptEventCall(this, FName(u"SetServerLaser")).AddBool(bSwitch).Call();
        }
    }

    const uint8_t Hold = PawnHoldMode(Pawn);
    const bool bAiming = Hold == 2 || Hold == 3;
    // Past this point Gun is known to be non-null, which the attachment and the trace below rely
    // on.
    if (!IsServerLaser() || !bAiming || !Gun)
    {
        SetLaserHidden(true);
        return;
    }
    SetLaserHidden(false);

    // If the class is not found or the spawn fails, the pointer stays null: the beam is still
    // posed, and the next pass tries again.
    if (!LaserProjector && OwningLevel)
        if (UClass* DotClass = ProjectorClass())
        {
            LaserProjector = OwningLevel->SpawnActorOfClass(DotClass, FName(), msPosition.Location, msPosition.Rotation);
            if (LaserProjector)
            {
                LaserProjector->Instigator = Pawn;
                if (int32_t* Param = ScriptMembers::MemberOf<UIntProperty, int32_t>(LaserProjector, u"ProjectorParam"))
                    *Param = ProjectorParam;
                AActor::AttachActorToBone(Gun, LaserProjector, FName(u"FX"));
            }
        }

    // Towards the aim point when the owner has one, else along the gun.
    const FVector Start = Gun->GetFXBoneLocation();
    const bool bAimValid = ScriptMembers::BoolMember(Pawn, PawnAimPointValidMember);
    // Only the direction of Toward matters, since it is turned into a rotator; the two cases may
    // differ in length.
    const FVector Toward = bAimValid ? Pawn->AimPoint - Start : RotatorToDirection(Gun->msPosition.Rotation);
    FShotHit Hit;
    const bool bHit = Gun->TraceShot(Toward.ToRotator(), Start, Hit);
    FVector HitPoint;
    float Length = 0.0f;
    if (bHit)
    {
        HitPoint = Hit.Location;
        Length = (HitPoint - Start).Length();
        // The view mode that looks along the beam shows it whole.
        const bool bWholeBeam = Local && GEngineServices.Controllers &&
                                GEngineServices.Controllers->GetViewMode(Local) == LaserWholeBeamViewMode;
        // Cuts the beam but not the dot. With a range of 2000 and a hit at 5000, the beam is 2000
        // long while HitPoint stays at 5000.
        if (!bWholeBeam)
            Length = std::min(Length, fLaserRange);
    }
    else if (bAimValid)
    {
        HitPoint = Pawn->AimPoint;
        Length = (HitPoint - Start).Length();
    }
    SetDrawScale3D(FVector(Length, 0.5f, 0.5f));
    NoteChange();
    if (!LaserProjector)
        return;
    // A null point means neither the trace nor the aim point gave the dot a place.
    if (HitPoint.IsNullVector())
    {
        SetHiddenFlag(LaserProjector, true);
        return;
    }
    SetHiddenFlag(LaserProjector, false);

    // The dot keeps its size on screen: it grows with the viewer's distance
    // and shrinks when the view zooms in.
    float Zoom = 1.0f;
    FVector ViewPoint = Start;
    if (Local)
    {
        if (Local->DefaultFOV > 0.0f)
            Zoom = Local->FieldOfView / Local->DefaultFOV;
        if (Local->ViewTarget)
            ViewPoint = Local->ViewTarget->msPosition.Location;
        else if (Local->Pawn)
            ViewPoint = Local->Pawn->msPosition.Location;
    }
    // With the field of view at 45 of a default 90, Zoom is 0.5, so a dot 3000 away gets scale
    // 3000 / 3000 = 1 instead of 2. The lower bound takes over when the viewer is nearer than 75
    // units, whatever the zoom.
    const float DotScale = std::max((HitPoint - ViewPoint).Length() / (1500.0f / Zoom), 0.05f * Zoom);
    LaserProjector->SetDrawScale(DotScale);
    const FVector Direction = (HitPoint - Start).SafeUnit();
    // Sets the dot back towards the gun by half its scale: at scale 2 it sits 1 unit short of the
    // hit point.
    LaserProjector->msPosition.Location = HitPoint - Direction * (0.5f * DotScale);
    LaserProjector->msPosition.Rotation = msPosition.Rotation;
    LaserProjector->NoteChange();
}

int32_t* AWeaponLaser::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AGadget::BuildReplicationList(Recent, Cursor, Context);
    // Without Recent there is nothing to compare against, so the list then holds just what the
    // parent class put in.
    if (Recent && msNetwork.Role == ROLE_Authority)
    {
        // The beam's own movement (it follows the gun by attachment).
        for (const char16_t* Movement : {u"Physics", u"Velocity"})
            AddNamedPropertyIfChanged(AActor::StaticClass(), Movement, this, Recent, Cursor, Context);
        AddNamedPropertyIfChanged(AActor::StaticClass(), u"bHidden", this, Recent, Cursor, Context);
    }
    return Cursor;
}

const FNativeFunctionRow* GetWeaponLaserNativeRows(int32_t& Count)
{
    // The count comes from the array itself, so adding a row needs no change here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
