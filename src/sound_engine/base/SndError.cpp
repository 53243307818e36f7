/*
 * Turns an error code and a text into a report that an installed observer sees and the engine's
 * log may show. SND_fn_vDisplayError goes straight to Report, SND_fn_vDisplayErrorEx reads the
 * code's switch first, and SndReportFormatted builds the text and then picks one of the two. The
 * switches and the observer pointer are atomics shared by the whole process; checked reports for
 * codes 0 to 43 are dropped until SND_fn_vInitErrorSnd has run. The busy-driver message and failed
 * assertions bypass Report.
 */
#include "sound_engine/base/SndError.h"

#include "core/LogOutput.h"
#include "platform/win32/TextConvert.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace
{

struct ErrorEntry
{
    uint16_t Code;
    const char* Text;
};

// The fixed table, texts exactly as the engine has always shown them.
constexpr ErrorEntry ErrorTable[] = {
    {0, "Sound Engine Fatal Error"},
    {1, "Cannot allocate main memory-block for sound engine"},
    {2, "Possible DeadLock with Sound Engine"},
    {3, "Detected Re-entrance in SoundLibrary"},
    {4, "Sound Engine cannot be used before initialization"},
    {5, "Sound Engine cannot be runned on this Machine. Missing component:"},
    {6, " text of the error # E_uwSndFatalError4"},
    {7, " Start of warning (this string should never be called)"},
    {8, "Warning: an error occured in SND library"},
    {9, "This sound file is obsolet"},
    {10, "Cannot allocate memory for sound data"},
    {11, "Cannot (re)allocate memory for sound data"},
    {12, "Cannot open file"},
    {13, "Error reading file"},
    {14, "INI file for Sound options cannot be found"},
    {15, "error while loading from script "},
    {16, "Cannot dynamically resolve function "},
    {17, "Cannot load DLL "},
    {19, " Missing Windows-Resource for Sound Library"},
    {21, " Too many Events for SOUND3D "},
    {22, " Invalid type of Sound Event "},
    {23, " Too many Voices for SNDPLAY "},
    {24, " Invalid type of Sound Resource "},
    {25, " Too many Voices for SNDSEQ"},
    {26, " Too many Voices for SNDXD "},
    {27, " Too many Voices for SNDSwitch"},
    {28, " Too many Voices for SNDSplits"},
    {29, " Invalid dynamic parameters for resource "},
    {30, " Invalid static parameters for resource "},
    {31, "Multi-threading not allowed with SoundLibrary"},
    {32, "Problem with your sound card"},
    {33, "Cannot create Wave thread"},
    {34, "Cannot create thread"},
    {35, "Cannot create user bank"},
    {36, "Mixer : No mixer available"},
    {37, "Mixer : No mixer Id available"},
    {38, "Mixer : Open command"},
    {39, "Mixer : Getcaps command"},
    {40, "Mixer : close command"},
    {41, "Sound Event is in no sound bank"},
    {42, "Bank containing sound event is not loaded"},
    {0xffff, "Unknown error"},
};
// Counts the entries only. The 0xffff entry must also stay last, because the search in
// SndGetErrorCaption has no other bound.
static_assert(sizeof(ErrorTable) / sizeof(ErrorTable[0]) == 42, "41 codes and the end marker");

std::atomic<uint32_t> GReportSwitches[SndErrorSwitchCount];
std::atomic<uint8_t> GDisplayDisabled{1};
std::atomic<SndErrorObserver*> GObserver{nullptr};

// Longest formatted report text; longer texts are cut.
constexpr size_t ReportTextBytes = 1024;

void Report(int32_t Code, const char* Text)
{
    const char* Caption = SndGetErrorCaption(Code);
    if (!Text)
        Text = "";
    // Runs before the display test, so the observer also gets reports that the log does not show.
    // The pointer is loaded once, so the null test and the call use the same observer even if
    // another thread replaces it in between.
    if (SndErrorObserver* Observer = GObserver.load())
        Observer->OnReport(Code, Caption, Text);
    if (GDisplayDisabled.load(std::memory_order_relaxed))
        return;
    const std::u16string Caption16 = plat::FromUtf8(Caption);
    const std::u16string Text16 = plat::FromUtf8(Text);
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    FLogOutput::WriteFormatted(GLogOutput, u"Sound engine: %s: %s", Caption16.c_str(), Text16.c_str());
}

} // namespace

