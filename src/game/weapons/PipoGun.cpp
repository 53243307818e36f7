/*
 * Runs a weapon that holds a target instead of firing a shot. On the owning client TickActor calls
 * ClientStep, where FindTarget scans the level over several ticks and the result is stored in
 * Target. Firing sends that target through serverSetTarget; ServerSetTarget checks it on the
 * server and sets the verified bit in PipoFlags, which is replicated back. While the bit is set,
 * ProcessTarget on the authority advances the target's progress or applies a one-time effect. A
 * change of target, a released trigger or a failed CanLockTarget sends a null target, which clears
 * the bit and ends the hold.
 */
#include "game/weapons/PipoGun.h"
#include "game/weapons/DemoGunValues.h"
#include "game/weapons/WeaponRemoteFunctions.h"

#include "core/MemoryStack.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "engine/level/LevelWorld.h"
#include "game/GameCalls.h"
#include "game/actors/LocalPlayer.h"
#include "game/weapons/BulletImpact.h"
#include "game/versus/EvolutionManager.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "render_base/materials/ModernMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

MG_IMPLEMENT_CLASS(APipoGun)

namespace
{
void execPipoPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    // The damage value the gun starts play with is taken from iHitDamage, the same value
    // ProcessTarget deals to stunned targets.
    auto* Gun = static_cast<APipoGun*>(Object);
    Gun->iDamage = Gun->iHitDamage;
}

void execServerSetTarget(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    // A null argument, or an object that is not an actor, arrives as a null target and so acts as
    // a release.
    FNativeParams Params(Block, Bits);
    static_cast<APipoGun*>(Object)->ServerSetTarget(Cast<AActor>(Params.Get<UObject*>()));
}

// GetPipoGunNativeRows derives the row count from this array, so a row added here is counted
// without a second edit.
const FNativeFunctionRow Rows[] = {
    {3341, &execPipoPostNetBeginPlay, u"APipoGun", u"execPostNetBeginPlay"},
    {3343, &execServerSetTarget, u"APipoGun", u"execserverSetTarget"},
};

// An actor without the kind member gets 0, which FindTarget reads as "not a target" when it fills
// the scan list.
uint8_t KindOf(AActor* Actor)
{
    const uint8_t* Kind = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Actor, TargetKindMember);
    return Kind ? *Kind : 0;
}

// Points into the actor itself, so callers change the lock by writing through it. It is null for
// an actor without the member, hence the test before each write.
uint8_t* LockOf(AActor* Actor)
{
    return ScriptMembers::MemberOf<UByteProperty, uint8_t>(Actor, TargetLockMember);
}

// A pawn lives while its health is above 0; another actor until it is destroyed.
bool IsAlive(AActor* Actor)
{
    if (!Actor || Actor->IsBeingDeleted())
        return false;
    auto* Pawn = Cast<APawn>(Actor);
    return !Pawn || Pawn->Health > 0;
}

// A static array of ints of the object: its first element and its size.
const int32_t* IntArrayMember(UObject* Object, const char16_t* Name, int32_t& Count)
{
    // ElementCount is the declared size of the script array. DistanceBand uses it as the upper
    // limit for the band count, so a missing property must yield 0 as well as a null pointer.
    auto* Property = Object ? Cast<UIntProperty>(FindNamedProperty(Object->GetClass(), Name)) : nullptr;
    Count = Property ? Property->ElementCount : 0;
    return Property ? reinterpret_cast<const int32_t*>(Property->ElementIn(reinterpret_cast<uint8_t*>(Object)))
                    : nullptr;
}


AActor* PlayerInfoOf(AActor* Controller)
{
    auto* C = Cast<AController>(Controller);
    return C ? C->PlayerReplicationInfo : nullptr;
}
} // namespace

// Radii must be in ascending order because the first match is returned. With radii 100 and 200, a
// distance of 150 gives 22500: above 10000, within 40000, so band 1. A distance of 250 gives 62500
// and returns 2, the count, meaning out of reach. A null Radii also returns Count.
int32_t DistanceBandOf(int64_t SquaredDistance, const int32_t* Radii, int32_t Count)
{
    for (int32_t Band = 0; Radii && Band < Count; ++Band)
        if (SquaredDistance <= int64_t(Radii[Band]) * int64_t(Radii[Band]))
            return Band;
    return Count;
}

