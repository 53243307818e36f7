#pragma once
// The sound engine's error reports: every error goes through
// SND_fn_vDisplayError or SND_fn_vDisplayErrorEx with a code of the fixed
// table and a text, and the failing operation answers its failure value
// while the engine goes on. A report never blocks: no message box is ever
// shown. While the display switch is set (its state at start) a report has
// no visible effect; with it cleared the caption and the text go to the
// engine's log. Texts are data, never formats.

#include <cstdint>

// The codes the engine reports with (the table has 41 entries; 18 and 20
// are absent, and the directory code 47 has no entry of its own).
enum ESndError : int32_t
{
    SndErrFatal = 0,
    SndErrMainMemory = 1,
    SndErrDeadLock = 2,
    SndErrReentrance = 3,
    SndErrNotInitialized = 4,
    SndErrMachineUnsupported = 5,
    SndErrWarning = 8,
    SndErrObsoleteFile = 9,
    SndErrMemory = 10,
    SndErrReallocMemory = 11,
    SndErrOpenFile = 12,
    SndErrReadFile = 13,
    SndErrIniFile = 14,
    SndErrScript = 15,
    SndErrResolveFunction = 16,
    SndErrLoadLibrary = 17,
    SndErrInvalidEventType = 22,
    SndErrInvalidResourceType = 24,
    SndErrDynamicParameters = 29,
    SndErrStaticParameters = 30,
    SndErrMultiThreading = 31,
    SndErrSoundCard = 32,
    SndErrCreateThread = 34,
    SndErrDirectory = 47,
};

// The number of report switches (codes 0 to 43).
inline constexpr int32_t SndErrorSwitchCount = 44;

// The code's caption: its table text, or "Unknown error".
const char* SndGetErrorCaption(int32_t Code);

// Sets every report switch; the stop leaves them set.
void SND_fn_vInitErrorSnd();
void SND_fn_vDesInitErrorSnd();

void SND_fn_vDisplayError(int32_t Code, const char* Text);
// Only while the code's switch is set (none is before SND_fn_vInitErrorSnd);
// a code outside the switches reports as SND_fn_vDisplayError does.
void SND_fn_vDisplayErrorEx(int32_t Code, const char* Text);
// Formats the text first (bounded; printf rules) and reports it, through
// the switch of SND_fn_vDisplayErrorEx when Checked. The format is the
// engine's own constant; names from files go in as arguments.
void SndReportFormatted(bool Checked, int32_t Code, const char* Format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// A scope that suppresses the display: it saves the switch, sets it, and
// restores the saved value when it ends.
class SND_DisableDisplayError
{
public:
    SND_DisableDisplayError();
    ~SND_DisableDisplayError();
    SND_DisableDisplayError(const SND_DisableDisplayError& Other) = default;
    // Copies the saved value.
    SND_DisableDisplayError& operator=(const SND_DisableDisplayError& Other);

    static bool IsDisplayErrorDisabled();

private:
    uint8_t Saved;
};

// The host's way to clear (or set again) the display switch.
void SndSetDisplayErrorDisabled(bool Disabled);
// The state of a fresh process: every report switch clear, display off (tests).
void SndResetErrorReporting();

// Passes the text to the debugger's output (standard error here).
void _snd_debugger_output(const char* Text);

// The sound device is busy: asks whether to try again. Nobody is asked: the
// text goes to the log and the answer is 3 (give up); 2 would be retry, 4 abort.
int32_t SND_fn_iSoundDriverBusy(int32_t Ignored);

// An invariant of the engine that does not hold: nothing is reported and
// nothing stops, the engine goes on.
void _rivo_snd_assert(const char* Condition, const char* Source, int32_t Line);

// Diagnostics for the host and the tests: sees every report that passes its
// switch (whether the display shows it or not) and every failed assertion.
struct SndErrorObserver
{
    virtual void OnReport(int32_t Code, const char* Caption, const char* Text) = 0;
    virtual void OnAssert(const char* Condition, const char* Source, int32_t Line) { (void)Condition, (void)Source, (void)Line; }

protected:
    ~SndErrorObserver() = default;
};
// Installs the observer (null removes it); answers the one it replaces.
SndErrorObserver* SndSetErrorObserver(SndErrorObserver* Observer);
