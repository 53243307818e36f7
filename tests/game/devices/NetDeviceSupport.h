#pragma once
// Devices over a real connection: the device classes registered with their
// tables and script mirror, and devices spawned on the server as replicated
// script classes over the device's class, wired and started there.

#include "net/ReplicationTestSupport.h"
#include "DeviceTestSupport.h"

#include "game/GameClasses.h"
#include "game/actors/InterestMachine.h"
#include "game/devices/DeviceClasses.h"

#include "../InterestPointMirror.h"

class NetDeviceTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetDeviceNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        InstallInterestPointRules();
        BuildAllDeviceTables();
        DeclareInterestPointScriptMembers();
    }
    void TearDown() override
    {
        RemoveInterestPointRules();
        ReplicationTest::TearDown();
    }

    // A replicated script class over the device's class.
    UClass* NetClass(const char16_t* Name, UClass* Device)
    {
        UClass* Class = MakeActorClass(Name, {}, {}, Device);
        auto* Defaults = static_cast<AActor*>(Class->GetDefaultObject());
        Defaults->msNetwork.Role = ROLE_Authority;
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Defaults->msNetwork.NetUpdateRate = 100.0f;
        return Class;
    }
    template <class T, class FWire>
    T* SpawnOnServer(const char16_t* Name, FWire&& Wire, const FVector& Where)
    {
        auto* Device =
            static_cast<T*>(Server.Level->SpawnActorOfClass(NetClass(Name, T::StaticClass()), FName(), Where, FRotator()));
        if (!Device)
            return nullptr;
        WireAndStartDevice(*Device, Wire);
        return Device;
    }
    static TArray<FTimedEvent> Sends(const char16_t* Name) { return {FTimedEvent{FName(Name), 0.0f}}; }
    static TArray<FName> Hears(const char16_t* Name) { return {FName(Name)}; }

    // Steps both sides, ticking the copy as the client's level would, until
    // it shows the server's current state.
    bool Follows(AInterestPoint* Point)
    {
        AInterestPoint* Copy = nullptr;
        const bool Done = StepUntil(
            [&]
            {
                Copy = static_cast<AInterestPoint*>(ClientCopy(Point));
                if (!Copy)
                    return false;
                Copy->TickScriptAndTimers(0.02f);
                return Copy->GetCurrentStateName() == Point->GetCurrentStateName();
            });
        if (Done)
        {
            EXPECT_LT(Copy->msNetwork.Role, ROLE_Authority);
        }
        return Done;
    }
};
