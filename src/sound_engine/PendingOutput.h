#pragma once
// Stand-ins between the sound engine and the parts of it still to come:
// each block names the module it stands for and goes when that module's
// issue brings the real one.

#include <cstdint>

// ===========================================================================
// event engine stand-in
//
// The event engine's interface as the sound propagation calls it, answered
// by a recorder: it hands out instance ids, keeps which instances play on
// which object, records every call for the tests, and never plays a sound.
// The event engine's own issue replaces it and deletes this block.

// A callback of an object type's 16-entry table; the sound engine calls it
// with the object first. Entry 0 (position): A1 = float[3] out. Entry 6
// (openings): A1 = the openings record. Entry 12 (name): A1 = char*
// destination, A2 = its length. Entries 14 and 15: A1 = entries, A2 = count.
using SndObjectCallback = intptr_t (*)(void* Object, intptr_t A1, intptr_t A2, intptr_t A3, intptr_t A4, intptr_t A5);
struct SndObjectTypeCallbacks
{
    SndObjectCallback Entries[16];
};

// The batch entries of table entries 14 and 15: an object word (native
// width, since it holds an address until the forwarder swaps in the game's
// 32-bit handle) and the entry's further words.
struct SndObjectBatchEntry8
{
    uintptr_t Object;
    uint32_t Value;
};
struct SndObjectBatchEntry20
{
    uintptr_t Object;
    uint32_t Words[4];
};

using SndObjectNameFormatter = intptr_t (*)(void* Object, intptr_t Destination, intptr_t Length, intptr_t, intptr_t,
                                            intptr_t);

// The arguments a play was made with, as kept while it plays.
struct SndEventPlayArguments
{
    uint32_t EventHandle;
    uint32_t Arguments[3];
    float Value;
};

namespace SndEventEngine
{
int32_t PlayObjectEvent(void* Object, int32_t TypeId, uint32_t EventHandle, uint32_t Argument1, uint32_t Argument2,
                        uint32_t Argument3, float Value);
void SetInstanceParameter(int32_t InstanceId, float Value, uint32_t Extra);
int32_t IsInstanceActive(int32_t InstanceId);
int32_t IsObjectEventActive(void* Object, int32_t TypeId);
void PauseObjectEvent(void* Object, int32_t TypeId, float Time, uint32_t Extra);
void ResumeObjectEvent(void* Object, int32_t TypeId, float Time, uint32_t Extra);
void SetObjectEventParameter(void* Object, int32_t TypeId, float Value, uint32_t Extra);
void StopObjectEvent(void* Object, int32_t TypeId, float Value, float FadeTime, uint32_t Extra);
float GetObjectVolume(void* Object, int32_t TypeId);
void ChangeTypeVolumeWithFade(int32_t TypeId, float Volume, float FadeTime, uint32_t Extra);
int32_t RegisterObjectType(const SndObjectTypeCallbacks& Table, const void* NameObject);
void SetObjectTypeNameFormatter(int32_t TypeId, SndObjectNameFormatter Formatter);
} // namespace SndEventEngine

void SND_fn_vSetRetRollOffSoundObjectType(int32_t TypeId, SndObjectCallback Routine);
// The distance beyond which the played event cannot be heard, -1 unbounded.
float SND_fn_bGetInaudibleDistance(const SndEventPlayArguments& Arguments, void* Object);

// What the tests see of the stand-in.
namespace SndEventEngineStandIn
{
enum class ECall
{
    Play,
    SetInstanceParameter,
    PauseObject,
    ResumeObject,
    SetObjectParameter,
    StopObject,
    ChangeTypeVolume,
    RegisterType,
};
struct FCall
{
    ECall Kind;
    void* Object;
    int32_t TypeId;
    int32_t Instance; // the instance played or addressed
    float Value;
    float Second; // fade or time
    uint32_t EventHandle;
};
// Forgets every call, instance, type and answer.
void Reset();
// The calls so far (copied under the stand-in's lock).
int32_t CallCount();
FCall GetCall(int32_t Index);
int32_t CountCalls(ECall Kind);
// Ends an instance as if its sound finished.
void FinishInstance(int32_t InstanceId);
// The answer of SND_fn_bGetInaudibleDistance for every play (-1: unbounded).
void SetInaudibleDistance(float Distance);
// The callback table registered under a type id (null for none).
const SndObjectTypeCallbacks* TypeTable(int32_t TypeId);
} // namespace SndEventEngineStandIn
