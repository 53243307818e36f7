/*
 * Keeps the rifle's cartridges and reloads, works out the damage of the server's shots, and sets
 * the gun up when play begins; native functions in a table let script call into it.
 * GunFlag_Reloading ties the reload together: StartReload sets it, CanFire refuses while it is
 * set, and OnActionEnd or ReloadAmmo clears it. Each server shot starts iDamage again from
 * iHitDamage, scales it by distance and raises the replicated FireCount. PostNetBeginPlay and
 * ReloadAmmo bring FireCountSeen level with that count, while PlayFireEffects raises it by one for
 * each shot shown.
 */
#include "game/weapons/Scann772Gun.h"
#include "game/weapons/DemoGunValues.h"
#include "game/weapons/ImpactTypes.h"
#include "game/weapons/WeaponRemoteFunctions.h"

#include "controller/core/StateMachine.h"
#include "core/math/MathUtil.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/versus/EvolutionManager.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnClasses.h"
#include "render_base/curves/Curve.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(AScann772Gun)

namespace
{
// The cast is unchecked, so the functions below may be bound only to script functions of
// AScann772Gun.
AScann772Gun* Rifle(UObject* Object)
{
    return static_cast<AScann772Gun*>(Object);
}

void execRiflePostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    Rifle(Object)->RiflePostBeginPlay();
}

void execRiflePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    Rifle(Object)->PostNetBeginPlay();
}

void execRifleServerFireWeapon(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    // Each read takes the next parameter from the block, so the reads must keep the script
    // function's order. Separate statements ensure that, since C++ leaves the order of call
    // arguments open.
    const FVector Start = Params.GetStruct<FVector>();
    const FRotator Aim = Params.GetStruct<FRotator>();
    Rifle(Object)->ServerFireWeapon(Start, Aim);
}

void execRifleServerFireWeaponTouchPawn(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    const FVector Start = Params.GetStruct<FVector>();
    const FRotator Aim = Params.GetStruct<FRotator>();
    const FVector HitLocation = Params.GetStruct<FVector>();
    // Anything that is not a pawn becomes null; the shot then does no damage but is still counted.
    auto* HitPawn = Cast<APawn>(Params.Get<UObject*>());
    const int32_t HitItem = Params.Get<int32_t>();
    Rifle(Object)->ServerFireWeaponTouchPawn(Start, Aim, HitLocation, HitPawn, HitItem);
}

void execRifleServerReloadServerAmmo(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    // Sets the server's count alone; clip and reserve stay as they are.
    Rifle(Object)->iServerAmmo = Params.Get<int32_t>();
}

void execRifleNewServerFireWeapon(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    // Here the actor and item come before the start and aim, unlike in the two functions above.
    auto* HitActor = Cast<AActor>(Params.Get<UObject*>());
    const int32_t HitItem = Params.Get<int32_t>();
    const FVector Start = Params.GetStruct<FVector>();
    const FRotator Aim = Params.GetStruct<FRotator>();
    Rifle(Object)->NewServerFireWeapon(HitActor, HitItem, Start, Aim);
}

const FNativeFunctionRow Rows[] = {
    {3037, &execRiflePostBeginPlay, u"AScann772Gun", u"execPostBeginPlay"},
    {3038, &execRiflePostNetBeginPlay, u"AScann772Gun", u"execPostNetBeginPlay"},
    {3042, &execRifleServerFireWeapon, u"AScann772Gun", u"execServerFireWeapon"},
    {3043, &execRifleServerFireWeaponTouchPawn, u"AScann772Gun", u"execServerFireWeaponTouchPawn"},
    {3044, &execRifleServerReloadServerAmmo, u"AScann772Gun", u"execServerReloadServerAmmo"},
    {3045, &execRifleNewServerFireWeapon, u"AScann772Gun", u"execnewServerFireWeapon"},
};

