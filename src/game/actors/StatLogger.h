#pragma once
// The statistics logger: a small table of named match statistics (int,
// float or boolean) kept in step between the server and its clients. Every
// Tick seconds the server sends the RepPerTick oldest server statistics
// through replicated script functions and asks the clients for the ones they
// own; a client may only answer for a statistic of client scope.

#include "core/Array.h"
#include "core/String.h"
#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

enum EStatType : uint8_t
{
    STAT_Int = 0,
    STAT_Float = 1,
    STAT_Bool = 2,
};
enum EStatScope : uint8_t
{
    STATSCOPE_Server = 0, // the server's value is sent to the clients
    STATSCOPE_Client = 1, // each client's value is asked for by the server
    STATSCOPE_Local = 2,  // never sent
};

struct FStatDescriptor
{
    uint8_t Id = 0;
    uint8_t Type = STAT_Int;
    uint8_t Scope = STATSCOPE_Server;
    int32_t ValueIndex = 0;
    int32_t LastReplicated = 0; // whole seconds of ElapsedTime
};

class AStatLogger : public AActor
{
    MG_DECLARE_CLASS(AStatLogger, AActor, u"StatLogger")

public:
    AStatLogger() = default;
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    // Lays the value arrays out (nothing once ready or without descriptors).
    void InitStats();
    // The descriptor of Id when the table is ready; null otherwise.
    FStatDescriptor* FindStat(int32_t Id);
    bool GetValue(int32_t Id, int32_t& Out);
    bool GetValueF(int32_t Id, float& Out);
    void ModifyStat(int32_t Id, int32_t Amount);
    void ModifyStatF(int32_t Id, float Amount);
    // Dec adds 1 too (the game counts both as one more event).
    void Inc(int32_t Id);
    void ResetStats();
    // A value from the server: stored into an int (type 0) or float statistic.
    void StoreFromServer(int32_t Id, int32_t Value);
    void StoreFromServerF(int32_t Id, float Value);
    // A value a client sends: refused unless the statistic is of client scope.
    bool StoreFromClient(int32_t Id, int32_t Value);
    bool StoreFromClientF(int32_t Id, float Value);
    // One replication pass when Tick seconds have gone by.
    void ReplicationPass(float DeltaSeconds);

    int32_t SlotsPerClientStat = 1;
    int32_t RepPerTick = 1;
    int32_t Tick = 1;
    TArray<int32_t> IntValues;
    TArray<float> FloatValues;
    TArray<FStatDescriptor> Stats;
    TArray<FString> StatNames;
    bool bStatsReady = false;
    float LastReplicationTime = 0.0f;
    float ElapsedTime = 0.0f;
};

const FNativeFunctionRow* GetStatLoggerNativeRows(int32_t& Count);
