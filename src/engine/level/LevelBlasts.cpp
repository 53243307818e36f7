// The level's radius effects: an explosive actor's blast (damage and an
// impulse to everything of kind list 5 in range, line of sight to pawns) and
// the simulated explosion that stuns the pawns that see its point.

#include "engine/level/Level.h"

#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "object/objects/Class.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"

#include <cmath>
#include <deque>
#include <vector>

namespace
{
// The kind list of the actors that radius effects reach.
constexpr int32_t ActorList_RadiusTargets = 5;
// Damage type that separates a held pawn from its holder.
constexpr uint8_t DamageType_Stun = 7;

FExplosiveRecord* ExplosiveOf(AActor* Actor, bool Exploding)
{
    void* Record = Exploding ? Actor->AsExplosiveInterfaceAlt() : Actor->AsExplosiveInterface();
    return static_cast<FExplosiveRecord*>(Record);
}

bool Skipped(const AActor* Actor)
{
    return !Actor || Actor->IsBeingDeleted() || Actor->GetHidden();
}

// Radius 0 reaches everything; else the squared distance, truncated to an
// integer, must stay below Radius squared.
bool InRange(const FVector& Location, const FVector& Center, float Radius)
{
    if (Radius == 0.0f)
        return true;
    const float DistanceSquared = (Location - Center).SizeSquared();
    return double(Radius) * double(Radius) > std::trunc(double(DistanceSquared));
}

FVector ScaledTo(const FVector& Direction, float Length)
{
    if (Direction.SizeSquared() < 1e-8f)
        return Direction;
    return Direction.NormalOrZero() * Length;
}

void SwitchBody(AActor* Actor, int32_t On)
{
    if (Actor && Actor->msPhysics.PhysicsObject)
        Actor->msPhysics.PhysicsObject->SetEnabled(On);
}

// Three checks toward the point, from the pawn's location, then above and
// below it: the pawn is reached when one hits nothing or hits the pawn itself
// (AnyHitsSelf: every check may; else only the last).
bool SeesPoint(ULevel* Level, APawn* Pawn, AActor* Ignore, const FVector& Point, int32_t FlagB, bool AnyHitsSelf,
               FCheckHit& Result)
{
    FCollisionHash* Hash = Level->CollisionHash;
    if (!Hash)
        return true;
    const float Rise = 0.9f * Pawn->msCollision.CollisionHeight;
    const FVector Starts[3] = {Pawn->msPosition.Location, Pawn->msPosition.Location + FVector(0.0f, 0.0f, Rise),
                               Pawn->msPosition.Location - FVector(0.0f, 0.0f, Rise)};
    for (int32_t Index = 0; Index < 3; ++Index)
    {
        InitCheckHit(Result, nullptr, 1.0f);
        if (!Hash->LineCheck(Ignore, Result, 1, Starts[Index], Point - Starts[Index], 0x15000, FlagB, 4))
            return true;
        if (Result.Actor == Pawn && (AnyHitsSelf || Index == 2))
            return true;
    }
    return false;
}

void ImpulseToController(APawn* Pawn, int32_t Strength, AActor* Instigator, const FCheckHit& Check,
                         const FVector& Impulse, uint8_t Type, int32_t Kind, int32_t BlastKind, AActor* Source)
{
    if (Pawn && Pawn->Health > 0 && Pawn->Controller)
        Pawn->Controller->ReceiveImpulse(Strength, Instigator, Check, Impulse, Type, Kind, BlastKind, Source);
}

// The level's listeners are offered the sound (slot 4) as a sound of the actor.
void OfferSoundToListeners(ALevelInfo* Info, AActor* Source, UObject* Sound)
{
    if (!Info)
        return;
    if (!GEngineServices.Controllers)
        return;
    int32_t Guard = 0;
    for (AController* Controller = Info->ControllerList; Controller && Guard < 4096;
         Controller = Controller->NextController, ++Guard)
        if (Controller->ControllerFlags & ControllerFlag_HearSounds)
            GEngineServices.Controllers->HearSound(Controller, Source, 4, Sound, FVector(1.5f, 1000.0f, 1.0f), 1000.0f,
                                                   true, 0);
}

// A blast's own copy of the radius targets (the hits it deals may change the
// list). The copies' storage is kept and reused: a fresh heap copy of the
// whole list for every blast was a large part of its cost. A blast set off
// by another's hits nests, so each depth has its own list.
class FBlastTargets
{
public:
    explicit FBlastTargets(ULevel* Level)
    {
        if (Depth == Lists.size())
            Lists.emplace_back();
        List = &Lists[Depth++];
        FListIterationLock Lock(Level->Actors, ActorList_RadiusTargets);
        const TArray<AActor*>& Targets = Level->Actors[ActorList_RadiusTargets].Actors;
        List->assign(Targets.GetData(), Targets.GetData() + Targets.Num());
    }
    ~FBlastTargets()
    {
        List->clear();
        --Depth;
    }
    FBlastTargets(const FBlastTargets&) = delete;
    FBlastTargets& operator=(const FBlastTargets&) = delete;