// Searches all packages by name and gives null when nothing is found, so callers must check the
// result.
UClass* ClassNamed(const char16_t* Name)
{
    return Cast<UClass>(UObject::FindObjectByName(UClass::StaticClass(), ANY_PACKAGE, FName(), FName(),
                                                  FName(Name), true));
}
} // namespace

void AScann772Gun::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // Declares an integer property at the member's offset; it carries no flags unless the caller
    // passes some.
    const auto Int = [&](const char16_t* Name, int32_t AScann772Gun::*Member, uint32_t Flags = 0)
    { DeclareProperty<UIntProperty>(Class, Name, NativeMemberOffset(Defaults, Member), Flags); };
    const auto Reference = [&](const char16_t* Name, int32_t Offset)
    {
        if (auto* Property = DeclareProperty<UObjectProperty>(Class, Name, Offset))
            Property->ObjectClass = UObject::StaticClass();
    };
    // The only property declared here as replicated. BuildReplicationList looks it up by this
    // name, so the two spellings must agree.
    Int(u"FireCount", &AScann772Gun::FireCount, PropReplicated);
    Int(u"FireCountSeen", &AScann772Gun::FireCountSeen);
    Int(u"iMaxAmmo", &AScann772Gun::iMaxAmmo);
    Int(u"iClipSize", &AScann772Gun::iClipSize);
    Int(u"iClipAmmo", &AScann772Gun::iClipAmmo);
    Int(u"iReserveAmmo", &AScann772Gun::iReserveAmmo);
    Int(u"iServerAmmo", &AScann772Gun::iServerAmmo);
    Reference(u"SmokeEffect", NativeMemberOffset(Defaults, &AScann772Gun::SmokeEffect));
    Reference(u"ClipSkin", NativeMemberOffset(Defaults, &AScann772Gun::ClipSkin));
    Reference(u"LowClipSkin", NativeMemberOffset(Defaults, &AScann772Gun::LowClipSkin));
    Reference(u"AccessorySkinOn", NativeMemberOffset(Defaults, &AScann772Gun::AccessorySkinOn));
    Reference(u"AccessorySkinOff", NativeMemberOffset(Defaults, &AScann772Gun::AccessorySkinOff));
    if (auto* Casings = DeclareProperty<UObjectProperty>(Class, u"Sleeves",
                                                         NativeMemberOffset(Defaults, &AScann772Gun::Sleeves)))
    {
        Casings->ObjectClass = AActor::StaticClass();
        // One property covers the whole array of 15 pointers; the count must stay equal to the
        // size of Sleeves.
        Casings->ElementCount = RifleSleeveCount;
    }
    auto* RifleDefaults = static_cast<AScann772Gun*>(Defaults);
    ApplyDemoGunValues(RifleDefaults, DemoRifleValues);
    // PostNetBeginPlay and ReloadAmmo later fill the clip and the reserve from these two sizes.
    RifleDefaults->iClipSize = DemoRifleValues.ClipSize;
    RifleDefaults->iMaxAmmo = DemoRifleValues.FullLoad;
    RifleDefaults->ImpactType = AImpactEffectBullet::StaticClass();
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
}

// ---------------------------------------------------------------------------
// Firing and the clip.

bool AScann772Gun::CanFire()
{
    if (OwnerPawn && (ScriptMembers::BoolMember(OwnerPawn, u"bFireBlocked") ||
                      ScriptMembers::BoolMember(OwnerPawn, u"bFireBlockedAlt")))
        return false;
    if (auto* Player = Cast<APlayerController>(Owner))
        if (auto* Camera = ScriptMembers::ObjectMember(Player, u"PlayerCamera"); Camera && *Camera)
        {
            // A camera whose CamFlags lack bit 2 blocks firing. A missing camera or a missing
            // CamFlags member does not.
            const int32_t* CamFlags = ScriptMembers::IntMember(*Camera, u"CamFlags");
            if (CamFlags && !(*CamFlags & 2))
                return false;
        }
    if (GunFlags & GunFlag_Reloading)
        return false;
    const float Now = Level ? Level->TimeSeconds : 0.0f;
    // Ammunition is not looked at here, as StartFire deals with an empty clip. With an interval of
    // 0.25 and a last shot at 10.0, a shot at 10.2 is refused and one at 10.25 is allowed.
    return Now - fLastFireTime >= fFireInterval;
}

