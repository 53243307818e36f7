// A gun's shot from trigger to effects. The owning client aims from the
// gun's "FX" bone and either leaves the trace to the server or traces itself
// and reports what it hit; the server checks a report against its own view
// of the level, damages the victim through its controller, breaks the
// windows along the shot and counts the shot, and every machine replays the
// counted shots as a flash, a sound and a kick of the view.
//
// A reported hit is checked against where the server sees the target, but
// the firing position a client reports is taken as it is: nothing the
// server knows bounds it.

#include "game/weapons/Weapon.h"

#include "core/LogOutput.h"

#include "core/MemoryStack.h"
#include "core/Random.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/LoggedNames.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/EngineServices.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "engine/level/LevelWorld.h"
#include "game/GameCalls.h"
#include "game/actors/LocalPlayer.h"
#include "game/actors/MobileStaticMesh.h"
#include "game/weapons/BulletImpact.h"
#include "game/weapons/ImpactManager.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectNames.h"
#include "object/script/ScriptEvents.h"
#include "physics/actors/SkeletalMeshActor.h"

#include <cmath>

namespace
{
// The trace of every shot: the level's model (its hits naming the surface's
// material, which picks the impact's mark), pawns, other actors and world
// geometry actors.
constexpr uint32_t ShotTraceFlags = Trace_Level | Trace_Pawns | Trace_Actors | Trace_WorldGeometry | Trace_Material;
// A window-breaking trace looks at most this many contacts deep.
constexpr int32_t WindowTraceDepth = 5;
// How long a shot's view shake lasts.
constexpr float ViewShakeTime = 0.2f;

// A member that script doesn't declare reads as 0, so callers can't tell a missing byte from one
// set to zero.
uint8_t ByteMember(UObject* Object, const char16_t* Name)
{
    const uint8_t* Value = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Object, Name);
    return Value ? *Value : 0;
}

// A flag that script may declare as a bool or as a byte.
bool FlagMember(UObject* Object, const char16_t* Name)
{
    // The byte lookup runs only when the bool lookup gives false, and a byte of 2 counts as set
    // just like 1. A name found as neither reads as false.
    return ScriptMembers::BoolMember(Object, Name) || ByteMember(Object, Name) != 0;
}

int32_t IntMemberOr0(UObject* Object, const char16_t* Name)
{
    const int32_t* Value = ScriptMembers::IntMember(Object, Name);
    return Value ? *Value : 0;
}

UObject* ObjectMemberOrNone(UObject* Object, const char16_t* Name)
{
    UObject** Value = ScriptMembers::ObjectMember(Object, Name);
    return Value ? *Value : nullptr;
}

// Movable mesh actors and skeletal mesh actors stay out of the world-hit path, so a shot pushes
// them with an impulse instead of leaving a mark.
bool IsMobileOrSkeletalActor(const AActor* Actor)
{
    return Actor && (Actor->IsA(AMobileStaticMeshActor::StaticClass()) || Actor->IsA(ASkeletalMeshActor::StaticClass()));
}

// World geometry in the sense of the shot: not a movable mesh actor, and
// flagged as world geometry.
bool IsWorldHit(const AActor* Actor)
{
    return Actor && !IsMobileOrSkeletalActor(Actor) && Actor->IsWorldGeometry();
}

// The class chain is walked upwards and compared by name, so this code needs no class type for
// windows, and a class derived from BreakableWindow counts too. A null actor gives false.
bool IsBreakableWindow(const AActor* Actor)
{
    static const FName WindowClass(u"BreakableWindow");
    for (const UClass* Class = Actor ? Actor->GetClass() : nullptr; Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == WindowClass)
            return true;
    return false;
}

// Whether any of the three angles is a whole number of turns.
bool IsZeroRotation(const FRotator& R)
{
    // All three angles must wrap to zero. A pitch of 65536 is a full turn and counts as zero,
    // while (0, 16384, 0) does not, so a shot turned only in yaw still has a direction.
    return (R.Pitch & 0xFFFF) == 0 && (R.Yaw & 0xFFFF) == 0 && (R.Roll & 0xFFFF) == 0;
}

// A script event takes a rotator as three raw words, in the order pitch, yaw, roll.
FScriptEventWords RotatorWords(const FRotator& R)
{
    FScriptEventWords Words;
    Words.Words[0] = R.Pitch;
    Words.Words[1] = R.Yaw;
    Words.Words[2] = R.Roll;
    return Words;
}

// Scales V to the given length: (3, 4, 0) has a squared length of 25, so with Length 10 it is
// multiplied by 10 / 5 and becomes (6, 8, 0). A vector shorter than about 0.0001 comes back
// unchanged, which avoids dividing by zero.
FVector ScaledOrSame(const FVector& V, float Length)
{
    const float Squared = V | V;
    return Squared >= 1e-8f ? V * (Length / std::sqrt(Squared)) : V;
}

APlayerController* AsPlayerController(AActor* Actor)
{
    return Cast<APlayerController>(Actor);
}

} // namespace

// While this is false, TraceFire ends a hit on the level or world geometry without sending an
// impact. Damage to pawns and impulses to other actors do not depend on it.
bool GImpactEffectsEnabled = true;
// Optional hook: while it is null, AddRecoil does nothing, so firing works without a recoil
// handler installed.
void (*GWeaponFireRecoil)(AController*) = nullptr;