    const std::vector<AActor*>& Get() const { return *List; }

private:
    // A deque keeps the outer blasts' lists in place when a nested one adds its own.
    static thread_local inline std::deque<std::vector<AActor*>> Lists;
    static thread_local inline size_t Depth = 0;
    std::vector<AActor*>* List = nullptr;
};

// What a blast hands an actor: its strength, its damage type and its push.
struct FBlastShare
{
    float Strength = 0.0f;
    uint8_t Type = 0;
    FVector Impulse;
};

// The share of the record's blast at Center for an actor at Location; false
// when the actor is out of range.
bool BlastShareAt(const FExplosiveRecord& Record, const FVector& Center, const FVector& Location, FBlastShare& Share)
{
    const float Radius = float(Record.Radius);
    const float Inner = float(Record.InnerRadius);
    if (!InRange(Location, Center, Radius))
        return false;
    const FVector Away = Location - Center;
    const float Distance = Away.Length();
    Share.Strength = float(Record.Damage);
    Share.Type = Record.DamageType;
    if (!(Distance < Inner))
    {
        // The falloff needs an outer radius beyond the inner one; without
        // one (no range limit, or a radius not above the inner radius)
        // everything past the inner radius gets the falloff's floor, 0.
        const float Span = Radius - Inner;
        const float Fraction = Span > 0.0f ? 1.0f - (Distance - Inner) / Span : 0.0f;
        Share.Strength = std::fmax(Fraction, 0.0f) * float(Record.Damage) * 3.0f;
        Share.Type = 1;
    }
    Share.Impulse = ScaledTo(Away, std::fmin(Share.Strength, 50.0f));
    return true;
}

// An explosive that went off already is spared by later blasts.
bool AlreadyExploded(AActor* Actor)
{
    const FExplosiveRecord* Own = ExplosiveOf(Actor, false);
    return Own && (Own->ExplosiveFlags & Explosive_Exploded);
}

// Whether a radius target is skipped by the blast of Exploding: gone, the
// source itself, or an explosive that went off already.
bool SparedByBlast(AActor* Actor, const AActor* Exploding)
{
    return Skipped(Actor) || Actor == Exploding || AlreadyExploded(Actor);
}

void LogReach(const AActor* Exploding, const APawn* Pawn, int32_t Strength)
{
    FLogOutput::WriteFormatted(GLogOutput, u"Blast: %s reaches %s: %d damage", Exploding->GetClass()->GetName(),
                               Pawn->GetClass()->GetName(), Strength);
}
} // namespace

