#include "game/gadgets/Projectile.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"

#include <cmath>

MG_IMPLEMENT_CLASS(AProjectile)

namespace
{
// The prediction's sweep: its trace flags and tolerance, the share of the
// collision radius it uses, and the radius without one.
constexpr uint32_t SimSweepFlags = 32;
constexpr float SimSweepTolerance = 0.0001f;
constexpr float SimRadiusShare = 0.75f;
constexpr float SimDefaultRadius = 5.0f;
constexpr float LaunchLift = 10.0f;
// A prediction that ends on a floor snaps the copy there.
constexpr float FloorNormalZ = 0.9f;
constexpr float SlowZ = 40.0f;
constexpr float FallingZ = -100.0f;
constexpr float StepHeight = 10.0f;

bool MovesAtAll(const FVector& Move)
{
    return std::fabs(Move.X) >= 0.0001f || std::fabs(Move.Y) >= 0.0001f || std::fabs(Move.Z) >= 0.0001f;
}

// The move record's struct: two vectors and the counter.
UStruct* MakeMoveStruct(UClass* Owner)
{
    auto* Vector = static_cast<UStruct*>(
        UObject::MakeObject(UStruct::StaticClass(), Owner, FName(u"ProjectileVector", FNAME_Add), OF_Public));
    auto* Move = static_cast<UStruct*>(
        UObject::MakeObject(UStruct::StaticClass(), Owner, FName(u"ProjectileMove", FNAME_Add), OF_Public));
    if (!Vector || !Move)
        return nullptr;
    // Each declaration joins the front of the field list: declared last first.
    DeclareProperty<UFloatProperty>(Vector, u"Z", 8);
    DeclareProperty<UFloatProperty>(Vector, u"Y", 4);
    DeclareProperty<UFloatProperty>(Vector, u"X", 0);
    Vector->ValueBlockSize = int32_t(sizeof(FVector));
    FSerializer Empty;
    Vector->LinkProperties(Empty, 0);
    const FProjectileMove Sample;
    const auto* Base = reinterpret_cast<const uint8_t*>(&Sample);
    const auto At = [&](const void* Member) { return int32_t(static_cast<const uint8_t*>(Member) - Base); };
    DeclareProperty<UByteProperty>(Move, u"Counter", At(&Sample.Counter));
    DeclareProperty<UStructProperty>(Move, u"Velocity", At(&Sample.Velocity))->StructType = Vector;
    DeclareProperty<UStructProperty>(Move, u"Location", At(&Sample.Location))->StructType = Vector;
    Move->ValueBlockSize = int32_t(sizeof(FProjectileMove));
    Move->LinkProperties(Empty, 0);
    return Move;
}

void execExplode(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    const FVector Location = Params.GetStruct<FVector>();
    const FVector Normal = Params.GetStruct<FVector>();
    static_cast<AProjectile*>(Object)->Explode(Location, Normal);
}

void execNativeTouch(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    static_cast<AProjectile*>(Object)->NativeTouch(Cast<AActor>(Params.Get<UObject*>()));
}

void execProjectilePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AProjectile*>(Object)->ProjectilePostNetBeginPlay();
}

const FNativeFunctionRow Rows[] = {
    {1172, &execExplode, u"AProjectile", u"execExplode"},
    {1173, &execNativeTouch, u"AProjectile", u"execNativeTouch"},
    {2033, &execProjectilePostNetBeginPlay, u"AProjectile", u"execPostNetBeginPlay"},
};
} // namespace

void AProjectile::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    if (UStruct* Move = MakeMoveStruct(Class))
        if (auto* Property = DeclareProperty<UStructProperty>(
                Class, u"ServerMoveEquation", NativeMemberOffset(Defaults, &AProjectile::ServerMoveEquation),
                PropReplicated))
            Property->StructType = Move;
    DeclareProperty<UByteProperty>(Class, u"SeenMoveCounter", NativeMemberOffset(Defaults, &AProjectile::SeenMoveCounter));
}

void AProjectile::ProcessTouch(AActor* Other, const FVector& HitLocation, const FVector& HitNormal)
{
    if (Other != Instigator)
        Explode(HitLocation, HitNormal);
}

void AProjectile::Explode(const FVector&, const FVector&)
{
    if (OwningLevel)
        OwningLevel->DestroyLevelActor(this);
}

void AProjectile::NativeTouch(AActor* Other)
{
    if (!Other)
        return;
    const uint32_t Flags = Other->msCollision.CollisionFlags;
    const bool bCounts = (Flags & CF_ProjTarget) || ((Flags & CF_BlockActors) && (Flags & CF_BlockPlayers)) ||
                         Cast<ALevelInfo>(Other);
    if (!bCounts)
        return;
    const FVector& Velocity = msPhysics.Velocity;
    const FVector Normal = Velocity.IsNullVector() ? FVector(0.0f, 0.0f, 1.0f) : Velocity * -1.0f;
    ProcessTouch(Other, msPosition.Location, Normal);
}