// ---------------------------------------------------------------------------
// Queries.

AActor* AMGXWeapon::ReplicationInfoHere() const
{
    // The authority reads the info from the running game, which works without a local player.
    // Elsewhere, or when the game holds none, the local player's controller supplies it.
    if (!Level)
        return nullptr;
    if (msNetwork.Role == ROLE_Authority && Level->Game)
        if (auto* Info = Cast<AActor>(ObjectMemberOrNone(Level->Game, u"GameReplicationInfo")))
            return Info;
    auto* Local = AsPlayerController(LocalPlayerControllerOf(this));
    return Local ? Local->GameReplicationInfo : nullptr;
}

// The mask is tested against the bits of the local player's replication info. On a machine with no
// local player controller this gives false, so no effect counts as disabled there.
bool AMGXWeapon::IsWeaponEffectDisabled(int32_t Mask)
{
    auto* Local = AsPlayerController(LocalPlayerControllerOf(this));
    AActor* Info = Local ? Local->GameReplicationInfo : nullptr;
    return Info && (IntMemberOr0(Info, u"WeaponEffectsSelectionBit") & Mask) != 0;
}

// This picks the firing protocol for StartFire and also decides in TickWeapon whether counted
// shots are replayed. Without a local player controller it is false.
bool AMGXWeapon::UsesClientHitDetection()
{
    auto* Local = AsPlayerController(LocalPlayerControllerOf(this));
    return Local && FlagMember(Local->GameReplicationInfo, u"bNewFireProtocol");
}

bool AMGXWeapon::ServerShowsEffects() const
{
    return FlagMember(ReplicationInfoHere(), u"bShowWeaponEffects");
}

bool IsBinocularInUse(AActor* Binocular)
{
    // The binoculars' holder: the first controller up their owner chain, or a pawn's.
    AController* Controller = nullptr;
    // The depth limit stops the walk after eight owners, so a very long or circular owner chain
    // can't hang the game. A pawn without a controller doesn't end the search; its own owner is
    // tried next.
    int32_t Depth = 0;
    for (AActor* Up = Binocular ? Binocular->Owner : nullptr; Up && !Controller && Depth < 8; Up = Up->Owner, ++Depth)
    {
        Controller = Cast<AController>(Up);
        if (auto* Pawn = Cast<APawn>(Up); Pawn && !Controller)
            Controller = Pawn->Controller;
    }
    return Controller &&
           (Controller->IsInStateNamed(FName(u"SpyBinocular")) || Controller->IsInStateNamed(FName(u"MercBinocular")));
}

bool AMGXWeapon::ThroughBinocular() const
{
    // The owner pawn's inventory manager comes first; the gun's own reference is used only when
    // the pawn is missing or has none.
    UObject* Inventory = OwnerPawn ? ObjectMemberOrNone(OwnerPawn, PawnInventoryManagerMember) : nullptr;
    if (!Inventory)
        Inventory = InventoryManager;
    return IsBinocularInUse(Cast<AActor>(ObjectMemberOrNone(Inventory, InventoryBinocularMember)));
}

// This is the starting point of the shot for both firing protocols. A mesh without an FX bone
// falls back to bone 0, and a missing skeletal instance or a failed bone lookup falls back to the
// actor's own location, so a position always comes back.
FVector AMGXWeapon::GetFXBoneLocation()
{
    auto* Instance = Cast<USkeletalMeshInstance>(GetMeshInstance());
    if (!Instance)
        return msPosition.Location;
    int32_t Bone = Instance->BoneIndexByName(FName(u"FX"));
    if (Bone < 0)
        Bone = 0;
    FVector Out;
    return Instance->BoneLocation(Bone, Out, true) ? Out : msPosition.Location;
}

void AMGXWeapon::GetFireStart(FVector& Start, FRotator& Aim)
{
    Start = GetFXBoneLocation();
    // Roll is fixed at 0, and a pawn without a controller yields a zero rotation, which TraceShot
    // treats as having no direction of its own.
    Aim = OwnerPawn && OwnerPawn->Controller
              ? FRotator(OwnerPawn->Controller->AimPitch, OwnerPawn->Controller->AimYaw, 0)
              : FRotator();
}

// ---------------------------------------------------------------------------
// Traces.

bool AMGXWeapon::IsLeavingHolder(const AActor* Actor, const FVector& Start) const
{
    // Only the gun's own holder can be skipped; every other actor blocks the shot even when the
    // muzzle lies inside it.
    if (!Actor || Actor != static_cast<const AActor*>(OwnerPawn))
        return false;
    // A unit of slack: a muzzle on the cylinder's skin is still inside.
    const FVector D = Start - Actor->msPosition.Location;
    // With a collision radius of 34 the test uses 35, so a muzzle 34.5 units out (1190.25 against
    // 1225) still counts as inside. The test looks at the start of the shot and not at the
    // contact, so a muzzle clear of the cylinder can still hit the holder.
    const float Radius = Actor->msCollision.CollisionRadius + 1.0f;
    const float Height = Actor->msCollision.CollisionHeight + 1.0f;
    return D.X * D.X + D.Y * D.Y <= Radius * Radius && std::fabs(D.Z) <= Height;
}