void ULevel::ApplyBlastToActors(AActor* Exploding, AActor* Instigator, int32_t BlastKind, const FVector& CenterOffset)
{
    if (!Exploding || Exploding->IsBeingDeleted())
        return;
    FExplosiveRecord* Record = ExplosiveOf(Exploding, true);
    if (!Record)
        return;
    const FVector Center = Exploding->msPosition.Location + CenterOffset;
    Record->ExplosiveFlags |= Explosive_Exploded;
    if (Record->EffectClass)
        SpawnActorOfClass(Record->EffectClass, FName(), Center, Exploding->msPosition.Rotation);
    if (Record->BlastSound)
        OfferSoundToListeners(GetLevelInfoActor(), Exploding, Record->BlastSound);

    const FBlastTargets Targets(this);
    for (AActor* Actor : Targets.Get())
    {
        // The range test comes first (most of the list is out of range): it
        // reads the location alone, the flags and the explosive record's
        // virtual look-up lie elsewhere in the actor.
        FBlastShare Share;
        if (!Actor || Actor == Exploding || !BlastShareAt(*Record, Center, Actor->msPosition.Location, Share) ||
            Skipped(Actor) || AlreadyExploded(Actor))
            continue;
        const float Strength = Share.Strength;
        const uint8_t Type = Share.Type;
        const FVector& Impulse = Share.Impulse;
        auto* Pawn = Cast<APawn>(Actor);
        if (!Pawn)
        {
            FCheckHit At;
            At.Location = Actor->msPosition.Location;
            Actor->ReceiveImpulse(int32_t(Strength), Instigator, At, Impulse, Record->DamageType, -1, 0, nullptr);
            continue;
        }
        SwitchBody(Pawn, 0);
        SwitchBody(Exploding, 0);
        FCheckHit Check;
        if (SeesPoint(this, Pawn, Exploding, Center, 0, true, Check))
        {
            if (Pawn->Health > 0)
                LogReach(Exploding, Pawn, int32_t(Strength));
            APawn* Links[2] = {Pawn->HeldPawn, Pawn->HoldingPawn};
            if (Type == DamageType_Stun)
                Pawn->HeldPawn = Pawn->HoldingPawn = nullptr;
            ImpulseToController(Pawn, int32_t(Strength), Instigator, Check, Impulse, Type, 4, BlastKind, Exploding);
            for (APawn* Linked : Links)
            {
                if (!Linked || Linked->Health <= 0)
                    continue;
                if (Type == DamageType_Stun)
                {
                    if (Linked->HeldPawn == Pawn)
                        Linked->HeldPawn = nullptr;
                    if (Linked->HoldingPawn == Pawn)
                        Linked->HoldingPawn = nullptr;
                }
                ImpulseToController(Linked, int32_t(Strength), Instigator, Check, Impulse, Type, 4, BlastKind,
                                    Exploding);
            }
        }
        SwitchBody(Pawn, 1);
        SwitchBody(Exploding, 1);
    }
    DestroyLevelActor(Exploding, 0);
}

void ULevel::LogBlastReach(AActor* Exploding, const FVector& CenterOffset)
{
    const FExplosiveRecord* Record = Exploding ? ExplosiveOf(Exploding, true) : nullptr;
    if (!Record)
        return;
    const FVector Center = Exploding->msPosition.Location + CenterOffset;
    const FBlastTargets Targets(this);
    for (AActor* Actor : Targets.Get())
    {
        // A pawn's health is not asked: the server's damage may have killed
        // him on this machine before the explosive's end arrived, and the
        // account is of what the blast reaches from here.
        auto* Pawn = Cast<APawn>(Actor);
        FBlastShare Share;
        if (!Pawn || SparedByBlast(Pawn, Exploding) || !BlastShareAt(*Record, Center, Pawn->msPosition.Location, Share))
            continue;
        FCheckHit Check;
        if (SeesPoint(this, Pawn, Exploding, Center, 0, true, Check))
            LogReach(Exploding, Pawn, int32_t(Share.Strength));
    }
}

void ULevel::ApplySimulatedExplosion(const FVector& Point, float Radius)
{
    const FBlastTargets Targets(this);
    for (AActor* Actor : Targets.Get())
    {
        auto* Pawn = Cast<APawn>(Actor);
        if (Skipped(Pawn) || !InRange(Pawn->msPosition.Location, Point, Radius))
            continue;
        FCheckHit Check;
        if (!SeesPoint(this, Pawn, nullptr, Point, 15, false, Check))
            continue;
        APawn* Links[2] = {Pawn->HeldPawn, Pawn->HoldingPawn};
        Pawn->HeldPawn = Pawn->HoldingPawn = nullptr;
        const FVector Impulse = ScaledTo(Pawn->msPosition.Location - Point, 30.0f);
        ImpulseToController(Pawn, 101, nullptr, Check, Impulse, DamageType_Stun, 1, 0, nullptr);
        for (APawn* Linked : Links)
        {
            if (!Linked || Linked->Health <= 0)
                continue;
            if (Linked->HeldPawn == Pawn)
                Linked->HeldPawn = nullptr;
            if (Linked->HoldingPawn == Pawn)
                Linked->HoldingPawn = nullptr;
            ImpulseToController(Linked, 101, nullptr, Check, Impulse, DamageType_Stun, 1, 0, nullptr);
        }
    }
}
