/*
 * Creates, takes, releases and destroys two process-wide mutexes, and reports waits that go wrong.
 * The public functions pick one of two lock descriptions and hand it to shared helpers: a take
 * checks that the mutex exists, waits, and on an unexpected result reports the last recorded owner
 * before waiting again. Start-up must run before the first take, since without a mutex a take
 * reports and returns holding nothing. Owner records are made on demand in sound engine memory, so
 * that memory must still work when the locks are stopped.
 */
#include "sound_engine/base/SndThread.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"

#include <atomic>
#include <new>

namespace
{

// The locks are the process's, not sound memory: they live while threads
// may wait on them, from the start to the stop of the engine.
std::atomic<plat::WaitableMutex*> GSoundMutex{nullptr};
std::atomic<plat::WaitableMutex*> GToolMutex{nullptr};
std::atomic<uint32_t> GThreadReady{0};
std::atomic<CThreadInformer*> GSoundInformer{nullptr};
std::atomic<CThreadInformer*> GToolInformer{nullptr};

// Ties a mutex slot to its owner record and error text so one set of helpers serves both locks.
// The members are references, so they see mutexes stored or cleared later.
struct LockKind
{
    std::atomic<plat::WaitableMutex*>& Mutex;
    std::atomic<CThreadInformer*>& Informer;
    const char* MissingText;
};

LockKind SoundLock{GSoundMutex, GSoundInformer, "g_hMutexSnd is NULL; maybe RIVO is currenlty not initialized."};
LockKind ToolLock{GToolMutex, GToolInformer, "g_hMutexTool is NULL; maybe RIVO is currenlty not initialized."};

CThreadInformer* InformerOf(std::atomic<CThreadInformer*>& Slot)
{
    CThreadInformer* Informer = Slot.load();
    if (Informer)
        return Informer;
    void* Block = SND_fn_pvMallocSnd(sizeof(CThreadInformer));
    if (!Block)
        return nullptr;
    CThreadInformer* Fresh = new (Block) CThreadInformer();
    // Two threads may both find the slot empty. One stores its record; for the other the exchange
    // fails and puts the stored record into Informer, so it discards its own and returns the
    // shared one.
    if (Slot.compare_exchange_strong(Informer, Fresh))
        return Fresh;
    Fresh->~CThreadInformer();
    SND_fn_vFreeSnd(Block);
    return Informer;
}

// The lock's mutex after the ready and existence checks, or null.
plat::WaitableMutex* CheckedMutex(LockKind& Kind)
{
    // The flag only leads to a report; the null test on the mutex below decides whether there is
    // anything to lock.
    if (!GThreadReady.load())
        SND_fn_vDisplayError(SndErrNotInitialized, "");
    plat::WaitableMutex* Mutex = Kind.Mutex.load();
    if (!Mutex)
        SND_fn_vDisplayError(SndErrMultiThreading, Kind.MissingText);
    return Mutex;
}

// A wait that did not take the lock: says who held it last, then waits again.
void ReportAndWaitAgain(LockKind& Kind, plat::WaitableMutex& Mutex)
{
    sndCString Message;
    // Without a record, or without a recorded owner, the message stays empty and the dead-lock
    // report still goes out.
    if (CThreadInformer* Informer = InformerOf(Kind.Informer))
        Informer->GetLastCriticalSectionOwnerMessage(Message);
    // Reported before the second wait, so the message appears even if that wait does not return.
    SND_fn_vDisplayError(SndErrDeadLock, Message.GetText());
    plat::WaitForObject(Mutex);
}

void Enter(LockKind& Kind)
{
    plat::WaitableMutex* Mutex = CheckedMutex(Kind);
    if (!Mutex)
        return;
    if (plat::WaitForObject(*Mutex) != plat::WaitObject0)
        ReportAndWaitAgain(Kind, *Mutex);
}

void Quit(LockKind& Kind)
{
    // No report for a missing mutex: a scope that ends after the locks were stopped simply does
    // nothing.
    if (plat::WaitableMutex* Mutex = Kind.Mutex.load())
        Mutex->Release();
}

void DestroyInformer(std::atomic<CThreadInformer*>& Slot)
{
    // Cleared first (created when absent), as the stop always did.
    if (CThreadInformer* Informer = InformerOf(Slot))
    {
        *Informer = CThreadInformer();
        // The slot is emptied before the record is destroyed, so a later lookup makes a new record
        // instead of finding this one.
        Slot.store(nullptr);
        Informer->~CThreadInformer();
        SND_fn_vFreeSnd(Informer);
    }
}

} // namespace