// Finds the first contact that really stops the shot and copies it into Hit. It returns false,
// with Hit reset to its defaults, when there is no direction, no level or no blocking contact.
// Callers must still check Hit.Actor where they need one.
bool AMGXWeapon::TraceShot(const FRotator& Aim, const FVector& Start, FShotHit& Hit, float Length)
{
    Hit = FShotHit();
    FVector End;
    if (!IsZeroRotation(Aim))
        End = Start + RotatorToDirection(Aim) * fRange;
    else if (OwnerPawn && FlagMember(OwnerPawn, PawnAimPointValidMember))
    {
        // With no usable rotation the pawn's aim point gives the direction. Doubling the offset
        // carries the trace past that point: an aim point 100 units away gives an end 200 units
        // away, so a target standing exactly there is crossed and not just touched.
        FVector Delta = (OwnerPawn->AimPoint - Start) * 2.0f;
        // A positive Length replaces the doubled distance; zero or a negative value, such as the
        // -1 the server passes, leaves it as it is.
        if (Length > 0.0f)
            Delta = ScaledOrSame(Delta, Length);
        End = Start + Delta;
    }
    else
        return false;
    if (!OwningLevel)
        return false;
    FMemoryStackMark Mark(GMemoryStack);
    const FCheckHit* First =
        OwningLevel->MultiLineCheck(GMemoryStack, Start, End, FVector(), Level, ShotTraceFlags, this);
    // A muzzle held inside the holder's collision (a gun without a muzzle
    // bone sits at the eye) would otherwise meet the holder first and waste
    // every shot.
    const FCheckHit* Blocking = First;
    // Contacts are taken in list order. Those that let bullets through are told of the shot and
    // skipped, and the holder is skipped without being told, until one blocks or the list ends.
    while (Blocking && (Blocking->PassThrough || IsLeavingHolder(Blocking->Actor, Start)))
    {
        if (Blocking->Actor && Blocking->PassThrough)
            Blocking->Actor->NotifyBulletPassed(Blocking->Location);
        Blocking = Blocking->Next;
    }
    if (Blocking)
    {
        Hit.Location = Blocking->Location;
        Hit.Normal = Blocking->Normal;
        // Time is used as a fraction of the traced segment: 0.25 on a trace of 4000 units gives a
        // distance of 1000.
        Hit.Distance = Blocking->Time * (End - Start).Length();
        Hit.Actor = Blocking->Actor;
        Hit.Surface = Blocking->Material;
        // For a hit on the level the contact's item is a surface index, so it goes to SurfaceIndex
        // and Item stays 0. For other actors Item keeps the value and SurfaceIndex is -1, so a
        // surface number can't pass for a body item.
        Hit.Item = Blocking->Actor == Level ? 0 : Blocking->Item;
        Hit.SurfaceIndex = Blocking->Actor == Level ? Blocking->Item : -1;
    }
    // The contact list lives on the memory stack, so everything needed has to be copied into Hit
    // before this release. After it Blocking may only be compared with null, not followed.
    Mark.Pop();
    return Blocking != nullptr;
}

// ---------------------------------------------------------------------------
// Firing on the owning client.

int32_t AMGXWeapon::StartFire()
{
    // The firing indicator belongs to the local player's view, so it changes only when this gun's
    // pawn is driven by the local controller. StopFire makes the same test when it clears it.
    AController* Controller = OwnerPawn ? OwnerPawn->Controller : nullptr;
    if (Controller && Controller == LocalPlayerControllerOf(this))
        if (UObject* Indicator = ObjectMemberOrNone(Level, LevelFiringIndicatorMember))
            ScriptMembers::SetBoolMember(Indicator, u"bFiring", true);
    return UsesClientHitDetection() ? FireWithClientHitDetection() : FireWithServerTrace();
}

int32_t AMGXWeapon::StopFire()
{
    AController* Controller = OwnerPawn ? OwnerPawn->Controller : nullptr;
    if (Controller && Controller == LocalPlayerControllerOf(this))
        if (UObject* Indicator = ObjectMemberOrNone(Level, LevelFiringIndicatorMember))
            ScriptMembers::SetBoolMember(Indicator, u"bFiring", false);
    // Both fire paths set this flag after each shot; only this function clears it here.
    FireFlags &= ~FireFlag_Firing;
    return 0;
}

namespace
{
void AddRecoil(APawn* Pawn)
{
    // Nothing happens without an installed hook, without a controller to kick, or when the pawn's
    // fire feedback flag is set.
    if (GWeaponFireRecoil && Pawn && Pawn->Controller && !FlagMember(Pawn, PawnFireFeedbackMember))
        GWeaponFireRecoil(Pawn->Controller);
}
} // namespace

