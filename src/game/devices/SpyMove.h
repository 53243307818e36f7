#pragma once
// The spy movement tracking devices. Detection zones watch pawns cross their
// box and announce them; a manager remembers each spy an entry zone reports
// for a while and announces its activation and, later, its release; stations
// keep the spies their zone reports, and the AI reads a weight from them.
// Each receiver reads the pawn from the device that sent the event, so each
// checks the sender's class. The AI knowledge calls UpdateDetection,
// ReleaseSpy, ForgetPawn and the station's queries by name.

#include "game/devices/Device.h"

class APawn;

// The detection's sensor events: a pawn came in (4), one went out (6).
inline constexpr int32_t SpySensor_Intrusion = 4;
inline constexpr int32_t SpySensor_Exit = 6;
// The package version from which a station stores its data.
inline constexpr int32_t SpyStationDataVersion = 249;

class ASpyMoveDetection : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(ASpyMoveDetection, AInterestPoint, u"SpyMoveDetection")

public:
    ASpyMoveDetection() = default;
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t ClearDestroyedNativeReferences() override;

    // The box against the level's pawns (server): Seen are the pawns the
    // caller's knowledge sees.
    void UpdateDetection(const TArray<APawn*>& Seen);
    void ForgetPawn(APawn* Pawn);

    FVector DetectionExtent;
    uint8_t eDetectionType = 0;
    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0;
    TArray<FName> aInputEvents1;
    TArray<FName> aInputEvents2;
    TArray<FName> aInputEvents3;
    TArray<FTimedEvent> aOutputIntrusion;
    TArray<FTimedEvent> aOutputExit;
    TArray<FTimedEvent> aOutputActivate;
    TArray<FTimedEvent> aOutputDeactivate;
    TArray<FTimedEvent> aOutputEnable;
    TArray<FTimedEvent> aOutputDisable;
    TArray<APawn*> m_TrackedPawns;
    TArray<APawn*> m_ExitPawns;
    APawn* m_LastIntruder = nullptr;
    APawn* m_LastExited = nullptr;
    APawn* m_ActivatedPawn = nullptr;
    APawn* m_DeactivatedPawn = nullptr;
    int32_t DetectionFlags = 0;
};

// The zones a manager takes its spies from (they add nothing else).
class ASpyEntryDetection : public ASpyMoveDetection
{
    MG_DECLARE_CLASS(ASpyEntryDetection, ASpyMoveDetection, u"SpyEntryDetection")
public:
    ASpyEntryDetection() = default;
};
class ASpyEntryExitDetection : public ASpyMoveDetection
{
    MG_DECLARE_CLASS(ASpyEntryExitDetection, ASpyMoveDetection, u"SpyEntryExitDetection")
public:
    ASpyEntryExitDetection() = default;
};
class ASpyExitDetection : public ASpyMoveDetection
{
    MG_DECLARE_CLASS(ASpyExitDetection, ASpyMoveDetection, u"SpyExitDetection")
public:
    ASpyExitDetection() = default;
};

struct FPendingSpy
{
    APawn* Pawn = nullptr;
    float ActivationEnd = 0.0f;
    float ReleaseTime = 0.0f;
};

class ASpyMoveManager : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(ASpyMoveManager, AInterestPoint, u"SpyMoveManager")

public:
    ASpyMoveManager() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t ClearDestroyedNativeReferences() override;

    // Releases the first record whose activation has run out (server, one per tick).
    void CheckTimeouts();
    void ReleaseSpy(APawn* Pawn);
    void ForgetPawn(APawn* Pawn);

    float fReleaseDelay = 0.0f;
    float fActivationDelay = 0.0f;
    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0;
    TArray<FName> aInputEvents1;
    TArray<FTimedEvent> aOutputActivate;
    TArray<FTimedEvent> aOutputDeactivate;
    TArray<FPendingSpy> m_PendingSpies;
    APawn* m_ActivatedPawn = nullptr;
    APawn* m_DeactivatedPawn = nullptr;
};

class ASpyMoveStation : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(ASpyMoveStation, AInterestPoint, u"SpyMoveStation")

public:
    ASpyMoveStation() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t ClearDestroyedNativeReferences() override;
    void SerializeContents(FSerializer& Ar) override;
    // The station's stored data (from its version on): weight, location, mode.
    void SerializeStationData(FSerializer& Ar);

    // How much the AI wants to go there: 0 without spies or weight.
    float GetSpyScore() const;
    void CopySpies(TArray<APawn*>& Out) const { Out = m_Spies; }
    void RemoveSpy(APawn* Pawn);

    TArray<APawn*> m_Spies;
    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0;
    TArray<FName> aInputEvents1;
    TArray<FName> aInputEvents2;
    TArray<FName> aInputEvents3;
    FVector StationLocation;
    int32_t iStationWeight = 0;
    uint8_t eStationMode = 0;
};

// The operations the mercenaries' knowledge calls on the tracking devices,
// by actor (an actor of another class is left alone). A detection zone gets
// the enemy pawns its perceiver sees (server); a manager is told of a spy
// an AI sees, which releases its pending record; a station's spies and
// score are read (false for another actor); a pawn going away is forgotten
// by every tracking device of the level.
void ReportSeenPawns(AActor* Detection, const TArray<APawn*>& Seen);
void ReportSeenSpy(AActor* Manager, APawn* Pawn);
bool ReadSpyStation(AActor* Station, TArray<APawn*>& OutSpies, float& OutScore);
void ForgetTrackedActor(ULevel* Level, AActor* Actor);

const FNativeFunctionRow* GetSpyMoveNativeRows(int32_t& Count);
