/*
 * Carries a thrown grenade from spawn to its effect, and runs the clouds and lights it leaves
 * behind. Script natives enter through the exec adapters; set-up starts a fuse on the server, and
 * the timer's end leads through FuseEnd and Explode to the virtual GoOff. The base GoOff asks the
 * level for a blast, while the flash-bang and smoke grenades just record that they went off and
 * let TickActor do the rest. Frag sounds and the whole flash run from the destroyed handlers, so
 * they also happen where a client's copy goes away. The smoke and gas emitters tick on their own,
 * and act on pawns on the server alone.
 */
#include "game/gadgets/Grenade.h"

#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "controller/core/StateMachine.h"
#include "controller/player/PlayerFeedback.h"
#include "core/math/Coords.h"
#include "engine/level/LevelActorLists.h"
#include "game/camera/StickyCam.h"
#include "game/devices/DeviceSounds.h"
#include "game/gadgets/BlastRecord.h"
#include "game/gadgets/GadgetContext.h"
#include "game/versus/EvolutionManager.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnLifeStates.h"
#include "pawn/core/PawnPostTick.h"

#include <algorithm>
#include <cmath>
#include <iterator>

MG_IMPLEMENT_CLASS(AGrenade)
MG_IMPLEMENT_CLASS(AFragGrenade)
MG_IMPLEMENT_CLASS(AFlashBangGrenade)
MG_IMPLEMENT_CLASS(ASmokeGrenade)
MG_IMPLEMENT_CLASS(AGrenadeEmitter)
MG_IMPLEMENT_CLASS(AFragEmitter)
MG_IMPLEMENT_CLASS(ASmokeEmitter)
MG_IMPLEMENT_CLASS(AStickyCamGazEmitter)