// Returns the action the caller should play, or 0 for none. FireFlag_Firing is set on every path,
// even when no shot leaves the gun, because it also stands for the held trigger.
int32_t AScann772Gun::StartFire()
{
    // A clip size of 0 means a gun that counts no cartridges: it fires without taking any.
    if (iClipSize == 0)
    {
        AMGXWeapon::StartFire();
        FireFlags |= FireFlag_Firing;
        return 0;
    }
    if (iClipAmmo > 0)
    {
        --iClipAmmo;
        AMGXWeapon::StartFire();
        FireFlags |= FireFlag_Firing;
        return 0;
    }
    // No shot is fired here; the reload code is returned instead. The reloading flag is left
    // alone, as StartReload is what sets it.
    if (iReserveAmmo > 0)
    {
        NoteChange();
        FireFlags |= FireFlag_Firing;
        return ReloadAction;
    }
    // The dry click sounds only while the firing flag is still clear, so holding the trigger on an
    // empty gun does not repeat it.
    if (!(FireFlags & FireFlag_Firing) && DryFireSound)
        SendSoundToListeners(this, 4, this, DryFireSound);
    FireFlags |= FireFlag_Firing;
    return 0;
}

int32_t AScann772Gun::StartReload()
{
    // Refuses during a running reload, without a reserve or with a full clip. A clip size of 0 is
    // refused as well, since 0 cartridges already count as full.
    if ((GunFlags & GunFlag_Reloading) || iReserveAmmo <= 0 || iClipAmmo >= iClipSize)
        return 0;
    // A reload started counts for the shooter's progression.
    if (AEvolutionManager* Evolution = EvolutionManagerOf(OwnerPawn ? OwnerPawn->Controller : Cast<AController>(Owner)))
        Evolution->IncrementStatGroupD(RifleReloadStat);
    // From here CanFire refuses and a second StartReload returns 0 until the action ends or
    // ReloadAmmo refills the gun.
    GunFlags |= GunFlag_Reloading;
    NoteChange();
    return ReloadAction;
}

int32_t AScann772Gun::OnActionEnd(int32_t Code)
{
    // Other action codes change nothing. The fill is limited by both reserve and free room: 10 of
    // 30 with a reserve of 15 gives 25, with a reserve of 90 it gives 30.
    if (Code == ReloadAction)
    {
        // The clip fills from the reserve, which the game keeps as it is.
        iClipAmmo += std::min(iReserveAmmo, iClipSize - iClipAmmo);
        GunFlags &= ~GunFlag_Reloading;
    }
    return 0;
}

void AScann772Gun::ReloadAmmo()
{
    // Levels the shown shots with the server's count, so the refill starts with no shots
    // outstanding.
    FireCountSeen = FireCount;
    // Goes through the script function, whose native side stores the value in iServerAmmo.
    FScriptEventCall(this, FName(u"ServerReloadServerAmmo")).Add(FScriptEventValue(iMaxAmmo)).Call();
    iReserveAmmo = iMaxAmmo;
    // A full load smaller than one clip fills the clip only that far.
    iClipAmmo = std::min(iMaxAmmo, iClipSize);
    GunFlags &= ~GunFlag_Reloading;
    NoteChange();
}

bool AScann772Gun::CanStartReload()
{
    // A controller may walk in a state of the native table (a computer
    // player always does): that walking counts as much as a script state's.
    const FName Walking(u"MercWalking");
    if (!Owner)
        return false;
    if (Owner->IsInStateNamed(Walking))
        return true;
    // The native state table is asked only when the owner is a controller; any other owner has
    // just its script state.
    const auto* Controller = Cast<AController>(Owner);
    return Controller && ControllerStateName(Controller) == Walking;
}

