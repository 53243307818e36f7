#pragma once
// The gamer profile device: stands between the game and the per-player
// profile storage. The engine makes it at start-up, selects the active
// profile through it, refreshes it while a travel is pending and asks it for
// a ready state; the menus and the online layer mark storage operations busy
// through it and wait at most five seconds for them.

#include "object/objects/Object.h"

#include <cstdint>

// The platform's profile and save storage behind the device: a destructor
// and 25 operations in a fixed slot order. The device calls the named ones;
// the menus and the HUD start storage operations with slot 15 and poll for
// their end with slots 17 and 25. Slots whose use lies outside the engine
// keep their slot number as their name.
class FProfileStorageInterface
{
public:
    virtual ~FProfileStorageInterface() = default;
    virtual void SetMode(int32_t Mode) = 0;        // slot 1
    virtual void Close() = 0;                      // slot 2
    virtual void SelectProfile(int32_t Index) = 0; // slot 3
    virtual uint8_t Slot4(int32_t) = 0;
    virtual uint8_t Refresh() = 0; // slot 5
    virtual uint8_t Slot6() = 0;
    virtual int32_t Slot7(int32_t) = 0;
    virtual uint8_t Slot8(int32_t) = 0;
    virtual int32_t Slot9(int32_t) = 0;
    virtual int64_t Slot10(int32_t) = 0;
    virtual double Slot11(int32_t) = 0;
    virtual float Slot12(int32_t) = 0;
    virtual int32_t Slot13(int32_t) = 0;
    virtual int32_t Slot14(int32_t) = 0;
    virtual int32_t BeginOperation() = 0; // slot 15
    virtual uint8_t Slot16() = 0;
    virtual uint8_t ReportReady() = 0; // slot 17: the started operation is done
    virtual uint8_t Slot18(int32_t) = 0;
    virtual uint8_t Slot19(int32_t, int32_t) = 0;
    virtual uint8_t Slot20(int32_t, int32_t, int32_t) = 0;
    virtual uint8_t Slot21(int32_t, int32_t, int32_t) = 0;
    virtual uint8_t Slot22(int32_t, int32_t) = 0;
    virtual uint8_t Slot23(int32_t, int32_t, int32_t) = 0;
    virtual uint8_t Slot24() = 0;
    virtual uint8_t Slot25() = 0;
};

// This platform's storage: every operation succeeds at once with a fixed answer.
class FPCProfileStorage : public FProfileStorageInterface
{
public:
    void SetMode(int32_t) override {}
    void Close() override {}
    void SelectProfile(int32_t) override {}
    uint8_t Slot4(int32_t) override { return 1; }
    uint8_t Refresh() override { return 1; }
    uint8_t Slot6() override { return 0; }
    int32_t Slot7(int32_t) override { return 5; }
    uint8_t Slot8(int32_t) override { return 0; }
    int32_t Slot9(int32_t) override { return 0; }
    int64_t Slot10(int32_t) override { return 0; }
    double Slot11(int32_t) override { return 0.0; }
    float Slot12(int32_t) override { return 0.0f; }
    int32_t Slot13(int32_t) override { return 0; }
    int32_t Slot14(int32_t) override { return 0; }
    int32_t BeginOperation() override { return 1; }
    uint8_t Slot16() override { return 1; }
    uint8_t ReportReady() override { return 1; }
    uint8_t Slot18(int32_t) override { return 1; }
    uint8_t Slot19(int32_t, int32_t) override { return 1; }
    uint8_t Slot20(int32_t, int32_t, int32_t) override { return 1; }
    uint8_t Slot21(int32_t, int32_t, int32_t) override { return 1; }
    uint8_t Slot22(int32_t, int32_t) override { return 1; }
    uint8_t Slot23(int32_t, int32_t, int32_t) override { return 1; }
    uint8_t Slot24() override { return 1; }
    uint8_t Slot25() override { return 1; }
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

    // Start-up by the engine: a new platform storage in mode 2, nothing selected.
    void StartStorage();
    // Installs a backend (owned from now on), replacing the current one.
    void SetStorage(FProfileStorageInterface* Backend);

    // Makes Index the selected profile (-1: none), dropping the cached objects.
    void Select(int32_t Index);
    // The backend refreshes while a profile with cached data is selected.
    void Refresh();
    // The backend's ready answer while a profile is selected; else 1.
    uint8_t Report();
    // Marks a storage operation busy from now on; the storage's answer to
    // starting it (0 when there is no storage or it did not start).
    int32_t BeginOperation();
    // 1 when no operation is busy or the busy one has run past the timeout
    // (which ends it); else 0.
    int32_t OperationDone();

    // Takes ownership of the two cached objects and marks the cache valid.
    void SetCache(FProfileCacheObject* A, FProfileCacheObject* B);

    FProfileStorageInterface* Storage = nullptr;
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