namespace
{
constexpr int32_t GrenadeSoundSlot = 0;
// The action the thrower's pawn plays as the grenade leaves the hand.
constexpr int32_t ThrowAction = 330;
// The flash is seen from this far above the grenade, along these checks.
constexpr float FlashEyeRise = 50.0f;
constexpr uint32_t FlashTraceFlags = 0x10;
constexpr int32_t FlashTraceFlagB = 0x403;
constexpr const char16_t* FlashBones[] = {u"Head", u"R_UpperArm", u"L_UpperArm"};
// The flash's screen test: its points lie this far above the grenade and at
// least this far apart.
constexpr float FlashScreenRise = 100.0f;
constexpr float FlashMinExtent = 30.0f;
// Stat group of the flashes that hit a computer-driven pawn.
constexpr int32_t FlashHitStatGroup = 5;
// Pawns of these kinds are never poisoned by a gas cloud; the poison goes in three doses a tick.
constexpr uint8_t GasImmuneKinds[] = {4, 21, 22};
constexpr int32_t GasDosesPerTick = 3;

// The flash's screen test when the player has no view angle.
constexpr float DefaultViewAngle = 90.0f;
constexpr float ScreenAspect = 0.75f;

// The pawn's script members for the gas cloud: its kind and its poisoned flag.
constexpr const char16_t* PawnKindMember = u"PawnKind";
constexpr const char16_t* PawnPoisonedMember = u"bPoisoned";

// A pawn whose class lacks the member counts as not poisoned.
bool IsPawnPoisoned(APawn* Pawn)
{
    const uint8_t* Poisoned = ByteMemberOf(Pawn, PawnPoisonedMember);
    return Poisoned && *Poisoned != 0;
}

// A pawn without the kind member is not immune, so the gas can still reach it.
bool IsGasImmune(APawn* Pawn)
{
    const uint8_t* Kind = ByteMemberOf(Pawn, PawnKindMember);
    return Kind && std::find(std::begin(GasImmuneKinds), std::end(GasImmuneKinds), *Kind) != std::end(GasImmuneKinds);
}

// Drones and sticky cameras hide the player's own eyes from a flash.
bool ViewsThroughRemoteCamera(APlayerController* Player)
{
    AActor* Target = Player->ViewTarget;
    return Target && (Cast<AStickyCam>(Target) || ScriptMembers::IsOfClassNamed(Target, FName(u"Drone", FNAME_Add)));
}

// Whether the point projects inside the player's view: in front of the eye
// and within the horizontal and vertical halves of the view angle.
bool IsOnPlayerScreen(APlayerController* Player, const FVector& Point)
{
    // The eye sits at the pawn's location raised by its eye height, but the direction of view
    // comes from the player's own rotation. Without a pawn, the player's location serves as the
    // eye.
    APawn* Pawn = Player->Pawn;
    const FVector Eye = Pawn ? Pawn->msPosition.Location + FVector(0.0f, 0.0f, Pawn->EyeHeight)
                             : Player->msPosition.Location;
    const FCoords View = UnitCoords.RotatedBy(Player->msPosition.Rotation);
    const FVector Away = Point - Eye;
    const float Depth = Away | View.XAxis;
    // Written as a negated comparison so that a point level with the eye, behind it, or with a
    // depth that is not a number is rejected before the width is worked out.
    if (!(Depth > 0.0f))
        return false;
    const float Angle = Player->FieldOfView > 0.0f ? Player->FieldOfView : DefaultViewAngle;
    // Half the view angle gives the half width at the point's depth. With 90 degrees and a depth
    // of 100, the tangent is 1, so the point may lie less than 100 to either side and less than 75
    // up or down.
    const float HalfWidth = std::tan(Angle * 0.5f * 3.14159265f / 180.0f) * Depth;
    return std::fabs(Away | View.YAxis) < HalfWidth && std::fabs(Away | View.ZAxis) < HalfWidth * ScreenAspect;
}

// A computer-driven pawn's dazzle: the flash state, its values kept.
void StartPawnFlashReaction(APawn* Pawn)
{
    Pawn->FlaB_State = 2;
    Pawn->SavedFlashBangValues[0] = Pawn->FlashBangValues[0];
    Pawn->SavedFlashBangValues[1] = Pawn->FlashBangValues[1];
    // The post-tick steps the dazzle down as its times run out.
    StartFlashBangTimers(Pawn);
}

// The level's pawns, alive or not.
template <class TVisit>
void ForEachLevelPawn(ULevel* Level, TVisit&& Visit)
{
    if (!Level)
        return;
    TArray<AActor*> Targets;
    {
        // The list is copied while it is locked and visited after the lock is gone. Visitors may
        // therefore run script events or change the level's actors without disturbing the array
        // being walked. The deletion test is made as each pawn's turn comes, because an earlier
        // visit may have changed its state.
        FListIterationLock Lock(Level->Actors, ActorList_Pawns);
        Targets = Level->Actors[ActorList_Pawns].Actors;
    }
    for (AActor* Actor : Targets)
        if (auto* Pawn = Cast<APawn>(Actor); Pawn && !Pawn->IsBeingDeleted())
            Visit(Pawn);
}

bool IsAuthority(const AActor* Actor)
{
    return Actor->msNetwork.Role == ROLE_Authority;
}

// Without a level the time is 0, a value the smoke grenade reads as "smoke not started".
float LevelTime(const AActor* Actor)
{
    return Actor->Level ? Actor->Level->TimeSeconds : 0.0f;
}

// Returns null when the class is unset, so callers can pass optional effect classes without
// checking them first. Callers that use the result must allow for null.
AActor* SpawnAt(AActor* Actor, UClass* Class, const FVector& Location, const FRotator& Rotation)
{
    if (!Class || !Actor->OwningLevel)
        return nullptr;
    return Actor->OwningLevel->SpawnActorOfClass(Class, FName(), Location, Rotation);
}

// An unchecked cast: an adapter below must be registered for the class it casts to, or for one
// derived from it.
template <class T>
T* Self(UObject* Object)
{
    return static_cast<T*>(Object);
}

// This and the adapters after it ignore their stack and result pointers, since the methods they
// call take no arguments and return nothing. The timer that GrenadeSetUp starts comes back into
// the code here.
void execGrenadeTimer(UObject* Object, void*, void*, uint32_t*) { Self<AGrenade>(Object)->FuseEnd(); }
void execGrenadePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*) { Self<AGrenade>(Object)->GrenadeSetUp(); }
void execGrenadeDestroyed(UObject* Object, void*, void*, uint32_t*) { Self<AGrenade>(Object)->GrenadeDestroyed(); }
void execClientInitialLaunch(UObject* Object, void*, void*, uint32_t*)
{
    Self<AGrenade>(Object)->ClientInitialLaunch();
}
void execFragPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    Self<AFragGrenade>(Object)->FragPostNetBeginPlay();
}
void execFragDestroyed(UObject* Object, void*, void*, uint32_t*) { Self<AFragGrenade>(Object)->FragDestroyed(); }
void execFlashPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    Self<AFlashBangGrenade>(Object)->FlashPostNetBeginPlay();
}
void execFlashDestroyed(UObject* Object, void*, void*, uint32_t*) { Self<AFlashBangGrenade>(Object)->FlashDestroyed(); }
void execSmokePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    Self<ASmokeGrenade>(Object)->SmokePostNetBeginPlay();
}
// Gives the frag emitter's row a body to call although there is nothing to do.
void execNothing(UObject*, void*, void*, uint32_t*) {}

