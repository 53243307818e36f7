/*
 * Keeps the engine's settings in RIVO.INI and answers questions about the machine and the sound
 * device. Reads and writes build the file's path afresh from the software directory, so there is
 * no cached copy of a value here. Loading the options goes through that same read path, then sets
 * the supervisor switch and the debugging library's handle, which the small accessors answer from
 * until the library is freed or the state reset. The capability test, the result checker and the
 * arctangent stand apart from this state, except that the capability test asks a replaceable
 * query.
 */
#include "sound_engine/io/SndOptions.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndString.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndFile.h"

#include "platform/dsound8/DSound.h"
#include "platform/win32/ProfileFiles.h"
#include "platform/win32/SystemInfo.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{

constexpr uint32_t PathBytes = 256;

char GSoftDirectoryCopy[PathBytes];
void* GDebugModule = nullptr;
// Set to 1 once the option has been seen on; only SndResetOptionsState clears it.
std::atomic<uint32_t> GSupervisor{0};

void* NoLibrary(const char*)
{
    return nullptr;
}

void NoUnload(void*)
{
}

// Neither pointer is ever null: the do-nothing defaults stand in, so callers invoke them without a
// test.
SndLibraryLoader GLoadLibrary = NoLibrary;
SndLibraryUnloader GFreeLibrary = NoUnload;

// The sound device layer's answer (the software device plays every format).
std::atomic<SndWaveOutCapsQuery> GWaveOutCaps{&ds8::QueryWaveOutFormats};

// Software directory, a backslash and the name, each piece within the buffer.
void BuildPath(char* Out, const char* Name)
{
    // The pieces are appended, so the buffer must start as an empty string.
    Out[0] = 0;
    SND_fn_vStrncat(Out, SND_fn_szGetSoftDirectory(), PathBytes);
    SND_fn_vStrncat(Out, "\\", PathBytes);
    SND_fn_vStrncat(Out, Name, PathBytes);
}

} // namespace

std::string SndGetOptionsPath()
{
    char Path[PathBytes];
    BuildPath(Path, "RIVO.INI");
    return Path;
}

void SndLoadOptions()
{
    SND_fn_vStrncpy(GSoftDirectoryCopy, SND_fn_szGetSoftDirectory(), PathBytes);
    if (!SND_fn_bTestSnd_Win32())
        SND_fn_vDisplayError(SndErrNotInitialized, "Windows needed");
    char Value[PathBytes];
    SND_fn_bGetOptions("Options", "SUPERVISATER_ON_OFF", Value, sizeof(Value));
    // A missing key reads as "None" and so counts as off. Once the switch has been on, a later
    // load goes for the library again even if the file now says otherwise.
    if (SND_fn_lStriCmp(Value, "ON") == 0 || GSupervisor.load())
    {
        GSupervisor.store(1);
        char LibraryPath[PathBytes];
        BuildPath(LibraryPath, "SNDdbgV.DLL");
        GDebugModule = GLoadLibrary(LibraryPath);
        if (!GDebugModule)
            SND_fn_vDisplayError(SndErrLoadLibrary, LibraryPath);
    }
    else
        GDebugModule = nullptr;
}

void SndFreeDebugModule()
{
    if (GDebugModule)
        GFreeLibrary(GDebugModule);
    // Clearing the handle makes a second call do nothing.
    GDebugModule = nullptr;
}

void* SND_fn_vGetHModuleDbg()
{
    return GDebugModule;
}

bool SndIsSupervisorOn()
{
    return GSupervisor.load() != 0;
}

void SndResetOptionsState()
{
    SndFreeDebugModule();
    GSupervisor.store(0);
}

// Null for either function restores its default. The unloader installed at the time of freeing
// gets the handle, so free a loaded library before changing the pair.
void SndSetDebugLibraryLoader(SndLibraryLoader Load, SndLibraryUnloader Unload)
{
    GLoadLibrary = Load ? Load : NoLibrary;
    GFreeLibrary = Unload ? Unload : NoUnload;
}