int32_t AMGXWeapon::FireWithClientHitDetection()
{
    if (!OwnerPawn)
        return 0;
    const FVector AimPoint = OwnerPawn->AimPoint;
    const FVector Start = GetFXBoneLocation();
    // Doubling the offset doesn't change the direction; only the angles are kept. The aim runs
    // from the muzzle to the aim point, so the shot converges on what the player looks at although
    // the gun sits off the eye.
    FRotator Aim = ((AimPoint - Start) * 2.0f).ToRotator();
    if (fSpread > 0.0f)
        ApplySpread(Aim, GetSpread(), (AimPoint - Start).Length());
    FShotHit Hit;
    const bool bHit = TraceShot(Aim, Start, Hit);
    // A shot that meets nothing is not reported at all: the server gets no call and only the local
    // effects play.
    if (bHit)
    {
        // Windows are reported separately because a pane is itself a contact that can stop the
        // trace. The server walks the same line again with this start and aim.
        EventServerBreakAllWindows(this, Start, RotatorWords(Aim));
        // A pawn hit carries the hit location, which the server compares with the pawn's place.
        // Any other hit carries the start and aim instead, so that the server can trace the line
        // again in NewServerFireWeapon.
        if (auto* Pawn = Cast<APawn>(Hit.Actor))
            EventNewServerFireWeaponHitPawn(this, FScriptEventValue(static_cast<UObject*>(Pawn)),
                                            FScriptEventValue(Hit.Item), Hit.Location);
        else if (Hit.Actor)
            EventNewServerFireWeapon(this, FScriptEventValue(static_cast<UObject*>(Hit.Actor)),
                                     FScriptEventValue(Hit.Item), Start, RotatorWords(Aim));
    }
    // The effects play at once here, without waiting for the server's shot count. TickWeapon
    // leaves the owning client out of the replay for that reason.
    PlayFireEffects(bHit ? &Hit.Location : nullptr);
    AddRecoil(OwnerPawn);
    FireFlags |= FireFlag_Firing;
    return 0;
}

int32_t AMGXWeapon::FireWithServerTrace()
{
    // This protocol fires along the gun's own rotation and not towards the aim point, so the gun
    // has to follow its bone (see FollowOwnerBone) for the shot to go the right way.
    const FRotator Aim = msPosition.Rotation;
    const FVector Start = GetFXBoneLocation();
    bool bSent = false;
    AController* Controller = OwnerPawn ? OwnerPawn->Controller : nullptr;
    // The local trace runs only where the controller is not authoritative. On the authority the
    // server call below traces the shot anyway.
    if (Controller && Controller->msNetwork.Role != ROLE_Authority)
    {
        FShotHit Hit;
        if (TraceShot(Aim, Start, Hit))
            if (auto* Pawn = Cast<APawn>(Hit.Actor))
            {
                EventServerFireWeaponTouchPawn(this, Start, FScriptEventValue(Aim.Pitch), FScriptEventValue(Aim.Yaw),
                                               FScriptEventValue(Aim.Roll), Hit.Location,
                                               FScriptEventValue(static_cast<UObject*>(Pawn)),
                                               FScriptEventValue(Hit.Item));
                bSent = true;
            }
    }
    // Exactly one of the two server calls goes out per shot. Hits on anything but a pawn, and
    // misses, are left to the server's own trace.
    if (!bSent)
        EventServerFireWeapon(this, Start, FScriptEventValue(Aim.Pitch), FScriptEventValue(Aim.Yaw),
                              FScriptEventValue(Aim.Roll));
    AddRecoil(OwnerPawn);
    FireFlags |= FireFlag_Firing;
    return 0;
}

// ---------------------------------------------------------------------------
// The server's side.

void AMGXWeapon::DamagePawn(APawn* Victim, int32_t Damage, const FVector& HitLocation, const FVector& Push,
                            const FShotDamageKind& Kind, int32_t HitItem, AActor* Shooter)
{
    // Damage goes through the controller, so a pawn without one takes none and nothing is logged.
    if (!Victim || !Victim->Controller)
        return;
    AController* Controller = Victim->Controller;
    // Read before TakeDamage, which may change the health. Both log lines below need the earlier
    // value.
    const int32_t HealthBefore = Victim->Health;
    // The item is narrowed to a byte on the way to the controller: 300 would arrive as 44. The log
    // line below prints the full number.
    Controller->TakeDamage(Damage, Cast<APawn>(Instigator), HitLocation, Push, Kind.Type, uint8_t(HitItem),
                           uint8_t(Kind.Kind), Shooter);
    // The server's record of the shot: whom it hit, what its controller took
    // and whether that killed.
    const FString By = LoggedObjectName(Shooter ? Shooter : Instigator);
    const FString Hit = LoggedObjectName(Victim);
    const FString Through = LoggedObjectName(Controller);
    FLogOutput::WriteFormatted(GLogOutput, u"Weapon: %s hits %s at item %d: %d damage through %s, health %d -> %d",
                               *By, *Hit, HitItem, Damage, *Through, HealthBefore, Victim->Health);
    // A kill is logged only when this shot takes the health from above zero to zero or less, so
    // further hits on a dead pawn don't log it again.
    if (HealthBefore > 0 && Victim->Health <= 0)
        FLogOutput::WriteFormatted(GLogOutput, u"Weapon: %s killed %s through %s", *By, *Hit, *Through);
}

void AMGXWeapon::ServerFireWeapon(const FVector& Start, const FRotator& Aim)
{
    if (ServerShowsEffects())
        FScriptEventCall(this, FName(u"clientDoLocalEffect")).Call();
    TraceFire(Start, Aim);
}

