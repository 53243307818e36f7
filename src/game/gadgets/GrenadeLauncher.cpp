/*
 * Turns a released throw button into a flying grenade. OnButtonsReleased takes place, aim and
 * speed from GetLaunchParameters and calls the serverLaunchGrenade event, whose native unpacks
 * them for LaunchGrenade; that spawns the grenade, launches it, counts the throw and spends a
 * charge. The quick use reaches LaunchGrenade from OnActionEnd with a mode alone. Meanwhile
 * TickActor runs UpdateTrajectory, which feeds the same launch parameters to the markers that
 * LauncherPostNetBeginPlay spawned, with a bit in LauncherFlags remembering whether they are on
 * show.
 */
#include "game/gadgets/GrenadeLauncher.h"

#include "core/LogOutput.h"
#include "core/math/Coords.h"
#include "controller/ControllerWork.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "game/gadgets/BlastRecord.h"
#include "game/gadgets/GadgetContext.h"
#include "game/gadgets/Grenade.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <cmath>

MG_IMPLEMENT_CLASS(AGrenadeLauncher)
MG_IMPLEMENT_CLASS(AFragLauncher)
MG_IMPLEMENT_CLASS(AFlashBangLauncher)
MG_IMPLEMENT_CLASS(ASmokeLauncher)

namespace
{
constexpr int32_t LaunchSoundSlot = 0;
// A dropped grenade falls from the hand at this speed.
constexpr float DropSpeed = -400.0f;
// Statistics of a throw: smoke and flash-bang throws count C in their groups
// (and the player's own counters), every other throw F in its group; showing
// the trajectory counts F in its group.
constexpr int32_t SmokeStatGroup = 3;
constexpr int32_t FlashStatGroup = 4;
constexpr int32_t OtherThrowStatGroup = 5;
constexpr int32_t TrajectoryStatGroup = 8;
constexpr const char16_t* SmokeCountMember = u"iNbSmokeUsed";
constexpr const char16_t* FlashCountMember = u"iNbFlashUsed";
// The trajectory's start offset to the right, its speed share, its drag
// share and the gravity of one step.
constexpr float TrajectoryRightOffset = 10.0f;
constexpr float TrajectorySpeedShare = 0.943f;
constexpr float TrajectoryLaunchDrag = 0.03f;
constexpr float Gravity = 981.0f;
// A weapon without an "FX" bone throws from this far ahead of its place.
constexpr float BonelessLaunchClearance = 40.0f;
// The player controller's script words the launcher reads and writes: its
// action flags (0x40 hand gadgets usable, 0x80 trajectory shown) and input
// flags (0x8 throw aiming), and the pawn's disabled byte.
constexpr const char16_t* PlayerActionFlagsMember = u"ActionFlags";
constexpr const char16_t* PlayerInputFlagsMember = u"InputFlags";
constexpr const char16_t* PawnDisabledMember = u"bDisabled";
constexpr int32_t ActionFlag_HandGadgets = 0x40;
constexpr int32_t ActionFlag_Trajectory = 0x80;
constexpr int32_t InputFlag_Aiming = 0x8;

bool IsPawnDisabled(APawn* Pawn)
{
    // A pawn whose script has no such byte counts as able to act, so throws still work without the
    // script member.
    const uint8_t* Disabled = ByteMemberOf(Pawn, PawnDisabledMember);
    return Disabled && *Disabled != 0;
}

// A word of the controller's script members: absent words read as Absent.
int32_t ControllerWord(AActor* Controller, const char16_t* Member, int32_t Absent)
{
    // Both callers pass the very bit they test as Absent, so a controller without the member
    // passes their test: 0x40 & 0x40 is non-zero. Passing 0 instead would block every throw there.
    const int32_t* Word = Controller ? ScriptMembers::IntMember(Controller, Member) : nullptr;
    return Word ? *Word : Absent;
}

// Writes straight into the script member and leaves its other bits alone: setting 0x80 on 0x40
// gives 0xC0, clearing it gives 0x40 again. Without a controller or the member nothing happens, so
// callers need not check for null.
void SetControllerBits(AActor* Controller, const char16_t* Member, int32_t Bits, bool bSet)
{
    if (int32_t* Word = Controller ? ScriptMembers::IntMember(Controller, Member) : nullptr)
        *Word = bSet ? (*Word | Bits) : (*Word & ~Bits);
}

// Whether the controller's state lets its pawn use a weapon gadget: its
// script's answer, or that of the native state it runs (a program without
// the game's script packages).
bool MayUseWeaponGadget(AController* Controller)
{
    FScriptEventCall Query(Controller, FName(u"CanUseWeaponGadget"));
    if (Query.IsFound())
        return EventCanUseWeaponGadget(Controller) != 0;
    return NativeStateAllowsWeaponGadget(Controller);
}

// The three reads must stay in the order in which OnButtonsReleased adds its arguments. The
// velocity is divided by the scale that was multiplied in there: 550 is sent as 55000 and reaches
// LaunchGrenade as 550 again.
void execServerLaunchGrenade(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    const uint8_t Mode = Params.Get<uint8_t>();
    const FVector Location = Params.GetStruct<FVector>();
    const FVector Velocity = Params.GetStruct<FVector>();
    static_cast<AGrenadeLauncher*>(Object)->LaunchGrenade(Mode, Location, Velocity * (1.0f / LaunchVelocityScale));
}

void execServerQuickLaunchGrenade(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    // The zero vectors are placeholders: both drop modes work out their own start and velocity
    // from the pawn.
    static_cast<AGrenadeLauncher*>(Object)->LaunchGrenade(Params.Get<uint8_t>(), FVector(), FVector());
}

void execLauncherPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AGrenadeLauncher*>(Object)->LauncherPostNetBeginPlay();
}