void CThreadInformer::SetLastCriticalSectionOwner(const char* FileName, int32_t Line)
{
    OwnerThread = SND_GetCurrentThreadId();
    // The string takes its own copy of the name.
    OwnerName = FileName;
    OwnerLine = Line;
}

void CThreadInformer::GetLastCriticalSectionOwnerMessage(sndCString& Out) const
{
    // A line of -1 means nothing was recorded. Assigning null then frees whatever text Out held
    // before.
    if (OwnerLine == -1)
    {
        Out = static_cast<const char*>(nullptr);
        return;
    }
    Out.Format("Last call by thread %x (line %d of %s)", OwnerThread, OwnerLine, OwnerName.GetText());
}

void SND_fn_vInitThreadSnd()
{
    // The exchange hands back the previous mutex for deletion, null on the first start. The new
    // one is created already owned by this thread.
    delete GSoundMutex.exchange(new plat::WaitableMutex(true));
    delete GToolMutex.exchange(new plat::WaitableMutex(true));
    // Set last, when both mutexes are in place.
    GThreadReady.store(1);
}

void SND_fn_vDesInitThreadSnd()
{
    // Both slots are emptied first, so new takes find no mutex; the objects themselves are deleted
    // only at the end. The releases match the ownership taken at creation, so this belongs on the
    // thread that started the locks.
    plat::WaitableMutex* Sound = GSoundMutex.exchange(nullptr);
    plat::WaitableMutex* Tool = GToolMutex.exchange(nullptr);
    if (Sound)
        Sound->Release();
    if (Tool)
        Tool->Release();
    DestroyInformer(GSoundInformer);
    DestroyInformer(GToolInformer);
    delete Sound;
    delete Tool;
}

void SND_fn_vEnterCriticalSectionThreadSnd_()
{
    Enter(SoundLock);
}

void SND_fn_vQuitCriticalSectionThreadSnd()
{
    Quit(SoundLock);
}

void EnterCriticalSectionTool_()
{
    Enter(ToolLock);
}

void QuitCriticalSectionTool()
{
    Quit(ToolLock);
}

void SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(plat::WaitableObject& Other)
{
    plat::WaitableMutex* Mutex = CheckedMutex(ToolLock);
    if (!Mutex)
        return;
    // The result is WaitObject0 plus the index of the object that ended the wait, so the mutex
    // must stay first: 0 means the lock, 1 means Other.
    plat::WaitableObject* Objects[2] = {Mutex, &Other};
    const uint32_t Result = plat::WaitForAnyObject(Objects, 2);
    if (Result != plat::WaitObject0 && Result != plat::WaitObject0 + 1)
        ReportAndWaitAgain(ToolLock, *Mutex);
}

bool SndEnterToolLockOrObject(plat::WaitableObject& Other)
{
    plat::WaitableMutex* Mutex = CheckedMutex(ToolLock);
    if (!Mutex)
        return false;
    plat::WaitableObject* Objects[2] = {Mutex, &Other};
    const uint32_t Result = plat::WaitForAnyObject(Objects, 2);
    if (Result == plat::WaitObject0)
        return true;
    if (Result == plat::WaitObject0 + 1)
        return false;
    // Any other result leads to a report and a wait on the lock alone, with Other no longer
    // considered.
    ReportAndWaitAgain(ToolLock, *Mutex);
    return true;
}

// Every call gets the same record until the locks are stopped.
CThreadInformer* SndGetSoundLockInformer()
{
    return InformerOf(GSoundInformer);
}

CThreadInformer* SndGetToolLockInformer()
{
    return InformerOf(GToolInformer);
}
