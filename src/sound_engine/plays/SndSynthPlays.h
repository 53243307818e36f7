#pragma once
// The plays of synth resources (type 9): impacts, rolling and scraping of
// game objects. Plays are grouped by the key of the object that makes them,
// so that one object's impact, rolling and scraping share one voice: a new
// component of an object joins the object's voice, and the voice stops
// only when the last live play of its group goes. The manager is one list
// of plays (newest first) and one of groups, in sound engine memory; it
// runs under the sound lock, the voice operations take the tool lock.

#include "sound_engine/voice/SndSynthTool.h"
#include "sound_engine/voice/SndSynthTool.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <cstdint>

struct SndSynthGroup;

struct SndSynthPlayRecord
{
    uint32_t Released = 0;
    uint32_t Finished = 0;
    int32_t Kind = SndSynthImpact;
    uint32_t Key = 0;
    SndVoice* Voice = nullptr;
    SndSynthGroup* Group = nullptr;
    const _tdstBlockResourceMem* Resource = nullptr;
};

// The voice side (the voice manager's synth operations under the names
// the plays use): a synth voice plays a component request (joining the
// given voice, or a new one), updates or stops one component, and says
// which components still sound.
SndVoice* SndPlaySynthVoice(SndVoice* Shared, const _tdstBlockResourceMem* Resource, const _SoundParam* Params,
                            const SndSynthRequest& Request, int32_t Priority, int32_t QuietDrop);
int32_t SndUpdateSynthComponent(SndVoice* Voice, const SndSynthRequest& Request);
// 1 while the tool still sounds, else the voice is stopped and 0.
int32_t SndStopSynthComponent(SndVoice* Voice, int32_t Kind);
bool SndSynthComponentPlaying(SndVoice* Voice, int32_t Kind);

// The per-key plays. A play answered is the manager's until it is freed.
SndSynthPlayRecord* SndSynthPlay(uint32_t Key, const _tdstBlockResourceMem* Resource, const _SoundParam* Params,
                                 const SndSynthRequest& Request, int32_t Priority = 0, int32_t QuietDrop = 0);
// 1 kept, 0 freed.
int32_t SndSynthUpdate(SndSynthPlayRecord* Play, const _SoundParam* Params);
int32_t SndSynthUpdateComponent(SndSynthPlayRecord* Play, const SndSynthRequest& Request);
int32_t SndSynthStop(SndSynthPlayRecord* Play);
void SndSynthStopNow(SndSynthPlayRecord* Play);
int32_t SndSynthRelease(SndSynthPlayRecord* Play);
// 1 when the play is over (and freed), 0 while its voice plays.
int32_t SndSynthIsOver(SndSynthPlayRecord* Play);
void SndSynthPause(SndSynthPlayRecord* Play);
void SndSynthResume(SndSynthPlayRecord* Play);
float SndSynthGetTime(SndSynthPlayRecord* Play, int32_t Component);
uint32_t SndSynthIsFinished(const SndSynthPlayRecord* Play);
void SndSynthStopBeforeUnload(const _tdstBlockResourceMem* Resource);
// Stops and frees every play and group (the end of the program, and tests).
void SndSynthShutdown();

uint32_t SndSynthPlayCount();
uint32_t SndSynthGroupCount();