float AScann772Gun::GetClipFraction()
{
    // Converted to float before dividing, so 15 of 30 gives 0.5 and not 0. A clip size of 0 gives
    // 0.
    return iClipSize != 0 ? float(iClipAmmo) / float(iClipSize) : 0.0f;
}

float AScann772Gun::GetAmmoFraction()
{
    // Measured on iServerAmmo, so cartridges taken from the clip by StartFire do not change it.
    return iMaxAmmo != 0 ? float(iServerAmmo) / float(iMaxAmmo) : 0.0f;
}

void AScann772Gun::InitWeaponSkins(bool Force)
{
    // Skins already restored or overridden are left alone unless Force is set. Forcing also ends
    // an override, after which UpdateClipSkin works again.
    if ((WeaponFlags & (WeaponFlag_SkinsRestored | WeaponFlag_SkinOverridden)) && !Force)
        return;
    WeaponFlags &= ~WeaponFlag_SkinOverridden;
    WeaponFlags |= WeaponFlag_SkinsRestored;
    RestoreWeaponSkins();
}

void AScann772Gun::SetAccessorySkin(bool On)
{
    // Entry 3 exists only from four skins on.
    if (GetSkinCount() < 4)
        return;
    SetSkin(3, On ? AccessorySkinOn : AccessorySkinOff);
    NoteChange();
}

void AScann772Gun::UpdateClipSkin()
{
    // TickRifle calls this on each tick, so an overridden skin has to be respected here or it
    // would be replaced at once.
    if ((WeaponFlags & WeaponFlag_SkinOverridden) || GetSkinCount() < 5)
        return;
    // The low skin shows from 5 cartridges down to 0; at 6 the normal one is back.
    SetSkin(4, iClipAmmo <= 5 ? LowClipSkin : ClipSkin);
    NoteChange();
}

// ---------------------------------------------------------------------------
// The server's shots.

float AScann772Gun::Falloff(float Distance) const
{
    // A DamageCurve that is not a UCurve counts as no curve and leaves the damage whole.
    auto* Curve = Cast<UCurve>(DamageCurve);
    if (!Curve)
        return 1.0f;
    float First = 0.0f, Last = 0.0f;
    Curve->GetTimeRange(First, Last);
    float GridX = 0.0f, GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    // Distance is scaled by 0.01 and held at the curve's end. On a curve ending at 50, a distance
    // of 3000 reads it at 30 and one of 8000 reads it at 50.
    return Curve->Evaluate(std::min(Distance * 0.01f, Last), GridX, GridY);
}

void AScann772Gun::ScaleDamageForDistance(float Distance)
{
    // Scales iDamage in place and drops the fraction: 25 at a factor of 0.5 becomes 12. A second
    // call without a reset would scale it again, which is why each shot first restores iHitDamage.
    if (DamageCurve)
        iDamage = TruncateToInt(Falloff(Distance) * float(iDamage));
}

void AScann772Gun::ServerFireWeapon(const FVector& Start, const FRotator& Aim)
{
    iDamage = iHitDamage;
    AMGXWeapon::ServerFireWeapon(Start, Aim);
    ++FireCount;
}

void AScann772Gun::ServerFireWeaponTouchPawn(const FVector& Start, const FRotator&, const FVector& HitLocation,
                                             APawn* HitPawn, int32_t HitItem)
{
    iDamage = iHitDamage;
    if (ServerShowsEffects())
        FScriptEventCall(this, FName(u"clientDoLocalEffect")).Call();
    // The hit location comes in as a parameter, so it counts only if it lies near the pawn's
    // position here. A refused hit does no damage, but FireCount still rises.
    if (HitPawn && IsReportedHitNearTarget(HitPawn->msPosition.Location, HitLocation))
    {
        ScaleDamageForDistance((HitLocation - Start).Length());
        // Worked out after the distance scaling, so the push uses the reduced damage.
        const FVector Push = ShotPush(HitLocation - Start, iDamage);
        if (HitPawn != OwnerPawn)
            DamagePawn(HitPawn, iDamage, HitLocation, Push, ShotDamageKind(ThroughBinocular(), DamageType), HitItem,
                       OwnerPawn);
    }
    ++FireCount;
}

