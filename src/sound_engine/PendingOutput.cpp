// Stand-ins between the sound engine and the parts of it still to come.
#include "sound_engine/PendingOutput.h"

#include <mutex>
#include <vector>

// ===========================================================================
// event engine stand-in

namespace
{

struct FInstance
{
    int32_t Id;
    void* Object;
    int32_t TypeId;
};
struct FVolume
{
    void* Object;
    int32_t TypeId;
    float Volume;
};

struct FStandIn
{
    std::mutex Mutex;
    std::vector<SndEventEngineStandIn::FCall> Calls;
    std::vector<FInstance> Instances;
    std::vector<FVolume> Volumes;
    std::vector<SndObjectTypeCallbacks> Types;
    int32_t NextInstance = 100;
    float Inaudible = -1.f;
};

FStandIn& StandIn()
{
    static FStandIn Shared;
    return Shared;
}

void Record(FStandIn& S, SndEventEngineStandIn::ECall Kind, void* Object, int32_t TypeId, int32_t Instance, float Value,
            float Second, uint32_t Handle = 0)
{
    S.Calls.push_back({Kind, Object, TypeId, Instance, Value, Second, Handle});
}

float* FindVolume(FStandIn& S, void* Object, int32_t TypeId)
{
    for (FVolume& Entry : S.Volumes)
        if (Entry.Object == Object && Entry.TypeId == TypeId)
            return &Entry.Volume;
    return nullptr;
}

} // namespace

namespace SndEventEngine
{

int32_t PlayObjectEvent(void* Object, int32_t TypeId, uint32_t EventHandle, uint32_t, uint32_t, uint32_t, float Value)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    const int32_t Id = S.NextInstance++;
    S.Instances.push_back({Id, Object, TypeId});
    if (!FindVolume(S, Object, TypeId))
        S.Volumes.push_back({Object, TypeId, 0.f});
    Record(S, SndEventEngineStandIn::ECall::Play, Object, TypeId, Id, Value, 0.f, EventHandle);
    return Id;
}

void SetInstanceParameter(int32_t InstanceId, float Value, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::SetInstanceParameter, nullptr, 0, InstanceId, Value, 0.f);
}

int32_t IsInstanceActive(int32_t InstanceId)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    for (const FInstance& Instance : S.Instances)
        if (Instance.Id == InstanceId)
            return 1;
    return 0;
}

int32_t IsObjectEventActive(void* Object, int32_t TypeId)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    for (const FInstance& Instance : S.Instances)
        if (Instance.Object == Object && Instance.TypeId == TypeId)
            return 1;
    return 0;
}

void PauseObjectEvent(void* Object, int32_t TypeId, float Time, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::PauseObject, Object, TypeId, -1, 0.f, Time);
}

void ResumeObjectEvent(void* Object, int32_t TypeId, float Time, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::ResumeObject, Object, TypeId, -1, 0.f, Time);
}

void SetObjectEventParameter(void* Object, int32_t TypeId, float Value, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::SetObjectParameter, Object, TypeId, -1, Value, 0.f);
    if (Value == 0.f) // stops and releases the object's events
        std::erase_if(S.Instances, [&](const FInstance& I) { return I.Object == Object && I.TypeId == TypeId; });
}

void StopObjectEvent(void* Object, int32_t TypeId, float Value, float FadeTime, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::StopObject, Object, TypeId, -1, Value, FadeTime);
    if (float* Volume = FindVolume(S, Object, TypeId))
        *Volume = Value;
    else
        S.Volumes.push_back({Object, TypeId, Value});
}

float GetObjectVolume(void* Object, int32_t TypeId)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    const float* Volume = FindVolume(S, Object, TypeId);
    return Volume ? *Volume : 0.f;
}

void ChangeTypeVolumeWithFade(int32_t TypeId, float Volume, float FadeTime, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::ChangeTypeVolume, nullptr, TypeId, -1, Volume, FadeTime);
}

int32_t RegisterObjectType(const SndObjectTypeCallbacks& Table, const void*)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Types.push_back(Table);
    Record(S, SndEventEngineStandIn::ECall::RegisterType, nullptr, int32_t(S.Types.size()), -1, 0.f, 0.f);
    return int32_t(S.Types.size());
}

void SetObjectTypeNameFormatter(int32_t TypeId, SndObjectNameFormatter Formatter)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    if (TypeId >= 1 && TypeId <= int32_t(S.Types.size()))
        S.Types[size_t(TypeId - 1)].Entries[12] = Formatter;
}

} // namespace SndEventEngine

void SND_fn_vSetRetRollOffSoundObjectType(int32_t TypeId, SndObjectCallback Routine)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    if (TypeId >= 1 && TypeId <= int32_t(S.Types.size()))
        S.Types[size_t(TypeId - 1)].Entries[13] = Routine;
}

float SND_fn_bGetInaudibleDistance(const SndEventPlayArguments&, void*)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Inaudible;
}

namespace SndEventEngineStandIn
{

void Reset()
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Calls.clear();
    S.Instances.clear();
    S.Volumes.clear();
    S.Types.clear();
    S.NextInstance = 100;
    S.Inaudible = -1.f;
}

int32_t CallCount()
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return int32_t(S.Calls.size());
}

FCall GetCall(int32_t Index)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Calls.at(size_t(Index));
}

int32_t CountCalls(ECall Kind)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    int32_t Count = 0;
    for (const FCall& Call : S.Calls)
        Count += Call.Kind == Kind;
    return Count;
}

void FinishInstance(int32_t InstanceId)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    std::erase_if(S.Instances, [&](const FInstance& I) { return I.Id == InstanceId; });
}

void SetInaudibleDistance(float Distance)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Inaudible = Distance;
}

const SndObjectTypeCallbacks* TypeTable(int32_t TypeId)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return TypeId >= 1 && TypeId <= int32_t(S.Types.size()) ? &S.Types[size_t(TypeId - 1)] : nullptr;
}

} // namespace SndEventEngineStandIn