bool AProjectile::RefreshServerMove()
{
    bool bNew = false;
    if (msNetwork.Role == ROLE_Authority)
    {
        if (msNetwork.NetFlags & NF_NetDirty)
            for (int32_t Slot = 0; Slot < ActorNetSlotCount; ++Slot)
                if (msNetwork.SlotBits & (1u << Slot))
                    msNetwork.Slots[Slot].NextUpdateTime = 0.0f;
        ++ServerMoveEquation.Counter;
        ServerMoveEquation.Location = msPosition.Location;
        ServerMoveEquation.Velocity = msPhysics.Velocity;
        bNew = true;
    }
    else if (ServerMoveEquation.Counter != SeenMoveCounter)
    {
        SeenMoveCounter = ServerMoveEquation.Counter;
        bNew = true;
    }
    msNetwork.NetFlags &= ~NF_NetDirty;
    return bNew;
}

void AProjectile::SetProjectileVelocity(const FVector& NewVelocity)
{
    SetActorBodyVelocity(this, NewVelocity);
    if (msNetwork.Role == ROLE_Authority)
    {
        ++ServerMoveEquation.Counter;
        ServerMoveEquation.Location = msPosition.Location;
        ServerMoveEquation.Velocity = NewVelocity;
    }
    msPhysics.Velocity = NewVelocity;
}

float AProjectile::LeadTime() const
{
    UNetDriver* Driver = GNetDriver;
    const FNetConnection* Server = Driver && Driver->ServerConnection ? FNetConnection::Of(Driver->ServerConnection)
                                                                      : nullptr;
    return Server ? Server->AvgLag * 0.5f : DefaultProjectileLeadTime;
}

void AProjectile::ProjectilePostNetBeginPlay()
{
    if (msNetwork.Role == ROLE_Authority)
        return;
    RefreshServerMove();
    FProjectileSim Sim;
    InitMoveSimulation(Sim, this);
    SimulateMove(Sim, LeadTime());
    ServerMoveEquation.Location = Sim.SimLocation;
    ServerMoveEquation.Velocity = Sim.SimVelocity;
}

void AProjectile::ClientCorrectMove()
{
    if (!RefreshServerMove())
        return;
    FProjectileSim Sim;
    InitMoveSimulation(Sim, this);
    const float Lead = LeadTime();
    if (Lead <= 0.0f)
        return;
    const float Speed = msPhysics.Velocity.Length();
    FVector Error = msPosition.Location - Sim.SimLocation;
    const float Distance = Error.Length();
    const float Fraction = SimulateMove(Sim, Lead);
    const float SimZ = Sim.SimVelocity.Z;
    const float OwnZ = msPhysics.Velocity.Z;
    const float DZ = msPosition.Location.Z - Sim.SimLocation.Z;
    const bool bOnFloor = Fraction < 1.0f && Sim.HitNormal.Z > FloorNormalZ &&
                          ((std::fabs(SimZ) < SlowZ && OwnZ < FallingZ) || (std::fabs(OwnZ) < SlowZ && std::fabs(DZ) > StepHeight));
    if (bOnFloor || Distance > Speed)
    {
        msPosition.Location = Sim.SimLocation;
        if (GEngineServices.Physics)
            GEngineServices.Physics->WakeActorBody(this);
        Error = FVector();
    }
    // The rest of the error closes in half a second.
    SetActorBodyVelocity(this, Sim.SimVelocity - Error * 2.0f);
}

int32_t AProjectile::TickActor(float DeltaSeconds, int32_t)
{
    if (OwningLevel)
        MarkTickedIn(OwningLevel);
    if (ProjectileFlags & ProjectileFlag_LaunchPending)
    {
        ProjectileFlags &= ~ProjectileFlag_LaunchPending;
        const float Length = LaunchImpulse.Length();
        if (Length > 0.0f)
            msPosition.Location += LaunchImpulse * (LaunchLift / Length);
        if (GEngineServices.Physics)
        {
            GEngineServices.Physics->WakeActorBody(this);
            GEngineServices.Physics->AddActorImpulse(this, LaunchImpulse * 0.5f);
        }
    }
    switch (msNetwork.Role)
    {
    case ROLE_SimulatedProxy:
    case ROLE_AutonomousProxy:
        ClientCorrectMove();
        TickScriptAndTimers(DeltaSeconds);
        break;
    case ROLE_Authority:
        RefreshServerMove();
        RunDueDelayedEvents(this, Level ? Level->TimeSeconds : 0.0f);
        TickScriptAndTimers(DeltaSeconds);
        break;
    case ROLE_None:
    case ROLE_DumbProxy:
        break;
    default:
        return 1;
    }
    if (!IsBeingDeleted())
    {
        PhysicsStep(-1.0f);
        if (!msPhysics.PhysicsObject)
            FlyWithoutBody(DeltaSeconds);
    }
    return 1;
}