// The clouds sound while they last.
template <class TCloud>
void execCloudPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    // A template because the two cloud classes share no base that holds EmitterSound; another
    // cloud type needs just a member of that name. The destroyed handler below stops whatever
    // EmitterSound names at that time, so the member should not change while the cloud lives.
    auto* Cloud = Self<TCloud>(Object);
    PlayActorSound(Cloud, GrenadeSoundSlot, Cloud->EmitterSound);
}
template <class TCloud>
void execCloudDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    auto* Cloud = Self<TCloud>(Object);
    StopDeviceSound(Cloud, Cloud->EmitterSound);
}

// Each row ties a number and an exec name on a class to its adapter. The class named here must
// agree with the cast inside the adapter, as nothing checks it at run time.
const FNativeFunctionRow Rows[] = {
    {1475, &execGrenadeTimer, u"AGrenade", u"execTimer"},
    {2385, &execGrenadePostNetBeginPlay, u"AGrenade", u"execPostNetBeginPlay"},
    {3484, &execGrenadeDestroyed, u"AGrenade", u"execDestroyed"},
    {3527, &execClientInitialLaunch, u"AGrenade", u"execclientInitialLaunch"},
    {3482, &execFlashPostNetBeginPlay, u"AFlashBangGrenade", u"execPostNetBeginPlay"},
    {3483, &execFlashDestroyed, u"AFlashBangGrenade", u"execDestroyed"},
    {3551, &execFragPostNetBeginPlay, u"AFragGrenade", u"execPostNetBeginPlay"},
    {3552, &execFragDestroyed, u"AFragGrenade", u"execDestroyed"},
    {3667, &execSmokePostNetBeginPlay, u"ASmokeGrenade", u"execPostNetBeginPlay"},
    {1921, &execNothing, u"AFragEmitter", u"execPostNetBeginPlay"},
    {3309, &execCloudPostNetBeginPlay<ASmokeEmitter>, u"ASmokeEmitter", u"execPostNetBeginPlay"},
    {3310, &execCloudDestroyed<ASmokeEmitter>, u"ASmokeEmitter", u"execDestroyed"},
    {3311, &execCloudPostNetBeginPlay<AStickyCamGazEmitter>, u"AStickyCamGazEmitter", u"execPostNetBeginPlay"},
    {3312, &execCloudDestroyed<AStickyCamGazEmitter>, u"AStickyCamGazEmitter", u"execDestroyed"},
};

// Declares the script members of a class from a table of (name, member) pairs.
template <class TClass>
struct FMemberDeclarer
{
    // Member offsets are measured on this object and the properties are added to its class, so it
    // must really be a TClass.
    UObject* Defaults;
    void Float(const char16_t* Name, float TClass::*Member)
    {
        DeclareProperty<UFloatProperty>(Defaults->GetClass(), Name, NativeMemberOffset(Defaults, Member));
    }
    void Object(const char16_t* Name, UObject* TClass::*Member)
    {
        DeclareGadgetReference(Defaults, Name, Member, UObject::StaticClass());
    }
    void Actor(const char16_t* Name, AActor* TClass::*Member)
    {
        DeclareGadgetReference(Defaults, Name, Member, AActor::StaticClass());
    }
    void Class(const char16_t* Name, UClass* TClass::*Member)
    {
        DeclareClassReference(Defaults->GetClass(), Name, NativeMemberOffset(Defaults, Member));
    }
    void Flag(const char16_t* Name, uint32_t TClass::*Member, uint32_t Mask)
    {
        // Several flags can share one 32-bit member; the mask picks the bit this property reads
        // and writes. For bDropped that is bit 0x1 of GrenadeFlags. The mask is set only if the
        // declaration gave back a property.
        if (auto* Bool = DeclareProperty<UBoolProperty>(Defaults->GetClass(), Name, NativeMemberOffset(Defaults, Member)))
            Bool->Mask = Mask;
    }
};
} // namespace

FFlashSightHooks GFlashSightHooks;

// ---------------------------------------------------------------------------
// The grenade.

namespace
{
// Grenades fly on every machine: the clients simulate their copies, and
// know their thrower (his client starts his throw when the server's word
// comes; each copy draws back its launch offset by him). Set on each
// class's own defaults: a package gives each class its own network flags.
constexpr uint32_t GrenadeNetFlag_ReplicateInstigator = 0x100;

void SetGrenadeDemoDefaults(AGrenade* Grenade)
{
    Grenade->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    // Added with an OR so that network flags already set on the defaults stay.
    Grenade->msNetwork.NetFlags |= GrenadeNetFlag_ReplicateInstigator;
    Grenade->msCollision.CollisionRadius = GrenadeDemoRadius;
    Grenade->msCollision.CollisionHeight = GrenadeDemoRadius;
}
} // namespace

