#pragma once
// Garbage collection of objects and names.
//
// Objects are never freed by their users. A collection marks everything
// unreachable, then walks from the roots (the root set and the objects that
// carry one of the keep flags) by streaming each reached object's contents
// (UObject::SerializeContents) through a reference-collecting stream: every
// object reference and every name that passes through it is marked as used.
// The purge (ObjectTable.h: PurgeUnreachableObjects) then destroys what is
// still unreachable and removes the unreached names that are not permanent.
//
// Condemned objects (OF_Condemned) are never marked; a clearing collection
// overwrites every reference to one with null, so the purge leaves nothing
// pointing at freed memory.
//
// Native code that keeps objects in C++ members no property describes must
// stream them in its class's SerializeContents (or root them), or they are
// collected.
//
// Game thread only; no locks.

#include "core/Array.h"
#include "core/Serializer.h"

#include <cstdint>

class UObject;
class UStruct;
class UClass;
struct FMarkStep;

// The reference-collecting stream: neither loading nor saving nor persistent
// (so transient values are walked too). References are followed depth-first
// up to MaxDepth; deeper ones are queued and followed from the queue, so the
// stack stays bounded however deep the object graph is.
class FReachabilityStream : public FSerializer
{
public:
    static constexpr int32_t MaxDepth = 100;

    // ClearReferences: references to condemned objects are overwritten with
    // null. With Condemning, an object that is already unreachable when the
    // collector is made becomes condemned as well (natives excepted: they are
    // never deleted outside shut-down). Every object and every
    // name entry is flagged unreachable.
    FReachabilityStream(bool InClearReferences, bool Condemning);
    // The same, noting in Kept (in object-array order) the objects that carry
    // one of KeepFlags and are not condemned.
    FReachabilityStream(bool InClearReferences, bool Condemning, uint32_t KeepFlags, TArray<UObject*>* Kept);
    // Queues the root set, then the objects of Kept.
    void QueueRoots(const TArray<UObject*>& Kept);

    // Marks one object: nothing for null, condemned or already reached
    // objects; otherwise clears OF_Unreachable and OF_BaseSerializeReached
    // and either streams its contents at once (Immediately) or queues it.
    void Mark(UObject* Object, bool Immediately);
    // Streams the contents of every queued object, and of every object those
    // reach, until the queue is empty.
    void ProcessPending();

    FSerializer& TransferObjectRef(UObject*& Object) final;
    FSerializer& TransferName(FName& Name) final;
    void AccountMemory(int32_t, int32_t) final {}
    void RequestObjectLoad(UObject*) final {}

    int32_t GetDepth() const { return Depth; }

    // The collector that Ar is, when it is the one running (else null): the
    // values of a struct are then walked through StreamValues.
    static FReachabilityStream* Running(FSerializer& Ar) { return &Ar == Active ? Active : nullptr; }
    // Walks the values of Struct in Data as UStruct::SerializeBinaryProperties
    // does, in the same order, visiting only what can hold a reference
    // (plain values stream nothing here). False when the struct's layout
    // needs the ordinary walk (which then reports it).
    bool StreamValues(UStruct* Struct, uint8_t* Data);
    ~FReachabilityStream() override;

protected:
    // A collector that leaves every flag as it is (walks of kept objects).
    struct FNoPreparation
    {
    };
    FReachabilityStream(bool InClearReferences, FNoPreparation);

private:
    void Queue(UObject* Object);
    // Fills Struct's mark steps for this collection.
    void PlanValues(UStruct* Struct);

    // What TransferObjectRef does with a reference, except streaming an
    // object that StreamsPlainly: that one is answered (still unmarked) for
    // the caller to stream; null when the reference is dealt with.
    UObject* Follow(UObject*& Reference);
    // Whether streaming Object's contents would run only the base walk of
    // the object part and of its class's values (no override of either, no
    // state frame, a usable plan): the collector then walks it itself.
    bool StreamsPlainly(UObject* Object);
    // Streams the contents of Object (reached, StreamsPlainly) and of every
    // such object it reaches at once, in the order the ordinary walk would,
    // keeping its own stack of levels instead of a chain of calls per
    // reference. Object's references are transferred at the current depth.
    void StreamPlainly(UObject* Object);
    // Opens the level of one object: flags it reached, transfers its name,
    // outer, class and linker, and places its class's mark steps.
    void BeginPlainLevel(UObject* Object);

    // One object being streamed by StreamPlainly: where its values are, the
    // step and element reached, and the stream error to put back after it.
    struct FWalkLevel
    {
        UObject* Object = nullptr;
        const FMarkStep* Step = nullptr;
        const FMarkStep* StepsEnd = nullptr;
        int32_t Element = 0;
        int32_t SavedError = 0;
    };
    TArray<FWalkLevel> Levels; // the first LevelCount are open
    int32_t LevelCount = 0;
    UClass* ClassClass = nullptr;

    static FReachabilityStream* Active;
    FReachabilityStream* Previous = nullptr; // the collector running before this one
    uint32_t Epoch = 0;

    int32_t Depth = 0;
    TArray<UObject*> Current; // objects being processed
    TArray<UObject*> Pending; // marked, not yet processed
    int32_t CapacityHint = 0; // slots of the object array
    bool ClearReferences = false;
};

// Native code that keeps objects outside any object (an editor window
// showing them) registers as a holder: every marking streams each holder's
// references as roots, so what it shows stays alive. A reference to a
// condemned object may be cleared to null by the stream.
class FReferenceHolder
{
public:
    virtual void CollectReferences(FSerializer& Ar) = 0;

protected:
    ~FReferenceHolder() = default;
};
void AddReferenceHolder(FReferenceHolder* Holder);
void RemoveReferenceHolder(FReferenceHolder* Holder);

// Marks every reachable object and name. KeepFlags (OF_Rooted and OF_Native
// are always added): objects with any of these bits are roots besides the
// root set.
// Mode 0 marks; mode 1 marks and clears references to condemned objects;
// mode 2 marks, condemns everything left unreachable and marks again with
// clearing. Other modes do nothing.
void MarkReachable(uint32_t KeepFlags, int32_t Mode);

// MarkReachable(KeepFlags, 1) and PurgeUnreachableObjects, unless
// GarbageCollectionDisabled is set ("NOGC").
void CollectUnreachableObjects(uint32_t KeepFlags);

// A collection asked for by a user (console command, script native): keep
// flags OF_Native, run even under "NOGC" (the switch is restored afterwards).
void CollectGarbageOnRequest();

// Purges every object loaded as preloaded content (OF_ContentSetLoaded) and
// clears the references that the surviving objects hold to them. Objects
// whose class or outer goes with the content go too. Under "NOGC" the
// references are cleared and nothing is purged.
//
// The collection entry points do nothing while the object system is not
// running.
void ReleasePreloadedContent();

// Object references visited by the latest marking (statistics).
int64_t GetReachabilityReferenceCount();