int64_t IntegerSquaredDistance(const FVector& A, const FVector& B)
{
    const FVector D = A - B;
    // The products are formed in double, so large level distances do not overflow before the range
    // check.
    const double Squared = double(D.X) * D.X + double(D.Y) * D.Y + double(D.Z) * D.Z;
    // 32 bits overflow past about 46,341 units and would land in the nearest band.
    if (!(Squared < 9.0e18))
        return INT64_MAX; // also NaN
    return int64_t(std::trunc(Squared));
}

void APipoGun::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // The mask ties the script bool to one bit of PipoFlags. BuildReplicationList looks the
    // property up by this same name, so the two strings must stay equal.
    if (auto* Verified = DeclareProperty<UBoolProperty>(
            Class, u"bTargetVerified", NativeMemberOffset(Defaults, &APipoGun::PipoFlags), PropReplicated))
        Verified->Mask = PipoFlag_TargetVerified;
    if (auto* Held = DeclareProperty<UObjectProperty>(Class, u"Target", NativeMemberOffset(Defaults, &APipoGun::Target)))
        Held->ObjectClass = AActor::StaticClass();
    ApplyDemoGunValues(static_cast<APipoGun*>(Defaults), DemoSpyGunValues);
    DeclareInventoryRemoteFunctions(Defaults->GetClass());
}

// Decides whether the gun may hold a target at this moment. TickActor asks on each tick and drops
// the target on failure, so a condition added here also ends a lock that is already running.
bool APipoGun::CanLockTarget()
{
    auto* Manager = InventoryManager;
    if (!Manager || !OwnerPawn)
        return false;
    if (ScriptMembers::BoolMember(OwnerPawn, u"bLockBlocked"))
        return false;
    const uint8_t Hold = PawnHoldMode(OwnerPawn);
    if (Hold != 2 && Hold != 3)
        return false;
    if (ThroughBinocular() || OwnerPawn->Health <= 0)
        return false;
    const uint8_t State = OwnerPawn->PawnState;
    return State != 21 && State != 22 && State != 26;
}

bool APipoGun::CanFire()
{
    if (!CanLockTarget())
        return false;
    if (Target)
        return true;
    // Testing whether the sound is still playing keeps repeated fire attempts from restarting it.
    if (NoTargetSound && !IsActorSoundPlaying(this, NoTargetSound))
        PlayActorSound(this, 4, NoTargetSound);
    return false;
}

int32_t APipoGun::StartFire()
{
    // Once the verified bit has come back, firing sends nothing more. Sending the same target
    // again would reset the hold time and start times in ServerSetTarget.
    if (!(PipoFlags & PipoFlag_TargetVerified))
        FScriptEventCall(this, FName(u"serverSetTarget")).Add(FScriptEventValue(static_cast<UObject*>(Target))).Call();
    return 0;
}

int32_t APipoGun::StopFire()
{
    FScriptEventCall(this, FName(u"serverSetTarget")).Add(FScriptEventValue(static_cast<UObject*>(nullptr))).Call();
    return 0;
}

// Kinds 3 and 7 have rules of their own, but those need the owner's player info. Without it, and
// for the other kinds, being alive is enough. The client's scan and the server's acceptance both
// use this test.
bool APipoGun::IsValidTarget(AActor* Candidate)
{
    if (!Candidate)
        return false;
    AActor* Info = PlayerInfoOf(Owner);
    if (Owner && Info)
    {
        const uint8_t Kind = KindOf(Candidate);
        if (Kind == TargetKind_OwnTest)
        {
            // The target decides for itself through its script function, which receives the
            // shooter's player info and not the gun.
            FScriptEventCall Test(Candidate, FName(u"IsValidTarget"));
            Test.Add(FScriptEventValue(static_cast<UObject*>(Info))).Call();
            return Test.ResultWord() != 0;
        }
        if (Kind == TargetKind_HackedPawn)
        {
            const float* Hacking = ScriptMembers::FloatMember(Info, u"fHackingPercent");
            const float Percent = Hacking ? *Hacking : 0.0f;
            // Both ends are excluded: a hacking percentage of 0 or 100 refuses the pawn, while 0.5
            // or 99 accepts it. The shooter's own pawn is refused as well.
            return Candidate != OwnerPawn && IsAlive(Candidate) && Percent > 0.0f && Percent < 100.0f;
        }
    }
    return IsAlive(Candidate);
}

