#pragma once
// The object manager of the atomic load mode: every sound engine object
// (event, resource, sound data, project) is known by its 32-bit id, whose
// top four bits give its type and whose low 28 bits the editor id the sound
// designer's tools gave it. One information record per id holds the
// object's memory, a reference count and a load count; handles are indices
// of those records, and the object is unloaded through the factory when its
// last reference goes (the lazy policy governs).
//
// The manager has no lock of its own: its callers hold the sound lock.

#include "sound_engine/base/SndContainers.h"
#include "sound_engine/base/SndHandleTable.h"

#include "engine/RivoObjectFactory.h"

#include <cstdint>

inline constexpr uint32_t SND_E_ADOT_MASK = 0xF0000000u;
inline constexpr uint32_t SndObjectTypeEvent = 0x10000000u;
inline constexpr uint32_t SndObjectTypeResource = 0x20000000u;
inline constexpr uint32_t SndObjectTypeSoundData = 0x30000000u;
inline constexpr uint32_t SndObjectTypeProject = 0x40000000u;

// The load modes of a project: events and resources are found in banks, in
// maps or one object at a time.
enum ESndLoadMode : int32_t
{
    SndLoadModeUnset = -1,
    SndLoadModeBank = 0,
    SndLoadModeMap = 1,
    SndLoadModeAtomic = 2,
};
// The current mode, as the project sets it.
ESndLoadMode SndGetLoadMode();
void SndSetLoadMode(ESndLoadMode Mode);
bool SND_IsAtomicMode();

// The policies that say when an object without references is unloaded.
struct SwitchOnAtomicLoadingPolicyPredicate
{
    // 1 while no non-atomic mode is marked (always: nothing marks one).
    static int Predicate();
};
struct LazyLoadingPolicy
{
    static bool ShouldUnload(uint32_t References, uint32_t) { return References == 0; }
};
struct AuthoritativeLoadingPolicy
{
    static bool ShouldUnload(uint32_t References, uint32_t Loads) { return References == 0 && Loads == 0; }
};
template <class Predicate, class WhenTrue, class WhenFalse>
struct SwitchLoadingPolicy
{
    static bool ShouldUnload(uint32_t References, uint32_t Loads)
    {
        return Predicate::Predicate() ? WhenTrue::ShouldUnload(References, Loads)
                                      : WhenFalse::ShouldUnload(References, Loads);
    }
};
using RivoLoadingPolicy =
    SwitchLoadingPolicy<SwitchOnAtomicLoadingPolicyPredicate, LazyLoadingPolicy, AuthoritativeLoadingPolicy>;

// One registered id.
struct SndObjectInfo
{
    uint32_t Id = 0;          // 0 in an unused record
    void* Object = nullptr;   // null while not loaded
    uint32_t Counts = 0;      // references in the low 24 bits, loads in the top 8
    uint32_t LoadData = 0;    // the factory's type word, given back at unloading

    void* GetObjectInternal() const { return Object; }
    uint32_t GetReferenceCount() const { return Counts & 0x00FFFFFFu; }
    uint32_t GetLoadCount() const { return Counts >> 24; }
    // Within the 24 bits; the load count is never disturbed.
    void AddReference() { Counts = (Counts & 0xFF000000u) | ((Counts + 1) & 0x00FFFFFFu); }
    void DropReference() { Counts = (Counts & 0xFF000000u) | ((Counts - 1) & 0x00FFFFFFu); }
};

// A record's index, 0 for none; no constructor, so it can live in a union.
// Copies and releases of references are the owner's (see CObjectUFReference).
struct UnionFriendlyObjectHandle
{
    uint32_t Index;
    bool IsNull() const { return Index == 0; }
};

class SndObjectManager : public CRivoAllocator
{
public:
    // Record 0 is made with the manager and never used: handle 0 is null.
    SndObjectManager();
    ~SndObjectManager();
    SndObjectManager(const SndObjectManager&) = delete;
    SndObjectManager& operator=(const SndObjectManager&) = delete;

