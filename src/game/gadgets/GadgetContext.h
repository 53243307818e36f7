#pragma once
// What every gadget asks about the player who carries it: the inventory
// manager, its pawn and controllers, whether the binoculars are up, whether
// the local player's gadgets are blocked, and the statistics counters of
// the player's progression record. One place, so the gadgets agree.

#include "object/objects/Property.h"

#include <cstdint>

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

class AActor;
class AController;
class AGadget;
class AInventoryItem;
class AInventoryManager;
class APawn;
class APlayerController;
class UObject;

// The controller's script byte whose bit 0 blocks the local player's
// gadgets (vision switches refused, torches dark).
inline constexpr const char16_t* ControllerGadgetBlockMember = u"GadgetBlockFlags";
// The game replication info's vision permission: only 1 lets visions switch.
inline constexpr const char16_t* ReplicationVisionPermissionMember = u"VisionPermission";
// The controller's script byte that locks the hand gadgets while non-zero.
inline constexpr const char16_t* ControllerGadgetLockMember = u"GadgetLock";

// The stat counters of a progression record (A to F).
enum class EStatCounter : int32_t
{
    A,
    B,
    C,
    D,
    E,
    F
};

AInventoryManager* ManagerOf(const AInventoryItem* Item);
APawn* OwnerPawnOf(const AInventoryItem* Item);
AController* ControllerOf(const AInventoryItem* Item);
// The manager's player controller (none for a computer-driven owner).
APlayerController* PlayerOf(const AInventoryItem* Item);
// Whether the controller views through a remote camera.
bool ViewsRemoteCamera(AController* Controller);
// Whether the carrier's binoculars are up.
bool IsItemBinocularInUse(const AInventoryItem* Item);

// The level's local player controller (none on a dedicated server).
APlayerController* LocalPlayerOfLevel(const AActor* Actor);
bool IsGadgetBlocked(AActor* Controller);
// A byte-sized script member of the object (null without one).
uint8_t* ByteMemberOf(UObject* Object, const char16_t* Name);

// Whether the controller keeps a progression record.
bool HasProgressRecord(AActor* Controller);
// Raises the replication info's counter (an int script member) by one.
void RaiseReplicationCounter(AController* Controller, const char16_t* Member);
// Counts one event in stat group Group, counter Counter, of the controller's
// progression record; nothing without one.
void CountGadgetStat(AActor* Controller, int32_t Group, EStatCounter Counter);

// Whether the pawn plays its gadget animation: channel 13 of its skeletal
// mesh instance is present, running forward and weighted.
bool IsGadgetChannelPlaying(APawn* Pawn);

// The world location and rotation of the named bone of the actor's skeletal
// mesh; false (outputs untouched) without the mesh or the bone.
bool BoneWorldLocation(AActor* Actor, const char16_t* Bone, FVector& Out);
bool BoneWorldRotation(AActor* Actor, const char16_t* Bone, FRotator& Out);

// A quick use of a hand gadget (its secondary action) may start: charge left,
// the gadget animation idle, the controller agreeing, the hands free (mode 1)
// and the binoculars down.
bool CanQuickUseHandGadget(AGadget* Gadget);

// Plays a sound of the gadget on the carrier (the pawn when there is one).
void PlayGadgetSound(const AInventoryItem* Item, int32_t Slot, UObject* Sound);

// Declares an object reference member of a gadget class for script and the
// collector (which then knows the pointer).
template <class TClass, class TMember>
void DeclareGadgetReference(UObject* Defaults, const char16_t* Name, TMember TClass::*Member, UClass* Referenced,
                            uint32_t Flags = 0)
{
    if (auto* Property = DeclareProperty<UObjectProperty>(Defaults->GetClass(), Name,
                                                          NativeMemberOffset(Defaults, Member), Flags))
        Property->ObjectClass = Referenced;
}