int32_t APipoGun::DistanceBand(AActor* Candidate)
{
    AActor* Info = ReplicationInfoHere();
    const int32_t* Count = Info ? ScriptMembers::IntMember(Info, BandCountMember) : nullptr;
    int32_t Declared = 0;
    const int32_t* Radii = IntArrayMember(Info, BandRadiusMember, Declared);
    // The declared count is held between 0 and the real array size, so DistanceBandOf cannot read
    // past the radii. A count of 5 with an array of 4 gives 4 bands. Without replication info the
    // result is 0.
    const int32_t Bands = Count ? std::clamp(*Count, 0, Declared) : 0;
    if (!Candidate || !Instigator)
        return Bands;
    return DistanceBandOf(IntegerSquaredDistance(Candidate->msPosition.Location, Instigator->msPosition.Location),
                          Radii, Bands);
}

// Takes, replaces or releases the target on the server. A refused target still stays in Target;
// the cleared verified bit is what stops ProcessTarget from working on it.
void APipoGun::ServerSetTarget(AActor* NewTarget)
{
    // This must run before Target is overwritten, since the old device is reachable only through
    // it. Just state 1, held but unfinished, returns to 0; state 2, set by ProcessTarget on
    // completion, survives the release.
    if (Target && !NewTarget && KindOf(Target) == TargetKind_LockedDevice)
        if (uint8_t* Lock = LockOf(Target); Lock && *Lock == 1)
            *Lock = 0;
    fTargetHoldTime = 0.0f;
    Target = NewTarget;
    fTargetTime = Level ? Level->TimeSeconds : 0.0f;
    if (!IsValidTarget(Target))
    {
        PipoFlags &= ~PipoFlag_TargetVerified;
        return;
    }
    const uint8_t Kind = KindOf(Target);
    if (Kind == TargetKind_OwnTest)
    {
        if (AEvolutionManager* Evolution = EvolutionManagerOf(Owner))
            Evolution->IncrementStatGroupB(1);
        // Clearing bit 0 lets the hold count again for this new lock. ProcessTarget sets the bit
        // once the hold threshold is reached.
        if (auto* Flags = ScriptMembers::IntMember(PlayerInfoOf(Owner), u"HackFlags"))
            *Flags &= ~1;
    }
    else if (Kind == TargetKind_LockedDevice)
    {
        if (AEvolutionManager* Evolution = EvolutionManagerOf(Owner))
            Evolution->IncrementStatGroupC(7);
        if (uint8_t* Lock = LockOf(Target))
            *Lock = 1;
    }
    PipoFlags |= PipoFlag_TargetVerified;
}

// A stricter test than CanLockTarget, applied to the server's progress. Failing it pauses
// ProcessTarget for the tick but keeps the target and the verified bit, so progress resumes when
// the pawn is back in a walking state.
bool APipoGun::OwnerMayLock() const
{
    if (!OwnerPawn || OwnerPawn->Health <= 0)
        return false;
    const bool bWalking = OwnerPawn->IsInStateNamed(FName(u"PawnWalking")) ||
                          OwnerPawn->IsInStateNamed(FName(u"PawnWalkHacking")) || OwnerPawn->PawnState == 10;
    return bWalking && !(Owner && ScriptMembers::BoolMember(Owner, u"bLockDisabled"));
}

