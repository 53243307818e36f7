#pragma once
// The player's voice-chat controls: each native forwards to the voice
// manager while the level's engine has an audio subsystem; without one
// nothing happens and the getters answer 0.

#include <cstdint>

struct FNativeFunctionRow;

namespace PlayerVoice
{
const FNativeFunctionRow* GetNativeRows(int32_t& Count);
} // namespace PlayerVoice