// No fuse length is set here, so a plain grenade whose defaults are not given one keeps 0 and gets
// the minimum fuse in GrenadeSetUp.
void AGrenade::StaticConstructor(UObject* Defaults)
{
    SetGrenadeDemoDefaults(static_cast<AGrenade*>(Defaults));
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
    FMemberDeclarer<AGrenade> Declare{Defaults};
    Declare.Class(u"EffectClass", &AGrenade::EffectClass);
    Declare.Class(u"TrailEmitterClass", &AGrenade::TrailEmitterClass);
    Declare.Actor(u"TrailEmitter", &AGrenade::TrailEmitter);
    Declare.Float(u"fFuseTime", &AGrenade::fFuseTime);
    Declare.Object(u"BounceSound", &AGrenade::BounceSound);
    Declare.Flag(u"bDropped", &AGrenade::GrenadeFlags, GrenadeFlag_Dropped);
}

void AGrenade::ProcessTouch(AActor*, const FVector&, const FVector&)
{
    PlayActorSound(this, GrenadeSoundSlot, BounceSound);
}

// The hit location and normal go unused: the effect starts from the grenade's own position.
// Derived grenades change what happens by overriding GoOff, and leave this step alone.
void AGrenade::Explode(const FVector&, const FVector&)
{
    GoOff();
}

void AGrenade::GoOff()
{
    if (OwningLevel)
        OwningLevel->ApplyBlastToActors(this, Instigator, GrenadeBlastKind, FVector());
}

void AGrenade::InitialLaunch(const FVector& Velocity)
{
    SetProjectileVelocity(Velocity);
    // The launch is announced as a script event by name, not by a direct call, so that it can
    // travel to the owning client. It arrives at ClientInitialLaunch through the
    // execclientInitialLaunch row.
    FScriptEventCall(this, FName(u"clientInitialLaunch")).Call();
}

void AGrenade::FuseEnd()
{
    // The grenade is stilled before Explode because it can outlive this call: a flash-bang stays
    // until a tick destroys it, and a smoke grenade lies there while its smoke lasts. With
    // collision or physics left on, it could go on being touched or moving. The normal handed on
    // points straight up.
    LogTrajectoryEnd();
    msCollision.CollisionFlags &= ~CF_CollideActors;
    SetPhysics(PHYS_None, nullptr, nullptr);
    Explode(msPosition.Location, FVector(0.0f, 0.0f, 1.0f));
}

void AGrenade::ClientInitialLaunch()
{
    APawn* Thrower = Cast<APawn>(Instigator);
    AController* Controller = Thrower ? Thrower->Controller : nullptr;
    if (!Controller)
        return;
    // A locked controller gets neither the offset nor the throw action. A controller without the
    // lock member counts as unlocked.
    if (const uint8_t* Lock = ByteMemberOf(Controller, ControllerGadgetLockMember); Lock && *Lock != 0)
        return;
    AInventoryManager* Manager = InventoryManagerOf(Controller);
    FVector Hand;
    // The offset runs from the weapon's "FX" bone to the grenade: a grenade at (100,0,50) and a
    // bone at (90,0,40) give (10,0,10). Taking the whole offset away again puts the grenade at the
    // bone. If the weapon or bone is not found, the offset keeps its value and the throw action is
    // still sent.
    if (Manager && Manager->Weapon && BoneWorldLocation(Manager->Weapon, u"FX", Hand))
        LaunchOffset = msPosition.Location - Hand;
    SendChangeAction(Controller, ThrowAction);
}

void AGrenade::GrenadeSetUp()
{
    ProjectilePostNetBeginPlay();
    if (GEngineServices.Physics)
        GEngineServices.Physics->InitActorPhysics(this);
    // Cleared at set-up, so ClientInitialLaunch has to come later for its offset to count. A zero
    // offset means that TickActor leaves the position alone.
    LaunchOffset = FVector();
    // A client's copy starts from the velocity held in the server's move equation, once its
    // physics has been initialised above.
    if (!IsAuthority(this) && msNetwork.Role <= ROLE_AutonomousProxy)
        SetActorBodyVelocity(this, ServerMoveEquation.Velocity);
    // The fuse timer is started on the server alone. Clients do not decide when a grenade goes
    // off, which is why their share of the effects hangs on the destroyed handlers.
    if (IsAuthority(this))
    {
        // A fuse of no length goes off at the first tick rather than never.
        AActor::StartTimer(this, false, fFuseTime > 0.0f ? fFuseTime : GrenadeMinimumFuse);
    }
    if (TrailEmitterClass)
    {
        AActor* Trail = SpawnAt(this, TrailEmitterClass, msPosition.Location, msPosition.Rotation);
        // Just an emitter is accepted as a trail. It is attached to the grenade and remembered, so
        // that TickActor can move it and GrenadeDestroyed can remove it.
        if (Cast<AEmitter>(Trail))
        {
            TrailEmitter = Trail;
            Trail->SetBase(this, FVector(0.0f, 0.0f, 1.0f), 1);
        }
    }
}

