#include "game/weapons/PipoGun.h"

#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "game/versus/EvolutionManager.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

MG_IMPLEMENT_CLASS(APipoGun)

namespace
{
void execPipoPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    auto* Gun = static_cast<APipoGun*>(Object);
    Gun->iDamage = Gun->iHitDamage;
}

void execServerSetTarget(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    static_cast<APipoGun*>(Object)->ServerSetTarget(Cast<AActor>(Params.Get<UObject*>()));
}

const FNativeFunctionRow Rows[] = {
    {3341, &execPipoPostNetBeginPlay, u"APipoGun", u"execPostNetBeginPlay"},
    {3343, &execServerSetTarget, u"APipoGun", u"execserverSetTarget"},
};

uint8_t KindOf(AActor* Actor)
{
    const uint8_t* Kind = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Actor, TargetKindMember);
    return Kind ? *Kind : 0;
}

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
    auto* Property = Object ? Cast<UIntProperty>(FindNamedProperty(Object->GetClass(), Name)) : nullptr;
    Count = Property ? Property->ElementCount : 0;
    return Property ? reinterpret_cast<const int32_t*>(Property->ElementIn(reinterpret_cast<uint8_t*>(Object)))
                    : nullptr;
}

AEvolutionManager* EvolutionOf(AActor* Controller)
{
    UObject** Manager = Controller ? ScriptMembers::ObjectMember(Controller, u"myEvolutionManager") : nullptr;
    return Manager ? Cast<AEvolutionManager>(*Manager) : nullptr;
}

AActor* PlayerInfoOf(AActor* Controller)
{
    auto* C = Cast<AController>(Controller);
    return C ? C->PlayerReplicationInfo : nullptr;
}
} // namespace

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
    const double Squared = double(D.X) * D.X + double(D.Y) * D.Y + double(D.Z) * D.Z;
    // 32 bits overflow past about 46,341 units and would land in the nearest band.
    if (!(Squared < 9.0e18))
        return INT64_MAX; // also NaN
    return int64_t(std::trunc(Squared));
}

void APipoGun::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    if (auto* Verified = DeclareProperty<UBoolProperty>(
            Class, u"bTargetVerified", NativeMemberOffset(Defaults, &APipoGun::PipoFlags), PropReplicated))
        Verified->Mask = PipoFlag_TargetVerified;
    if (auto* Held = DeclareProperty<UObjectProperty>(Class, u"Target", NativeMemberOffset(Defaults, &APipoGun::Target)))
        Held->ObjectClass = AActor::StaticClass();
}

bool APipoGun::CanLockTarget()
{
    auto* Manager = InventoryManager;
    if (!Manager || !OwnerPawn)
        return false;
    if (ScriptMembers::BoolMember(OwnerPawn, u"bLockBlocked"))
        return false;
    const uint8_t* Hold = ScriptMembers::MemberOf<UByteProperty, uint8_t>(OwnerPawn, PawnHoldModeMember);
    if (!Hold || (*Hold != 2 && *Hold != 3))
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
    if (NoTargetSound && !IsActorSoundPlaying(this, NoTargetSound))
        PlayActorSound(this, 4, NoTargetSound);
    return false;
}

int32_t APipoGun::StartFire()
{
    if (!(PipoFlags & PipoFlag_TargetVerified))
        FScriptEventCall(this, FName(u"serverSetTarget")).Add(FScriptEventValue(static_cast<UObject*>(Target))).Call();
    return 0;
}

int32_t APipoGun::StopFire()
{
    FScriptEventCall(this, FName(u"serverSetTarget")).Add(FScriptEventValue(static_cast<UObject*>(nullptr))).Call();
    return 0;
}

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
            FScriptEventCall Test(Candidate, FName(u"IsValidTarget"));
            Test.Add(FScriptEventValue(static_cast<UObject*>(Info))).Call();
            return Test.ResultWord() != 0;
        }
        if (Kind == TargetKind_HackedPawn)
        {
            const float* Hacking = ScriptMembers::FloatMember(Info, u"fHackingPercent");
            const float Percent = Hacking ? *Hacking : 0.0f;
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
    const int32_t Bands = Count ? std::clamp(*Count, 0, Declared) : 0;
    if (!Candidate || !Instigator)
        return Bands;
    return DistanceBandOf(IntegerSquaredDistance(Candidate->msPosition.Location, Instigator->msPosition.Location),
                          Radii, Bands);
}

