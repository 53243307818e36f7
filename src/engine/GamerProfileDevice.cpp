// The gamer profile device.

#include "engine/GamerProfileDevice.h"

#include "core/TaggedNew.h"
#include "object/objects/Class.h"
#include "platform/win32/Clock.h"

// Passes profile selection, refresh and ready queries on to one owned storage backend, with flags
// that decide whether a call gets through. StartStorage or SetStorage supplies the backend and
// Select turns the device active or idle; SetCache has to follow Select, because selecting drops
// both cached objects. Busy time is kept here: BeginOperation stamps the start and OperationDone
// compares it with the clock, without asking the backend.
MG_IMPLEMENT_CLASS(UGamerProfileDevice)

namespace
{

double NowSeconds()
{
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

// Backends and cache objects live in the global allocator (tag "new").
template <class T>
void DeleteOwned(T*& Object)
{
    if (!Object)
        return;
    T* Dying = Object;
    Object = nullptr;
    Dying->~T();
    FreeMemory(Dying);
}

} // namespace

UGamerProfileDevice::~UGamerProfileDevice()
{
    TearDownOnceInDestructor();
    // A device that never registered (the class defaults) still frees what it holds.
    DropCache();
    ReleaseStorage();
}

void UGamerProfileDevice::TearDown()
{
    DropCache();
    ReleaseStorage();
    USubsystem::TearDown();
}

void UGamerProfileDevice::StartStorage()
{
    SetStorage(NewTagged<FPCProfileStorage>(u"new"));
    if (Storage)
        Storage->SetMode(2);
    bActive = 0;
    bHasCache = 0;
    bBusy = 0;
}

void UGamerProfileDevice::SetStorage(FProfileStorageInterface* Backend)
{
    // Installing the current backend again must change nothing: releasing it first would leave a
    // freed pointer installed.
    if (Backend == Storage)
        return;
    ReleaseStorage();
    Storage = Backend;
}

void UGamerProfileDevice::Select(int32_t Index)
{
    if (bHasCache)
        DropCache();
    if (Storage)
    {
        Storage->SelectProfile(Index);
        Storage->Close();
    }
    bActive = 0;
    bBusy = 0;
    bHasCache = 0;
    if (Index != -1)
        bActive = 1;
}

void UGamerProfileDevice::Refresh()
{
    if (bActive && Storage && bHasCache)
        Storage->Refresh();
}

uint8_t UGamerProfileDevice::Report()
{
    if (bActive && Storage)
        return Storage->ReportReady();
    return 1;
}

int32_t UGamerProfileDevice::BeginOperation()
{
    bBusy = 1;
    BusySince = NowSeconds();
    return Storage ? Storage->BeginOperation() : 0;
}

int32_t UGamerProfileDevice::OperationDone()
{
    if (!bBusy)
        return 1;
    // The comparison is strict: for an operation begun at 10.0 s, a call at 15.0 still answers 0
    // and one at 15.1 clears the flag and answers 1.
    if (NowSeconds() - BusySince > BusyTimeout)
    {
        bBusy = 0;
        return 1;
    }
    return 0;
}

void UGamerProfileDevice::SetCache(FProfileCacheObject* A, FProfileCacheObject* B)
{
    DropCache();
    CachedA = A;
    CachedB = B;
    bHasCache = (A || B) ? 1 : 0;
}

void UGamerProfileDevice::DropCache()
{
    DeleteOwned(CachedA);
    DeleteOwned(CachedB);
    bHasCache = 0;
}

void UGamerProfileDevice::ReleaseStorage()
{
    if (!Storage)
        return;
    Storage->Close();
    DeleteOwned(Storage);
}