void AMGXWeapon::TraceFire(const FVector& Start, const FRotator& Aim)
{
    FShotHit Hit;
    // A blocking contact without an actor counts as a miss, which lets the code below use
    // Hit.Actor without testing it again.
    const bool bHit = TraceShot(Aim, Start, Hit, -1.0f) && Hit.Actor;
    // The server's record of where each traced shot went.
    FLogOutput::WriteFormatted(GLogOutput, u"Weapon: %s fires from (%d,%d,%d) pitch %d yaw %d and meets %s",
                               *LoggedObjectName(OwnerPawn ? static_cast<AActor*>(OwnerPawn) : this),
                               int32_t(Start.X), int32_t(Start.Y), int32_t(Start.Z), Aim.Pitch & 0xFFFF,
                               Aim.Yaw & 0xFFFF, bHit ? *LoggedObjectName(Hit.Actor) : u"nothing");
    if (!bHit)
        return;
    // The level and world geometry take no damage; such a shot only leaves a mark, and this branch
    // returns on every path.
    if (Hit.Actor == Level || IsWorldHit(Hit.Actor))
    {
        if (!ServerShowsEffects() || IsWeaponEffectDisabled(WeaponEffect_NoImpacts) || !Hit.Surface)
            return;
        if (!GImpactEffectsEnabled)
            return;
        AActor* Manager = FindLevelImpactManager(OwningLevel);
        FImpactCall Impact;
        Impact.ImpactType = ImpactType;
        Impact.SurfaceKind = HitSurfaceKind(Hit.Surface);
        Impact.MaterialKind = HitMaterialKind(Hit.Surface);
        Impact.HitLocation = Hit.Location;
        Impact.HitNormal = Hit.Normal;
        // Scaled to length 1, so the impact receives a direction and not the distance travelled. A
        // contact right at the muzzle keeps its near-zero vector.
        Impact.ShotDirection = ScaledOrSame(Hit.Location - Start, 1.0f);
        Impact.Instigator = OwnerPawn ? OwnerPawn->Controller : nullptr;
        SendAddImpact(Manager, Impact);
        return;
    }
    // This has to run before iDamage is read for the push and the damage below.
    ScaleDamageForDistance((Hit.Location - Start).Length());
    const FVector Push = ShotPush(Hit.Location - Start, iDamage);
    auto* Pawn = Cast<APawn>(Hit.Actor);
    // Actors other than pawns have no controller to take damage through, so they get the damage
    // and push as an impulse, with the contact rebuilt from Hit because the trace's own record has
    // been released.
    if (!Pawn)
    {
        FCheckHit At;
        At.Location = Hit.Location;
        At.Normal = Hit.Normal;
        At.Item = Hit.Item;
        At.Material = Hit.Surface;
        Hit.Actor->ReceiveImpulse(iDamage, Instigator, At, Push, DamageType, Hit.Item, 0, nullptr);
        return;
    }
    if (Pawn == OwnerPawn || (SparesDeadPawns() && Pawn->Health <= 0))
        return;
    // Only damage type 1 takes the binoculars into account and names the owner as shooter. Other
    // types pass no shooter, and DamagePawn then logs the instigator in its place.
    if (DamageType == 1)
        DamagePawn(Pawn, iDamage, Hit.Location, Push, ShotDamageKind(ThroughBinocular(), 1), Hit.Item, OwnerPawn);
    else
        DamagePawn(Pawn, iDamage, Hit.Location, Push, FShotDamageKind{DamageType, 0}, Hit.Item, nullptr);
}

// The client has already traced this shot, so no second trace is made. The reported location is
// compared with the pawn's place on the server, and the push runs from the start to that location.
// The aim is not used.
void AMGXWeapon::ServerFireWeaponTouchPawn(const FVector& Start, const FRotator&, const FVector& HitLocation,
                                           APawn* HitPawn, int32_t HitItem)
{
    if (ServerShowsEffects())
        FScriptEventCall(this, FName(u"clientDoLocalEffect")).Call();
    if (!HitPawn || HitPawn->Health == 0 || HitPawn == OwnerPawn ||
        !IsReportedHitNearTarget(HitPawn->msPosition.Location, HitLocation))
        return;
    const FVector Push = ShotPush(HitLocation - Start, iDamage);
    DamagePawn(HitPawn, iDamage, HitLocation, Push, ShotDamageKind(ThroughBinocular(), DamageType), HitItem,
               OwnerPawn);
}