void AProjectile::FlyWithoutBody(float DeltaSeconds)
{
    if (!(DeltaSeconds > 0.0f))
        return;
    UnflownTime += DeltaSeconds;
    const int32_t Steps = int32_t(UnflownTime / ProjectileStepTime);
    if (Steps <= 0)
        return;
    UnflownTime -= float(Steps) * ProjectileStepTime;
    FProjectileSim Sim;
    Sim.Projectile = this;
    Sim.SimLocation = msPosition.Location;
    Sim.SimVelocity = msPhysics.Velocity;
    Sim.Damping = 1.0f - BodySettings.LinearDamping * Sim.StepTime;
    // Half a step short of the whole: exactly Steps steps, whatever the
    // rounding of the summed step times.
    SimulateMove(Sim, (float(Steps) - 0.5f) * ProjectileStepTime);
    msPhysics.Velocity = Sim.bHit ? FVector() : Sim.SimVelocity;
    if (Sim.SimLocation == msPosition.Location)
        return;
    msPosition.Location = Sim.SimLocation;
    if (OwningLevel && OwningLevel->CollisionHash && (msUmbrallLighting.UmbrallFlags & UF_InCollisionHash))
        OwningLevel->CollisionHash->UpdateActor(this);
    NoteChange();
}

int32_t* AProjectile::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AActor::BuildReplicationList(Recent, Cursor, Context);
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    // Only the counter tells a new move: the record goes when it changed.
    static UProperty* const Move = FindNamedProperty(AProjectile::StaticClass(), u"ServerMoveEquation");
    const int32_t At = NativeMemberOffset(this, &AProjectile::ServerMoveEquation) +
                       int32_t(offsetof(FProjectileMove, Counter));
    if (Move && Recent[At] != ServerMoveEquation.Counter)
        AddNamedPropertyIfChanged(AProjectile::StaticClass(), u"ServerMoveEquation", this, Recent, Cursor, Context);
    return Cursor;
}

void InitMoveSimulation(FProjectileSim& Sim, AProjectile* Projectile)
{
    Sim = FProjectileSim();
    Sim.Projectile = Projectile;
    Sim.SimLocation = Projectile->ServerMoveEquation.Location;
    Sim.SimVelocity = Projectile->ServerMoveEquation.Velocity;
    Sim.Damping = 1.0f - Projectile->BodySettings.LinearDamping * Sim.StepTime;
}

float SimulateMove(FProjectileSim& Sim, float Duration)
{
    AProjectile* Projectile = Sim.Projectile;
    const float CollisionRadius = Projectile ? Projectile->GetCollisionRadius() : 0.0f;
    const float Radius = CollisionRadius > 0.0f ? SimRadiusShare * CollisionRadius : SimDefaultRadius;
    FCollisionHash* Hash = Projectile && Projectile->OwningLevel ? Projectile->OwningLevel->CollisionHash : nullptr;
    float Time = 0.0f;
    while (Time < Duration && !Sim.bHit)
    {
        const FVector Move = Sim.SimVelocity * Sim.StepTime;
        Sim.StepFraction = 1.0f;
        if (Hash && MovesAtAll(Move))
        {
            FMoveHit Hit;
            const FCapsule Sphere{Sim.SimLocation, Sim.SimLocation, Radius, 0};
            if (Hash->SweepCapsule(Projectile, Hit, Sphere, Move, SimSweepFlags, 0, SimSweepTolerance))
            {
                Sim.bHit = true;
                Sim.StepFraction = Hit.Time;
                Sim.HitNormal = Hit.Normal;
            }
        }
        Sim.SimLocation += Move * Sim.StepFraction;
        Sim.SimVelocity.Z += Sim.GravityStep;
        Sim.SimVelocity = Sim.SimVelocity * Sim.Damping;
        Time += Sim.StepTime * Sim.StepFraction;
    }
    return Duration > 0.0f ? Time / Duration : 1.0f;
}

void SetActorBodyVelocity(AActor* Actor, const FVector& Velocity)
{
    if (!Actor)
        return;
    Actor->msPhysics.Velocity = Velocity;
    if (GEngineServices.Physics)
        GEngineServices.Physics->WakeActorBody(Actor);
}

const FNativeFunctionRow* GetProjectileNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