// The answer is judged on the whole value, not on the cut copy, and a stored "none" counts as
// missing. Out may be null when only the presence of a value matters.
bool SND_fn_bGetOptions(const char* Section, const char* Key, char* Out, uint32_t Size)
{
    std::string Value;
    if (!Section || !Key || !plat::ReadProfileText(SndEnginePath(SndGetOptionsPath().c_str()).c_str(), Section, Key, Value))
        Value = SndOptionNone;
    if (Out && Size)
    {
        // Cut to the buffer without a report, as profile reads always were.
        const size_t Copied = Value.size() < Size ? Value.size() : Size - 1;
        // One byte is kept for the terminator: with Size 4, "ABC" fits whole, while "ABCD" is cut
        // to "ABC".
        Value.copy(Out, Copied);
        Out[Copied] = 0;
    }
    return SND_fn_lStriCmp(Value.c_str(), SndOptionNone) != 0;
}

void SND_fn_vSetOptions(const char* Section, const char* Key, const char* Value)
{
    if (!Section || !Key ||
        !plat::WriteProfileText(SndEnginePath(SndGetOptionsPath().c_str()).c_str(), Section, Key, Value ? Value : ""))
        SND_fn_vDisplayError(SndErrWarning, "Cannot change options in RIVO.INI (check if file has write access).");
}

// Asking for a missing option has a side effect: the default is written to the file, so the next
// read can find it there.
int32_t SndGetOptionNumber(const char* Section, const char* Key, int32_t Default)
{
    char Value[32];
    if (SND_fn_bGetOptions(Section, Key, Value, sizeof(Value)))
        return SndParseDecimal(Value);
    // The longest text, "-2147483648", takes 12 bytes with its terminator.
    char Text[16];
    std::snprintf(Text, sizeof(Text), "%d", Default);
    SND_fn_vSetOptions(Section, Key, Text);
    return Default;
}

bool SND_fn_bTestSnd_Pentium()
{
    plat::CpuIdResult Leaf;
    return plat::ReadCpuId(0, Leaf);
}

bool SND_fn_bTestSnd_MMX()
{
    // The leaf 0 test comes first, so the feature flags are consulted only where the processor
    // identification can be read.
    return SND_fn_bTestSnd_Pentium() && plat::GetCpuInfo().HasMMX;
}

bool SND_Is_SSE_Supported()
{
    // The instructions themselves always run where the processor reports
    // them: the system saves their state on every 64-bit host.
    return SND_fn_bTestSnd_Pentium() && plat::GetCpuInfo().HasSSE;
}

bool SND_fn_bTestSnd_Win32()
{
    return true; // never the 16-bit host
}

bool SND_fn_bTestSnd_WinNT4()
{
    return false;
}

void SndSetWaveOutCapsQuery(SndWaveOutCapsQuery Query)
{
    GWaveOutCaps.store(Query ? Query : &ds8::QueryWaveOutFormats);
}

// Each rate class owns four bits, ordered mono 8-bit, stereo 8-bit, mono 16-bit, stereo 16-bit.
// For 22050 Hz stereo 16-bit the shift is 4 + 2 + 1 = 7, giving 0x80. Rates above 22050 all share
// the last class, any width but 16 counts as 8-bit, and any channel count but 2 as mono.
uint32_t SndWaveFormatCapabilityBit(const SndWaveFormat& Format)
{
    const uint32_t RateClass = Format.SamplesPerSecond <= 11025 ? 0 : Format.SamplesPerSecond <= 22050 ? 1 : 2;
    const uint32_t Wide = Format.BitsPerSample == 16 ? 1 : 0;
    const uint32_t Stereo = Format.Channels == 2 ? 1 : 0;
    return 1u << (4 * RateClass + 2 * Wide + Stereo);
}

bool SND_fn_bTestSnd_WinMM(const SndWaveFormat& Format)
{
    uint32_t Formats = 0;
    if (!GWaveOutCaps.load()(Formats))
        return false;
    return (Formats & SndWaveFormatCapabilityBit(Format)) != 0;
}

