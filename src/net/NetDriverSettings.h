#pragma once
// The net driver's settings, read from section [Engine.NetDriver] of the
// system settings file. Every key is optional: a missing key keeps its
// default, and a value outside its sensible range is reported and also
// keeps the default, so one broken line costs only that line.

#include <cstdint>

class FSettingsStore;

// The speed range (bytes per second) and the lag that forces the minimum,
// for one role on the internet and on a LAN.
struct FNetSpeedRange
{
    int32_t InternetMax = 0;
    int32_t LanMax = 0;
    int32_t InternetMin = 0;
    int32_t LanMin = 0;
    int32_t StepUp = 0;
    float LagToTakeAction = 0.5f; // seconds
    float MaxAllowedLag = 2.0f;   // seconds

    int32_t Max(bool Lan) const { return Lan ? LanMax : InternetMax; }
    int32_t Min(bool Lan) const { return Lan ? LanMin : InternetMin; }
};

struct FNetDriverSettings
{
    float ConnectionTimeout = 60.0f;
    float InitialConnectTimeout = 60.0f;
    float KeepAliveTime = 0.2f;
    float RelevantTimeout = 5.0f;
    float SpawnPrioritySeconds = 1.0f;
    float ServerTravelPause = 4.0f;
    int32_t MaxClientRate = 25000;
    int32_t NetServerMaxTickRate = 20;
    int32_t LanServerMaxTickRate = 35;
    // The packet simulation of new connections (percent, percent, milliseconds, percent).
    int32_t DefaultPktLoss = 0;
    int32_t DefaultPktDup = 0;
    int32_t DefaultPktLag = 0;
    int32_t DefaultPktOrder = 0;
    FNetSpeedRange Client{20000, 20000, 2600, 2600, 100, 0.5f, 2.0f};
    FNetSpeedRange ListenServer{200000, 200000, 10000, 10000, 100, 0.5f, 2.0f};
    FNetSpeedRange DedicatedServer{200000, 200000, 10000, 10000, 100, 0.5f, 2.0f};
    int32_t MaxAcceptableUnAckBunch = 256;
};

// The section the settings live in.
inline constexpr const char16_t* NetDriverSettingsSection = u"Engine.NetDriver";

// Reads the settings over their defaults (nothing without a store) from the
// section of a settings file (null: the system file); answers how many
// values were refused.
int32_t ReadNetDriverSettings(FSettingsStore* Store, FNetDriverSettings& Settings, const char16_t* File = nullptr);