void AMGXWeapon::NewServerFireWeapon(AActor* HitActor, int32_t HitItem, const FVector& Start, const FRotator& Aim)
{
    if (!OwnerPawn || HitActor == OwnerPawn)
        return;
    // The shot is counted before the hit is judged, so a shot at a wall or one whose hit is turned
    // down still plays its flash and sound on other machines. Only a gun without an owner, or a
    // report naming the owner, is left uncounted.
    CountServerShot();
    if (!HitActor || IsWorldHit(HitActor))
        return;
    FShotHit Hit;
    if (!TraceShot(Aim, Start, Hit, -1.0f))
        return;
    // The server's trace has to meet something. The report stands if that is the reported actor,
    // or if the point it met lies near that actor, which allows for a target that has moved since
    // the client fired.
    if (Hit.Actor != HitActor && !IsReportedHitNearTarget(HitActor->msPosition.Location, Hit.Location))
        return;
    // Under this protocol the push runs from the gun's place to the owner's aim point as the
    // server knows it, not along the reported line. The push is sized by iDamage, while the damage
    // dealt is iHitDamage.
    const FVector Push = ShotPush(OwnerPawn->AimPoint - msPosition.Location, iDamage);
    const FShotDamageKind Kind = ShotDamageKind(ThroughBinocular(), 1);
    if (auto* Pawn = Cast<APawn>(HitActor))
    {
        DamagePawn(Pawn, iHitDamage, OwnerPawn->AimPoint, Push, Kind, HitItem, OwnerPawn);
        return;
    }
    FCheckHit At;
    At.Location = OwnerPawn->AimPoint;
    At.Item = HitItem;
    HitActor->ReceiveImpulse(iHitDamage, Instigator, At, Push, Kind.Type, HitItem, Kind.Kind, OwnerPawn);
}

void AMGXWeapon::NewServerFireWeaponHitPawn(APawn* HitPawn, int32_t HitItem, const FVector& HitLocation)
{
    if (!OwnerPawn || HitPawn == OwnerPawn)
        return;
    CountServerShot();
    // Counting has already happened, so a null or dead pawn, or a location too far from it, drops
    // only the damage and the confirm sound.
    if (!HitPawn || HitPawn->Health <= 0 || !IsReportedHitNearTarget(HitPawn->msPosition.Location, HitLocation))
        return;
    const bool bBinocular = ThroughBinocular();
    // The confirm sound goes only to the shooter's own player, and only for a hit on item 0
    // through the binoculars while the pawn's fire feedback flag is clear.
    if (bBinocular && HitItem == 0 && !FlagMember(OwnerPawn, PawnFireFeedbackMember))
        if (auto* Player = AsPlayerController(OwnerPawn->Controller))
            if (UObject* Sound = ObjectMemberOrNone(OwnerPawn, PawnHitConfirmSoundMember))
                FScriptEventCall(Player, FName(u"ClientPlaySound")).Add(FScriptEventValue(Sound)).Call();
    const FVector Push = ShotPush(OwnerPawn->AimPoint - msPosition.Location, iDamage);
    DamagePawn(HitPawn, iHitDamage, OwnerPawn->AimPoint, Push, ShotDamageKind(bBinocular, 1), HitItem, OwnerPawn);
}

void AMGXWeapon::ServerBreakAllWindows(const FVector& Start, const FRotator& Aim)
{
    if (!OwningLevel)
        return;
    const FVector Forward = RotatorToDirection(Aim);
    // Unused slots stay null and are skipped when the windows are notified.
    AActor* Windows[WindowTraceDepth] = {};
    {
        FMemoryStackMark Mark(GMemoryStack);
        const FCheckHit* Check = OwningLevel->MultiLineCheck(GMemoryStack, Start, Start + Forward * fRange, FVector(),
                                                             Level, ShotTraceFlags, this);
        // Index grows only when a window is stored, so contacts with the holder don't use up the
        // depth. The walk ends at the first contact that is neither: for window, window, wall,
        // window the first two break and the last stays whole.
        for (int32_t Index = 0; Check && Index < WindowTraceDepth; Check = Check->Next)
        {
            if (IsLeavingHolder(Check->Actor, Start))
                continue;
            if (!IsBreakableWindow(Check->Actor))
                break;
            Windows[Index++] = Check->Actor;
        }
        Mark.Pop();
    }
    // The windows are notified after the trace is finished and its memory released, so script that
    // runs here can't disturb a contact list still being walked.
    for (AActor* Window : Windows)
        if (Window)
            FScriptEventCall(Window, FName(u"NotifyBreakWindow")).Add(Forward).Call();
}

// ---------------------------------------------------------------------------
// Effects.

void AMGXWeapon::PlayFireEffects(const FVector*)
{
    // Marked before the early returns, so a shot whose effects are suppressed is dealt with too
    // and isn't tried again on the next tick.
    MarkShotPlayed();
    if (!OwnerPawn)
        return;
    AActor* Local = LocalPlayerControllerOf(this);
    if (Local && FlagMember(Local, PlayerNoFireEffectsMember))
        return;
    ShowMuzzleFlash();
    if (FireSound)
        PlayActorSound(this, 4, FireSound);
    // The shake goes to the controller of the pawn holding the gun; a pawn without a player
    // controller gets only the flash and the sound.
    if (auto* Player = AsPlayerController(OwnerPawn->Controller))
    {
        FScriptEventCall Shake(Player, FName(u"ShakeView"));
        Shake.Add(FScriptEventWords{{-10, 0, 0}})
            .Add(FVector())
            .Add(FScriptEventValue(ViewShakeTime))
            .Add(FScriptEventValue(3.0f))
            .Add(FScriptEventValue(10.0f))
            .Call();
    }
}