bool SND_fn_bCheckDSoundResult(int32_t Result, const char* CallName)
{
    // DS_NO_VIRTUALIZATION is a success code too, so it must not be reported.
    if (Result == ds8::DS_OK || Result == ds8::DS_NO_VIRTUALIZATION)
        return true;
    struct Known
    {
        int32_t Code;
        const char* Text;
    };
    static constexpr Known Texts[] = {
        {SndE_NOTIMPL, "Direct Sound : Unsupported function called"},
        {SndE_NOINTERFACE, "Direct Sound : The requested COM interface is not available. "},
        {SndE_FAIL, "Direct Sound : Undetermined error"},
        {SndCLASS_E_NOAGGREGATION, "Direct Sound : Object does not support aggregation"},
        {SndE_OUTOFMEMORY, "Direct Sound : Out of memory"},
        {SndE_INVALIDARG, "Direct Sound : Invalid parameters passed to object"},
        {ds8::DSERR_ALLOCATED, "Direct Sound : Requested resources already in use"},
        {ds8::DSERR_CONTROLUNAVAIL, "Direct Sound : Control requested not available"},
        {ds8::DSERR_INVALIDCALL, "Direct Sound : Invalid call for object's current state"},
        {ds8::DSERR_PRIOLEVELNEEDED, "Direct Sound : Caller does not have required priority level"},
        {ds8::DSERR_BADFORMAT, "Direct Sound : Wave format not supported"},
        {ds8::DSERR_NODRIVER, "Direct Sound : No sound driver available"},
        {ds8::DSERR_ALREADYINITIALIZED, "Direct Sound : Object already initialized"},
        {ds8::DSERR_BUFFERLOST, "Direct Sound : Buffer lost and must be restored"},
        {ds8::DSERR_OTHERAPPHASPRIO, "Direct Sound : Another application has a higher priority level, preventing this "
                                   "call from succeeding."},
        {ds8::DSERR_UNINITIALIZED, "Direct Sound : The IDirectSound::Initialize method has not been called or has not "
                                 "been called successfully before other methods were called."},
    };
    char Text[256];
    // The numbered text is the fallback; a code found in the table overwrites it.
    std::snprintf(Text, sizeof(Text), "Direct Sound : Undetermined error (%d)", Result);
    for (const Known& Each : Texts)
        if (Each.Code == Result)
        {
            std::snprintf(Text, sizeof(Text), "%s", Each.Text);
            break;
        }
    SndReportFormatted(false, SndErrWarning, "%s\non calling\n%s", Text, CallName ? CallName : "");
    return false;
}

namespace
{

// Key holds the tangent of each whole degree and Value the same angle in turns, rounded to four
// places: 1 degree is 0.00277..., stored as 0.0028.
struct ArcTanTable
{
    float Key[91];
    float Value[91];

    ArcTanTable()
    {
        const double Pi = 3.14159265358979323846;
        for (int Degree = 0; Degree <= 90; ++Degree)
        {
            Key[Degree] = float(std::tan(Degree * Pi / 180.0));
            Value[Degree] = float(std::round(Degree / 360.0 * 10000.0) / 10000.0);
        }
        // The computed tangent of 90 degrees is merely a huge number, as Pi is inexact. With this
        // key, inputs from 6.19e14 up give a quarter turn, and those between the tangent of 89
        // degrees (about 57.29) and it give 89 degrees.
        Key[90] = 6.19e14f; // stands for infinity
    }
};

} // namespace

float SndArcTanTurns(float X)
{
    static const ArcTanTable Table;
    const float M = std::fabs(X);
    int Index;
    if (M <= Table.Key[0])
        Index = 0;
    else if (M >= Table.Key[90])
        Index = 90;
    else
    {
        int Low = 0, High = 90, Mid = -1;
        // Halves the range while keeping Key[Low] < M <= Key[High], and stops when the midpoint
        // repeats, which leaves Mid at Low. An exact match moves High, so X = 1 ends at 44
        // degrees, not 45, and answers 0.1222.
        for (;;)
        {
            const int Next = (Low + High) / 2;
            if (Next == Mid)
                break;
            Mid = Next;
            if (M > Table.Key[Mid])
                Low = Mid;
            else
                High = Mid;
        }
        // A non-zero input below the tangent of 1 degree ends at index 0 and is raised to 1, so it
        // answers 0.0028 with its sign rather than zero.
        Index = Mid == 0 ? 1 : Mid;
    }
    return X < 0 ? -Table.Value[Index] : Table.Value[Index];
}

// Both ends count as inside: 1.5 against 1 with tolerance 0.5 is true. A negative tolerance
// matches nothing.
bool SndWithinTolerance(float A, float B, float Tolerance)
{
    return B - Tolerance <= A && A <= B + Tolerance;
}
