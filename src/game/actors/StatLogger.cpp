/*
 * Keeps match statistics in two value arrays, one for integers and booleans and one for floats,
 * with descriptors that map an id to its slot. InitStats must lay the arrays out first; until then
 * lookups find nothing and reads give zero. On the authority each successful actor tick may start
 * a replication pass, which picks the stalest descriptors and calls script functions by name. The
 * handlers below take the values that arrive and store them, and answer a request for a client's
 * value with the matching client-to-server call.
 */
#include "game/actors/StatLogger.h"

#include "engine/actor/InfoActors.h"
#include "object/objects/Class.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>
#include <vector>

MG_IMPLEMENT_CLASS(AStatLogger)

int32_t AStatLogger::TickActor(float DeltaSeconds, int32_t TickType)
{
    // The base tick runs first and may end with the actor marked for deletion, so that is checked
    // before replicating. Its result is returned unchanged.
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    if (Ticked && !IsBeingDeleted() && msNetwork.Role == ROLE_Authority)
        ReplicationPass(DeltaSeconds);
    return Ticked;
}

void AStatLogger::InitStats()
{
    // A second layout would clear values already counted, so a ready table is left alone.
    if (bStatsReady || Stats.Num() == 0)
        return;
    IntValues.Empty();
    FloatValues.Empty();
    for (FStatDescriptor& Stat : Stats)
    {
        // Every type but float lives in the integer array, booleans included.
        TArray<int32_t>* Ints = Stat.Type == STAT_Float ? nullptr : &IntValues;
        // ValueIndex is the first slot of the statistic, and extra client slots follow directly
        // after it. With 4 slots per client statistic, the order server int, client int, server
        // float, server int gets the indexes 0, 1, 0 and 5.
        Stat.ValueIndex = Ints ? Ints->AddZeroed() : FloatValues.AddZeroed();
        if (Stat.Scope == STATSCOPE_Client && SlotsPerClientStat > 1)
        {
            if (Ints)
                Ints->AddZeroed(SlotsPerClientStat - 1);
            else
                FloatValues.AddZeroed(SlotsPerClientStat - 1);
        }
    }
    // From here on FindStat answers, so this is set only after every descriptor has its index.
    bStatsReady = true;
    LastReplicationTime = 0.0f;
    ElapsedTime = 0.0f;
}

FStatDescriptor* AStatLogger::FindStat(int32_t Id)
{
    if (!bStatsReady)
        return nullptr;
    // The search is linear, and with duplicate ids the first descriptor wins.
    for (FStatDescriptor& Stat : Stats)
        if (Stat.Id == Id)
            return &Stat;
    return nullptr;
}

namespace
{
// Accepts a null descriptor, so a FindStat result can be passed straight in. Null comes back for a
// float statistic or an index outside the array. The pointer goes straight into the array, so
// don't keep it across a new layout.
int32_t* IntSlot(AStatLogger* Logger, const FStatDescriptor* Stat)
{
    if (!Stat || Stat->Type == STAT_Float || Stat->ValueIndex < 0 || Stat->ValueIndex >= Logger->IntValues.Num())
        return nullptr;
    return &Logger->IntValues[Stat->ValueIndex];
}

// The float counterpart of IntSlot: anything but a float statistic gives null, so no caller can
// read a slot from the wrong array.
float* FloatSlot(AStatLogger* Logger, const FStatDescriptor* Stat)
{
    if (!Stat || Stat->Type != STAT_Float || Stat->ValueIndex < 0 || Stat->ValueIndex >= Logger->FloatValues.Num())
        return nullptr;
    return &Logger->FloatValues[Stat->ValueIndex];
}
} // namespace

// Out is always written, with 0 when there is no integer slot; only the result tells a real 0 from
// an unknown id or a float statistic. Booleans can be read this way too.
bool AStatLogger::GetValue(int32_t Id, int32_t& Out)
{
    const int32_t* Slot = IntSlot(this, FindStat(Id));
    Out = Slot ? *Slot : 0;
    return Slot != nullptr;
}

