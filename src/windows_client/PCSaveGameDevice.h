#pragma once
// UPCSaveGameDevice: the engine's save-game device on a PC. A player
// profile is the config file "<name>_prf.ini" in the System folder (the
// working folder); the device serves the engine's queued requests one per
// tick: list the profiles, save a profile, load a profile.
//
// Profile names reach file names: a name with a path separator, a drive
// colon, "..", or a control character is refused (the request finishes
// without touching any file and the log says why).

#include "core/Array.h"
#include "core/String.h"
#include "engine/EngineSubsystems.h"

#include <cstdint>

// Request kinds.
enum ESaveGameRequest : int32_t
{
    SAVEREQ_None = 0,
    SAVEREQ_ListProfiles = 1,
    SAVEREQ_SaveProfile = 2,
    SAVEREQ_LoadProfile = 6,
    SAVEREQ_KindCount = 7,
};

inline constexpr int32_t SaveGameQueueSize = 16;
// The property flag of the settings that make up a profile.
inline constexpr uint32_t ProfilePropertyMask = 0x4000;

class UPCSaveGameDevice : public USaveGameDevice
{
    MG_DECLARE_CLASS(UPCSaveGameDevice, USaveGameDevice, u"PCSaveGameDevice")

public:
    UPCSaveGameDevice() = default;
    void SerializeContents(FSerializer& Ar) override;

    // Stores the owner, empties the queue, every result 0 and every kind idle.
    void Init(UEngine* InEngine) override;
    // Serves the first queued request.
    void Tick(float DeltaSeconds) override;

    // 1 when the queue is empty or its first kind is 0.
    int32_t IsIdle() const;
    // Appends a request (its kind's result 0, the kind busy); false when the
    // kind is unknown or the queue is full.
    bool QueueRequest(int32_t Kind, int32_t Parameter);
    // Ends the first request when it is of the kind; the next one becomes current.
    void FinishRequest(int32_t Kind);
    // Told after each finished request; nothing to do on a PC.
    virtual void RequestDone(int32_t Parameter);
    // Removes the profile's file; false for a refused name or no such file.
    bool DeleteProfile(const char16_t* Name);

    // Whether a profile name may become a file name.
    static bool IsSafeProfileName(const char16_t* Name);
    // "<name>_prf" (the settings store adds ".ini").
    static FString ProfileConfigName(const char16_t* Name);

    UEngine* Owner = nullptr;
    UObject* ProfileObject = nullptr; // its 0x4000 config properties make up a profile
    int32_t Idle[SAVEREQ_KindCount] = {1, 1, 1, 1, 1, 1, 1};
    int32_t CurrentParameter = 0;
    FString ProfileFileName;
    TArray<FString> ProfileList;
    FString ProfileName;
    int32_t Results[SAVEREQ_KindCount] = {};
    int32_t QueueKinds[SaveGameQueueSize] = {};
    int32_t QueueParameters[SaveGameQueueSize] = {};
    int32_t QueueCount = 0;
    // Added by the PC device.
    FString ProfilePath;
    // A second game folder whose "System\" profiles are listed too (empty: none).
    FString AlternateBaseFolder;

private:
    void ListProfilesIn(const FString& Folder);
};
