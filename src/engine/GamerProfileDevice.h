#pragma once
// The gamer profile device: stands between the game and the per-player
// profile storage. The engine makes it at start-up, selects the active
// profile through it, refreshes it while a travel is pending and asks it for
// a ready state; the menus and the online layer mark storage operations busy
// through it and wait at most five seconds for them.

#include "object/objects/Object.h"

#include <cstdint>

// The profile storage behind the device.
class FProfileStorageBackend
{
public:
    virtual ~FProfileStorageBackend() = default;
    virtual void SetMode(int32_t Mode) = 0;
    virtual void Close() = 0;
    virtual void SelectProfile(int32_t Index) = 0;
    virtual uint8_t BeginOperation() = 0;
    virtual uint8_t Refresh() = 0;
    virtual uint8_t ReportReady() = 0;
};

// This platform's storage: accepts every request at once.
class FPlatformProfileStorage final : public FProfileStorageBackend
{
public:
    void SetMode(int32_t) override {}
    void Close() override {}
    void SelectProfile(int32_t) override {}
    uint8_t BeginOperation() override { return 1; }
    uint8_t Refresh() override { return 1; }
    uint8_t ReportReady() override { return 1; }
};

// Data cached for the selected profile; owned by the device.
class FProfileCacheObject
{
public:
    virtual ~FProfileCacheObject() = default;
};

class UGamerProfileDevice : public USubsystem
{
    MG_DECLARE_CLASS(UGamerProfileDevice, USubsystem, u"GamerProfileDevice")

public:
    // Seconds a storage operation may stay busy before it counts as done.
    static constexpr double BusyTimeout = 5.0;

    UGamerProfileDevice() = default;
    ~UGamerProfileDevice() override;
    void TearDown() override;

    // Start-up by the engine: a new platform backend in mode 2, nothing selected.
    void StartStorage();
    // Installs a backend (owned from now on), replacing the current one.
    void SetStorage(FProfileStorageBackend* Backend);

    // Makes Index the selected profile (-1: none), dropping the cached objects.
    void Select(int32_t Index);
    // The backend refreshes while a profile with cached data is selected.
    void Refresh();
    // The backend's ready answer while a profile is selected; else 1.
    uint8_t Report();
    // Marks a storage operation busy from now on.
    void BeginOperation();
    // 1 when no operation is busy or the busy one has run past the timeout
    // (which ends it); else 0.
    int32_t OperationDone();

    // Takes ownership of the two cached objects and marks the cache valid.
    void SetCache(FProfileCacheObject* A, FProfileCacheObject* B);

    FProfileStorageBackend* Storage = nullptr;
    FProfileCacheObject* CachedA = nullptr;
    FProfileCacheObject* CachedB = nullptr;
    uint8_t bActive = 0;
    uint8_t bHasCache = 0;
    uint8_t bBusy = 0;
    // Seconds on the performance counter when the busy operation began.
    double BusySince = 0.0;

private:
    void DropCache();
    void ReleaseStorage();
};