bool AStatLogger::GetValueF(int32_t Id, float& Out)
{
    const float* Slot = FloatSlot(this, FindStat(Id));
    Out = Slot ? *Slot : 0.0f;
    return Slot != nullptr;
}

void AStatLogger::ModifyStat(int32_t Id, int32_t Amount)
{
    FStatDescriptor* Stat = FindStat(Id);
    // IntSlot would also accept a boolean, so the type is tested here to keep booleans from being
    // added to.
    if (Stat && Stat->Type == STAT_Int)
        if (int32_t* Slot = IntSlot(this, Stat))
            *Slot += Amount;
}

void AStatLogger::ModifyStatF(int32_t Id, float Amount)
{
    // No type test is needed, as FloatSlot already refuses everything but floats.
    if (float* Slot = FloatSlot(this, FindStat(Id)))
        *Slot += Amount;
}

void AStatLogger::Inc(int32_t Id)
{
    FStatDescriptor* Stat = FindStat(Id);
    if (!Stat)
        return;
    // One entry point serves both number types. A boolean falls through to FloatSlot, which
    // returns null, so it stays unchanged.
    if (Stat->Type == STAT_Int)
    {
        if (int32_t* Slot = IntSlot(this, Stat))
            *Slot += 1;
    }
    else if (float* Slot = FloatSlot(this, Stat))
        *Slot += 1.0f;
}

void AStatLogger::ResetStats()
{
    if (!bStatsReady)
        return;
    // Only the values go to zero. The layout, the ready flag and the replication times stay, so
    // indexes remain valid.
    for (int32_t& Value : IntValues)
        Value = 0;
    for (float& Value : FloatValues)
        Value = 0.0f;
}

// Overwrites instead of adding, so receiving the same value twice does no harm. Unknown ids and
// types other than int are dropped silently.
void AStatLogger::StoreFromServer(int32_t Id, int32_t Value)
{
    FStatDescriptor* Stat = FindStat(Id);
    if (Stat && Stat->Type == STAT_Int)
        if (int32_t* Slot = IntSlot(this, Stat))
            *Slot = Value;
}

void AStatLogger::StoreFromServerF(int32_t Id, float Value)
{
    if (float* Slot = FloatSlot(this, FindStat(Id)))
        *Slot = Value;
}

bool AStatLogger::StoreFromClient(int32_t Id, int32_t Value)
{
    FStatDescriptor* Stat = FindStat(Id);
    // The scope is tested before anything is stored, so a client's answer cannot overwrite a
    // server or local statistic.
    if (!Stat || Stat->Scope != STATSCOPE_Client)
        return false;
    const int32_t* Slot = IntSlot(this, Stat);
    StoreFromServer(Id, Value);
    // StoreFromServer reports nothing, so the result repeats its conditions: true means the value
    // was really stored. A boolean has a slot but still gives false.
    return Slot != nullptr && Stat->Type == STAT_Int;
}

bool AStatLogger::StoreFromClientF(int32_t Id, float Value)
{
    FStatDescriptor* Stat = FindStat(Id);
    if (!Stat || Stat->Scope != STATSCOPE_Client)
        return false;
    StoreFromServerF(Id, Value);
    // The slot exists only for a float statistic with a valid index, which is exactly when the
    // store above took effect.
    return FloatSlot(this, Stat) != nullptr;
}

