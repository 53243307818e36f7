#pragma once
// The sound propagation's interface: plain operations over the one manager,
// each under the propagation's global lock. Every one but
// RPSP_InitSoundPropagation does nothing and answers its default while no
// manager exists.

#include "sound_engine/propagation/SndPropagationManager.h"

#include <cstdint>

int32_t RPSP_InitSoundPropagation();
void RPSP_DesinitSoundPropagation();
// The previous frequency; 0 without manager.
float RPSP_SetUpdateFrequency(float PassesPerSecond);

SNDZone* RPSP_AddZone(const SNDZoneDescription& Description);
SNDZone* RPSP_AddBinaryZone(const void* Data, uint32_t Size);
int32_t RPSP_RemoveZone(SNDZone* Zone);
int32_t RPSP_RemoveAllZones();
SNDPortal* RPSP_CreatePortal(const SNDPortalDescription& Description);
int32_t RPSP_DestroyPortal(SNDPortal* Portal);
int32_t RPSP_BuildPortalGraph();
int32_t RPSP_SetDynamicOccluderId(int32_t OldId, int32_t NewId);
void RPSP_SetDynamicOpeningState(SNDZone* Zone, int32_t OccluderId, float State);

SNDPropagatedType* RPSP_CreateSoundObjectType(const SNDPropagatedTypeDescription& Description, const void* NameObject);
void RPSP_SetSoundObjectTypeVolume(SNDPropagatedType* Type, float Volume, float Fade, uint32_t Extra);
void RPSP_SetMicroCallBack(void (*Callback)(float* XY, float* Z, SNDZone** Zone));
void RPSP_SetMicroOrientationCallBack(void* Callback);

void RPSP_Update();
int32_t RPSP_GetPathInfo(float X1, float Y1, SNDZone* Zone1, float X2, float Y2, SNDZone* Zone2, float* Length,
                         float* Obstruction, uint32_t* OpeningPairs, uint32_t OpeningCount);

int32_t RPSP_PlayObjectEvent(uint32_t GameHandle, SNDPropagatedType* Type, const uint32_t& EventHandle,
                             uint32_t Argument1, uint32_t Argument2, uint32_t Argument3, float Value);
void RPSP_SetInstanceParameter(int32_t PlayId, float Value, uint32_t Extra);
int32_t RPSP_IsInstanceActive(int32_t PlayId);
int32_t RPSP_IsObjectEventActive(uint32_t GameHandle, SNDPropagatedType* Type);
void RPSP_PauseObjectEvent(uint32_t GameHandle, SNDPropagatedType* Type, float Time, uint32_t Extra);
void RPSP_ResumeObjectEvent(uint32_t GameHandle, SNDPropagatedType* Type, float Time, uint32_t Extra);
void RPSP_PauseTypeEvents(SNDPropagatedType* Type, float Time, uint32_t Extra);
void RPSP_SetObjectEventParameter(uint32_t GameHandle, SNDPropagatedType* Type, float Value, uint32_t Extra);
void RPSP_SetTypeEventParameter(SNDPropagatedType* Type, float Value, uint32_t Extra);
void RPSP_StopObjectEvent(uint32_t GameHandle, SNDPropagatedType* Type, float Value, float Fade, uint32_t Extra);

// The game's dynamic opening (a door known by its id and its actor's
// handle) as the level sets it up: the opening that carries the door's id
// takes the actor's handle as its occluder id.
int32_t RPSP_AddDynamicOpening(int32_t Id, uint32_t ActorHandle);

// The other side's names for the same operations.
inline int32_t RPSP_CreateZoneFromData(const void* Data, uint32_t Size)
{
    return RPSP_AddBinaryZone(Data, Size) != nullptr;
}
inline int32_t RPSP_DestroyAllZones()
{
    return RPSP_RemoveAllZones();
}
inline int32_t RPSP_FinishZones()
{
    return RPSP_BuildPortalGraph();
}
inline void RPSP_FrameUpdate()
{
    RPSP_Update();
}
inline SNDPropagatedType* RPSP_CreateObjectType(const SNDPropagatedTypeDescription& Description, const void* NameObject)
{
    return RPSP_CreateSoundObjectType(Description, NameObject);
}
inline int32_t RPSP_PlayEvent(uint32_t GameHandle, SNDPropagatedType* Type, const uint32_t& EventHandle,
                              uint32_t Argument1, uint32_t Argument2, uint32_t Argument3, float Value)
{
    return RPSP_PlayObjectEvent(GameHandle, Type, EventHandle, Argument1, Argument2, Argument3, Value);
}
inline int32_t RPSP_ComputeObstruction(float X1, float Y1, SNDZone* Zone1, float X2, float Y2, SNDZone* Zone2,
                                       float* Length, float* Obstruction, uint32_t* OpeningPairs, uint32_t OpeningCount)
{
    return RPSP_GetPathInfo(X1, Y1, Zone1, X2, Y2, Zone2, Length, Obstruction, OpeningPairs, OpeningCount);
}
inline void RPSP_SetListenerZoneCallback(void (*Callback)(float* XY, float* Z, SNDZone** Zone))
{
    RPSP_SetMicroCallBack(Callback);
}
inline void RPSP_SetListenerOrientationCallback(void* Callback)
{
    RPSP_SetMicroOrientationCallBack(Callback);
}
