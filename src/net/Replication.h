#pragma once
// The value side of actor replication: the replicated elements of a class
// (its replication slots, one per element of each replicated property, one
// per member of a module struct), the shadow copies that change detection
// compares against, the field forms of properties and remote calls, and the
// rules for calls a client asks the server to run.

#include <cstdint>
#include <vector>

class AActor;
class FSerializer;
struct FInBunch;
class UActorChannel;
class UClass;
class UFunction;
class UNetConnection;
class UObject;
class UPackageMapLevel;
class UProperty;
struct FClassNetMembers;

// Function flags read by the remote calls.
inline constexpr uint32_t FUNC_NetReliable = 0x80;
inline constexpr uint32_t FUNC_Simulated = 0x100;
inline constexpr uint32_t FUNC_NoIntercept = 0x2000;
inline constexpr uint32_t FUNC_NetMulticast = 0x1000000;

// Net condition codes (UFunction::ReplicationOffset of a replicated function).
inline constexpr uint8_t NETCOND_Never = 1;
inline constexpr uint8_t NETCOND_Always = 2;
inline constexpr uint8_t NETCOND_NotAuthority = 3;
inline constexpr uint8_t NETCOND_Authority = 4;
inline constexpr uint8_t NETCOND_RemoteAutonomous = 5;
inline constexpr uint8_t NETCOND_AuthorityInitial = 6;

// One replicated element of a class, with where its value lies.
struct FReplicatedSlot
{
    UProperty* Property = nullptr;
    int32_t Element = 0;
    int32_t Member = -1;                 // position in the struct's replicated member names
    UProperty* MemberProperty = nullptr; // the member compared, or none
    int32_t Offset = 0;                  // of the compared value in the object
    int32_t Bytes = 0;
    int32_t SentMember = -1; // the member written in its place (Role and RemoteRole swap)
    int32_t SourceShift = 0; // from Offset to the value written and compared (the swapped member)
    bool Plain = false;      // compared byte for byte
    bool Object = false;     // an object reference
};

// The slots of a class in replication order (built once per class).
const std::vector<FReplicatedSlot>& GetReplicatedSlots(UClass* Class);
// Forgets the slots of every class (tests that rebuild their classes).
void ResetReplicatedSlots();
// Bytes a shadow copy of the class's objects needs.
int32_t GetShadowSize(UClass* Class);

// A shadow copy: the class's replicated values taken from Source (an object
// or the class defaults), every other byte zero.
void MakeShadow(std::vector<uint8_t>& Shadow, UClass* Class, const uint8_t* Source);
void DestroyShadow(std::vector<uint8_t>& Shadow, UClass* Class);
void CopySlotToShadow(std::vector<uint8_t>& Shadow, AActor* Actor, int32_t Slot);
// Copies the replicated values that the channel's connection last received
// (its shadow copy) into Destination, laid out as the actor's class; without
// a channel, the one in the actor's slot of Connection. False when there is
// no such channel or its shadow belongs to another class.
bool RestoreFromShadow(UActorChannel* Channel, AActor* Actor, UObject* Connection, uint8_t* Destination);

// The slots whose value differs from the shadow, in order. An object the
// connection cannot name yet sets the channel's bActorDirty and is listed
// only when the shadow still holds a reference.
void FindChangedSlots(AActor* Actor, const std::vector<uint8_t>& Shadow, UPackageMapLevel* Map, UActorChannel* Channel,
                      std::vector<int32_t>& Changed);

// The slots to send: the actor's replication list (its class builders) when
// the lists are in use (UsesReplicationLists), else the slots that differ from
// the shadow (FindChangedSlots). The list is built with the actor net-dirty
// while the channel saw a change or must stay dirty; each slot comes once.
void ListChangedSlots(AActor* Actor, const std::vector<uint8_t>& Shadow, UPackageMapLevel* Map, UActorChannel* Channel,
                      std::vector<int32_t>& Changed);

// Writes the slot's field; false when an object in it could not be named
// completely yet (the bits stay written).
bool WriteReplicatedSlot(FSerializer& Bunch, AActor* Actor, FClassNetMembers* ClassInfo, UPackageMapLevel* Map,
                         int32_t Slot);
// The slot of a received field (peeking at a member selector), or -1.
int32_t FindReceivedSlot(FInBunch& Bunch, UProperty* Property, int32_t Element);
bool ReadReceivedValue(FInBunch& Bunch, AActor* Actor, UProperty* Property, int32_t Element, UPackageMapLevel* Map);
// Reads a value that arrived older than the one applied, and drops it.
bool SkipReceivedValue(FInBunch& Bunch, UProperty* Property, UPackageMapLevel* Map);

// Remote call parameters: a presence bit and the value for each parameter
// that the map numbers (a bool's value bit only).
void WriteCallParameters(FSerializer& Bunch, UFunction* Function, UPackageMapLevel* Map, uint8_t* Params);
bool ReadCallParameters(FInBunch& Bunch, UFunction* Function, UPackageMapLevel* Map, std::vector<uint8_t>& Params);
void DestroyCallParameters(UFunction* Function, uint8_t* Params);
// Runs a received call (not offered to the remote-call interception).
void RunReceivedCall(AActor* Actor, UFunction* Function, uint8_t* Params);
// Runs a call kept for later: its parameters are read from the stored bits
// (BitCount bits, the first SkipBits skipped) through the connection's
// package map, so actors that arrived since resolve. A call whose
// parameters do not read completely is dropped.
void RunStoredCall(UNetConnection* Connection, AActor* Actor, UFunction* Function, const uint8_t* Bytes,
                   int32_t BitCount, int32_t SkipBits);
// Whether the server runs a client's call: its condition holds with the
// roles swapped and the actor belongs to the connection's player.
bool AcceptsClientCall(AActor* Actor, UFunction* Function, UNetConnection* Connection);
// The net condition of the function on the actor with the given roles.
bool CheckNetCondition(uint8_t Code, uint8_t Role, uint8_t RemoteRole, bool Initial);
// True for the received call that runs now (that actor's function), so it
// runs here and is not sent back.
bool IsRunningReceivedCall(const AActor* Actor, const UFunction* Function);