void AStatLogger::ReplicationPass(float DeltaSeconds)
{
    ElapsedTime += DeltaSeconds;
    // The comparison is strict. With Tick at 1, passes at 0.5 and 1.0 seconds do nothing and one
    // at 1.5 runs; the next then needs more than 2.5.
    if (!(ElapsedTime - LastReplicationTime > float(Tick)))
        return;
    // Oldest first; among equal ages the later descriptor first.
    std::vector<int32_t> Order;
    // Indexes are sorted instead of the descriptors, so Stats keeps its order.
    for (int32_t I = 0; I < Stats.Num(); ++I)
        Order.push_back(I);
    // Ages are cut to whole seconds: at 5.7 seconds a statistic stamped 3 has age 2. Differences
    // below a second therefore count as ties.
    const auto Age = [this](int32_t I) { return int32_t(std::trunc(ElapsedTime - float(Stats[I].LastReplicated))); };
    // With three statistics never sent and RepPerTick at 1, index 2 goes first; its stamp then
    // makes it younger, so index 1 follows in the next pass, then index 0.
    std::stable_sort(Order.begin(), Order.end(),
                     [&](int32_t A, int32_t B) { return Age(A) != Age(B) ? Age(A) > Age(B) : A > B; });
    // A negative RepPerTick counts as 0, and the count never exceeds the number of descriptors.
    const int32_t Count = std::min<int32_t>(int32_t(Order.size()), std::max(RepPerTick, 0));
    for (int32_t N = 0; N < Count; ++N)
    {
        FStatDescriptor& Stat = Stats[Order[size_t(N)]];
        if (Stat.Scope == STATSCOPE_Server && Stat.Type == STAT_Int)
        {
            int32_t Value = 0;
            GetValue(Stat.Id, Value);
            FScriptEventCall Call(this, FName(u"INT_SyncServerToClient"));
            Call.Add(FScriptEventValue(int32_t(Stat.Id))).Add(FScriptEventValue(Value));
            Call.Call();
        }
        else if (Stat.Scope == STATSCOPE_Server && Stat.Type == STAT_Float)
        {
            float Value = 0.0f;
            GetValueF(Stat.Id, Value);
            FScriptEventCall Call(this, FName(u"FLOAT_SyncServerToClient"));
            Call.Add(FScriptEventValue(int32_t(Stat.Id))).Add(FScriptEventValue(Value));
            Call.Call();
        }
        else if (Stat.Scope == STATSCOPE_Client)
        {
            // The server sends only the id here; the value comes back later through the
            // client-to-server functions.
            FScriptEventCall Call(this, FName(u"RequestPlayerResult"));
            Call.Add(FScriptEventValue(int32_t(Stat.Id)));
            Call.Call();
        }
        // The stamp is set even when no branch sent anything, as for a local statistic. Otherwise
        // that entry would stay the oldest and take a place in every pass.
        Stat.LastReplicated = int32_t(std::trunc(ElapsedTime));
    }
    // The next interval counts from this pass, so time beyond Tick is not carried over.
    LastReplicationTime = ElapsedTime;
}

namespace
{
AStatLogger* Logger(UObject* Object)
{
    return Cast<AStatLogger>(Object);
}

void execResetStats(UObject* Object, void*, void*, uint32_t*)
{
    if (AStatLogger* L = Logger(Object))
        L->ResetStats();
}

void execGetValue(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id = P.Get<uint8_t>();
    // The id must be read before the output, in the order of the script's parameters. If the
    // object is not a logger, the output is not written.
    int32_t* Out = P.Out<int32_t>();
    if (AStatLogger* L = Logger(Object))
        L->GetValue(Id, *Out);
}

void execGetValueF(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id = P.Get<uint8_t>();
    float* Out = P.Out<float>();
    if (AStatLogger* L = Logger(Object))
        L->GetValueF(Id, *Out);
}

void execModifyStat(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id = P.Get<uint8_t>();
    const int32_t Amount = P.Get<int32_t>();
    if (AStatLogger* L = Logger(Object))
        L->ModifyStat(Id, Amount);
}

void execModifyStatF(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id = P.Get<uint8_t>();
    const float Amount = P.Get<float>();
    if (AStatLogger* L = Logger(Object))
        L->ModifyStatF(Id, Amount);
}

void execInc(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id = P.Get<uint8_t>();
    if (AStatLogger* L = Logger(Object))
        L->Inc(Id);
}

void execINTServerToClient(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id = P.Get<uint8_t>();
    const int32_t Value = P.Get<int32_t>();
    if (AStatLogger* L = Logger(Object))
        L->StoreFromServer(Id, Value);
}

void execFLOATServerToClient(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id = P.Get<uint8_t>();
    const float Value = P.Get<float>();
    if (AStatLogger* L = Logger(Object))
        L->StoreFromServerF(Id, Value);
}

// Unlike the server-to-client handlers, this goes through StoreFromClient for its scope check. A
// refusal is not reported back to the caller.
void execINTClientToServer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id = P.Get<uint8_t>();
    const int32_t Value = P.Get<int32_t>();
    if (AStatLogger* L = Logger(Object))
        L->StoreFromClient(Id, Value);
}

