#pragma once
// The transition voices of themes in hardware stream buffers: every voice
// is a gap-free part sequence (streams/SndPartSequence) that a hardware
// stream tool of the renderer plays from its own 3D buffer. All the parts
// of a voice play at its first part's format. A voice whose parts have run
// out ends at the next frame step, which also frees what finished voices
// left behind (the mixer thread may be reading them until then).

#include "sound_engine/streams/SndStreamSequencePlayer.h"

#include <cstdint>

class CHWStreamToolPC;
class SndPartSequenceNode;

// The voice operations a theme manager is made with to play in hardware.
const SndTransitionVoiceOps& SndHWThemeVoiceOps();
// Stops every voice and frees them.
void SndStopHWThemeVoices();
uint32_t SndHWThemeVoiceCount();
// Tests: the part sequence and the stream tool of a voice (null for none).
SndPartSequenceNode* SndHWThemeVoiceNode(int32_t Voice);
CHWStreamToolPC* SndHWThemeVoiceTool(int32_t Voice);
