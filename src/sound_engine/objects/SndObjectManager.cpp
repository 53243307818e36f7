/*
 * Keeps one counted record per object id and loads objects through the factory when a loaded
 * handle is asked for. A handle is an index into m_Infos; m_InfoIndexMap leads from id to index,
 * and freed indexes wait in m_ReusableInfoIndex. Acquiring adds a reference that has to be given
 * back through ReleaseHandle, and a record whose counts reach zero is removed. CObjectUFReference
 * wraps a handle so that copying and destruction keep the count right, while m_Held keeps one
 * reference per held id until ReleaseHeld.
 */
#include "sound_engine/objects/SndObjectManager.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/objects/SndObjectFactory.h"

#include <atomic>
#include <new>

namespace
{

constexpr const char* Source = "ObjectManagerBase";

// Atomic, so reading or setting the mode takes no lock.
std::atomic<int32_t> GLoadMode{SndLoadModeUnset};
// Marks a mode whose objects stay while loaded; nothing sets it.
bool GNonAtomicLoadingMarked = false;
SndObjectManager* GManager = nullptr;

} // namespace

ESndLoadMode SndGetLoadMode()
{
    return ESndLoadMode(GLoadMode.load());
}

void SndSetLoadMode(ESndLoadMode Mode)
{
    GLoadMode.store(Mode);
}

bool SND_IsAtomicMode()
{
    return SndGetLoadMode() == SndLoadModeAtomic;
}

int SwitchOnAtomicLoadingPolicyPredicate::Predicate()
{
    return GNonAtomicLoadingMarked ? 0 : 1;
}

// Record 0 stands for the null handle. It is made first, is never mapped to an id and is never
// counted, so index 0 can mean no object throughout.
SndObjectManager::SndObjectManager()
{
    m_Infos.Add(SndObjectInfo{});
}

SndObjectManager::~SndObjectManager()
{
    // Held objects go first; any record then in use besides record 0 belongs to a handle that was
    // not given back.
    ReleaseHeld();
    if (NumUsedInfos() != 1)
        SND_fn_vDisplayError(SndErrFatal,
                             "There RefCount or LoadCount of some atomic objects is greater than zero!\n  You should "
                             "release and unload all handles to Rivo objects prior to calling SND_fn_bDesInitDataLoadSnd.");
}

// Finds or makes the record of Info.Id, merges the given object into it and adds one reference, so
// each non-null handle returned owes one release. Id 0 yields the null handle uncounted, and so
// does a failure to store a new record.
UnionFriendlyObjectHandle SndObjectManager::AddInfo(const SndObjectInfo& Info, bool KeepLoadData)
{
    uint32_t Index = 0;
    if (SndOrderedMap<uint32_t, uint32_t>::Node* Found = m_InfoIndexMap.Find(Info.Id))
        Index = Found->Value;
    else if (Info.Id != 0)
    {
        // The slot freed last is used before the array grows: with records 0 to 3 and slot 2
        // freed, the next new id gets index 2, not 4.
        if (!m_ReusableInfoIndex.IsEmpty())
        {
            Index = m_ReusableInfoIndex[m_ReusableInfoIndex.Num() - 1];
            m_ReusableInfoIndex.RemoveLast();
            m_Infos[int32_t(Index)] = Info;
        }
        else
        {
            if (!m_Infos.Add(Info))
                return {0};
            Index = uint32_t(m_Infos.Num() - 1);
        }
        if (!m_InfoIndexMap.Insert(Info.Id, Index))
        {
            // Without its map entry the record could never be found again.
            m_Infos[int32_t(Index)] = SndObjectInfo{};
            m_ReusableInfoIndex.Add(Index);
            return {0};
        }
        // Counts that came in with Info do not carry over; the AddReference below makes a new
        // record's count one.
        m_Infos[int32_t(Index)].Counts = 0;
    }
    if (Index >= uint32_t(m_Infos.Num()))
    {
        _rivo_snd_assert("targetInfoIndex < m_Infos.Size()", Source, __LINE__);
        return {0};
    }
    SndObjectInfo& Target = m_Infos[int32_t(Index)];
    if (Target.Object && Info.Object && Target.Object != Info.Object)
        _rivo_snd_assert("m_Infos[targetInfoIndex].GetObjectInternal() == NULL || _Info.GetObjectInternal() == NULL || "
                         "m_Infos[targetInfoIndex].GetObjectInternal() == _Info.GetObjectInternal()",
                         Source, __LINE__);
    if (Info.Object)
        Target.Object = Info.Object;
    if (KeepLoadData)
        Target.LoadData = Info.LoadData;
    if (Index != 0)
    {
        Target.AddReference();
        (void)SwitchOnAtomicLoadingPolicyPredicate::Predicate();
    }
    return {Index};
}

