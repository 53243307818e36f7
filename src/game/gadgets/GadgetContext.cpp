/*
 * Answers the gadgets' questions about their carrier by walking from the item to its inventory
 * manager and on to the pawn or controller stored there; a missing link gives null or false
 * instead of a crash. Permissions and counters are read from script members looked up by name, and
 * animation and bone queries go through the actor's skeletal mesh instance. CanQuickUseHandGadget
 * combines several of these answers into one decision. Nothing is cached here, so each call sees
 * the present state.
 */
#include "game/gadgets/GadgetContext.h"

#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/versus/EvolutionManager.h"
#include "game/weapons/Gadget.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/Weapon.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"
#include "controller/player/RemoteCameras.h"

namespace
{
// The gadget animation's channel of a pawn's mesh.
constexpr int32_t GadgetAnimChannel = 13;
} // namespace

AInventoryManager* ManagerOf(const AInventoryItem* Item)
{
    return Item ? Cast<AInventoryManager>(Item->InventoryManager) : nullptr;
}

APawn* OwnerPawnOf(const AInventoryItem* Item)
{
    AInventoryManager* Manager = ManagerOf(Item);
    return Manager ? Manager->OwnerPawn : nullptr;
}

AController* ControllerOf(const AInventoryItem* Item)
{
    AInventoryManager* Manager = ManagerOf(Item);
    return Manager ? Manager->OwnerController : nullptr;
}

APlayerController* PlayerOf(const AInventoryItem* Item)
{
    AInventoryManager* Manager = ManagerOf(Item);
    return Manager ? Manager->OwnerPlayer : nullptr;
}

bool ViewsRemoteCamera(AController* Controller)
{
    return RemoteCameras::RemoteCameraOf(Cast<APlayerController>(Controller)) != nullptr;
}

bool IsItemBinocularInUse(const AInventoryItem* Item)
{
    AInventoryManager* Manager = ManagerOf(Item);
    return Manager && IsBinocularInUse(Manager->myBinocular);
}

APlayerController* LocalPlayerOfLevel(const AActor* Actor)
{
    ALevelInfo* Info = Actor && Actor->OwningLevel ? Actor->OwningLevel->GetLevelInfoActor() : nullptr;
    // The level's stored controller is preferred; CacheLocalController runs only while that field
    // is empty.
    AActor* Local = Info ? (Info->LocalPlayerController ? Info->LocalPlayerController : Info->CacheLocalController())
                         : nullptr;
    auto* Player = Cast<APlayerController>(Local);
    // A controller that is being deleted counts as none, so callers need only a null check.
    return Player && !Player->IsBeingDeleted() ? Player : nullptr;
}

uint8_t* ByteMemberOf(UObject* Object, const char16_t* Name)
{
    return ScriptMembers::MemberOf<UByteProperty, uint8_t>(Object, Name);
}

bool IsGadgetBlocked(AActor* Controller)
{
    const uint8_t* Block = ByteMemberOf(Controller, ControllerGadgetBlockMember);
    // Only bit 0 counts: a value of 2 leaves the gadgets free, 3 blocks them. A controller without
    // the member is not blocked.
    return Block && (*Block & 0x1) != 0;
}

bool HasProgressRecord(AActor* Controller)
{
    return Controller && EvolutionManagerOf(Controller) != nullptr;
}

void RaiseReplicationCounter(AController* Controller, const char16_t* Member)
{
    UObject* Info = Controller ? static_cast<UObject*>(Controller->PlayerReplicationInfo) : nullptr;
    if (int32_t* Counter = Info ? ScriptMembers::IntMember(Info, Member) : nullptr)
        ++*Counter;
}

void CountGadgetStat(AActor* Controller, int32_t Group, EStatCounter Counter)
{
    // The callee takes the counter first and the group second, the reverse of this function: group
    // 2 with counter D becomes IncrementStatGroup(3, 2).
    if (AEvolutionManager* Evolution = Controller ? EvolutionManagerOf(Controller) : nullptr)
        Evolution->IncrementStatGroup(int32_t(Counter), Group);
}

bool IsGadgetChannelPlaying(APawn* Pawn)
{
    auto* Instance = Pawn ? Cast<USkeletalMeshInstance>(Pawn->GetMeshInstance()) : nullptr;
    const FAnimChannel* Channel =
        Instance && Instance->RootNode ? Instance->RootNode->GetChannel(GadgetAnimChannel) : nullptr;
    // A channel that reports playing still counts as idle when its rate is zero or negative, or
    // when its weight is zero.
    return Channel && Channel->IsPlaying() && Channel->GetRate() > 0.0f && Channel->Weight > 0.0f;
}

void PlayGadgetSound(const AInventoryItem* Item, int32_t Slot, UObject* Sound)
{
    if (!Item || !Sound)
        return;
    APawn* Pawn = OwnerPawnOf(Item);
    // Without a pawn the item itself makes the sound; the const_cast is needed because the item
    // arrives as const.
    PlayActorSound(Pawn ? static_cast<AActor*>(Pawn) : const_cast<AInventoryItem*>(Item), Slot, Sound);
}

namespace
{
// Returns the bone's index and passes the mesh instance back through the reference, so the caller
// queries the same instance. An index of 0 or more implies that Instance is not null; both callers
// rely on this.
int32_t BoneOf(AActor* Actor, const char16_t* Bone, USkeletalMeshInstance*& Instance)
{
    Instance = Actor ? Cast<USkeletalMeshInstance>(Actor->GetMeshInstance()) : nullptr;
    return Instance ? Instance->BoneIndexByName(FName(Bone)) : -1;
}
} // namespace

bool BoneWorldLocation(AActor* Actor, const char16_t* Bone, FVector& Out)
{
    USkeletalMeshInstance* Instance = nullptr;
    const int32_t Index = BoneOf(Actor, Bone, Instance);
    return Index >= 0 && Instance->BoneLocation(Index, Out, true);
}

bool BoneWorldRotation(AActor* Actor, const char16_t* Bone, FRotator& Out)
{
    USkeletalMeshInstance* Instance = nullptr;
    const int32_t Index = BoneOf(Actor, Bone, Instance);
    if (Index < 0)
        return false;
    Out = Instance->BoneRotation(Index);
    return true;
}

bool CanQuickUseHandGadget(AGadget* Gadget)
{
    AInventoryManager* Manager = ManagerOf(Gadget);
    APawn* Pawn = Manager ? Manager->OwnerPawn : nullptr;
    AController* Controller = Manager ? Manager->OwnerController : nullptr;
    const uint8_t* HandsMode = ByteMemberOf(Pawn, u"HandsMode");
    // The order matters: a null gadget has no manager and thus no pawn, so the test stops before
    // Gadget->Charge is read. The controller is asked only once charge and animation have passed.
    // A pawn without a HandsMode member is refused.
    return Pawn && Controller && Gadget->Charge > 0 && !IsGadgetChannelPlaying(Pawn) &&
           EventCanQuickUseGadget(Controller) != 0 && HandsMode && *HandsMode == 1 && !IsItemBinocularInUse(Gadget);
}