void AScann772Gun::NewServerFireWeapon(AActor* HitActor, int32_t HitItem, const FVector& Start, const FRotator& Aim)
{
    iDamage = iHitDamage;
    // The distance runs from the gun to the owner's aim point, not to HitActor. The scaling comes
    // before the base call so that iDamage is already reduced when that runs.
    if (DamageCurve && OwnerPawn)
        iDamage = TruncateToInt(Falloff((OwnerPawn->AimPoint - msPosition.Location).Length()) * float(iDamage));
    AMGXWeapon::NewServerFireWeapon(HitActor, HitItem, Start, Aim);
    ++FireCount;
}

// ---------------------------------------------------------------------------
// Life.

void AScann772Gun::RiflePostBeginPlay()
{
    ResetEffectCounts();
    if (!OwningLevel)
        return;
    // When the class is not found the slots stay null, and ThrowNextSleeve passes over them.
    if (UClass* SleeveClass = ClassNamed(u"SleeveWeapon"))
        for (AActor*& Sleeve : Sleeves)
            Sleeve = OwningLevel->SpawnActorOfClass(SleeveClass, FName(), FVector(), FRotator());
    if (MuzzleFlashClass)
        MuzzleFlash = OwningLevel->SpawnActorOfClass(MuzzleFlashClass, FName(), FVector(), FRotator());
    // A skeletal gun takes its skins from its mesh's materials.
    if (auto* Mesh = Cast<USkeletalMesh>(GetMesh()))
    {
        NumWeaponSkins = Mesh->Materials.Num();
        // Emptied before the mesh's materials are added, so running this twice does not double the
        // list. The skin entries follow the order of the materials.
        EmptySkins();
        for (UObject* Material : Mesh->Materials)
            AddSkin(Material);
    }
}

void AScann772Gun::InitItem()
{
    WearDemoFigure();
}

void AScann772Gun::WearDemoFigure()
{
    WearFigure(*this, u"MercRifle.MercRifle");
}

void AScann772Gun::PostNetBeginPlay()
{
    // Before the weapon's own start, which hangs the flash on the muzzle.
    WearDemoFigure();
    FireCountSeen = FireCount;
    iServerAmmo = iMaxAmmo;
    // The clip is filled first and the reserve gets the rest: a load of 120 with a clip of 30
    // leaves 90, and a load of 20 puts all 20 in the clip and leaves 0.
    iClipAmmo = std::min(iMaxAmmo, iClipSize);
    iReserveAmmo = iMaxAmmo - iClipAmmo;
    AMGXWeapon::PostNetBeginPlay();
}

int32_t AScann772Gun::TickActor(float DeltaSeconds, int32_t TickType)
{
    TickRifle(DeltaSeconds);
    return AMGXWeapon::TickActor(DeltaSeconds, TickType);
}

int32_t* AScann772Gun::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    // The base writes its entries first and the rifle's follow from the cursor it returns.
    Cursor = AMGXWeapon::BuildReplicationList(Recent, Cursor, Context);
    // Only the machine with authority adds the shot count, and only when there is an earlier state
    // to compare it with.
    if (Recent && msNetwork.Role == ROLE_Authority)
        AddNamedPropertyIfChanged(AScann772Gun::StaticClass(), u"FireCount", this, Recent, Cursor, Context);
    return Cursor;
}

const FNativeFunctionRow* GetRifleNativeRows(int32_t& Count)
{
    // Taken from the array itself, so a new row needs no change here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
