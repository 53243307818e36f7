#pragma once
// The play layer's bridge to the voice manager: the resource, play and
// project code call these flat functions, each forwarding to one operation
// of the one voice manager (or a resource query of the voice layer), so
// they need not know the manager's class.

#include "sound_engine/voice/SndVoiceManager.h"

void SndVmShutdown();
int32_t SndVmGetMarkerWindow(SndVoice* Voice, const SndMarkerRequest& Request);
intptr_t SndVmFixSample(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const char* Name,
                        const SndDataBlock& Block);
int32_t SndVmEndTransfer(intptr_t Transfer);
int32_t SndVmFixMultitrack(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const char* Name,
                           const SndDataBlock& Block);
int32_t SndVmFixSilence(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem);
void SndVmReleaseSampleData(_tdstBlockResourceMem* Mem);
void SndVmSetDefaultRollOff(const _RollOffParam& RollOff);
void SndVmSetDopplerFactor(SndReal Factor);
void SndVmSetReverb(int32_t Id);
int32_t SndVmSetEax(int32_t On);
int32_t SndVmIsEaxCompatible();
// The output device object once the renderer made it, else null.
void* SndVmGetDeviceObject();
SndMicrophone* SndVmAddMicrophone(const SndMicrophoneData* Data, int32_t Id, int32_t& Answer);
void SndVmUpdateMicrophone(SndMicrophone* Microphone, const SndMicrophoneData* Data);
void SndVmRemoveMicrophone(SndMicrophone* Microphone);
float SndVmGetResourceDuration(const _tdstBlockResourceMem* Mem);
void SndVmFrameUpdate();
int32_t SndVmFlushPartMarkers(SndVoice* Voice, const SndMarkerRequest& Request);
void SndVmSetThemeNextPartCallback(SndNotifyQueue::Callback Function);
void SndVmSetThemeFadeEndCallback(SndNotifyQueue::Callback Function);
// A theme voice's update, play time, pause and resume.
int32_t SndVmThemeUpdate(SndVoice* Voice, const _SoundParam* Params, const void* State3D);
float SndVmThemeGetPlayTime(SndVoice* Voice);
void SndVmThemePause(SndVoice* Voice);
void SndVmThemeResume(SndVoice* Voice);
void SndVmSetTrackSendLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track, uint32_t GroupKey);
void SndVmClearLevelTable(SndLevelTable* Table);
void SndVmFreeLevelTable(SndLevelTable* Table);
int32_t SndVmUpdate(SndVoice* Voice, const _SoundParam* Params, const void* State3D);
SndVoice* SndVmPlay(const _tdstBlockResourceMem* Resource, const _SoundParam* Params, int32_t Priority,
                    int32_t QuietDrop, const void* State3D);
void SndVmPause(SndVoice* Voice);
void SndVmResume(SndVoice* Voice);
void SndVmStop(SndVoice* Voice);
int32_t SndVmIsPlaying(SndVoice* Voice, const SndMarkerRequest& Request);
float SndVmGetPlayTime(SndVoice* Voice);
int32_t SndVmSetTrackLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track, uint32_t GroupKey);
uint32_t SndVmGetResourceChannels(const _tdstBlockResourceMem* Mem);
uint32_t SndVmGetVoiceCost(const _tdstBlockResourceMem* Mem);
uint32_t SndVmGetSoftwareFlag(const _tdstBlockResourceDisk* Disk);
uint32_t SndVmGetDataWord(const _tdstBlockResourceDisk* Disk);
int32_t SndVmApplyVoiceCount();
void SndVmEndStreaming();
// 2 when the resource loops, else 1.
int32_t SndVmLoops(const _tdstBlockResourceMem* Mem);
void SndVmGetMultitrackStatus(const _tdstBlockResourceMem* Mem, uint32_t& Bits);
void SndVmGetResourceStatus(const _tdstBlockResourceMem* Mem, uint32_t& Bits);
// The atomic mode's project unload: the object manager goes; answers 1.
int32_t SndVmAtomicUnload();
int32_t SndVmFixSynth(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const SndDataBlock& Block);

// Builds a resource block for the object factory from a resource object's
// payload (the 120-byte record and the data after it): 0 (S_OK),
// E_OUTOFMEMORY, or E_FAIL when the record does not load. The block owns a
// copy of the data; release it with SndDestroyResourceBlock.
struct SndResourceBlock
{
    _tdstBlockResourceMem Mem;
    uint8_t* Data;
    uint32_t Size;
};
int32_t SndCreateResourceBlock(const uint8_t* Record, uint32_t Size, SndResourceBlock** Out, uint32_t* Kind);
void SndDestroyResourceBlock(SndResourceBlock* Block);
