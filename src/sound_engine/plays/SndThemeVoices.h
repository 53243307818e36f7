#pragma once
// The transition voices of themes in the software mix: each voice plays
// one part after another through the play layer. Once a frame a voice whose
// part has ended asks its channel for the next part and starts it (the
// theme manager's part-end and transition callbacks); a voice left without
// a next part ends. The switch falls on a frame boundary, so parts join
// within one frame rather than on the sample.

#include "sound_engine/streams/SndStreamSequencePlayer.h"

// The voice operations the theme manager is made with.
const SndTransitionVoiceOps& SndThemeVoiceOps();
// Stops every voice (the play layer's stop, tests).
void SndStopThemeVoices();
uint32_t SndThemeVoiceCount();
