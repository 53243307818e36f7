#pragma once
// The theme manager: the theme channels (stream sequence players), one per
// channel id, on which themes are started, stopped and commanded by their
// element ids. The voices' two callbacks (a part nears its end; the voice
// moved on to its next part) reach the channel that owns the voice. One
// manager per process, made by the sound engine at start-up; every entry
// point takes the tool lock.

#include "sound_engine/streams/SndStreamSequencePlayer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace SndHWThemeManager
{
// Makes the manager over the transition voices (null: none) / drops it with its channels.
void Create(const SndTransitionVoiceOps* Voices);
void Destroy();
bool Exists();

// A new element of the theme on the channel: its id, or -1. A channel
// whose themes are not linkable refuses it (code 29).
int32_t StartTheme(int32_t Channel, const SndSequenceTheme* Theme, const _SoundParam* Params, uint32_t LoopIndex);
void StopTheme(int32_t Element);
float GetPosition(int32_t Element);
void Pause(int32_t Element);
void Resume(int32_t Element);
// The element's command to its channel, then a purge: 0 when the element is over.
int32_t Command(int32_t Element, const _SoundParam* Params, const uint32_t Words[2]);
int32_t Release(int32_t Element);
// The voices' callbacks, and the end of a voice's last part.
void OnPartEnd(int32_t Voice);
void OnTransition(int32_t Voice);
void OnVoiceEnded(int32_t Voice);
// The per-frame check: pending mutes, then finished channels go.
void Frame();
void Purge();

// A channel made ahead of its themes (not linkable: its id refuses themes).
void AddChannel(int32_t Channel, bool Linkable);
// Tests.
uint32_t ChannelCount();
SndStreamSequencePlayer* FindChannel(int32_t Element);
} // namespace SndHWThemeManager

// The theme manager's per-frame step (the voice manager's frame and the
// play layer's frame call it).
void SndThemeFrameUpdate();