    // Registers the record's id (or finds it), stores its object when given
    // (and its load data when KeepLoadData) and answers a handle holding
    // one reference; the null handle for id 0 or failing memory.
    UnionFriendlyObjectHandle AddInfo(const SndObjectInfo& Info, bool KeepLoadData);
    // A handle with one reference for the id (registered without object).
    UnionFriendlyObjectHandle AcquireHandle(uint32_t Id, uint32_t LoadData);
    // The same, and the object loaded through the factory (from its object
    // file or the registered image) when the record has none yet. A load
    // that fails, or an id already being loaded (objects that refer to each
    // other in a ring), leaves the record without object.
    UnionFriendlyObjectHandle AcquireLoadedHandle(uint32_t Id);
    // The loaded object of the id, kept with one reference that the manager
    // holds until ReleaseHeld (the lookups by editor id hand out addresses,
    // which carry no reference of their own); null when it cannot be loaded.
    void* HoldObject(uint32_t Id);
    // Gives back every held reference (objects unload by the policy).
    void ReleaseHeld();
    // The record of a handle; null out of range.
    SndObjectInfo* GetInfo(UnionFriendlyObjectHandle Handle);
    SndObjectInfo* FindInfo(uint32_t Id);
    // One more reference through a copied handle.
    void AddReference(UnionFriendlyObjectHandle Handle);
    // One reference less; the object is unloaded when the policy says so,
    // and the record removed when no reference and no load remain.
    void ReleaseReference(SndObjectInfo& Info);
    // Releases the handle's reference and nulls it.
    void ReleaseHandle(UnionFriendlyObjectHandle& Handle);
    // Has the factory unload the id's object, if loaded.
    void UnloadInfoObject(uint32_t Id);
    // Forgets the id; its index is reused by the next new id.
    SndObjectInfo RemoveInfo(uint32_t Id);

    RivoObjectFactory& GetFactory() { return m_Factory; }
    // Records in use, record 0 counted.
    uint32_t NumUsedInfos() const { return uint32_t(m_Infos.Num() - m_ReusableInfoIndex.Num()); }

private:
    SndCountedArray<SndObjectInfo> m_Infos;
    SndCountedArray<uint32_t> m_ReusableInfoIndex;
    SndOrderedMap<uint32_t, uint32_t> m_InfoIndexMap;
    SndOrderedMap<uint32_t, uint32_t> m_Held;   // id -> index of a held reference
    SndCountedArray<uint32_t> m_Loading;        // ids whose object is being built
    RivoObjectFactory m_Factory;
};

// The one manager, made on first use; null when memory fails.
SndObjectManager* SndGetObjectManager();
// Destroys it (a record still in use is reported once) and forgets it.
void SndDestroyObjectManager();

// What the interface's binary-object getters answer: in the atomic mode a
// handle holding one reference, in the bank and map modes an address.
class CObjectUFReference
{
public:
    CObjectUFReference() = default;
    // Takes over a handle's reference.
    static CObjectUFReference FromHandle(UnionFriendlyObjectHandle Handle);
    static CObjectUFReference FromAddress(void* Address);
    CObjectUFReference(const CObjectUFReference& Other);
    CObjectUFReference& operator=(const CObjectUFReference& Other);
    ~CObjectUFReference();

    UnionFriendlyObjectHandle GetHandle() const { return Handle; }
    // The object: the address, or the handle's loaded object.
    void* GetObject() const;
    bool IsNull() const { return Handle.IsNull() && !Address; }

private:
    void Release();

    UnionFriendlyObjectHandle Handle{0};
    void* Address = nullptr;
};

// The handle of an event passed between the interface, the engine's audio
// and the sound output: in the bank and map modes a handle-table handle of
// the event record, in the atomic mode the event's id (type bits included).
using SNDObjectHandle = uint32_t;
// The handle-table kind of event records.
inline constexpr uint32_t SndHandleKindEvent = 0x45564E54u;

// Atomic mode: a handle with one reference for the id as given, its object
// loaded through the factory on first use.
CObjectUFReference SndAtomicGetBinRes(uint32_t Id);
CObjectUFReference SndAtomicGetBinEvent(uint32_t Id);
// Answers its second argument.
void* SND_fn_pGetBinSndData(uint32_t Id, void* Data);
// Atomic mode: the event's handle for an editor id (registering the id);
// null for -1 or an id with type bits (both reported, code 0).
SNDObjectHandle SndAtomicGetSoundEventHandle(uint32_t EditorId);
// Atomic mode: the loaded resource of an editor id, with a reference kept
// for it; null when absent or not loaded.
void* SndAtomicGetResFromEdId(uint32_t EditorId);

// The atomic load mode's module: events and resources are object files
// loaded one at a time by the object manager. Objects handed out by address
// stay loaded until the project is unloaded, which destroys the manager.
void SndRegisterAtomicModule();
