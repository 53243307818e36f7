/*
 * Drops a jammer beneath its user and runs it until it dies. The launcher's OnActionEnd calls an
 * event whose native reaches ServerUseJammerLauncher, which traces down for ground, spends a
 * charge and spawns the AJammer. From then on the jammer stands alone: JammerPostNetBeginPlay
 * prepares its timers and vane, TickActor counts down, spins and beeps, and running out of time or
 * taking an impulse leads to Die.
 */
#include "game/gadgets/Jammer.h"

#include "core/MemoryStack.h"
#include "core/math/MathUtil.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "game/actors/MotherDrone.h"
#include "game/devices/BreakableWindow.h"
#include "game/devices/Door.h"
#include "game/gadgets/GadgetContext.h"
#include "game/weapons/InventoryManager.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

MG_IMPLEMENT_CLASS(AJammerLauncher)
MG_IMPLEMENT_CLASS(AJammer)

namespace
{
// The drop's trace: straight down this far, world and actors, a few hits.
constexpr float JammerDropReach = 10000.0f;
constexpr uint32_t JammerDropTraceFlags = 256 | 0xc05;
constexpr int32_t JammerDropMaxHits = 5;
constexpr int32_t WindowDropDamage = 100;
constexpr uint8_t DropDamageType = 1;
// The stat group of a drop, and the replication info's jammer count.
constexpr int32_t JammerStatGroup = 6;
constexpr const char16_t* ReplicationJammerCountMember = u"iJammerCount";
constexpr int32_t JammerSoundSlot = 0;
// The bone controller flags of the vane's spin.
constexpr uint32_t VaneControllerFlags = 0x201;

// Hits the drop passes by: other gadgets and moving devices.
bool IsDropPassedBy(const AActor* Actor)
{
    // A null actor is not passed by, so such a hit can serve as the ground.
    return Actor && (Cast<AJammer>(Actor) || Cast<ADoor>(Actor) || Cast<AMotherDrone>(Actor) ||
                     ScriptMembers::IsOfClassNamed(Actor, FName(u"Drone", FNAME_Add)));
}

FVector DropStart(APawn* Pawn, bool bRightHand)
{
    FVector Start = Pawn->msPosition.Location;
    BoneWorldLocation(Pawn, bRightHand ? u"R_Hand" : u"HOLSTER", Start);
    return Start;
}

void execServerUseJammerLauncher(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    static_cast<AJammerLauncher*>(Object)->ServerUseJammerLauncher(Params.GetBool());
}

void execJammerPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AJammer*>(Object)->JammerPostNetBeginPlay();
}

void execJammerDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AJammer*>(Object)->JammerDestroyed();
}

const FNativeFunctionRow Rows[] = {
    {2043, &execJammerPostNetBeginPlay, u"AJammer", u"execPostNetBeginPlay"},
    {2292, &execServerUseJammerLauncher, u"AJammerLauncher", u"execserverUseJammerLauncher"},
    {2395, &execJammerDestroyed, u"AJammer", u"execDestroyed"},
};
} // namespace

// ---------------------------------------------------------------------------
// The launcher.

int32_t AJammerLauncher::OnActionEnd(int32_t Code)
{
    // The end of the drop action means the right hand; any other code means the holster.
    FScriptEventCall(this, FName(u"serverUseJammerLauncher")).AddBool(Code == JammerDropAction).Call();
    return 0;
}

bool AJammerLauncher::HasSecondaryAction()
{
    return CanQuickUseHandGadget(this);
}

