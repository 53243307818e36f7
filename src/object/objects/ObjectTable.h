#pragma once
// The global object table and the life of the object system.
//
// Object array: slots of {object, serial}; a free slot is {null, -1}. Serials
// come from one counter incremented before each new registration. Freed
// indices go on a stack and the most recently freed one is reused first.
// Object hash: 4,096 buckets (bucket = name index & 0xFFF) chained through
// UObject::ChainNext, newest first. Per-class lists keep the objects of chosen
// classes for quicker iteration. The root set holds the objects that garbage
// collection always keeps.
//
// All of it belongs to the game thread and takes no lock.

#include "core/Array.h"
#include "object/objects/Object.h"

#include <cstdint>

struct FObjectSlot
{
    UObject* Object = nullptr;
    int32_t Serial = -1;
};

struct FClassObjectList
{
    UClass* Class = nullptr;
    TArray<FObjectSlot> Objects;
};

inline constexpr int32_t ObjectHashBucketCount = 4096;

// ---------------------------------------------------------------------------
// The table.
TArray<FObjectSlot>& GetObjectArray();
// The object in slot Index, or null for a free slot or an index out of range.
UObject* GetObjectAt(int32_t Index);
// The serial of a registered object, -1 for an unregistered one.
int32_t GetObjectSerial(const UObject* Object);
const TArray<int32_t>& GetFreeIndexStack();
UObject* GetObjectHashBucket(int32_t Bucket);

// Registration of an object: with Index -1 a new serial and a slot from the
// free index stack (or a new one); otherwise the given slot and serial. Then
// the object hash and the per-class lists.
void RegisterObjectSlot(int32_t Index, UObject* Object, int32_t Serial);
void RemoveFromObjectHash(UObject* Object);
// Takes Index off the free index stack (an object rebuilt in place keeps its slot).
void TakeFreeIndex(int32_t Index);

// Per-class lists. AddClassToPairTable makes the list of a class (once per
// class; a list made after objects exist starts with the objects of the class).
void AddClassToPairTable(UClass* ListedClass);
void AddToPerClassLists(UObject* Object);
void RemoveFromPerClassLists(UObject* Object);
// The list to scan for objects of a class: the shortest qualifying per-class
// list, else the whole object array.
TArray<FObjectSlot>& GetObjectListForClass(UClass* SomeClass);
void SetPerClassListsEnabled(bool Enabled);
const TArray<FClassObjectList>& GetPerClassLists();

// Root set (membership also sets OF_Rooted).
void AddToGlobalObjectList(UObject* Object);
void RemoveFromGlobalObjectList(UObject* Object);
const TArray<UObject*>& GetRootSet();

// ---------------------------------------------------------------------------
// Start and end of the object system.

// Reads "CONFLICTS" and "NOGC" from the command line, registers the pending
// native objects and creates the "Transient" package.
void InitObjectSystem(const char16_t* CommandLine = nullptr);
// Destroys every object and frees the tables.
void ShutdownObjectSystem();
bool IsObjectSystemStarted();
UPackage* GetTransientPackage();
// "CONFLICTS" was on the command line (kept; changes nothing).
bool GetConflictsSwitch();

// Autoregistration: statically built native objects wait on a chain until
// the object system starts (ChainNext links them; the package name index is
// kept in LinkerIndex).
void AddPendingRegistration(UObject* Object);
void ProcessPendingRegistrations();
// Non-zero while pending registrations are being processed.
int32_t GetRegistrationNesting();

// Garbage collection switches and the purge: every object still flagged
// OF_Unreachable is torn down (newest first) and deleted (natives only torn
// down, and only while the whole system shuts down); unreachable names go.
extern int32_t GarbageCollectionDisabled;
void PurgeUnreachableObjects();
bool IsPurgingAll();

// Release after a fatal error: every object's ReleaseAfterFailure, newest
// first, once per process. From then on destruction leaves the tables alone.
void ReleaseAllAfterFailure();
bool HasFatalErrorHappened();
// Forgets that a fatal error happened (tests of the release pass).
void ResetFatalErrorStateForTests();

// ---------------------------------------------------------------------------
// Iteration. The index starts at -1 and the first advance happens at
// construction; iteration ends at the list's count.
class FObjectIterator
{
public:
    // Objects whose class chain contains SomeClass (every object for null).
    explicit FObjectIterator(UClass* SomeClass = nullptr);
    explicit operator bool() const { return Index < List->Num(); }
    FObjectIterator& operator++()
    {
        Advance();
        return *this;
    }
    UObject* operator*() const { return (*List)[Index].Object; }
    UObject* operator->() const { return (*List)[Index].Object; }

private:
    void Advance();

    TArray<FObjectSlot>* List;
    UClass* FilterClass;
    int32_t Index = -1;
};

// Every registered object in index order.
class FAllObjectsIterator : public FObjectIterator
{
public:
    FAllObjectsIterator() : FObjectIterator(nullptr) {}
};

template <class T>
class TObjectIterator : public FObjectIterator
{
public:
    TObjectIterator() : FObjectIterator(T::StaticClass()) {}
    T* operator*() const { return static_cast<T*>(FObjectIterator::operator*()); }
    T* operator->() const { return static_cast<T*>(FObjectIterator::operator*()); }
};