void AGrenade::LogTrajectoryEnd() const
{
    const FVector& At = msPosition.Location;
    FLogOutput::WriteFormatted(GLogOutput, u"Grenade: %s ends at (X=%.1f,Y=%.1f,Z=%.1f)", GetClass()->GetName(), At.X,
                               At.Y, At.Z);
}

void AGrenade::GrenadeDestroyed()
{
    // The trail is an actor of its own and would not go with the grenade by itself. Clearing the
    // pointer afterwards makes a second call harmless.
    if (TrailEmitter && OwningLevel)
        OwningLevel->DestroyLevelActor(TrailEmitter);
    TrailEmitter = nullptr;
}

float AGrenade::FuseLeft() const
{
    // Guards the division below: a grenade without a fuse length has no share left, and so no
    // launch offset to apply.
    if (!(fFuseTime > 0.0f))
        return 0.0f;
    // With a fuse of 3 seconds and a timer at 0.75, a quarter is burnt and 0.75 is left. A timer
    // that has run past the fuse gives 0, not a negative share.
    return std::fmax(0.0f, 1.0f - TimerCounter / fFuseTime);
}

int32_t AGrenade::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Result = AProjectile::TickActor(DeltaSeconds, TickType);
    // The base tick may have deleted the grenade, in which case its position and trail must not be
    // touched any more.
    if (IsBeingDeleted())
        return Result;
    const APawn* Thrower = Cast<APawn>(Instigator);
    // The shift is for drawing on clients, where ClientInitialLaunch recorded an offset. The
    // server's position is left as it is, because blasts and sight checks start from it.
    if (!IsAuthority(this) && !LaunchOffset.IsNullVector() && Thrower && Thrower->Controller)
        msPosition.Location -= LaunchOffset * FuseLeft();
    // Copied after the shift above, so the trail stays with the grenade where it is drawn.
    if (TrailEmitter && !TrailEmitter->IsBeingDeleted())
        TrailEmitter->msPosition.Location = msPosition.Location;
    return Result;
}

// ---------------------------------------------------------------------------
// Frag, flash-bang and smoke.

void AFragGrenade::StaticConstructor(UObject* Defaults)
{
    auto* Frag = static_cast<AFragGrenade*>(Defaults);
    // AGrenade::StaticConstructor is not called from here, so the shared defaults and the
    // inventory remote functions are set up again for this class. The flash-bang and smoke
    // constructors do the same; a new grenade class has to as well.
    SetGrenadeDemoDefaults(Frag);
    Frag->fFuseTime = FragDemoFuseTime;
    Frag->BlastParams.Radius = FragDemoOuterRadius;
    Frag->BlastParams.InnerRadius = FragDemoInnerRadius;
    Frag->BlastParams.Damage = FragDemoDamage;
    Frag->BlastParams.DamageType = FragDemoDamageKind;
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
    DeclareBlastParameters(Defaults->GetClass(), u"BlastParams", NativeMemberOffset(Defaults, &AFragGrenade::BlastParams));
    FMemberDeclarer<AFragGrenade> Declare{Defaults};
    Declare.Object(u"LaunchSound", &AFragGrenade::LaunchSound);
    Declare.Object(u"ExplosionSound", &AFragGrenade::ExplosionSound);
}

void AFragGrenade::FragPostNetBeginPlay()
{
    PlayActorSound(this, GrenadeSoundSlot, LaunchSound);
    GrenadeSetUp();
}

void AFragGrenade::FragDestroyed()
{
    // Played here and not in GoOff, since GoOff follows the fuse that runs on the server, while
    // this handler also runs for a client's copy.
    PlayActorSound(this, GrenadeSoundSlot, ExplosionSound);
    // A client's copy ends with its channel when the server's went off:
    // where it lies and what the blast reaches from there.
    if (!IsAuthority(this))
    {
        LogTrajectoryEnd();
        if (OwningLevel)
            OwningLevel->LogBlastReach(this, FVector());
    }
    GrenadeDestroyed();
}

void AFlashBangGrenade::StaticConstructor(UObject* Defaults)
{
    auto* Flash = static_cast<AFlashBangGrenade*>(Defaults);
    SetGrenadeDemoDefaults(Flash);
    Flash->fFuseTime = FlashDemoFuseTime;
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
    FMemberDeclarer<AFlashBangGrenade> Declare{Defaults};
    Declare.Class(u"BlindingFlashClass", &AFlashBangGrenade::BlindingFlashClass);
    Declare.Class(u"FlashClass", &AFlashBangGrenade::FlashClass);
    Declare.Class(u"ExplosionEffectClass", &AFlashBangGrenade::ExplosionEffectClass);
    Declare.Flag(u"bGoneOff", &AFlashBangGrenade::FlashFlags, FlashFlag_GoneOff);
    Declare.Object(u"ExplosionSound", &AFlashBangGrenade::ExplosionSound);
}

