#pragma once
// The sound engine's options file "RIVO.INI" in its software directory, the
// optional debugging library it can ask for, the tests of the machine, the
// checker of sound device result codes, and two small numeric helpers of
// the 3D code.
//
// The options file is a plain profile file: four sections ("Options",
// "Renderer options", "Sound Manager Options", "Renderer DS3D Options");
// keys compare without regard to case and every key the engine does not
// know is kept as it stands when a value is written.

#include "sound_engine/base/SndResult.h"

#include <cstdint>
#include <string>

// "None": the text that stands for a missing value in every read.
inline constexpr const char* SndOptionNone = "None";

// Reads the supervisor switch and loads the debugging library when it is on.
void SndLoadOptions();
// Unloads the debugging library when one is loaded.
void SndFreeDebugModule();
// The debugging library's handle, null when none.
void* SND_fn_vGetHModuleDbg();
// The supervisor switch has been seen on (it stays on for the process).
bool SndIsSupervisorOn();
// The state of a fresh process: supervisor off, no library (tests).
void SndResetOptionsState();
// The options file's path (software directory, '\', "RIVO.INI").
std::string SndGetOptionsPath();

// The value ("None" when missing) into Out (at most Size bytes); true when
// it is not "None" in any case.
bool SND_fn_bGetOptions(const char* Section, const char* Key, char* Out, uint32_t Size);
// Writes the value; a failure is reported (code 8).
void SND_fn_vSetOptions(const char* Section, const char* Key, const char* Value);
// A decimal option; when missing, Default is written back and answered.
int32_t SndGetOptionNumber(const char* Section, const char* Key, int32_t Default);

// Where the debugging library comes from: it answers the library's handle
// for its path, or null. None is shipped, so the default answers null.
using SndLibraryLoader = void* (*)(const char* Path);
using SndLibraryUnloader = void (*)(void* Module);
void SndSetDebugLibraryLoader(SndLibraryLoader Load, SndLibraryUnloader Unload);

// The machine (true = 1).
bool SND_fn_bTestSnd_Pentium();
bool SND_fn_bTestSnd_MMX();
bool SND_Is_SSE_Supported();
bool SND_fn_bTestSnd_Win32();
bool SND_fn_bTestSnd_WinNT4();

// The wave format fields the capability test reads.
struct SndWaveFormat
{
    uint16_t FormatTag;
    uint16_t Channels;
    uint32_t SamplesPerSecond;
    uint32_t AverageBytesPerSecond;
    uint16_t BlockAlign;
    uint16_t BitsPerSample;
};
// The output device's capability bits (the twelve standard wave format
// bits, 11 kHz mono 8-bit = 0x1 ... 44 kHz stereo 16-bit = 0x800); false
// when the device cannot be asked. The sound device layer answers unless
// another query is installed (null restores it).
using SndWaveOutCapsQuery = bool (*)(uint32_t& Formats);
void SndSetWaveOutCapsQuery(SndWaveOutCapsQuery Query);
// The capability bit of the format's rate class, bits and channels.
uint32_t SndWaveFormatCapabilityBit(const SndWaveFormat& Format);
bool SND_fn_bTestSnd_WinMM(const SndWaveFormat& Format);

// Sound device results are the device layer's codes (ds8::DS_OK,
// ds8::DSERR_...). True for success codes; otherwise reports the code's text, "on calling"
// and the call's name (code 8) and answers false.
bool SND_fn_bCheckDSoundResult(int32_t Result, const char* CallName);

// An arctangent in turns by whole degrees: the largest whole degree whose
// tangent lies below |X| (at least one for any non-zero X), as i / 360
// rounded to four places, with the sign of X.
float SndArcTanTurns(float X);
bool SndWithinTolerance(float A, float B, float Tolerance);
