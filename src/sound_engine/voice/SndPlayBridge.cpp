#include "sound_engine/voice/SndPlayBridge.h"

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndResult.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/output/SndHWThemeManager.h"
#include "sound_engine/resources/SndResourceQueries.h"

#include <cstring>
#include <new>

void SndVmShutdown()
{
    g_SndVoiceManager.Shutdown();
}

int32_t SndVmGetMarkerWindow(SndVoice* Voice, const SndMarkerRequest& Request)
{
    uint32_t Count = 0;
    const SndMarker* Markers = Request.Id != -1 ? g_SndVoiceManager.GetMarkerTable(Voice, Count) : nullptr;
    return g_SndVoiceManager.ScanMarkers(Voice, g_SndVoiceManager.GetPlayTime(Voice), Request, Markers, Count);
}

intptr_t SndVmFixSample(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const char* Name,
                        const SndDataBlock& Block)
{
    return SndFixSampleResource(Disk, Mem, Name, Block);
}

int32_t SndVmEndTransfer(intptr_t Transfer)
{
    return g_SndVoiceManager.EndTransfer(Transfer);
}

int32_t SndVmFixMultitrack(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const char* Name,
                           const SndDataBlock& Block)
{
    return SndFixMultitrackResource(Disk, Mem, Name, Block);
}

int32_t SndVmFixSilence(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem)
{
    return SndFixSilenceResource(Disk, Mem);
}

void SndVmReleaseSampleData(_tdstBlockResourceMem* Mem)
{
    SndReleaseSampleData(Mem);
}

void SndVmSetDefaultRollOff(const _RollOffParam& RollOff)
{
    g_SndVoiceManager.SetDefaultRollOff(RollOff);
}

void SndVmSetDopplerFactor(SndReal Factor)
{
    g_SndVoiceManager.SetDopplerFactor(Factor);
}

void SndVmSetReverb(int32_t Id)
{
    g_SndVoiceManager.SetReverb(Id);
}

int32_t SndVmSetEax(int32_t On)
{
    return g_SndVoiceManager.SetEax(On);
}

int32_t SndVmIsEaxCompatible()
{
    return g_SndVoiceManager.IsEaxCompatible();
}

void* SndVmGetDeviceObject()
{
    return RDSound3D::GetDSObject();
}

SndMicrophone* SndVmAddMicrophone(const SndMicrophoneData* Data, int32_t Id, int32_t& Answer)
{
    SndMicrophone* Microphone = SndCreateMicrophone(Data);
    Answer = Microphone ? g_SndVoiceManager.AddMicrophone(Microphone, Id) : -1;
    return Microphone;
}

void SndVmUpdateMicrophone(SndMicrophone* Microphone, const SndMicrophoneData* Data)
{
    SndUpdateMicrophone(Microphone, Data);
    g_SndVoiceManager.UpdateMicrophone(Microphone, Data);
}

void SndVmRemoveMicrophone(SndMicrophone* Microphone)
{
    SndDeleteMicrophone(Microphone);
    g_SndVoiceManager.RemoveMicrophone(Microphone);
}

float SndVmGetResourceDuration(const _tdstBlockResourceMem* Mem)
{
    return SndGetResourceDuration(Mem);
}

void SndVmFrameUpdate()
{
    g_SndVoiceManager.FrameUpdate();
    SndToolLockScope Lock;
    SndThemeFrameUpdate();
}

int32_t SndVmThemeUpdate(SndVoice* Voice, const _SoundParam* Params, const void* State3D)
{
    return g_SndVoiceManager.Update(Voice, Params, State3D);
}

float SndVmThemeGetPlayTime(SndVoice* Voice)
{
    return g_SndVoiceManager.GetPlayTime(Voice);
}

void SndVmThemePause(SndVoice* Voice)
{
    g_SndVoiceManager.Pause(Voice);
}

void SndVmThemeResume(SndVoice* Voice)
{
    g_SndVoiceManager.Resume(Voice);
}

int32_t SndVmFixSynth(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const SndDataBlock& Block)
{
    return SndFixSynthResource(Disk, Mem, Block);
}

int32_t SndVmFlushPartMarkers(SndVoice* Voice, const SndMarkerRequest& Request)
{
    return g_SndVoiceManager.FlushPartMarkers(Voice, Request);
}

void SndVmSetThemeNextPartCallback(SndNotifyQueue::Callback Function)
{
    g_SndVoiceManager.SetThemeNextPartCallback(Function);
}

void SndVmSetThemeFadeEndCallback(SndNotifyQueue::Callback Function)
{
    g_SndVoiceManager.SetThemeFadeEndCallback(Function);
}

void SndVmSetTrackSendLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track, uint32_t GroupKey)
{
    g_SndVoiceManager.SetTrackSendLevel(Level, FadeTime, Curve, Track, GroupKey);
}

void SndVmClearLevelTable(SndLevelTable* Table)
{
    SndVoiceManager::ClearLevelTable(Table);
}

void SndVmFreeLevelTable(SndLevelTable* Table)
{
    SndVoiceManager::FreeLevelTable(Table);
}

int32_t SndVmUpdate(SndVoice* Voice, const _SoundParam* Params, const void* State3D)
{
    return g_SndVoiceManager.Update(Voice, Params, State3D);
}

SndVoice* SndVmPlay(const _tdstBlockResourceMem* Resource, const _SoundParam* Params, int32_t Priority,
                    int32_t QuietDrop, const void* State3D)
{
    return g_SndVoiceManager.Play(Resource, Params, Priority, QuietDrop, State3D);
}

void SndVmPause(SndVoice* Voice)
{
    g_SndVoiceManager.Pause(Voice);
}

void SndVmResume(SndVoice* Voice)
{
    g_SndVoiceManager.Resume(Voice);
}

void SndVmStop(SndVoice* Voice)
{
    g_SndVoiceManager.Stop(Voice);
}

int32_t SndVmIsPlaying(SndVoice* Voice, const SndMarkerRequest& Request)
{
    return g_SndVoiceManager.IsPlaying(Voice, Request);
}

float SndVmGetPlayTime(SndVoice* Voice)
{
    return g_SndVoiceManager.GetPlayTime(Voice);
}

int32_t SndVmSetTrackLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track, uint32_t GroupKey)
{
    return g_SndVoiceManager.SetTrackLevel(Level, FadeTime, Curve, Track, GroupKey);
}

uint32_t SndVmGetResourceChannels(const _tdstBlockResourceMem* Mem)
{
    return SndGetResourceChannels(Mem);
}

uint32_t SndVmGetVoiceCost(const _tdstBlockResourceMem* Mem)
{
    return SndGetVoiceCost(Mem);
}

uint32_t SndVmGetSoftwareFlag(const _tdstBlockResourceDisk* Disk)
{
    return SndDiskSampleIsStreamed(Disk);
}

uint32_t SndVmGetDataWord(const _tdstBlockResourceDisk* Disk)
{
    return SndDiskMultitrackIsStreamed(Disk);
}

int32_t SndVmApplyVoiceCount()
{
    return g_SndVoiceManager.ApplyVoiceCount();
}

void SndVmEndStreaming()
{
    g_SndVoiceManager.EndStreaming();
}

int32_t SndVmLoops(const _tdstBlockResourceMem* Mem)
{
    return SndResourceLoops(Mem) ? 2 : 1;
}

void SndVmGetMultitrackStatus(const _tdstBlockResourceMem* Mem, uint32_t& Bits)
{
    SndGetMultitrackStatus(Mem, Bits);
}

void SndVmGetResourceStatus(const _tdstBlockResourceMem* Mem, uint32_t& Bits)
{
    SndGetResourceStatus(Mem, Bits);
}

int32_t SndCreateResourceBlock(const uint8_t* Record, uint32_t Size, SndResourceBlock** Out, uint32_t* Kind)
{
    if (Kind)
        *Kind = 0x20000000;
    if (Out)
        *Out = nullptr;
    _tdstBlockResourceDisk Disk;
    if (!Out || !SndReadResourceDisk(Record, Size, Disk))
        return SndE_FAIL;
    void* Memory = SND_fn_pvMallocSnd(sizeof(SndResourceBlock));
    const uint32_t DataSize = Size - SndResourceRecordBytes;
    auto* Data = static_cast<uint8_t*>(SND_fn_pvMallocSnd(DataSize ? DataSize : 1));
    if (!Memory || !Data)
    {
        SND_fn_vFreeSnd(Memory);
        SND_fn_vFreeSnd(Data);
        return SndE_OUTOFMEMORY;
    }
    auto* Block = new (Memory) SndResourceBlock{};
    std::memcpy(Data, Record + SndResourceRecordBytes, DataSize);
    Block->Data = Data;
    Block->Size = DataSize;
    if (!SND_fn_bLoadResBinarySnd(&Disk, &Block->Mem, nullptr, SndDataBlock{Data, DataSize}))
    {
        SndDestroyResourceBlock(Block);
        return SndE_FAIL;
    }
    *Out = Block;
    return SndS_OK;
}

void SndDestroyResourceBlock(SndResourceBlock* Block)
{
    if (!Block)
        return;
    SND_fn_vUnLoadResBinarySnd(&Block->Mem);
    SND_fn_vFreeSnd(Block->Data);
    Block->~SndResourceBlock();
    SND_fn_vFreeSnd(Block);
}
