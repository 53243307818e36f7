#pragma once
// A level built in code with the device classes registered and their tables
// built, and helpers that wire devices by event names.

#include "engine/LevelTestSupport.h"

#include "engine/actor/InterestPoint.h"
#include "game/GameClasses.h"
#include "game/actors/InterestMachine.h"
#include "game/devices/DeviceClasses.h"
#include "object/objects/Class.h"

// Fills a spawned device's lists by Wire and starts it again (as a map's
// properties are before play begins: the spawn has bound them already, so
// they are bound again).
template <class T, class FWire>
void WireAndStartDevice(T& Device, FWire&& Wire)
{
    Wire(Device);
    AActor::RemoveFromNamedEventListeners(&Device);
    Device.ReceiveLinks.Empty();
    Device.SendLinks.Empty();
    Device.bDeviceStarted = false;
    Device.StartDevice();
}

class DeviceLevelTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        // The small game actors (the ECC's lights) and the devices.
        const FNativeClassRow* Engine = GetGameEngineNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Engine, Count);
        const FNativeClassRow* Rows = GetDeviceNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        const FNativeFunctionRow* Natives = GetDeviceNativeRows(Count);
        for (int32_t I = 0; I < Count; ++I)
            UClass::RegisterNativeFunction(Natives[I].NativeIndex, Natives[I].Entry, Natives[I].ClassName,
                                           Natives[I].FunctionName);
        InstallInterestPointRules();
        BuildAllDeviceTables();
        MakeLevel();
    }
    void TearDown() override
    {
        RemoveInterestPointRules();
        LevelTest::TearDown();
    }

    // A device of class T in its startup state, its lists filled by Wire
    // (as a map's properties are before play begins: the spawn has bound
    // them already, so they are bound again).
    template <class T, class FWire>
    T* SpawnDevice(FWire&& Wire, const FVector& Location = FVector())
    {
        auto* Device = static_cast<T*>(Spawn(T::StaticClass(), nullptr, Location));
        if (!Device)
            return nullptr;
        WireAndStartDevice(*Device, Wire);
        return Device;
    }
    template <class T>
    T* SpawnDevice()
    {
        return SpawnDevice<T>([](T&) {});
    }

    static TArray<FTimedEvent> Sends(std::initializer_list<const char16_t*> Names)
    {
        TArray<FTimedEvent> Out;
        for (const char16_t* Name : Names)
            Out.AddItem(FTimedEvent{FName(Name), 0.0f});
        return Out;
    }
    static TArray<FName> Hears(std::initializer_list<const char16_t*> Names)
    {
        TArray<FName> Out;
        for (const char16_t* Name : Names)
            Out.AddItem(FName(Name));
        return Out;
    }
    static FName State(const AInterestPoint* Device) { return Device->GetCurrentStateName(); }
};