void AMGXWeapon::ShowMuzzleFlash()
{
    if (!OwnerPawn || !MuzzleFlash || IsWeaponEffectDisabled(WeaponEffect_NoMuzzleFlash))
        return;
    auto* Local = AsPlayerController(LocalPlayerControllerOf(this));
    const bool bOwn = Local && OwnerPawn->Controller == Local;
    const uint8_t FlashFlags = Local ? ByteMember(Local, PlayerFlashFlagsMember) : 0;
    // The holder sees their own flash only when their flags ask for it; other players' guns are
    // not affected by this setting.
    if (bOwn && !(FlashFlags & FlashFlag_ShowOwnFlash))
        return;
    if (bOwn && Local->IsInStateNamed(FName(u"MercBinocular")))
        return;
    const float R = RandomUnitFloat();
    // FlashScale affects only the random part. With R = 0.5 the size is 2.5 at scale 1 and 3.5 at
    // scale 2, and it never drops below 1.5 for a scale of zero or more.
    MuzzleFlash->SetDrawScale(1.5f + 2.0f * R * (Local ? Local->FlashScale : 1.0f));
    // A random roll makes successive flashes look different. It stays below 20000 of the 65536
    // units in a turn, about 110 degrees.
    MuzzleFlash->msPosition.RelativeRotation = FRotator(0, 0, int32_t(RandomUnitFloat() * 20000.0f));
    // The holder's own flash can be shown without lighting the scene; the light is then set to
    // zero so that values from an earlier flash don't remain.
    if (bOwn && !(FlashFlags & FlashFlag_OwnFlashLight))
    {
        MuzzleFlash->msLight.LightRadius = 0.0f;
        MuzzleFlash->msLight.LightMultiplier = 0.0f;
        MuzzleFlash->msLight.LightType = 0;
    }
    else
    {
        // The light reuses the R that set the size, so a larger flash is also brighter: R = 0.5
        // gives radius 40 and multiplier 2.5.
        MuzzleFlash->msLight.LightRadius = 20.0f + 40.0f * R;
        MuzzleFlash->msLight.LightMultiplier = 1.0f + 3.0f * R;
        MuzzleFlash->msLight.LightType = 1;
    }
    // HideMuzzleFlash measures the flash's age from this time.
    fMuzzleFlashTime = Level ? Level->TimeSeconds : 0.0f;
    MuzzleFlash->ActorFlags &= ~AF_Hidden;
    MuzzleFlash->NoteChange();
}

void AMGXWeapon::HideMuzzleFlash()
{
    if (IsWeaponEffectDisabled(WeaponEffect_NoMuzzleFlash) || !MuzzleFlash)
        return;
    const float Now = Level ? Level->TimeSeconds : 0.0f;
    // A time of zero means no flash is running, and the flash is hidden at once. Otherwise it
    // stays for 0.1 seconds: shown at 12.0, it is still there at 12.05 and gone at 12.15.
    if (fMuzzleFlashTime != 0.0f && !(Now - fMuzzleFlashTime > 0.1f))
        return;
    // This runs on every tick, so the change is noted only when the flash was still lit or
    // visible. The test has to come before the two lines that switch it off.
    const bool bChanged = MuzzleFlash->msLight.LightType != 0 || !MuzzleFlash->GetHidden();
    MuzzleFlash->msLight.LightType = 0;
    MuzzleFlash->ActorFlags |= AF_Hidden;
    if (bChanged)
        MuzzleFlash->NoteChange();
}

// ---------------------------------------------------------------------------
// Life on every machine.

void AMGXWeapon::PostNetBeginPlay()
{
    ReserveWeaponSkins();
    if (MuzzleFlash)
        AActor::AttachActorToBone(this, MuzzleFlash, FName(u"FX"));
    // Zeroing the time first makes the call below hide the flash immediately instead of waiting
    // out the 0.1 seconds.
    fMuzzleFlashTime = 0.0f;
    HideMuzzleFlash();
    InitWeaponSkins(true);
    // Shots counted before this gun appeared here are taken as already played. Otherwise a player
    // who joins late would see and hear old shots.
    iLocalEffectCount = iServerEffectCount;
}

void AMGXWeapon::RequestStateChange(uint8_t NewState)
{
    // A request equal to the current clientState is dropped, so repeated calls from TickWeapon
    // don't send the same state over and over once it has taken hold.
    if (NewState != clientState)
        FScriptEventCall(this, FName(u"ServerChangeState")).Add(FScriptEventValue(int32_t(NewState))).Call();
}

int32_t AMGXWeapon::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    // The base tick can end with the actor being deleted, and the weapon's own work must not run
    // on it then.
    if (Ticked && !IsBeingDeleted())
        TickWeapon(DeltaSeconds);
    return Ticked;
}

uint8_t PawnHoldMode(const APawn* Pawn)
{
    return Pawn ? Pawn->WeaponLoaded : 0;
}