void execFLOATClientToServer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id = P.Get<uint8_t>();
    const float Value = P.Get<float>();
    if (AStatLogger* L = Logger(Object))
        L->StoreFromClientF(Id, Value);
}

// Answers the server's request: looks the statistic up in this logger, reads its value and calls
// the client-to-server function for its type with id, value and local controller. Unknown ids, a
// table not yet ready and booleans get no answer.
void execRequestPlayerResult(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id = P.Get<uint8_t>();
    AStatLogger* L = Logger(Object);
    FStatDescriptor* Stat = L ? L->FindStat(Id) : nullptr;
    if (!Stat || (Stat->Type != STAT_Int && Stat->Type != STAT_Float))
        return;
    // Without a level the controller is passed as null, and the answer is still sent.
    AActor* Local = L->Level ? L->Level->CacheLocalController() : nullptr;
    const bool bInt = Stat->Type == STAT_Int;
    // The function chosen must match the type of the value added below, int with int and float
    // with float.
    FScriptEventCall Call(L, FName(bInt ? u"INT_SyncClientToServer" : u"FLOAT_SyncClientToServer"));
    Call.Add(FScriptEventValue(int32_t(Id)));
    if (bInt)
    {
        int32_t Value = 0;
        L->GetValue(Id, Value);
        Call.Add(FScriptEventValue(Value));
    }
    else
    {
        float Value = 0.0f;
        L->GetValueF(Id, Value);
        Call.Add(FScriptEventValue(Value));
    }
    Call.Add(FScriptEventValue(static_cast<UObject*>(Local)));
    Call.Call();
}

// The sync rows carry the names that the script calls above use, with "exec" in front, so a
// renamed function has to change in both places.
const FNativeFunctionRow StatRows[] = {
    {1374, &execINTServerToClient, u"AStatLogger", u"execINT_SyncServerToClient"},
    {1375, &execFLOATServerToClient, u"AStatLogger", u"execFLOAT_SyncServerToClient"},
    {1376, &execINTClientToServer, u"AStatLogger", u"execINT_SyncClientToServer"},
    {1377, &execFLOATClientToServer, u"AStatLogger", u"execFLOAT_SyncClientToServer"},
    {1378, &execRequestPlayerResult, u"AStatLogger", u"execRequestPlayerResult"},
    {1382, &execModifyStat, u"AStatLogger", u"execModifyStat"},
    {1383, &execModifyStatF, u"AStatLogger", u"execModifyStatF"},
    {1384, &execGetValue, u"AStatLogger", u"execGetValue"},
    {1385, &execGetValueF, u"AStatLogger", u"execGetValueF"},
    {1425, &execResetStats, u"AStatLogger", u"execResetStats"},
    {1426, &execInc, u"AStatLogger", u"execInc"},
    {1427, &execInc, u"AStatLogger", u"execDec"},
};
} // namespace

const FNativeFunctionRow* GetStatLoggerNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(StatRows) / sizeof(StatRows[0]));
    return StatRows;
}