void execLauncherDestroyed(UObject*, void*, void*, uint32_t*) {}

const FNativeFunctionRow Rows[] = {
    {2366, &execServerLaunchGrenade, u"AGrenadeLauncher", u"execserverLaunchGrenade"},
    {3457, &execServerQuickLaunchGrenade, u"AGrenadeLauncher", u"execserverQuickLaunchGrenade"},
    {3576, &execLauncherPostNetBeginPlay, u"AGrenadeLauncher", u"execPostNetBeginPlay"},
    {3577, &execLauncherDestroyed, u"AGrenadeLauncher", u"execDestroyed"},
};
} // namespace

void AGrenadeLauncher::StaticConstructor(UObject* Defaults)
{
    // Each member is declared by its byte offset inside the defaults object, which ties the named
    // property to the native field. A field that changes type needs its declaration here changed
    // with it.
    UClass* Class = Defaults->GetClass();
    const auto Float = [&](const char16_t* Name, float AGrenadeLauncher::*Member)
    { DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    DeclareClassReference(Class, u"GrenadeClass", NativeMemberOffset(Defaults, &AGrenadeLauncher::GrenadeClass));
    DeclareGadgetReference(Defaults, u"LaunchSound", &AGrenadeLauncher::LaunchSound, UObject::StaticClass());
    Float(u"fLaunchSpeed", &AGrenadeLauncher::fLaunchSpeed);
    Float(u"fMaxAimZ", &AGrenadeLauncher::fMaxAimZ);
    Float(u"fMinAimZ", &AGrenadeLauncher::fMinAimZ);
    // The flag is a single bit of a 32-bit word, so the property needs the mask besides the
    // offset; without it the property would not be tied to that bit.
    if (auto* Shown = DeclareProperty<UBoolProperty>(Class, u"bTrajectoryShown",
                                                     NativeMemberOffset(Defaults, &AGrenadeLauncher::LauncherFlags)))
        Shown->Mask = LauncherFlag_TrajectoryShown;
    DeclareClassReference(Class, u"TrajectoryMarkerClass",
                          NativeMemberOffset(Defaults, &AGrenadeLauncher::TrajectoryMarkerClass));
    // An array property describes its elements through an inner property. Its offset is 0 because
    // it counts from the start of an element, not from the launcher.
    if (auto* Markers = DeclareProperty<UArrayProperty>(
            Class, u"TrajectoryMarkers", NativeMemberOffset(Defaults, &AGrenadeLauncher::TrajectoryMarkers)))
        if (auto* Inner = DeclareProperty<UObjectProperty>(Markers, u"ObjectProperty0", 0))
            Inner->ObjectClass = AActor::StaticClass();
    DeclareInventoryRemoteFunctions(Class);
}

namespace
{
// Every demo launcher throws as the frag launcher does, its own grenades.
void SetLauncherDemoDefaults(UObject* Defaults, UClass* GrenadeClass)
{
    auto* Launcher = static_cast<AGrenadeLauncher*>(Defaults);
    // The launcher starts full: Charge and MaxCharge both become 3.
    Launcher->MaxCharge = Launcher->Charge = FragDemoCharges;
    Launcher->fLaunchSpeed = FragDemoLaunchSpeed;
    Launcher->fMinAimZ = FragDemoMinAimZ;
    Launcher->fMaxAimZ = FragDemoMaxAimZ;
    Launcher->ButtonMask = FragDemoButtonMask;
    Launcher->GrenadeClass = GrenadeClass;
}
} // namespace

void AFragLauncher::StaticConstructor(UObject* Defaults)
{
    SetLauncherDemoDefaults(Defaults, AFragGrenade::StaticClass());
}

void AFlashBangLauncher::StaticConstructor(UObject* Defaults)
{
    SetLauncherDemoDefaults(Defaults, AFlashBangGrenade::StaticClass());
}

void ASmokeLauncher::StaticConstructor(UObject* Defaults)
{
    SetLauncherDemoDefaults(Defaults, ASmokeGrenade::StaticClass());
}

// Only the end of action 3, the one SecondaryAction returns, drops from the right hand; every
// other code drops from the holster. Just the mode is sent, so the place of the drop comes from
// the pawn as LaunchGrenade sees it.
int32_t AGrenadeLauncher::OnActionEnd(int32_t Code)
{
    const uint8_t Mode = Code == GrenadeDropAction ? LaunchMode_RightHand : LaunchMode_Holster;
    FScriptEventCall(this, FName(u"serverQuickLaunchGrenade", FNAME_Add)).Add(FScriptEventValue(int32_t(Mode))).Call();
    return 0;
}

// Gathers the conditions for using the launcher. ShowsTrajectory asks it too, so the markers
// disappear as soon as one of them fails, for instance during the pause after a throw or with the
// last charge gone.
bool AGrenadeLauncher::AcceptsInput()
{
    AController* Controller = ControllerOf(this);
    if (Charge <= 0 || !Controller || !MayUseWeaponGadget(Controller) || IsItemBinocularInUse(this))
        return false;
    const float Now = Level ? Level->TimeSeconds : 0.0f;
    // The comparison is strict: with an interval of 1 and a last use at 10, time 11 still refuses
    // and 11.01 accepts.
    if (!(Now - LastUseTime > ReuseInterval))
        return false;
    // The lock byte and the hand gadget flag are asked of player controllers alone; another kind
    // of controller passes once the checks above hold.
    if (APlayerController* Player = Cast<APlayerController>(Controller))
    {
        if (const uint8_t* Lock = ByteMemberOf(Player, ControllerGadgetLockMember); Lock && *Lock != 0)
            return false;
        if (!(ControllerWord(Player, PlayerActionFlagsMember, ActionFlag_HandGadgets) & ActionFlag_HandGadgets))
            return false;
    }
    return true;
}

bool AGrenadeLauncher::HasSecondaryAction()
{
    return CanQuickUseHandGadget(this);
}

// The vertical aim is clamped first, then turned into a factor on fLaunchSpeed. With the demo
// values a level aim gives 1 x 550 = 550, an aim of 0.5 gives 1.5 squared, 2.25 x 550 = 1237.5,
// and any aim below -0.2 gives 0.8 x 550 = 440.
float AGrenadeLauncher::LaunchSpeedFor(float AimZ) const
{
    // A NaN aim (a broken bone) counts as level.
    const float Z = std::isnan(AimZ) ? 0.0f : std::fmin(std::fmax(AimZ, fMinAimZ), fMaxAimZ);
    // Only factors above 1 are squared, which stretches upward throws. Squaring a downward one
    // would weaken it further, 0.8 becoming 0.64. Both branches meet at 1, so the speed does not
    // jump as the aim crosses level.
    float Factor = 1.0f + Z;
    if (Factor > 1.0f)
        Factor *= Factor;
    return Factor * fLaunchSpeed;
}

// Serves both the real throw and the preview, so a change here moves the two together. Without a
// weapon it returns before writing any output, and callers must not use the values then.
bool AGrenadeLauncher::GetLaunchParameters(FVector& Location, FRotator& Aim, float& Speed)
{
    AInventoryManager* Manager = ManagerOf(this);
    AActor* Weapon = Manager ? static_cast<AActor*>(Manager->Weapon) : nullptr;
    if (!Weapon)
        return false;
    // Place and rotation must both come from the bone. If either lookup fails, both outputs are
    // replaced below, so a bone's place is never paired with a rotation from elsewhere.
    if (!BoneWorldLocation(Weapon, u"FX", Location) || !BoneWorldRotation(Weapon, u"FX", Aim))
    {
        // Without the bone the weapon's own rotation follows the hand, which
        // need not point where its holder faces: the throw goes where his
        // pawn faces, from far enough ahead that it clears his own cylinder.
        const APawn* Pawn = OwnerPawnOf(this);
        Aim = Pawn ? Pawn->msPosition.Rotation : Weapon->msPosition.Rotation;
        Location = Weapon->msPosition.Location + RotatorToDirection(Aim) * BonelessLaunchClearance;
    }
    Speed = LaunchSpeedFor(RotatorToDirection(Aim).Z);
    return true;
}

// Only asks for the throw: the charge is spent in LaunchGrenade, once a grenade exists. An empty
// launcher, a missing or disabled pawn, or a missing weapon ends it before anything is sent or the
// reuse pause starts.
int32_t AGrenadeLauncher::OnButtonsReleased(uint8_t)
{
    APawn* Pawn = OwnerPawnOf(this);
    if (Charge == 0 || !Pawn || IsPawnDisabled(Pawn))
        return 0;
    FVector Location;
    FRotator Aim;
    float Speed = 0.0f;
    if (!GetLaunchParameters(Location, Aim, Speed))
        return 0;
    const FVector Velocity = RotatorToDirection(Aim) * Speed;
    // The aim is the weapon's pose, not the holder's facing: both are logged
    // so that a throw gone astray shows which one turned.
    FLogOutput::WriteFormatted(GLogOutput, u"Grenade: %s aims at yaw %d, its holder faces yaw %d",
                               GetClass()->GetName(), int(Aim.Yaw) & 0xFFFF,
                               int(Pawn->msPosition.Rotation.Yaw) & 0xFFFF);
    FScriptEventCall(this, FName(u"serverLaunchGrenade", FNAME_Add))
        .Add(FScriptEventValue(int32_t(LaunchMode_Aimed)))
        .Add(Location)
        .Add(Velocity * LaunchVelocityScale)
        .Call();
    // Starts the pause that AcceptsInput enforces. It is set without waiting to learn whether a
    // grenade came of the request.
    LastUseTime = Level ? Level->TimeSeconds : 0.0f;
    return 0;
}

// Everything that can fail comes before the sound, the count and the charge, so a throw that
// yields no grenade costs nothing. A mode other than the three known ones, such as 3, is refused
// before anything is spawned.
bool AGrenadeLauncher::LaunchGrenade(uint8_t Mode, const FVector& Location, const FVector& Velocity)
{
    if (Charge == 0 || !OwningLevel || !GrenadeClass)
        return false;
    FVector Start = Location;
    FVector Launch = Velocity;
    if (Mode == LaunchMode_RightHand || Mode == LaunchMode_Holster)
    {
        APawn* Pawn = OwnerPawnOf(this);
        if (!Pawn)
            return false;
        // The pawn's own place is stored before the bone lookup because the result of that lookup
        // is not tested, so Start has a usable value beforehand.
        Start = Pawn->msPosition.Location;
        BoneWorldLocation(Pawn, Mode == LaunchMode_RightHand ? u"R_Hand" : u"HOLSTER", Start);
        // The drop ignores the velocity passed in and falls straight down at 400 units a second.
        Launch = FVector(0.0f, 0.0f, DropSpeed);
    }
    else if (Mode != LaunchMode_Aimed)
        return false;
    // The launcher owns its grenade, so that the grenade's word to the
    // thrower's client finds his connection through the owners.
    auto* Grenade = Cast<AGrenade>(
        OwningLevel->SpawnActorOfClass(GrenadeClass, FName(), Start, Launch.ToRotator(), nullptr, 0, this, Instigator));
    // The cast also gives null when GrenadeClass names something other than a grenade, and the
    // throw then ends without spending a charge.
    if (!Grenade)
        return false;
    // Both branches write the bit, so the class default does not decide it, and they do so before
    // InitialLaunch starts the grenade moving.
    if (Mode == LaunchMode_Aimed)
        Grenade->GrenadeFlags &= ~GrenadeFlag_Dropped;
    else
        Grenade->GrenadeFlags |= GrenadeFlag_Dropped;
    Grenade->InitialLaunch(Launch);
    FLogOutput::WriteFormatted(GLogOutput, u"Grenade: %s thrown from (X=%.1f,Y=%.1f,Z=%.1f) at (X=%.1f,Y=%.1f,Z=%.1f)",
                               Grenade->GetClass()->GetName(), Start.X, Start.Y, Start.Z, Launch.X, Launch.Y, Launch.Z);
    PlayGadgetSound(this, LaunchSoundSlot, LaunchSound);
    CountThrow();
    UseCharge(1);
    return true;
}

// The launcher's class picks the statistic, and subclasses of the smoke and flash-bang launchers
// count with them. Those two also raise a counter by member name; a frag throw lands in the last
// branch. Controllers without a progress record are not counted.
void AGrenadeLauncher::CountThrow()
{
    AController* Controller = ControllerOf(this);
    if (!HasProgressRecord(Controller))
        return;
    if (Cast<ASmokeLauncher>(this))
    {
        CountGadgetStat(Controller, SmokeStatGroup, EStatCounter::C);
        RaiseReplicationCounter(Controller, SmokeCountMember);
    }
    else if (Cast<AFlashBangLauncher>(this))
    {
        CountGadgetStat(Controller, FlashStatGroup, EStatCounter::C);
        RaiseReplicationCounter(Controller, FlashCountMember);
    }
    else
        CountGadgetStat(Controller, OtherThrowStatGroup, EStatCounter::F);
}

// Steps the flight forward by 0.15 a marker, so twelve markers span 1.8 seconds. The drag is read
// from the frag grenade's defaults whichever launcher is showing its path.
void AGrenadeLauncher::PlaceTrajectory(const FVector& Start, const FRotator& Aim, float Speed)
{
    const FCoords Axes = UnitCoords.RotatedBy(Aim);
    const auto* Frag = static_cast<const AActor*>(AFragGrenade::StaticClass()->GetDefaultObject());
    const float Drag = Frag ? Frag->BodySettings.LinearDamping : 0.0f;
    // The share of speed left after one step: a damping of 0.5 keeps 1 - 0.15 x 0.5 = 0.925 of it.
    const float Keep = 1.0f - TrajectoryStep * Drag;
    FVector Point = Start + Axes.XAxis + Axes.YAxis * TrajectoryRightOffset;
    // With no damping, a level throw at 550 is drawn at 550 x 0.943 = 518.65.
    FVector Velocity = Axes.XAxis * (Speed * TrajectorySpeedShare) * (1.0f - TrajectoryLaunchDrag * Drag);
    for (AActor* Marker : TrajectoryMarkers)
    {
        // The place is advanced with the velocity from before this step's gravity. A level,
        // undamped throw at 518.65 therefore puts its first marker 77.8 units ahead without any
        // fall; Z velocity then becomes -147.15, which sets the second marker 22.1 units lower and
        // the third 66.2 below the start.
        const FVector Next = Point + Velocity * TrajectoryStep;
        Velocity.X *= Keep;
        Velocity.Y *= Keep;
        Velocity.Z = Velocity.Z * Keep - Gravity * TrajectoryStep;
        // A lost marker is skipped but the flight still advances, so the remaining markers keep
        // their own places in time.
        if (Marker && !Marker->IsBeingDeleted())
        {
            OwningLevel->TeleportActor(Marker, Next, false, true, false);
            // Turns the marker along the segment that leads to it, so the row follows the curve.
            Marker->msPosition.Rotation = (Next - Point).ToRotator();
            Marker->ActorFlags &= ~AF_Hidden;
        }
        Point = Next;
    }
}

// A charge start time of 0 means the button is not being held. For a hold begun at 10.0 the path
// shows once the time passes 10.3. AcceptsInput stands last because it may run a script query,
// which is skipped while a cheaper condition fails.
bool AGrenadeLauncher::ShowsTrajectory()
{
    AInventoryManager* Manager = ManagerOf(this);
    APawn* Pawn = OwnerPawnOf(this);
    AController* Controller = Pawn ? Pawn->Controller : nullptr;
    const float Now = Level ? Level->TimeSeconds : 0.0f;
    return Manager && Manager->fChargeStartTime != 0.0f && Now - Manager->fChargeStartTime > TrajectoryHoldTime &&
           Pawn && !IsPawnDisabled(Pawn) && Controller &&
           (ControllerWord(Controller, PlayerInputFlagsMember, InputFlag_Aiming) & InputFlag_Aiming) && AcceptsInput();
}

// Only the hidden bit changes; the markers stay alive between aims and are used again.
void AGrenadeLauncher::SetMarkersHidden(bool bHidden)
{
    for (AActor* Marker : TrajectoryMarkers)
        if (Marker)
            Marker->ActorFlags = bHidden ? (Marker->ActorFlags | AF_Hidden) : (Marker->ActorFlags & ~AF_Hidden);
}

// The markers are placed on every tick of the aim, but the controller bit, the unhiding and the
// statistic change only when the shown bit flips. A hold of many ticks thus counts as one showing.
void AGrenadeLauncher::UpdateTrajectory()
{
    APlayerController* Player = PlayerOf(this);
    if (ShowsTrajectory())
    {
        FVector Start;
        FRotator Aim;
        float Speed = 0.0f;
        // Without a weapon nothing changes: the markers and the shown bit stay as they were until
        // a later tick.
        if (!GetLaunchParameters(Start, Aim, Speed))
            return;
        PlaceTrajectory(Start, Aim, Speed);
        if (!(LauncherFlags & LauncherFlag_TrajectoryShown))
        {
            LauncherFlags |= LauncherFlag_TrajectoryShown;
            SetControllerBits(Player, PlayerActionFlagsMember, ActionFlag_Trajectory, true);
            SetMarkersHidden(false);
            CountGadgetStat(Player, TrajectoryStatGroup, EStatCounter::F);
        }
    }
    else if (LauncherFlags & LauncherFlag_TrajectoryShown)
    {
        LauncherFlags &= ~LauncherFlag_TrajectoryShown;
        SetControllerBits(Player, PlayerActionFlagsMember, ActionFlag_Trajectory, false);
        SetMarkersHidden(true);
    }
}

void AGrenadeLauncher::LauncherPostNetBeginPlay()
{
    PostNetBeginPlay();
    ReloadCharge(-1);
    // Forgets the markers without destroying them, so the list starts empty before it is filled.
    TrajectoryMarkers.Empty();
    APawn* Pawn = Cast<APawn>(Instigator);
    APlayerController* Local = LocalPlayerOfLevel(this);
    // Markers are spawned only where the local player controls the instigating pawn. Elsewhere the
    // list stays empty and PlaceTrajectory has nothing to move.
    if (Local && Pawn && Pawn->Controller == Local && TrajectoryMarkerClass && OwningLevel)
        for (int32_t Index = 0; Index < TrajectoryMarkerCount; ++Index)
            if (AActor* Marker = OwningLevel->SpawnActorOfClass(TrajectoryMarkerClass, FName(), FVector(), FRotator()))
            {
                // Markers start hidden; UpdateTrajectory reveals them on the first aim.
                Marker->ActorFlags |= AF_Hidden;
                TrajectoryMarkers.AddUniqueItem(Marker);
            }
    LastUseTime = 0.0f;
}

int32_t AGrenadeLauncher::TickActor(float DeltaSeconds, int32_t TickType)
{
    // PlaceTrajectory uses OwningLevel without checking it, so this test must come before the
    // update.
    if (OwningLevel && !IsBeingDeleted())
        UpdateTrajectory();
    return AGadget::TickActor(DeltaSeconds, TickType);
}

const FNativeFunctionRow* GetGrenadeLauncherNativeRows(int32_t& Count)
{
    // The count follows the table, so a new row needs no change here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