UnionFriendlyObjectHandle SndObjectManager::AcquireHandle(uint32_t Id, uint32_t LoadData)
{
    if (Id == 0)
        return {0};
    SndObjectInfo Info;
    Info.Id = Id;
    Info.LoadData = LoadData;
    // The load data of a registered id stays: it says how to unload its object.
    return AddInfo(Info, FindInfo(Id) == nullptr);
}

// The handle comes back even when the load fails or is still under way, so callers test the
// record's object and release the handle in either case. A later call tries a failed id again.
UnionFriendlyObjectHandle SndObjectManager::AcquireLoadedHandle(uint32_t Id)
{
    UnionFriendlyObjectHandle Handle = AcquireHandle(Id, 0);
    SndObjectInfo* Info = Handle.IsNull() ? nullptr : GetInfo(Handle);
    // An id in m_Loading is being built further up the call stack. If event A refers to B and B
    // back to A, the inner request for A gets a counted handle with no object yet, instead of
    // loading without end.
    if (!Info || Info->Object || m_Loading.Find(Id) != -1 || !m_Loading.Add(Id))
        return Handle;
    uint32_t TypeWord = 0;
    // Building an event resolves its references, which acquire other ids:
    // the records may move meanwhile, so the record is looked up again.
    void* Object = SndFactoryLoadObject(m_Factory, Id, TypeWord);
    m_Loading.RemoveLast(); // loads nest: this id is the last one added
    Info = GetInfo(Handle);
    if (Object && Info)
    {
        Info->Object = Object;
        Info->LoadData = TypeWord;
    }
    return Handle;
}

// The first successful call leaves its reference in m_Held; later calls find it there and add
// none, so one release per id is enough. A failed load is not remembered, and the next call tries
// again.
void* SndObjectManager::HoldObject(uint32_t Id)
{
    if (SndOrderedMap<uint32_t, uint32_t>::Node* Found = m_Held.Find(Id))
    {
        SndObjectInfo* Info = GetInfo({Found->Value});
        return Info ? Info->Object : nullptr;
    }
    UnionFriendlyObjectHandle Handle = AcquireLoadedHandle(Id);
    SndObjectInfo* Info = Handle.IsNull() ? nullptr : GetInfo(Handle);
    void* Object = Info ? Info->Object : nullptr;
    if (!Object || !m_Held.Insert(Id, Handle.Index))
    {
        ReleaseHandle(Handle);
        return nullptr;
    }
    return Object;
}

void SndObjectManager::ReleaseHeld()
{
    // Releasing an object may release others: one at a time from the front.
    while (SndOrderedMap<uint32_t, uint32_t>::Node* First = m_Held.First())
    {
        // The index is copied before Erase destroys the node, and the entry is gone before the
        // release can unload anything.
        UnionFriendlyObjectHandle Handle{First->Value};
        m_Held.Erase(First);
        ReleaseHandle(Handle);
    }
}

// The pointer holds only until a record is added, since m_Infos may move. Just the range is
// checked: the index of a removed record yields the emptied slot, or the record that has taken it
// since.
SndObjectInfo* SndObjectManager::GetInfo(UnionFriendlyObjectHandle Handle)
{
    if (Handle.Index >= uint32_t(m_Infos.Num()))
    {
        _rivo_snd_assert("_Handle.m_Index < m_Infos.Size()", Source, __LINE__);
        return nullptr;
    }
    return &m_Infos[int32_t(Handle.Index)];
}