// Walks the hits below the hand in list order and takes the first that is neither a window nor
// passed by. Charge, statistics and spawn all wait until ground is found, so a drop over nothing
// costs nothing.
void AJammerLauncher::ServerUseJammerLauncher(bool bRightHand)
{
    AInventoryManager* Manager = ManagerOf(this);
    APawn* Pawn = Manager ? Manager->OwnerPawn : nullptr;
    if (Charge <= 0 || !Pawn || !OwningLevel)
        return;
    const FVector Start = DropStart(Pawn, bRightHand);
    const FVector End = Start - FVector(0.0f, 0.0f, JammerDropReach);
    bool bGround = false;
    FVector Ground;
    FVector Normal;
    {
        // The hits live on the shared memory stack and are released by Mark.Pop. Ground and Normal
        // are copied out for that reason; no hit may be used after this block.
        FMemoryStackMark Mark(GMemoryStack);
        const FCheckHit* Hit = OwningLevel->MultiLineCheck(GMemoryStack, Start, End, FVector(),
                                                           OwningLevel->GetLevelInfoActor(), JammerDropTraceFlags, Pawn);
        // Windows and passed actors use up the count as well: with five of them above the floor,
        // the floor is the sixth hit and no jammer is dropped.
        for (int32_t Count = 0; Hit && Count < JammerDropMaxHits && !bGround; Hit = Hit->Next, ++Count)
        {
            if (Cast<ABreakableWindow>(Hit->Actor))
            {
                // A window in the way takes 100 damage with a downward push, and the search goes
                // on to whatever lies beneath it.
                Hit->Actor->ReceiveImpulse(WindowDropDamage, Pawn, *Hit, FVector(0.0f, 0.0f, -1.0f), DropDamageType,
                                           Hit->Item, DropDamageType, Pawn);
                continue;
            }
            if (IsDropPassedBy(Hit->Actor))
                continue;
            bGround = true;
            Ground = Hit->Location;
            Normal = Hit->Normal;
        }
        Mark.Pop();
    }
    if (!bGround)
        return;
    UseCharge(1);
    if (APlayerController* Player = Manager->OwnerPlayer; HasProgressRecord(Player))
    {
        CountGadgetStat(Player, JammerStatGroup, EStatCounter::C);
        RaiseReplicationCounter(Player, ReplicationJammerCountMember);
    }
    // The jammer is spawned without an owner, with the pawn as its instigator only. Its rotation
    // follows the ground's normal, so on a flat floor, normal (0, 0, 1), its forward axis points
    // straight up.
    OwningLevel->SpawnActorOfClass(AJammer::StaticClass(), FName(), Ground, Normal.ToRotator(), nullptr, 0, nullptr,
                                   Pawn);
}

// ---------------------------------------------------------------------------
// The jammer.

void AJammer::StaticConstructor(UObject* Defaults)
{
    APlayerInteractions::StaticConstructor(Defaults);
    UClass* Class = Defaults->GetClass();
    const auto Float = [&](const char16_t* Name, float AJammer::*Member, uint32_t Flags = 0)
    { DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member), Flags); };
    const auto Reference = [&](const char16_t* Name, int32_t Offset, UClass* Referenced)
    {
        if (auto* Property = DeclareProperty<UObjectProperty>(Class, Name, Offset))
            Property->ObjectClass = Referenced;
    };
    Float(u"fLifeTime", &AJammer::fLifeTime);
    Float(u"fVaneSpeed", &AJammer::fVaneSpeed);
    // The only member declared as replicated here; BuildReplicationList refers to it by this same
    // name, so the two must change together.
    Float(u"timeLeftBeforeDestroy", &AJammer::timeLeftBeforeDestroy, PropReplicated);
    Float(u"fBeepInterval", &AJammer::fBeepInterval);
    Float(u"fBeepTimer", &AJammer::fBeepTimer);
    if (auto* Effect = DeclareProperty<UClassProperty>(Class, u"DestroyEffectClass",
                                                       NativeMemberOffset(Defaults, &AJammer::DestroyEffectClass)))
    {
        // A class property needs two limits: the value must be a class, and that class must derive
        // from AActor, since JammerDestroyed spawns it.
        Effect->ObjectClass = UClass::StaticClass();
        Effect->BaseClass = AActor::StaticClass();
    }
    Reference(u"BeepSound", NativeMemberOffset(Defaults, &AJammer::BeepSound), UObject::StaticClass());
    Reference(u"DeathSound", NativeMemberOffset(Defaults, &AJammer::DeathSound), UObject::StaticClass());
    Reference(u"JammerMeshInstance", NativeMemberOffset(Defaults, &AJammer::JammerMeshInstance),
              UObject::StaticClass());
}