void APipoGun::ServerSetTarget(AActor* NewTarget)
{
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
        if (AEvolutionManager* Evolution = EvolutionOf(Owner))
            Evolution->IncrementStatGroupB(1);
        if (auto* Flags = ScriptMembers::IntMember(PlayerInfoOf(Owner), u"HackFlags"))
            *Flags &= ~1;
    }
    else if (Kind == TargetKind_LockedDevice)
    {
        if (AEvolutionManager* Evolution = EvolutionOf(Owner))
            Evolution->IncrementStatGroupC(7);
        if (uint8_t* Lock = LockOf(Target))
            *Lock = 1;
    }
    PipoFlags |= PipoFlag_TargetVerified;
}

bool APipoGun::OwnerMayLock() const
{
    if (!OwnerPawn || OwnerPawn->Health <= 0)
        return false;
    const bool bWalking = OwnerPawn->IsInStateNamed(FName(u"PawnWalking")) ||
                          OwnerPawn->IsInStateNamed(FName(u"PawnWalkHacking")) || OwnerPawn->PawnState == 10;
    return bWalking && !(Owner && ScriptMembers::BoolMember(Owner, u"bLockDisabled"));
}

void APipoGun::ProcessTarget(float DeltaSeconds)
{
    if (!Target || !(PipoFlags & PipoFlag_TargetVerified) || !OwnerMayLock())
        return;
    AEvolutionManager* Evolution = EvolutionOf(Owner);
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
        if (!Progress || !Rates || Band >= Declared)
            return;
        *Progress += Rates[Band] * DeltaSeconds;
        if (Evolution && *Progress >= 100.0f)
        {
            Evolution->IncrementStatGroupB(Kind == TargetKind_PlayerDevice ? 4 : 5);
            PipoFlags &= ~PipoFlag_TargetVerified;
        }
        return;
    }
    case TargetKind_StunPawn:
    case TargetKind_StunPawnB:
    {
        if (auto* Controller = OwnerPawn->Controller)
            for (const int32_t Action : {151, Kind == TargetKind_StunPawn ? 373 : 372, 152})
                FScriptEventCall(Controller, FName(u"ChangeAction"))
                    .Add(FScriptEventValue(Action))
                    .Add(FScriptEventValue(Action == 151 ? 26 : 0))
                    .Call();
        FVector Direction = OwnerPawn->AimPoint - msPosition.Location;
        const float Length = Direction.Length();
        if (Length > 1e-4f)
            Direction = Direction / Length;
        FCheckHit At;
        At.Location = OwnerPawn->AimPoint;
        At.Item = 0;
        if (auto* Pawn = Cast<APawn>(Target); Pawn && Pawn->Controller)
            Pawn->Controller->TakeDamage(iHitDamage, Cast<APawn>(Instigator), OwnerPawn->AimPoint, Direction,
                                         DamageType, 0, 0, nullptr);
        else
            Target->ReceiveImpulse(iHitDamage, Instigator, At, Direction, DamageType, 0, 0, nullptr);
        PipoFlags &= ~PipoFlag_TargetVerified;
        if (Evolution)
            Evolution->IncrementStatGroupB(Kind == TargetKind_StunPawn ? 8 : 7);
        return;
    }
    case TargetKind_LockedDevice:
        if (!Progress)
            return;
        *Progress += DeltaSeconds;
        if (*Progress >= 100.0f)
        {
            if (uint8_t* Lock = LockOf(Target))
                *Lock = 2;
            if (Evolution)
                Evolution->IncrementStatGroupC(8);
        }
        return;
    default:
        return;
    }
}

int32_t APipoGun::TickActor(float DeltaSeconds, int32_t TickType)
{
    // The spy gun's tick takes the place of the gun's.
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    if (!Ticked || IsBeingDeleted() || !OwnerPawn)
        return Ticked;
    if (!CanLockTarget())
    {
        if (msNetwork.Role == ROLE_Authority)
            ServerSetTarget(nullptr);
        VisibleTargets.Empty();
        Target = nullptr;
        ScanFlags &= ~ScanFlag_LockFeedbackOn;
        return Ticked;
    }
    if (msNetwork.Role == ROLE_Authority)
        ProcessTarget(DeltaSeconds);
    return Ticked;
}

int32_t* APipoGun::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AMGXWeapon::BuildReplicationList(Recent, Cursor, Context);
    if (Recent && msNetwork.Role == ROLE_Authority)
        AddNamedPropertyIfChanged(APipoGun::StaticClass(), u"bTargetVerified", this, Recent, Cursor, Context);
    return Cursor;
}

const FNativeFunctionRow* GetPipoGunNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