// A miss is an ordinary answer here and raises no assertion, unlike in GetInfo.
SndObjectInfo* SndObjectManager::FindInfo(uint32_t Id)
{
    SndOrderedMap<uint32_t, uint32_t>::Node* Found = m_InfoIndexMap.Find(Id);
    return Found ? &m_Infos[int32_t(Found->Value)] : nullptr;
}

void SndObjectManager::AddReference(UnionFriendlyObjectHandle Handle)
{
    if (Handle.Index == 0)
        return;
    if (SndObjectInfo* Info = GetInfo(Handle))
        Info->AddReference();
}

// The object is unloaded while its record is still mapped, because UnloadInfoObject finds it by
// id. The record goes afterwards, once neither count holds it.
void SndObjectManager::ReleaseReference(SndObjectInfo& Info)
{
    Info.DropReference();
    const uint32_t Id = Info.Id;
    if (RivoLoadingPolicy::ShouldUnload(Info.GetReferenceCount(), Info.GetLoadCount()) && Info.Object)
        UnloadInfoObject(Id);
    if (Info.GetLoadCount() == 0 && Info.GetReferenceCount() == 0)
        RemoveInfo(Id);
}

// Clears the caller's variable, so releasing it twice counts once; other copies of the index are
// not touched.
void SndObjectManager::ReleaseHandle(UnionFriendlyObjectHandle& Handle)
{
    if (Handle.Index != 0)
        if (SndObjectInfo* Info = GetInfo(Handle))
            ReleaseReference(*Info);
    Handle.Index = 0;
}

void SndObjectManager::UnloadInfoObject(uint32_t Id)
{
    SndObjectInfo* Info = FindInfo(Id);
    if (!Info || !Info->Object)
        return;
    // LoadData serves as the type word here: its type bits pick the binder and its ownership bits
    // decide whether the memory is freed.
    SndFactoryUnloadObject(m_Factory, Id, Info->Object, Info->LoadData);
    Info->Object = nullptr;
}

SndObjectInfo SndObjectManager::RemoveInfo(uint32_t Id)
{
    SndOrderedMap<uint32_t, uint32_t>::Node* Found = m_InfoIndexMap.Find(Id);
    if (!Found)
    {
        _rivo_snd_assert("it != m_InfoIndexMap.End()", Source, __LINE__);
        return {};
    }
    const uint32_t Index = Found->Value;
    // An index listed as free twice would later be given to two ids, so this case is reported and
    // changes nothing.
    if (m_ReusableInfoIndex.Find(Index) != -1)
    {
        _rivo_snd_assert("Kessit::Find(m_ReusableInfoIndex.Begin(), m_ReusableInfoIndex.End(), index) == "
                         "m_ReusableInfoIndex.End()",
                         Source, __LINE__);
        return {};
    }
    m_InfoIndexMap.Erase(Found);
    const SndObjectInfo Removed = m_Infos[int32_t(Index)];
    m_ReusableInfoIndex.Add(Index);
    // Emptied so that an old index finds no object until the slot is used again.
    m_Infos[int32_t(Index)] = SndObjectInfo{};
    return Removed;
}

// A call after SndDestroyObjectManager makes a new manager.
SndObjectManager* SndGetObjectManager()
{
    if (!GManager)
    {
        GManager = new SndObjectManager();
        // A manager whose record 0 could not be made is no manager.
        if (GManager && GManager->NumUsedInfos() != 1)
        {
            delete GManager;
            GManager = nullptr;
        }
    }
    return GManager;
}

void SndDestroyObjectManager()
{
    // GManager stays set while the destructor runs, so references dropped by unloading objects
    // still reach this manager.
    delete GManager;
    GManager = nullptr;
}

// Takes over the reference the handle already carries and adds none; the result gives it back when
// destroyed.
CObjectUFReference CObjectUFReference::FromHandle(UnionFriendlyObjectHandle Handle)
{
    CObjectUFReference Result;
    Result.Handle = Handle;
    return Result;
}

// An address is merely carried: it has no record, no count and no release.
CObjectUFReference CObjectUFReference::FromAddress(void* Address)
{
    CObjectUFReference Result;
    Result.Address = Address;
    return Result;
}

CObjectUFReference::CObjectUFReference(const CObjectUFReference& Other) : Handle(Other.Handle), Address(Other.Address)
{
    if (!Handle.IsNull())
        if (SndObjectManager* Manager = SndGetObjectManager())
            Manager->AddReference(Handle);
}

