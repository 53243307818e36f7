#pragma once
// UPackageMapLevel: the package map of a level's connection: the objects and
// names of the listed package files, and the fields of packages built in
// code.
//
// Actor references: a dynamic actor travels as its ActorId from a server (an
// identifier among the server's live actors; 0 is none, and 0x7FFFFFFF an
// object the map cannot name), and as the index of its actor channel from a
// client; static actors and every other object as their object index.
// Everything read is bounded: an unknown id, an index past the lists or an
// object of the wrong class arrives as none.
//
// The classes, properties, functions and structs of packages built in code
// (the engine's native classes, classes a tool or test builds) have no
// package file to number them: they travel as the index past the listed
// objects followed by their path, which the receiver looks up among its own
// code packages (never loading anything). Names travel as their network
// index among the listed packages' names, or as the index past them
// followed by their text, which arrives as a name the receiver already has
// (None otherwise: text from a peer never adds a name).

#include "object/packages/PackageMap.h"

class FBitStreamReader;

// Remote calls a connection keeps at most while they wait for actors.
inline constexpr size_t MaxDeferredNetCalls = 1024;

#include <cstdint>
#include <unordered_map>
#include <vector>

class AActor;
class UNetConnection;
class UActorChannel;
class UFunction;
class UProperty;

class UPackageMapLevel : public UPackageMap
{
    MG_DECLARE_CLASS(UPackageMapLevel, UPackageMap, u"PackageMapLevel")

public:
    UPackageMapLevel() = default;

    int32_t CanStreamObject(UObject* Object) override;
    int32_t StreamObject(FSerializer& Ar, UClass* ObjectClass, UObject*& Object) override;
    int32_t StreamName(FSerializer& Ar, FName& Name) override;
    int32_t IndexForObject(UObject* Object) override;
    UObject* ObjectForIndex(int32_t NetIndex, int32_t Load) override;
    bool CanSendObject(UActorChannel* Channel, UObject* Object) override;

    // Numbers the fields of the package (built in code) after the listed packages.
    void AddCodePackage(UObject* Package);
    // Forgets the packages built in code (a new level's map starts empty).
    void ClearCodePackages();
    // Takes the package list and the code packages of the driver's map (a connection's map).
    void ShareNumbering(UPackageMapLevel* Other);
    // The bound of an object index: the listed objects and the code value.
    int32_t GetObjectTotal();
    // The bound of a name index: the listed names and the text value.
    int32_t GetNameTotal();
    // A field built in code inside one of the code packages.
    bool IsCodeObject(UObject* Object) const;
    // The code object of a path received, or null.
    UObject* FindCodeObject(const FString& Path) const;

    // The network numbering of the class (with its ancestors'), or null.
    FClassNetMembers* GetClassInfo(UClass* Class) { return GetClassNetMembers(Class); }
    // The record of a member in the class or its ancestors.
    static const FFieldNetIndex* FindFieldInChain(const FClassNetMembers* Cache, UField* Field);

    // Client side: the actor of each ActorId. Naming an actor fills in the
    // references that were waiting for its id.
    void SetActorForId(uint32_t Id, AActor* Actor);
    AActor* FindActorById(uint32_t Id) const;
    // Forgets the actor's id and the references it was waiting for.
    void RemoveActor(AActor* Actor);

    // A reference of the actor (an object property's element) that arrived
    // naming an actor this side does not know yet; a later value of the same
    // element replaces the wait (Id 0: no wait).
    void WaitForActorId(AActor* Waiting, UProperty* Property, int32_t Element, uint32_t Id);
    size_t CountWaitingReferences() const { return Waiting.size(); }

    // Client side: remote calls that name (as a parameter) an actor this side
    // does not know yet wait here with the bits of their parameters, and so
    // does every later call on the same actor, to keep their order. A call
    // runs, its parameters read again through this map, once every actor it
    // named has arrived, or after PendingActorPatience seconds with the
    // missing ones as none, and never while the actor is still pending in
    // its level. Calls on an actor that goes are dropped.
    void DeferCall(AActor* Actor, UFunction* Function, const FBitStreamReader& Bunch, int32_t StartBit, int32_t EndBit,
                   const std::vector<uint32_t>& Awaited, double Now);
    bool HasDeferredCalls(const AActor* Actor) const;
    size_t CountDeferredCalls() const { return DeferredCalls.size(); }
    // Runs the calls that can run now (in arrival order per actor).
    void RunReadyCalls(double Now);
    // The ids of unknown actors read since the list was last cleared.
    std::vector<uint32_t> UnknownIdsRead;

    static uint32_t GetActorId(const AActor* Actor);
    // Whether an id read can name an actor that arrives later (not none, not
    // the value of an object the server could not name).
    static bool IsAwaitableId(uint32_t Id);
    static bool IsDynamicActor(const UObject* Object);

    UNetConnection* Connection = nullptr;
    // The last ActorId looked up, and whether the last reference read was an explicit none.
    uint32_t LastLookedUpId = 0;
    bool LastWasExplicitNone = false;

private:
    std::vector<UObject*> CodePackages;
    std::unordered_map<uint32_t, AActor*> ActorsById;
    struct FWaitingReference
    {
        AActor* Actor;
        UProperty* Property;
        int32_t Element;
        uint32_t Id;
    };
    std::vector<FWaitingReference> Waiting;
    struct FDeferredNetCall
    {
        AActor* Actor;
        UFunction* Function;
        std::vector<uint8_t> Bytes; // the parameters' bits, from SkipBits on
        int32_t SkipBits;
        int32_t BitCount;
        std::vector<uint32_t> Awaited;
        double Since;
    };
    std::vector<FDeferredNetCall> DeferredCalls;
};
