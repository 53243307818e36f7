#pragma once
// The voice manager's transition voice: a software voice whose tool plays
// its first resource and then each next one given to it without a gap
// (a part sequence behind the voice's mix bus input). A voice that cannot
// take the sequence (hardware channels, several channels, a voice the
// pool keeps waiting) plays its first resource alone and refuses a next.

#include "sound_engine/voice/SndVoiceManager.h"

// The voice, or null as a play of First would answer.
SndVoice* SndVmPlayTransitionVoice(const _tdstBlockResourceMem* First, const _tdstBlockResourceMem* Next,
                                   const _SoundParam* Params, int32_t Priority, int32_t QuietDrop,
                                   const void* State3D);
// Queues the voice's next resource (replacing one queued): 1, or 0.
int32_t SndVmSetTransitionNext(SndVoice* Voice, const _tdstBlockResourceMem* Next);
// The parts the voice has moved on by (-1 for a voice that is no transition voice).
int32_t SndVmTransitionCount(const SndVoice* Voice);
