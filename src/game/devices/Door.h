#pragma once
// The sliding door and its second wing. The door opens by itself for pawns
// of its team standing in its detection box, closes when none is there,
// reopens when a pawn is caught while it closes, and is forced open by a hack
// (message 0) until the hack is over (message 1). Its wing follows the
// messages the door's output lists send it. Both slide along one axis of
// their start frame, their displacement read from a curve over a normalised
// time (0 closed, 1 open).

#include "core/math/Box.h"
#include "core/math/Coords.h"
#include "game/devices/Device.h"

class ADoorSlave;
class APawn;

// Door events: the sensor (a team pawn is there, nobody is) and the obstruction.
inline constexpr int32_t DoorSensor_Present = 4;
inline constexpr int32_t DoorSensor_Nobody = 5;
inline constexpr int32_t DoorObstruction = 6;
// The progression counter of group E a pawn opening a closed door counts.
inline constexpr int32_t DoorStat_Opened = 14;

// What the door and its wing share: the slide and its curves.
struct FDoorMotion
{
    UObject* m_OpeningCurve = nullptr;
    UObject* m_ClosingCurve = nullptr;
    float fOpeningTime = 0.0f;
    float fClosingTime = 0.0f;
    uint8_t eSlideAxis = 0;
    float fSlideDistance = 0.0f;
    uint8_t eDetectionAxis = 0;
    float fDetectionMargin = 0.0f;
    UObject* m_OpenSound = nullptr;
    UObject* m_CloseSound = nullptr;
    UObject* m_OpenStopSound = nullptr;
    UObject* m_CloseStopSound = nullptr;
    float fProgress = 0.0f;
    float fCurveValue = 0.0f;
    FCoords ClosedCoords;
    FVector SlideOffset;
    FBox DetectionBox;
};

class ADoor : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(ADoor, AInterestPoint, u"Door")

public:
    ADoor() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t ClearDestroyedNativeReferences() override;

    // How much the door stops sound between its zones (1 closed, 0 open).
    float GetPortalOcclusion() const;
    bool IsHacked() const;
    // The first pawn of the door's team in its box or its wing's (server).
    APawn* FindTeamPawn() const;
    // Copies the slide settings to the wing (which slides the other way).
    void CopySettingsToSlave();

    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0; // forced open by a hack
    TArray<FName> aInputEvents1; // the hack is over
    TArray<FTimedEvent> aOutputOpened;
    TArray<FTimedEvent> aOutputClosed;
    TArray<FTimedEvent> aOutputClosing;
    TArray<FTimedEvent> aOutputOpening;
    int32_t iTeam = 0;
    ADoorSlave* m_DoorSlave = nullptr;
    FDoorMotion Motion;
};

class ADoorSlave : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(ADoorSlave, AInterestPoint, u"DoorSlave")

public:
    ADoorSlave() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t ClearDestroyedNativeReferences() override;

    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0; // open
    TArray<FName> aInputEvents1; // close
    ADoor* m_MasterDoor = nullptr;
    FDoorMotion Motion;
};

// The displacement of a curve at time T (a missing or empty curve is the
// straight line from 0 to 1).
float DoorCurveValue(UObject* Curve, float T);

const FNativeFunctionRow* GetDoorNativeRows(int32_t& Count);
