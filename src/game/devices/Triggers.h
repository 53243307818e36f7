#pragma once
// The sound trigger (plays its sound event while on, switches itself off
// when the sound is over) and the music trigger (plays its music events on
// the players' machines when a named event reaches it, optionally once and
// for one side only). Without audio (a dedicated server) nothing plays, so
// a sound trigger stays on until a message switches it off.

#include "game/devices/Device.h"

// The sound trigger's "sound over" event.
inline constexpr int32_t SoundTriggerEvent_Over = 38;
// The slot the music trigger plays its music in.
inline constexpr int32_t MusicTriggerSoundSlot = 6;
// SoundFlags / MusicFlags.
inline constexpr int32_t STF_SoundStarted = 0x1;
inline constexpr int32_t MTF_PlayOnce = 0x1;
inline constexpr int32_t MTF_Played = 0x2;

class ASoundTrigger : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(ASoundTrigger, AInterestPoint, u"SoundTrigger")

public:
    ASoundTrigger() = default;
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }

    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0; // on
    TArray<FName> aInputEvents1; // off
    TArray<FName> aInputEvents2; // toggle
    TArray<FTimedEvent> aOutputStarted;
    TArray<FTimedEvent> aOutputStopped;
    int32_t SoundFlags = 0;
};

class AMusicTrigger : public AInterestPoint
{
    MG_DECLARE_CLASS(AMusicTrigger, AInterestPoint, u"MusicTrigger")

public:
    AMusicTrigger() = default;
    // Listens to its input list (server) before its first state.
    void GotoStartupState() override;
    void NotifySMS(int32_t Value) override;
    // On a player's machine: the team filter and the once-only rule, then the music.
    void PlayEvents();
    // Whether a player of that team (-1: none) hears the trigger.
    bool PassesTeamFilter(int32_t Team) const;

    int32_t iOutputEventCount = 0;
    TArray<UObject*> m_MusicEvents;
    int32_t MusicFlags = 0;
    TArray<FName> aInputEvents0;
    uint8_t eTeamFilter = 0;
    bool bListening = false;
};

const FNativeFunctionRow* GetTriggerNativeRows(int32_t& Count);