void AFlashBangGrenade::FlashPostNetBeginPlay()
{
    // The pitch is added before set-up, so the trail emitter is spawned with the raised rotation.
    // The smoke grenade adds its pitch after set-up, and its trail starts with the unraised one.
    msPosition.Rotation.Pitch += GrenadeSetUpPitch;
    GrenadeSetUp();
}

int32_t AFlashBangGrenade::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Result = AGrenade::TickActor(DeltaSeconds, TickType);
    // GoOff only sets the flag; the grenade is destroyed here, after the base tick has finished
    // with it. That destruction is what leads to FlashDestroyed and the flash itself.
    if ((FlashFlags & FlashFlag_GoneOff) && !IsBeingDeleted() && OwningLevel)
        OwningLevel->DestroyLevelActor(this);
    return Result;
}

bool AFlashBangGrenade::SeesPawn(APawn* Pawn)
{
    FCollisionHash* Hash = OwningLevel ? OwningLevel->CollisionHash : nullptr;
    if (!Pawn)
        return false;
    // Without a collision hash there is nothing to test against, so the pawn counts as seen.
    if (!Hash)
        return true;
    const FVector Eye = msPosition.Location + FVector(0.0f, 0.0f, FlashEyeRise);
    const auto SeesPoint = [&](const FVector& Point)
    {
        FCheckHit Hit;
        InitCheckHit(Hit, nullptr, 1.0f);
        // The check takes the way from the eye to the point, not the end point. A negative answer
        // counts as not seen and 0 as a clear line. With any other answer the point is seen only
        // if the thing hit is the pawn itself.
        const int32_t Answer = Hash->LineCheck(this, Hit, 1, Eye, Point - Eye, FlashTraceFlags, FlashTraceFlagB, 1);
        if (Answer < 0)
            return false;
        return Answer == 0 || Hit.Actor == Pawn;
    };
    if (SeesPoint(Pawn->msPosition.Location))
        return true;
    // One visible point is enough, so these are tried only when the centre is hidden, for example
    // behind low cover. A bone the pawn does not have is skipped.
    for (const char16_t* Bone : FlashBones)
    {
        FVector Point;
        if (BoneWorldLocation(Pawn, Bone, Point) && SeesPoint(Point))
            return true;
    }
    return false;
}

bool AFlashBangGrenade::BlindsLocalPlayer(APlayerController* Player, APawn* Pawn)
{
    // A player whose controller is locked is not blinded, by the same member that holds back the
    // throw action in ClientInitialLaunch.
    if (const uint8_t* Lock = ByteMemberOf(Player, ControllerGadgetLockMember); Lock && *Lock != 0)
        return false;
    if (Pawn->Health <= 0 || ViewsThroughRemoteCamera(Player))
        return false;
    const float ExtentA = std::fmax(GetCollisionRadius(), FlashMinExtent);
    const float ExtentB = std::fmax(GetCollisionHeight(), FlashMinExtent);
    const FCoords Axes = UnitCoords.RotatedBy(msPosition.Rotation);
    const FVector Center = msPosition.Location + FVector(0.0f, 0.0f, FlashScreenRise);
    // The point tested is moved along the grenade's own side and up axes. An unrotated grenade at
    // the origin with a radius and height of 6 is widened to 30 each way, which gives the point
    // (0,30,130). A turned grenade moves it elsewhere.
    const FVector Spread = Axes.YAxis * ExtentA + Axes.ZAxis * ExtentB;
    return SeesPawn(Pawn) && IsOnPlayerScreen(Player, Center + Spread);
}

void AFlashBangGrenade::FlashDestroyed()
{
    GrenadeDestroyed();
    APlayerController* Player = LocalPlayerOfLevel(this);
    APawn* Pawn = Player ? Player->Pawn : nullptr;
    if (!Pawn)
        return;
    // Decided before the explosion effect is spawned, so the line checks run in a level that does
    // not yet hold it.
    const bool bBlinded = BlindsLocalPlayer(Player, Pawn);
    SpawnAt(this, ExplosionEffectClass, msPosition.Location, msPosition.Rotation);
    if (bBlinded)
    {
        SpawnAt(this, BlindingFlashClass, msPosition.Location, msPosition.Rotation);
        PlayerFeedback::StartFlashBangAction(Player, Cast<APawn>(Instigator));
    }
    else
        SpawnAt(this, FlashClass, msPosition.Location, msPosition.Rotation);
    PlayActorSound(this, GrenadeSoundSlot, ExplosionSound);
    if (IsAuthority(this))
        FlashComputerPawns();
}