// OwnerPawn must not be null; TickWeapon checks it before calling.
void AMGXWeapon::FollowOwnerBone()
{
    auto* Skeletal = Cast<USkeletalMesh>(OwnerPawn->GetMesh());
    if (!Skeletal)
        return;
    // The pose is brought up to this frame first (once per frame at most):
    // a server draws nothing, so nothing else would pose the owner. A pose
    // never made (no frame counted yet) holds only zeros and would put the
    // gun at the world's origin: the gun stays where it is then.
    auto* Instance = Cast<USkeletalMeshInstance>(GetActorSkeletalInstance(OwnerPawn));
    if (!Instance)
        return;
    Instance->BoneRefresh();
    if (Instance->GetPoseStamp() == 0)
        return;
    // A pose without a place (an owner drawn at zero scale has no
    // mesh-to-world frame) would carry the gun to no place at all: it stays.
    const FVector Before = msPosition.Location;
    const FRotator Turned = msPosition.Rotation;
    if (!USkeletalMeshInstance::AttachmentCoords(Skeletal, OwnerPawn, this))
        return;
    const FVector& Placed = msPosition.Location;
    if (!std::isfinite(Placed.X) || !std::isfinite(Placed.Y) || !std::isfinite(Placed.Z))
    {
        msPosition.Location = Before;
        msPosition.Rotation = Turned;
        return;
    }
    // The gun has moved, so its zone is set anew; the paths that leave it in place return earlier.
    SetZone(0, 0);
}

void AMGXWeapon::TickWeapon(float DeltaSeconds)
{
    // Set again on every tick, so the pawn's weapon reference follows from the gun's OwnerPawn.
    if (OwnerPawn)
        OwnerPawn->Weapon = this;
    HideMuzzleFlash();
    const float Now = Level ? Level->TimeSeconds : 0.0f;
    FWeaponSpread Spread = GetSpread();
    RecoverSpread(Spread, Now - fLastFireTime, DeltaSeconds);
    SetSpread(Spread);
    AActor* Local = LocalPlayerControllerOf(this);
    // The gun counts as local when its Owner is the local controller itself, not when its pawn is.
    const bool bLocalOwner = Local && Owner == Local;
    // Other machines learn of a shot from the replicated count and replay it here. The owning
    // client is left out because it played the effects when it fired.
    if (UsesClientHitDetection() && !bLocalOwner && HasUnplayedShots())
        PlayFireEffects(nullptr);
    if (OwnerPawn)
    {
        // The authority places the gun on its bone itself: nothing else
        // moves an attached actor with the pose on a machine that draws no
        // frames. The owning client's copy does the same: it fires along
        // its own rotation, and replication hands a gun on a bone only its
        // offsets from the bone.
        if (msNetwork.Role == ROLE_Authority || bLocalOwner)
            FollowOwnerBone();
        if (bLocalOwner)
        {
            // The pawn's request is compared with the gun's own flag, and the server is asked only
            // when they differ: state 3 when the pawn asks for it, state 0 when it no longer does.
            const bool bRequested = FlagMember(OwnerPawn, PawnStateRequestMember);
            if (bRequested != ((WeaponFlags & WeaponFlag_StateRequested) != 0))
                RequestStateChange(bRequested ? 3 : 0);
        }
        const uint8_t HoldMode = PawnHoldMode(OwnerPawn);
        // A gun handed to a pawn whose hold mode already equals the initial
        // one would otherwise never be attached at all.
        const bool bNeverAttached = GetBase() != OwnerPawn && !(WeaponFlags & WeaponFlag_AttachTried);
        if (HoldMode != LastHoldMode || bNeverAttached)
        {
            // Set before attaching, so a gun that fails to attach isn't tried again on every tick.
            // A later change of hold mode still leads to a new attempt.
            WeaponFlags |= WeaponFlag_AttachTried;
            // Hold modes 2, 3 and 5 put the gun in the right hand; every other value, including 0,
            // puts it in the holster.
            const bool bInHand = HoldMode == 2 || HoldMode == 3 || HoldMode == 5;
            AActor::AttachActorToBone(OwnerPawn, this, FName(bInHand ? u"R_Hand" : u"HOLSTER"));
            // The offsets are cleared so that the gun sits exactly on the new bone and keeps
            // nothing from the one before.
            msPosition.RelativeLocation = FVector();
            msPosition.RelativeRotation = FRotator();
            LastHoldMode = HoldMode;
        }
    }
    ApplyReplicatedState();
}

int32_t* AInventoryItem::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AActor::BuildReplicationList(Recent, Cursor, Context);
    // The property is added only when there is an earlier state to compare with, and only by the
    // authority.
    if (Recent && msNetwork.Role == ROLE_Authority)
        AddNamedPropertyIfChanged(AInventoryItem::StaticClass(), u"InventoryManager", this, Recent, Cursor, Context);
    return Cursor;
}

int32_t* AMGXWeapon::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    // The base class writes its entries first and returns the advanced cursor, so the gun's
    // entries follow on behind them.
    Cursor = AInventoryItem::BuildReplicationList(Recent, Cursor, Context);
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    UClass* Gun = AMGXWeapon::StaticClass();
    AddNamedPropertyIfChanged(Gun, u"OwnerPawn", this, Recent, Cursor, Context);
    AddNamedPropertyIfChanged(Gun, u"serverState", this, Recent, Cursor, Context);
    // This count carries shots to other machines: PostNetBeginPlay takes it as the starting point
    // for the local count, and TickWeapon replays what is still unplayed.
    AddNamedPropertyIfChanged(Gun, u"iServerEffectCount", this, Recent, Cursor, Context);
    return Cursor;
}