const char* SndGetErrorCaption(int32_t Code)
{
    const ErrorEntry* Entry = ErrorTable;
    // The 16-bit table code widens to int for the comparison, so a negative Code matches no entry.
    // Codes 18 and 47 run on to the end marker and get "Unknown error".
    while (Entry->Code != Code && Entry->Code != 0xffff)
        ++Entry;
    return Entry->Text;
}

void SND_fn_vInitErrorSnd()
{
    for (std::atomic<uint32_t>& Switch : GReportSwitches)
        Switch.store(1, std::memory_order_relaxed);
}

void SND_fn_vDesInitErrorSnd()
{
}

void SND_fn_vDisplayError(int32_t Code, const char* Text)
{
    Report(Code, Text);
}

void SND_fn_vDisplayErrorEx(int32_t Code, const char* Text)
{
    // Codes past the switches (the directory code 47) have no switch to
    // read: they report as plain reports do.
    if (Code >= 0 && Code < SndErrorSwitchCount && !GReportSwitches[Code].load(std::memory_order_relaxed))
        return;
    Report(Code, Text);
}

// The text is built in a fixed buffer on the stack, so a report about failed memory needs no block
// from the engine's hooks for it. At most 1023 characters and the terminator fit.
void SndReportFormatted(bool Checked, int32_t Code, const char* Format, ...)
{
    char Text[ReportTextBytes];
    va_list Arguments;
    va_start(Arguments, Format);
    std::vsnprintf(Text, sizeof(Text), Format, Arguments);
    va_end(Arguments);
    if (Checked)
        SND_fn_vDisplayErrorEx(Code, Text);
    else
        SND_fn_vDisplayError(Code, Text);
}

// The exchange reads the old value and sets the switch in one step. Nested scopes must end in
// reverse order: with the display on, the outer one saves 0 and the inner one 1, so the inner end
// keeps the display off and the outer end turns it on.
SND_DisableDisplayError::SND_DisableDisplayError() : Saved(GDisplayDisabled.exchange(1))
{
}

SND_DisableDisplayError::~SND_DisableDisplayError()
{
    GDisplayDisabled.store(Saved);
}

// Leaves the switch itself alone; the copied value takes effect when this object is destroyed.
SND_DisableDisplayError& SND_DisableDisplayError::operator=(const SND_DisableDisplayError& Other)
{
    Saved = Other.Saved;
    return *this;
}

bool SND_DisableDisplayError::IsDisplayErrorDisabled()
{
    return GDisplayDisabled.load() != 0;
}

void SndSetDisplayErrorDisabled(bool Disabled)
{
    // Inside a SND_DisableDisplayError scope this lasts only until the scope ends and stores its
    // saved value.
    GDisplayDisabled.store(Disabled ? 1 : 0);
}

// The installed observer stays in place.
void SndResetErrorReporting()
{
    for (std::atomic<uint32_t>& Switch : GReportSwitches)
        Switch.store(0, std::memory_order_relaxed);
    GDisplayDisabled.store(1);
}

void _snd_debugger_output(const char* Text)
{
    std::fputs(Text ? Text : "", stderr);
}

int32_t SND_fn_iSoundDriverBusy(int32_t)
{
    constexpr const char* Text = "Your Sound-Driver is currently used by an other application.\n"
                                 "Close any application using your Sound-Driver and try again ...\n"
                                 "else you'll not be able to hear any sounds or musics.";
    const std::u16string Text16 = plat::FromUtf8(Text);
    FLogOutput::WriteFormatted(GLogOutput, u"Cannot initialize Sound Driver: %s", Text16.c_str());
    return 3;
}

void _rivo_snd_assert(const char* Condition, const char* Source, int32_t Line)
{
    // Without an observer the call has no effect. It returns to the caller either way, so code
    // after a failed assertion must still cope with the broken condition.
    if (SndErrorObserver* Observer = GObserver.load())
        Observer->OnAssert(Condition ? Condition : "", Source ? Source : "", Line);
}

SndErrorObserver* SndSetErrorObserver(SndErrorObserver* Observer)
{
    // Answering the old observer lets a caller put it back later. A report already running on
    // another thread may still be using it.
    return GObserver.exchange(Observer);
}