void AFlashBangGrenade::FlashComputerPawns()
{
    const APawn* Thrower = Cast<APawn>(Instigator);
    AController* ThrowerController = Thrower ? Thrower->Controller : nullptr;
    ForEachLevelPawn(OwningLevel,
                     [&](APawn* Pawn)
                     {
                         AController* Controller = Pawn->Controller;
                         const FFlashSightHooks& Sight = GFlashSightHooks;
                         // Both hooks must be set before any pawn is considered, as the visit uses
                         // one to decide and the other to report.
                         if (!Controller || !Sight.InViewCone || !Sight.AddFlash ||
                             !ScriptMembers::IsOfClassNamed(Pawn, FName(u"NPCPawn", FNAME_Add)))
                             return;
                         // The pawn has to face the flash and also have a clear line to it; a
                         // flash behind its back or behind a wall does nothing.
                         if (!Sight.InViewCone(Controller, msPosition.Location) || !SeesPawn(Pawn))
                             return;
                         StartPawnFlashReaction(Pawn);
                         Sight.AddFlash(Controller, msPosition.Location);
                         // Counted once for each pawn dazzled, so one flash-bang can add several
                         // to the thrower's count.
                         CountGadgetStat(ThrowerController, FlashHitStatGroup, EStatCounter::C);
                     });
}

void ASmokeGrenade::StaticConstructor(UObject* Defaults)
{
    auto* Smoke = static_cast<ASmokeGrenade*>(Defaults);
    SetGrenadeDemoDefaults(Smoke);
    Smoke->fFuseTime = SmokeDemoFuseTime;
    Smoke->fSmokeDuration = SmokeDemoDuration;
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
    FMemberDeclarer<ASmokeGrenade> Declare{Defaults};
    Declare.Float(u"fSmokeDuration", &ASmokeGrenade::fSmokeDuration);
    Declare.Float(u"fSmokeStartTime", &ASmokeGrenade::fSmokeStartTime);
    Declare.Flag(u"bSmokeSpawned", &ASmokeGrenade::SmokeFlags, SmokeFlag_Spawned);
}

void ASmokeGrenade::SmokePostNetBeginPlay()
{
    GrenadeSetUp();
    msPosition.Rotation.Pitch += GrenadeSetUpPitch;
}

void ASmokeGrenade::ProcessTouch(AActor* Other, const FVector& HitLocation, const FVector& HitNormal)
{
    AGrenade::ProcessTouch(Other, HitLocation, HitNormal);
    // A start time of 0 means the smoke has not been set off yet, so later touches of a dropped
    // grenade do nothing more than sound. This path calls GoOff directly, and the fuse timer keeps
    // running.
    if (IsAuthority(this) && (GrenadeFlags & GrenadeFlag_Dropped) && !(SmokeFlags & SmokeFlag_Spawned) &&
        fSmokeStartTime == 0.0f)
    {
        msCollision.CollisionFlags &= ~CF_CollideActors;
        SetPhysics(PHYS_None, nullptr, nullptr);
        GoOff();
    }
}

void ASmokeGrenade::GoOff()
{
    // Once the cloud is out, the start time is left alone. A dropped grenade that released its
    // smoke after 1 second is not restarted when its 3-second fuse ends.
    if (!(SmokeFlags & SmokeFlag_Spawned))
        fSmokeStartTime = LevelTime(this);
}

int32_t ASmokeGrenade::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Result = AGrenade::TickActor(DeltaSeconds, TickType);
    if (IsBeingDeleted() || !(fSmokeStartTime > 0.0f))
        return Result;
    const float Now = LevelTime(this);
    // The first tick after going off releases the cloud and starts the count again from that
    // moment. With a duration of 20 and a cloud released at time 50, the grenade is destroyed on
    // the first tick past 70. The flag must be set for the later ticks to reach the second branch.
    if (!(SmokeFlags & SmokeFlag_Spawned))
    {
        SmokeFlags |= SmokeFlag_Spawned;
        // Spawned with no rotation, so the cloud's orientation does not depend on how the grenade
        // came to rest.
        SpawnAt(this, EffectClass, msPosition.Location, FRotator());
        fSmokeStartTime = Now;
    }
    else if (Now - fSmokeStartTime > fSmokeDuration && OwningLevel)
        OwningLevel->DestroyLevelActor(this);
    return Result;
}

// ---------------------------------------------------------------------------
// The emitters.

void AFragEmitter::StaticConstructor(UObject* Defaults)
{
    FMemberDeclarer<AFragEmitter>{Defaults}.Float(u"fLightFadeRate", &AFragEmitter::fLightFadeRate);
}