// Advances the verified target by one tick, or applies its effect. Kinds 1 and 6 are handled once
// per lock, kinds 4 and 5 fill at a rate set by distance, kind 8 fills with time alone, and kind 3
// needs an unbroken verified lock in the nearest band.
void APipoGun::ProcessTarget(float DeltaSeconds)
{
    if (!Target || !(PipoFlags & PipoFlag_TargetVerified) || !OwnerMayLock())
        return;
    AEvolutionManager* Evolution = EvolutionManagerOf(Owner);
    const uint8_t Kind = KindOf(Target);
    float* Progress = ScriptMembers::FloatMember(Target, TargetProgressMember);
    switch (Kind)
    {
    case TargetKind_PlayerDevice:
    case TargetKind_Device:
    {
        const int32_t Band = DistanceBand(Target);
        int32_t Declared = 0;
        const float* Rates = ScriptMembers::FloatArrayMember(ReplicationInfoHere(), BandRateMember, Declared);
        // A target out of reach has the band count as its band, so the index is checked against
        // the size of the rate array. With a rate of 20 and a tick of 0.05 seconds, progress grows
        // by 1 per tick.
        if (!Progress || !Rates || Band >= Declared)
            return;
        *Progress += Rates[Band] * DeltaSeconds;
        if (Evolution && *Progress >= 100.0f)
        {
            Evolution->IncrementStatGroupB(Kind == TargetKind_PlayerDevice ? 4 : 5);
            // Dropping the bit ends the work on this device, so the finished hack is counted once
            // and the client sees the lock end.
            PipoFlags &= ~PipoFlag_TargetVerified;
        }
        return;
    }
    case TargetKind_StunPawn:
    case TargetKind_StunPawnB:
    {
        // Three actions are sent in this order: 151, then 373 for kind 1 or 372 for kind 6, then
        // 152. Only 151 carries 26 as its second argument; the others carry 0.
        if (auto* Controller = OwnerPawn->Controller)
            for (const int32_t Action : {151, Kind == TargetKind_StunPawn ? 373 : 372, 152})
                FScriptEventCall(Controller, FName(u"ChangeAction"))
                    .Add(FScriptEventValue(Action))
                    .Add(FScriptEventValue(Action == 151 ? 26 : 0))
                    .Call();
        FVector Direction = OwnerPawn->AimPoint - msPosition.Location;
        const float Length = Direction.Length();
        // The direction is scaled to unit length unless the aim point practically coincides with
        // the gun, where the division would blow up.
        if (Length > 1e-4f)
            Direction = Direction / Length;
        FCheckHit At;
        At.Location = OwnerPawn->AimPoint;
        At.Item = 0;
        // A pawn with a controller takes the damage through that controller; other targets receive
        // it directly as an impulse.
        if (auto* Pawn = Cast<APawn>(Target); Pawn && Pawn->Controller)
            Pawn->Controller->TakeDamage(iHitDamage, Cast<APawn>(Instigator), OwnerPawn->AimPoint, Direction,
                                         DamageType, 0, 0, nullptr);
        else
            Target->ReceiveImpulse(iHitDamage, Instigator, At, Direction, DamageType, 0, 0, nullptr);
        // The effect is applied once per lock. With the bit left set, the damage would be dealt
        // again on the next tick.
        PipoFlags &= ~PipoFlag_TargetVerified;
        if (Evolution)
            Evolution->IncrementStatGroupB(Kind == TargetKind_StunPawn ? 8 : 7);
        return;
    }
    // No distance band is involved here: progress grows by one per second, so a device starting at
    // 0 needs 100 seconds of holding.
    case TargetKind_LockedDevice:
        if (!Progress)
            return;
        *Progress += DeltaSeconds;
        if (*Progress >= 100.0f)
        {
            if (uint8_t* Lock = LockOf(Target))
                *Lock = 2;
            // The device's own player hears that it was taken.
            if (auto* Player = Cast<APlayerController>(Target->Owner))
            {
                FLocalMessageCall Message;
                Message.Definition = UObject::FindObjectByName(UClass::StaticClass(), ANY_PACKAGE, FName(), FName(),
                                                               FName(u"LocalMessage_GameMessage"), true);
                Message.Switch = 12;
                Message.Index = 19;
                Message.Lifetime = 10.0f;
                Message.Related1 = PlayerInfoOf(Owner);
                SendToClientLocal(Player, Message);
            }
            if (Evolution)
                Evolution->IncrementStatGroupC(8);
        }
        return;
    case TargetKind_OwnTest:
    {
        // Held in the nearest band long enough, the hack counts once.
        if (DistanceBand(Target) != 0)
            return;
        // Time outside the nearest band pauses this sum without clearing it; ServerSetTarget is
        // what resets it. With a threshold of 3, two seconds near, one away and one more near
        // reach it.
        fTargetHoldTime += DeltaSeconds;
        const float* Threshold = Evolution ? ScriptMembers::FloatMember(Evolution, EvolutionHoldThresholdMember) : nullptr;
        int32_t* Flags = ScriptMembers::IntMember(PlayerInfoOf(Owner), u"HackFlags");
        if (Threshold && Flags && fTargetHoldTime >= *Threshold && !(*Flags & 1))
        {
            *Flags |= 1;
            Evolution->IncrementStatGroupB(14);
        }
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// The owning client: the scan for a target on screen and the lock feedback.

namespace
{
// Visibility traces of the scan: the level's model, world geometry and
// other actors (pawns too: a pawn in the way hides what is behind it).
constexpr uint32_t ScanTraceFlags = Trace_Level | Trace_Pawns | Trace_Actors | Trace_WorldGeometry;
// Despite the name, the offset is applied vertically: FindTarget tries points 60 units above and
// below the centre of kinds 3 and 8.
constexpr float ScanSideTraceOffset = 60.0f;
constexpr float GoggleGlow = 20.0f;
constexpr uint8_t ActionStateDark = 34;
// The scan sees a screen of this size when the player has no viewport.
constexpr float DefaultScreenX = 640.0f;
constexpr float DefaultScreenY = 480.0f;

// Compares names along the whole class chain, so a subclass matches too. A null actor gives false.
bool IsNamedClass(const AActor* Actor, const char16_t* Name)
{
    const FName Wanted(Name);
    for (const UClass* Class = Actor ? Actor->GetClass() : nullptr; Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == Wanted)
            return true;
    return false;
}

// The first blocking actor between two places (none when clear).
AActor* FirstBlocker(ULevel* InLevel, AActor* Source, const FVector& From, const FVector& To, bool& bClear)
{
    FCheckHit Hit;
    // The trace returns true when nothing blocks. A missing level also counts as clear, so callers
    // must read bClear before they rely on the returned actor.
    bClear = !InLevel || InLevel->TraceFirstBlockingHit(Hit, Source, From, To, ScanTraceFlags, FVector(), GMemoryStack);
    return bClear ? nullptr : Hit.Actor;
}

UObject* MaterialListEntry(UObject* List, int32_t Index)
{
    return ObjectArrayElement(List, MaterialListMember, Index);
}
} // namespace

int32_t APipoGun::TickActor(float DeltaSeconds, int32_t TickType)
{
    // The spy gun's tick takes the place of the gun's.
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    // The base tick may have ended the actor, so nothing below may touch the gun after a failed
    // tick or a pending deletion.
    if (!Ticked || IsBeingDeleted() || !OwnerPawn)
        return Ticked;
    const bool bLocal = IsLocalOwner();
    // Another machine's spy shows no target on the goggles.
    if (!bLocal && OwnerPawn->GetSkinCount() > 7)
        for (int32_t Skin : {4, 5, 7})
            OwnerPawn->SetSkin(Skin, MaterialListEntry(KindSkins, 0));
    if (!CanLockTarget())
    {
        if (bLocal)
        {
            if (Instigator && Instigator->GetSkinCount() > 5)
                Instigator->SetSkin(5, MaterialListEntry(KindSkins, 0));
            SetGoggleLenses(SearchLensValue, 0.0f);
        }
        // Target is cleared only after this call, because ServerSetTarget needs the old target to
        // release a held device. The authority calls it directly; another machine has to go
        // through the remote function.
        if (msNetwork.Role == ROLE_Authority)
            ServerSetTarget(nullptr);
        else
            FScriptEventCall(this, FName(u"serverSetTarget")).Add(FScriptEventValue(static_cast<UObject*>(nullptr))).Call();
        VisibleTargets.Empty();
        Target = nullptr;
        if (LockSound && LockLostSound && IsActorSoundPlaying(this, LockSound))
            PlayActorSound(this, 4, LockLostSound);
        // Clearing the flag here means ClientStep finds no feedback to end, so action 370 is not
        // sent after this path.
        ScanFlags &= ~ScanFlag_LockFeedbackOn;
        return Ticked;
    }
    // Where one machine is both the owning client and the authority, both steps run and the scan
    // comes first, so progress is applied to the target chosen in this tick.
    if (bLocal)
        ClientStep(DeltaSeconds);
    if (msNetwork.Role == ROLE_Authority)
        ProcessTarget(DeltaSeconds);
    return Ticked;
}

int32_t* APipoGun::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AMGXWeapon::BuildReplicationList(Recent, Cursor, Context);
    // Just the verified bit is added here. The target itself travels the other way, from client to
    // server, through serverSetTarget.
    if (Recent && msNetwork.Role == ROLE_Authority)
        AddNamedPropertyIfChanged(APipoGun::StaticClass(), u"bTargetVerified", this, Recent, Cursor, Context);
    return Cursor;
}

const FNativeFunctionRow* GetPipoGunNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}


// Sight traces and screen projection both start from this point, so changing it moves both tests
// together.
FVector APipoGun::GetTargetCenter(AActor* Candidate)
{
    return Candidate ? Candidate->msPosition.Location : FVector();
}

bool APipoGun::IsLocalOwner() const
{
    AActor* Local = LocalPlayerControllerOf(this);
    return Local && OwnerPawn && OwnerPawn->Controller == Local;
}

bool APipoGun::SeesCandidate(AActor* Candidate, const FVector& At)
{
    bool bClear = false;
    AActor* Blocker = FirstBlocker(OwningLevel, OwnerPawn, OwnerPawn->msPosition.Location, At, bClear);
    // The trace ends at the candidate, so hitting the candidate itself counts as seeing it.
    return bClear || Blocker == Candidate;
}

// Projects a world point to pixels and tells whether it lands on the screen. The screen size is
// filled in even on failure, but X and Y keep the caller's values when the point is not in front
// of the camera.
bool APipoGun::ProjectToView(const FVector& Point, float& X, float& Y, float& SizeX, float& SizeY)
{
    auto* Player = Cast<APlayerController>(LocalPlayerControllerOf(this));
    SizeX = DefaultScreenX;
    SizeY = DefaultScreenY;
    if (Player)
        if (auto* Viewport = Cast<UViewport>(Player->Player); Viewport && Viewport->SizeX > 0 && Viewport->SizeY > 0)
        {
            SizeX = float(Viewport->SizeX);
            SizeY = float(Viewport->SizeY);
        }
    const FPlayerView View = GetPlayerViewOf(Player ? static_cast<AActor*>(Player) : Owner);
    const FVector Forward = RotatorToDirection(View.Rotation);
    // 16384 is a quarter of the 65536 units in a full turn. Pitch and roll are left at 0, so the
    // right axis stays level.
    const FVector Right = RotatorToDirection(FRotator(0, View.Rotation.Yaw + 16384, 0));
    const FVector Up = Forward ^ Right;
    const FVector D = Point - View.Location;
    const float Depth = D | Forward;
    if (Depth <= 1.0f)
        return false;
    const float Fov = Player ? Player->FieldOfView : 90.0f;
    const float HalfX = SizeX * 0.5f, HalfY = SizeY * 0.5f;
    // Half the field of view in radians is Fov * pi / 360. On a 640 by 480 screen with 90 degrees
    // the tangent is 1 and Scale is 320; a point 100 ahead and 50 to the right then has X = 320 +
    // 0.5 * 320 = 480.
    const float Scale = HalfX / std::tan(std::clamp(Fov, 1.0f, 179.0f) * float(M_PI) / 360.0f);
    X = HalfX + (D | Right) / Depth * Scale;
    // The sign is flipped because screen Y grows downwards.
    Y = HalfY - (D | Up) / Depth * Scale;
    return X >= 0.0f && X <= SizeX && Y >= 0.0f && Y <= SizeY;
}

// Does one slice of the scan and returns what ClientStep should hold now. Returning Target means
// no change, and null drops the target. ScanList, ScanCursor and BestTarget carry the pass from
// one tick to the next.
AActor* APipoGun::FindTarget()
{
    if (!OwningLevel || !OwnerPawn)
        return nullptr;
    const bool bVerified = (PipoFlags & PipoFlag_TargetVerified) != 0;
    const float Now = Level ? Level->TimeSeconds : 0.0f;
    // The camera must see the spy: a wall or a static mesh between them ends the scan.
    if (Instigator && Owner)
    {
        bool bClear = false;
        AActor* Blocker = FirstBlocker(OwningLevel, Instigator, Instigator->msPosition.Location,
                                       Owner->msPosition.Location, bClear);
        if (!bClear && (Blocker == Level || IsNamedClass(Blocker, u"StaticMeshActor")))
            return nullptr;
    }
    // A stunnable pawn right in front wins at once.
    if (AActor* From = Owner ? Owner : OwnerPawn)
    {
        bool bClear = false;
        AActor* Ahead = FirstBlocker(OwningLevel, OwnerPawn, From->msPosition.Location,
                                     From->msPosition.Location + RotatorToDirection(From->msPosition.Rotation) * PipoProbeLength,
                                     bClear);
        // Kind 6 alone takes this shortcut; kind 1 has to win through the normal scan. The cursor
        // is left untouched, so an unfinished pass continues later.
        if (Ahead && KindOf(Ahead) == TargetKind_StunPawnB && IsAlive(Ahead) && IsValidTarget(Ahead))
        {
            BestTarget = Ahead;
            return Ahead;
        }
    }
    // The level's targets, a few per tick.
    if (ScanCursor >= ScanList.Num())
    {
        ScanList.Empty();
        for (AActor* Actor : OwningLevel->Actors[ActorList_All].Actors)
            if (Actor && !Actor->IsBeingDeleted() && KindOf(Actor) != 0)
                ScanList.AddItem(Actor);
        ScanCursor = 0;
        VisibleTargets.Empty();
        BestTarget = nullptr;
    }
    // Written on each scan step, so a different value set elsewhere does not last beyond this
    // line.
    CandidatesPerTick = 10;
    const int32_t Bands = DistanceBand(nullptr);
    float BestCentre = 0.0f;
    if (BestTarget)
    {
        float X = 0, Y = 0, SX = 0, SY = 0;
        // The return value is ignored on purpose of ranking: for a best target behind the camera X
        // and Y stay 0, which places it at the screen corner, 160000 squared pixels from the
        // centre at 640 by 480.
        ProjectToView(GetTargetCenter(BestTarget), X, Y, SX, SY);
        BestCentre = (X - SX * 0.5f) * (X - SX * 0.5f) + (Y - SY * 0.5f) * (Y - SY * 0.5f);
    }
    for (int32_t Examined = 0; Examined < CandidatesPerTick && ScanCursor < ScanList.Num(); ++Examined)
    {
        AActor* Candidate = ScanList[ScanCursor++];
        if (!Candidate || Candidate->IsBeingDeleted() || !IsValidTarget(Candidate) || DistanceBand(Candidate) >= Bands)
            continue;
        const FVector Centre = GetTargetCenter(Candidate);
        const uint8_t Kind = KindOf(Candidate);
        const bool bTall = Kind == TargetKind_OwnTest || Kind == TargetKind_LockedDevice;
        bool bSeen = SeesCandidate(Candidate, Centre);
        if (!bSeen)
        {
            // The timer is refreshed only when the current target is seen. With a keep time of 1.5
            // and the last sight at 10.0, a hidden candidate examined at 11.6 ends the lock.
            // Moving the cursor to the end makes the next call start a fresh pass.
            if (bVerified && Now - fLastSeenTime > fKeepTargetTime)
            {
                ScanCursor = ScanList.Num();
                bScanPassEnded = true;
                return nullptr;
            }
            if (bTall)
                bSeen = SeesCandidate(Candidate, Centre + FVector(0, 0, ScanSideTraceOffset)) ||
                        SeesCandidate(Candidate, Centre - FVector(0, 0, ScanSideTraceOffset));
            if (!bSeen)
                continue;
        }
        // This comes before the screen test, so a target in clear sight but outside the view still
        // counts as seen.
        if (Candidate == Target)
            fLastSeenTime = Now;
        float X = 0, Y = 0, SX = 0, SY = 0;
        if (!ProjectToView(Centre, X, Y, SX, SY))
            continue;
        VisibleTargets.AddItem(Candidate);
        // While a lock holds, the pass only collects visible targets and leaves the choice alone.
        if (bVerified)
            continue;
        // fAimWindow is the share of the screen, around its centre, where a target can be picked.
        // At 0.5 on a width of 640 the margin is 160, so X must lie between 160 and 480.
        const float MarginX = SX * 0.5f * (1.0f - fAimWindow), MarginY = SY * 0.5f * (1.0f - fAimWindow);
        if (X < MarginX || X > SX - MarginX || Y < MarginY || Y > SY - MarginY)
            continue;
        const float FromCentre = (X - SX * 0.5f) * (X - SX * 0.5f) + (Y - SY * 0.5f) * (Y - SY * 0.5f);
        // The first candidate wins by default, and a kind 3 best is not displaced within the pass.
        // Otherwise kind 3 wins, then one nearer the centre, or one inside the snap radius even if
        // farther: at 11 pixels, 121 is below 128 and beats a best at 10.
        bool bWins = !BestTarget;
        if (!bWins && KindOf(BestTarget) == TargetKind_OwnTest)
            bWins = false;
        else if (!bWins)
            bWins = Kind == TargetKind_OwnTest || FromCentre < PipoCentreSnapSquared || FromCentre < BestCentre;
        if (bWins)
        {
            BestTarget = Candidate;
            BestCentre = FromCentre;
        }
    }
    if (ScanCursor < ScanList.Num())
    {
        bScanPassEnded = false;
        return Target; // the pass goes on next tick; the current target stands
    }
    bScanPassEnded = true;
    return bVerified ? Target : BestTarget;
}

void APipoGun::SetGoggleLenses(int32_t LensValue, float Glow)
{
    if (!Instigator)
        return;
    // The values are written into the material objects themselves. Skins that are not emissive
    // materials are skipped, and a mesh with fewer skins ends the loop early.
    for (int32_t Skin = 3; Skin <= 7 && Skin < Instigator->GetSkinCount(); ++Skin)
        if (auto* Lens = Cast<UEmissiveModernMaterial>(Instigator->GetSkin(Skin)))
        {
            Lens->EmissiveMode = uint8_t(LensValue);
            Lens->EmissiveStrength = Glow;
        }
}

void APipoGun::ClientStep(float)
{
    AActor* Found = FindTarget();
    if (Found != Target)
    {
        // The old lock and kind are read before the release below and before Target changes;
        // afterwards they could no longer be told.
        const bool bLostVerified = Target && (PipoFlags & PipoFlag_TargetVerified);
        const uint8_t LostKind = KindOf(Target);
        if (Instigator && Instigator->GetSkinCount() > 5)
            Instigator->SetSkin(5, MaterialListEntry(KindSkins, Found ? KindOf(Found) : 0));
        if (!Found && bLostVerified && LostKind != TargetKind_StunPawn && LostKind != TargetKind_StunPawnB &&
            NoTargetSound && !IsActorSoundPlaying(this, NoTargetSound))
            PlayActorSound(this, 4, NoTargetSound);
        // The old target is released on the server first. The new one is not sent here but by
        // StartFire, so finding a target does not yet lock it.
        FScriptEventCall(this, FName(u"serverSetTarget")).Add(FScriptEventValue(static_cast<UObject*>(nullptr))).Call();
        bool bFriendly = false;
        if (Found && KindOf(Found) == TargetKind_OwnTest)
        {
            AActor* Info = ReplicationInfoHere();
            const uint8_t* Mode = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Info, u"GameMode");
            const uint8_t* Sub = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Info, u"GameSubMode");
            bFriendly = Mode && Sub && *Mode == 2 && (*Sub == 1 || *Sub == 3);
        }
        ScanFlags = bFriendly ? (ScanFlags | ScanFlag_FriendlyMode) : (ScanFlags & ~ScanFlag_FriendlyMode);
        Target = Found;
    }
    const bool bVerified = (PipoFlags & PipoFlag_TargetVerified) != 0;
    // The goggles: the band of the target, or the completed hack.
    if (Instigator && Instigator->GetSkinCount() > 4)
    {
        const float* Hacking = ScriptMembers::FloatMember(PlayerInfoOf(Owner), u"fHackingPercent");
        const bool bComplete = !Target && !(ScanFlags & ScanFlag_FriendlyMode) && Hacking && *Hacking >= 100.0f;
        // Without a target DistanceBand returns the band count, so the list needs one entry beyond
        // the bands. With 3 bands, entries 0 to 2 show the distance and entry 3 stands for no
        // target or one out of reach.
        Instigator->SetSkin(4, bComplete ? CompleteSkin : MaterialListEntry(BandSkins, DistanceBand(Target)));
    }
    const uint8_t Hold = PawnHoldMode(OwnerPawn);
    const uint8_t* Action = ScriptMembers::MemberOf<UByteProperty, uint8_t>(OwnerPawn, u"ActionState");
    if (Hold != 1)
        SetGoggleLenses(bVerified ? LockedLensValue : SearchLensValue,
                        Action && *Action == ActionStateDark ? 0.0f : GoggleGlow);
    // The lock's feedback: the controller's action, the lock sound.
    auto* Player = Cast<APlayerController>(Owner);
    const uint8_t* PlayerMode = Player ? ScriptMembers::MemberOf<UByteProperty, uint8_t>(Player, u"PlayerMode") : nullptr;
    const bool bMayAct = Player && Player->Pawn && !(PlayerMode && *PlayerMode == 3);
    if (bVerified)
    {
        const uint8_t Kind = KindOf(Target);
        // The feedback flag turns the steady verified state into a single event: 371 is sent when
        // the lock begins, not on each tick.
        if (!(ScanFlags & ScanFlag_LockFeedbackOn) && bMayAct && Kind != TargetKind_StunPawn &&
            Kind != TargetKind_StunPawnB)
            FScriptEventCall(Player, FName(u"StartChangeAction")).Add(FScriptEventValue(371)).Call();
        ScanFlags |= ScanFlag_LockFeedbackOn;
        // Starting the sound whenever it is not playing keeps it going for as long as the lock
        // holds.
        if (LockSound && !IsActorSoundPlaying(this, LockSound))
            PlayActorSound(this, 4, LockSound);
    }
    else
    {
        if ((ScanFlags & ScanFlag_LockFeedbackOn) && bMayAct)
            FScriptEventCall(Player, FName(u"StartChangeAction")).Add(FScriptEventValue(370)).Call();
        ScanFlags &= ~ScanFlag_LockFeedbackOn;
        if (LockSound && LockLostSound && IsActorSoundPlaying(this, LockSound))
            PlayActorSound(this, 4, LockLostSound);
    }
}
