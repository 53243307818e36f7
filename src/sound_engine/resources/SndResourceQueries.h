#pragma once
// The questions the voice code asks about a loaded resource (status bits,
// tool or not, loops, channels, renderer voices, largest format, hardware
// playback, markers) and the load fix-ups that complete the records of
// samples, multitracks and silences. Queries are called with the tool lock
// held unless they say they take it.

#include "sound_engine/resources/SndResource.h"

struct _SoundParam;

// Fix-ups (under the tool lock). The sample's answers the transfer handle
// of its data (-1 on failure); the others 1, or 0 for a refused record.
intptr_t SndFixSampleResource(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const char* Name,
                              const SndDataBlock& Block);
int32_t SndEndSampleTransfer(intptr_t Transfer);
int32_t SndFixMultitrackResource(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const char* Name,
                                 const SndDataBlock& Block);
int32_t SndFixSilenceResource(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem);
// Reads a synth's words and its surface table (checked against the block).
int32_t SndFixSynthResource(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const SndDataBlock& Block);
// The bank loader's sub-block of a resource's data: samples 1 when held in
// the bank's first sub-block, else 2 for the shared one, else 0;
// multitracks 1; streamed or other resources -2 (reported).
int32_t SndResourceSubBlockId(const _tdstBlockResourceDisk* Disk);
void SndReleaseSampleData(_tdstBlockResourceMem* Mem);
void SndReleaseTransfers(_tdstBlockResourceMem* Mem);

uint32_t SndResourceUsesTool(const _tdstBlockResourceMem* Mem);
const SndSourceDescriptor* SndGetSourceDescriptor(const _tdstBlockResourceMem* Mem);
uint32_t SndResourceHasMarkers(const _tdstBlockResourceMem* Mem);
uint32_t SndResourceLoops(const _tdstBlockResourceMem* Mem);
bool SndIsRoutedMultitrack(const _tdstBlockResourceMem* Mem);
uint32_t SndGetTrackCount(const _tdstBlockResourceMem* Mem);
uint32_t SndGetVoiceChannelCount(const _tdstBlockResourceMem* Mem);
const SndMultitrackRecord* SndGetMultitrackDescriptor(const _tdstBlockResourceMem* Mem);
uint32_t SndGetResourceChannels(const _tdstBlockResourceMem* Mem);
uint32_t SndGetHardwareTrackCount(const _tdstBlockResourceMem* Mem);
uint32_t SndGetVoiceCost(const _tdstBlockResourceMem* Mem);
void SndGetMaxFormat(const _tdstBlockResourceMem* Mem, uint32_t& Bits, uint32_t& Channels, uint32_t& Frequency);
uint32_t SndCanPlayInHardware(const _tdstBlockResourceMem* Mem, const _SoundParam* Params);
uint32_t SndCanPlayTrackInHardware(const SndMultitrackRecord* Descriptor, const _SoundParam* Params, uint32_t Track);
uint32_t SndAllPartsLoaded(const _tdstBlockResourceMem* Mem);
float SndGetResourceDuration(const _tdstBlockResourceMem* Mem);
void SndGetSampleStatus(const _tdstBlockResourceMem* Mem, uint32_t& Bits);
void SndGetMultitrackStatus(const _tdstBlockResourceMem* Mem, uint32_t& Bits);
void SndGetResourceStatus(const _tdstBlockResourceMem* Mem, uint32_t& Bits);
uint32_t SndDiskSampleIsStreamed(const _tdstBlockResourceDisk* Disk);
uint32_t SndDiskMultitrackIsStreamed(const _tdstBlockResourceDisk* Disk);
// Loop start of a sample in 16.16 seconds, 0 for other types.
SndReal SndGetLoopStartTime(const _tdstBlockResourceMem* Mem);