int32_t AFragEmitter::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Result = AEmitter::TickActor(DeltaSeconds, TickType);
    // Once the light has been put out below, its type is 0 and later ticks stop here.
    if (msLight.LightType != 1)
        return Result;
    const float Fade = fLightFadeRate * DeltaSeconds;
    // The same step comes off the radius and the multiplier. A rate of 100 over 0.05 seconds takes
    // 5: a radius of 12 goes to 7, then 2, and the next tick puts the light out because 2 - 5 is
    // below 0. The multiplier is held at 0, and may get there sooner than the radius.
    if (msLight.LightRadius - Fade < 0.0f)
        msLight.LightType = 0;
    else
    {
        msLight.LightRadius -= Fade;
        msLight.LightMultiplier = std::fmax(0.0f, msLight.LightMultiplier - Fade);
    }
    return Result;
}

void ASmokeEmitter::StaticConstructor(UObject* Defaults)
{
    FMemberDeclarer<ASmokeEmitter> Declare{Defaults};
    Declare.Object(u"EmitterSound", &ASmokeEmitter::EmitterSound);
    Declare.Float(u"fEffectRadius", &ASmokeEmitter::fEffectRadius);
}

float CloudReach(AActor* Cloud, float EffectRadius)
{
    APlayerController* Local = LocalPlayerOfLevel(Cloud);
    // A radius of 300 and a local pawn of radius 40 reach 340. VisitPawnsInCloud uses this one
    // figure for all the pawns it measures, whatever their own size.
    return EffectRadius + (Local && Local->Pawn ? Local->Pawn->GetCollisionRadius() : 0.0f);
}

namespace
{
// The server's clouds reach the living pawns within their reach.
template <class TVisit>
void VisitPawnsInCloud(AActor* Cloud, float EffectRadius, TVisit&& Visit)
{
    // Called after the emitter's base tick, which may have deleted the cloud; a cloud on its way
    // out no longer affects pawns.
    if (!IsAuthority(Cloud) || Cloud->IsBeingDeleted())
        return;
    const float Reach = CloudReach(Cloud, EffectRadius);
    ForEachLevelPawn(Cloud->OwningLevel,
                     [&](APawn* Pawn)
                     {
                         // Measured in all three dimensions between the two locations, so height
                         // counts as much as ground distance. A pawn exactly at the reach is
                         // outside.
                         if (Pawn->Health > 0 && (Pawn->msPosition.Location - Cloud->msPosition.Location).Length() < Reach)
                             Visit(Pawn);
                     });
}
} // namespace

int32_t ASmokeEmitter::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Result = AEmitter::TickActor(DeltaSeconds, TickType);
    // Runs every tick for a pawn that stays inside, so EnterSmoke has to bear repeated calls.
    // Nothing here tells a pawn that it has left the cloud.
    VisitPawnsInCloud(this, fEffectRadius, [](APawn* Pawn) { EnterSmoke(Pawn); });
    return Result;
}

void AStickyCamGazEmitter::StaticConstructor(UObject* Defaults)
{
    FMemberDeclarer<AStickyCamGazEmitter> Declare{Defaults};
    Declare.Object(u"EmitterSound", &AStickyCamGazEmitter::EmitterSound);
    Declare.Float(u"fEffectRadius", &AStickyCamGazEmitter::fEffectRadius);
    Declare.Float(u"fPoisonAmount", &AStickyCamGazEmitter::fPoisonAmount);
}

int32_t AStickyCamGazEmitter::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Result = AEmitter::TickActor(DeltaSeconds, TickType);
    VisitPawnsInCloud(this, fEffectRadius,
                      [&](APawn* Pawn)
                      {
                          // Skipping poisoned pawns keeps the doses from being sent again each
                          // tick while the flag is set. Pawns that are not walking, such as those
                          // in mid-air, are passed over until a tick finds them walking.
                          if (IsPawnPoisoned(Pawn) || IsGasImmune(Pawn) || Pawn->msPhysics.Physics != PHYS_Walking)
                              return;
                          // The poisoned flag is read once, before the loop, so all the doses are
                          // sent even if the first one sets it. Each carries the full amount: with
                          // fPoisonAmount at 5, the pawn gets three events of 5.
                          for (int32_t Dose = 0; Dose < GasDosesPerTick; ++Dose)
                              FScriptEventCall(Pawn, FName(u"serverStartNextPoisonEffect", FNAME_Add))
                                  .Add(FScriptEventValue(fPoisonAmount))
                                  .Call();
                      });
    return Result;
}

const FNativeFunctionRow* GetGrenadeNativeRows(int32_t& Count)
{
    // Taken from the array's size, so a new row is counted without a change here. The table is a
    // constant that lasts as long as the program, and callers do not own it.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
