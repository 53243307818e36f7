#pragma once
// The transition voices of themes in the software mix: gap-free part
// sequences on the voice manager's main mix bus (output/SndTransitionVoices),
// played at the mix's format. A voice asks its channel for the next part
// as its current part nears its end and joins the two on the sample; a
// voice left without a next part ends at the next frame step.

#include "sound_engine/streams/SndStreamSequencePlayer.h"

// The voice operations the theme manager is made with.
const SndTransitionVoiceOps& SndThemeVoiceOps();
// Stops every voice (the play layer's stop, tests).
void SndStopThemeVoices();
uint32_t SndThemeVoiceCount();