CObjectUFReference& CObjectUFReference::operator=(const CObjectUFReference& Other)
{
    if (this != &Other)
    {
        // The new reference is added before the old one goes. If both sides share an object with
        // one reference left to lose, releasing first could unload it; this way the count goes up
        // by one and back.
        if (!Other.Handle.IsNull())
            if (SndObjectManager* Manager = SndGetObjectManager())
                Manager->AddReference(Other.Handle);
        Release();
        Handle = Other.Handle;
        Address = Other.Address;
    }
    return *this;
}

CObjectUFReference::~CObjectUFReference()
{
    Release();
}

// A handle takes precedence over an address. The record is looked up at each call, so a handle
// whose object failed to load gives null.
void* CObjectUFReference::GetObject() const
{
    if (Handle.IsNull())
        return Address;
    SndObjectManager* Manager = SndGetObjectManager();
    SndObjectInfo* Info = Manager ? Manager->GetInfo(Handle) : nullptr;
    return Info ? Info->GetObjectInternal() : nullptr;
}

void CObjectUFReference::Release()
{
    if (!Handle.IsNull())
        if (SndObjectManager* Manager = SndGetObjectManager())
            Manager->ReleaseHandle(Handle);
    // ReleaseHandle clears the index itself; this covers the case without a manager.
    Handle.Index = 0;
    Address = nullptr;
}

namespace
{

// The id is used as it stands, type bits included. The reference returned owns what the acquire
// added, even when no object could be loaded.
CObjectUFReference AcquireReference(uint32_t Id)
{
    SndObjectManager* Manager = SndGetObjectManager();
    return Manager ? CObjectUFReference::FromHandle(Manager->AcquireLoadedHandle(Id)) : CObjectUFReference();
}

// -1 and ids with type bits are no editor ids.
bool CheckEditorId(uint32_t EditorId)
{
    // -1 has every bit set and would fail the mask test too; testing it first gives it its own
    // message.
    if (EditorId == 0xFFFFFFFFu)
    {
        SND_fn_vDisplayError(SndErrFatal, "Invalid Editor Id.");
        return false;
    }
    if (EditorId & SND_E_ADOT_MASK)
    {
        SND_fn_vDisplayError(SndErrFatal, "Editor Id shouldn't have SND_E_ADOT_MASK bits set.");
        return false;
    }
    return true;
}

} // namespace

CObjectUFReference SndAtomicGetBinRes(uint32_t Id)
{
    return AcquireReference(Id);
}

CObjectUFReference SndAtomicGetBinEvent(uint32_t Id)
{
    return AcquireReference(Id);
}

void* SND_fn_pGetBinSndData(uint32_t, void* Data)
{
    return Data;
}

SNDObjectHandle SndAtomicGetSoundEventHandle(uint32_t EditorId)
{
    if (!CheckEditorId(EditorId))
        return 0;
    const uint32_t Id = EditorId | SndObjectTypeEvent;
    SndSoundLockScope Lock;
    SndObjectManager* Manager = SndGetObjectManager();
    if (!Manager)
        return 0;
    // Acquired and released at once: nothing is loaded, so a handle comes back even for an id that
    // has no object file. A record that already exists ends with the count it had.
    UnionFriendlyObjectHandle Temporary = Manager->AcquireHandle(Id, 0);
    if (!SND_IsAtomicMode())
        _rivo_snd_assert("SND_IsAtomicMode()", Source, __LINE__);
    Manager->ReleaseHandle(Temporary);
    return Id;
}

// Never starts a load: a resource that is not in memory gives null.
void* SndAtomicGetResFromEdId(uint32_t EditorId)
{
    SndObjectManager* Manager = SndGetObjectManager();
    if (!Manager)
        return nullptr;
    const uint32_t Id = EditorId | SndObjectTypeResource;
    SndObjectInfo* Info = Manager->FindInfo(Id);
    if (!Info || !Info->Object)
        return nullptr;
    void* Resource = Info->Object;
    // The reference stays: the resource is kept while the caller uses it.
    Manager->AcquireHandle(Id, Info->LoadData);
    return Resource;
}
