#pragma once
// The circuit breaker: a switch box driven by messages alone (repair, hack,
// stick, on, off, toggle); each state it enters fires an output list through
// which the level switches what hangs on it.

#include "game/devices/Device.h"

class ACircuitBreaker : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(ACircuitBreaker, AInterestPoint, u"CircuitBreaker")

public:
    ACircuitBreaker() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }

    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0; // repair
    TArray<FName> aInputEvents1; // hack
    TArray<FName> aInputEvents2; // stick
    TArray<FName> aInputEvents3; // on
    TArray<FName> aInputEvents4; // off
    TArray<FName> aInputEvents5; // toggle
    TArray<FTimedEvent> aOutputOn;
    TArray<FTimedEvent> aOutputOff;
    TArray<FTimedEvent> aOutputHacked;
    TArray<FTimedEvent> aOutputRepaired;
    TArray<FTimedEvent> aOutputSticked;
};

const FNativeFunctionRow* GetCircuitBreakerNativeRows(int32_t& Count);