// Must run once for each jammer, because fVaneSpeed is converted in place from degrees to rotation
// units and a second call would scale it again. A mesh without the vane bone leaves VaneBone
// negative, which makes TickActor leave the vane alone.
void AJammer::JammerPostNetBeginPlay()
{
    ComputeInteractionLocation();
    timeLeftBeforeDestroy = fLifeTime;
    JammerMeshInstance = GetMeshInstance();
    auto* Instance = Cast<USkeletalMeshInstance>(JammerMeshInstance);
    VaneBone = Instance ? Instance->BoneIndexByName(FName(u"girouette")) : -1;
    VaneRotation = FRotator();
    fVaneSpeed *= RotationUnitsPerDegree;
    fBeepTimer = fBeepInterval;
}

// Tied to the destroyed event rather than to Die, so the effect does not depend on what ended the
// jammer.
void AJammer::JammerDestroyed()
{
    if (DestroyEffectClass && OwningLevel)
        OwningLevel->SpawnActorOfClass(DestroyEffectClass, FName(), msPosition.Location, msPosition.Rotation);
}

// The sound goes first because the jammer is its source and is destroyed right after.
void AJammer::Die()
{
    SendSoundToListeners(this, JammerSoundSlot, this, DeathSound);
    if (OwningLevel)
        OwningLevel->DestroyLevelActor(this);
}

// Every machine counts the time down, but only the authority beeps or calls Die; elsewhere an
// expired jammer just stops turning until it is removed. The vane's speed follows the share of
// life left: with 15 of 60 seconds remaining it turns at a quarter of fVaneSpeed.
int32_t AJammer::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = APlayerInteractions::TickActor(DeltaSeconds, TickType);
    // The base tick may have ended or deleted the jammer, so its answer is passed on before any
    // timer is touched.
    if (!Ticked || IsBeingDeleted())
        return Ticked;
    timeLeftBeforeDestroy -= DeltaSeconds;
    const bool bServer = msNetwork.Role == ROLE_Authority;
    if (timeLeftBeforeDestroy < 0.0f)
    {
        if (bServer)
            Die();
        return Ticked;
    }
    // The vane slows down as the jammer runs out.
    if (fLifeTime > 0.0f)
        VaneRotation.Roll += TruncateToInt(timeLeftBeforeDestroy / fLifeTime * fVaneSpeed * DeltaSeconds);
    if (auto* Instance = Cast<USkeletalMeshInstance>(JammerMeshInstance); Instance && VaneBone >= 0)
        Instance->SetBoneRotationTarget(FName(u"girouette"), VaneControllerFlags, VaneRotation, 0.0f, 0.0f);
    if (bServer)
    {
        fBeepTimer -= DeltaSeconds;
        // The timer restarts from the full interval and drops any overshoot, so a long tick gives
        // one beep rather than several.
        if (fBeepTimer <= 0.0f)
        {
            SendSoundToListeners(this, JammerSoundSlot, this, BeepSound);
            fBeepTimer = fBeepInterval;
        }
    }
    return Ticked;
}

// Any impulse destroys the jammer, whatever its damage. The deletion test keeps a second hit from
// playing the death sound again.
void AJammer::ReceiveImpulse(int32_t, AActor*, const FCheckHit&, const FVector&, uint8_t, int32_t, int32_t, AActor*)
{
    if (!IsBeingDeleted())
        Die();
}

// The base class fills the list first and this appends at the cursor it returns. Both flags must
// be set together, so the remaining time goes out only with the initial replication to the owning
// connection; after that TickActor keeps the countdown going locally.
int32_t* AJammer::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = APlayerInteractions::BuildReplicationList(Recent, Cursor, Context);
    constexpr uint32_t Full = NF_InitialReplication | NF_NetOwner;
    if (Recent && msNetwork.Role == ROLE_Authority && (msNetwork.NetFlags & Full) == Full)
        AddNamedPropertyIfChanged(AJammer::StaticClass(), u"timeLeftBeforeDestroy", this, Recent, Cursor, Context);
    return Cursor;
}

const FNativeFunctionRow* GetJammerNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
