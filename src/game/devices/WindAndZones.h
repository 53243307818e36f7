#pragma once
// Two devices of the versus maps. The wind blower pushes the physics objects
// of the actors touching it (and of a list of actors it names) with a
// strength that follows a curve over time and a falloff curve over the
// distance; its on and off states carry only the script's behaviour. The
// pawn zone detector counts the pawns inside its box (optionally of one
// team) and announces entries, exits and an empty zone through its outputs.

#include "game/devices/Device.h"

class UCurve;

// The blower's strength without a strength curve.
inline constexpr float WindDefaultStrength = 30.0f;
// AWindBlower::eBlowMode: along the blower's facing; any other value away from it.
inline constexpr uint8_t WindBlow_Facing = 1;

class AWindBlower : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(AWindBlower, AInterestPoint, u"WindBlower")

public:
    AWindBlower() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    // The range from the collision size when it has one.
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t ClearDestroyedNativeReferences() override;
    void SerializeContents(FSerializer& Ar) override;
    // The script's tick, then the blowing (in both states).
    void TickScriptAndTimers(float DeltaSeconds) override;

    // Moves the time on the strength curve and pushes every touching and
    // listed actor.
    void Blow(float DeltaSeconds);
    // The strength now (the time wraps once past the curve's length).
    float Strength();
    // The force the blower gives Actor at strength S (zero for an actor it
    // does not push); applied by Push to its physics object, else to the
    // particles of its soft body.
    FVector ForceOn(AActor* Actor, float S) const;
    void Push(AActor* Actor, float S);

    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0; // on
    TArray<FName> aInputEvents1; // off
    TArray<FName> aInputEvents2; // toggle
    uint8_t eBlowMode = 0;
    UObject* m_StrengthCurve = nullptr;
    UObject* m_FalloffCurve = nullptr;
    float fCurveTime = 0.0f;
    float fRange = 0.0f;
    TArray<AActor*> m_BlownActors;
};

// APawnZDD::iTeamFilter values that count one team; any other counts all.
class APawnZDD : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(APawnZDD, AInterestPoint, u"PawnZDD")

public:
    APawnZDD() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override { iPawnCount = 0; }
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    void TickScriptAndTimers(float DeltaSeconds) override;

    // The pawns inside the box that pass the team filter.
    int32_t CountPawns();
    // On the authority: the count, and one sensor event when it changed.
    void UpdateCount();

    FVector ZoneExtent;
    int32_t iTeamFilter = -1;
    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0; // off
    TArray<FName> aInputEvents1; // on
    TArray<FTimedEvent> aOutputLeft;
    TArray<FTimedEvent> aOutputCleared;
    TArray<FTimedEvent> aOutputEntered;
    int32_t iPawnCount = 0;
};

// Sensor events of the zone detector.
inline constexpr int32_t ZoneSensor_Entered = 4;
inline constexpr int32_t ZoneSensor_Cleared = 5;
inline constexpr int32_t ZoneSensor_Left = 6;

const FNativeFunctionRow* GetWindAndZoneNativeRows(int32_t& Count);
