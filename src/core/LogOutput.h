#pragma once
// Output devices: every message of the system (log lines, warnings, errors,
// questions to the user, collected command output) goes through one.
//
// Code writes through the helpers below rather than calling a device: they
// take the device's lock around the suppression test, the formatting and the
// write, so messages to one device never interleave, from whichever thread.
// A direct call of a device's own operations is not serialised.
//
// Formats are the engine's wide printf formats (platform/win32/TextFormat.h):
// %s takes a char16_t string, %i an int, %f a double.

#include "core/LogEvents.h"
#include "core/Names.h"
#include "core/String.h"
#include "platform/win32/Sync.h"

#include <cstdarg>
#include <cstdint>

class FSerializer;

// Longest text a formatted helper writes; longer text is cut (the last
// character of the 32,768 is the terminator).
inline constexpr int32_t LogFormatChars = 32768;

class FLogOutput
{
public:
    FLogOutput() = default;
    FLogOutput(const FLogOutput&) = delete;
    FLogOutput& operator=(const FLogOutput&) = delete;
    virtual ~FLogOutput() = default;

    // Slot order is part of the interface.
    // Both texts are non-null when they come through the helpers.
    virtual void WriteWithPrefix(const char16_t* Prefix, const char16_t* Text) = 0;
    virtual void WriteEvent(const char16_t* Text, FName Event) = 0;
    virtual void Flush() {}

    // --- Helpers. The output is always an explicit argument; a null output
    // swallows the message. A device that throws (FThrowingOutput) leaves the
    // helper by its exception with the lock released and no memory held.

    // Writes the text under the event Log (a null text as "").
    static void WriteLine(FLogOutput* Output, const char16_t* Text);
    // The string's characters, or "" when it is empty.
    static void WriteLine(FLogOutput* Output, const FString& Text);
    // Formats and writes under the given event. A suppressed event costs the
    // lock and one flag test: nothing is formatted and nothing allocated.
    static void WriteEventFormatted(FLogOutput* Output, FName Event, const char16_t* Format, ...);
    static void WriteEventFormattedV(FLogOutput* Output, FName Event, const char16_t* Format, va_list Args);
    // The same under the event Log.
    static void WriteFormatted(FLogOutput* Output, const char16_t* Format, ...);

    // Taken by the helpers around suppression test, formatting and write.
    plat::CriticalSection Lock;
};

// Error devices add the fatal-error handler.
class FErrorOutput : public FLogOutput
{
public:
    // Reports the recorded fatal error to the user. Ending the process is the
    // business of the device's write operations, not of this step.
    virtual void HandleFatal() = 0;
};

// Feedback devices add questions to the user and progress of slow tasks. The
// defaults are those of a device with no user to ask: no, and no progress.
class FFeedbackOutput : public FLogOutput
{
public:
    // Formats the question (at most 4,096 characters) and asks it: 1 for yes.
    int32_t AskYesNo(const char16_t* Format, ...);
    virtual int32_t AskYesNoV(const char16_t* Format, va_list Args);

    // Opens a (nested) slow task: whether a slow task is now open.
    virtual int32_t BeginSlowTask(const char16_t* Text);
    virtual void EndSlowTask() {}
    // Shows Numerator / Denominator of the open slow task with the formatted
    // status text (at most 4,096 characters); always 1.
    int32_t ShowProgress(int32_t Numerator, int32_t Denominator, const char16_t* Format, ...);
    virtual int32_t ShowProgressV(int32_t Numerator, int32_t Denominator, const char16_t* Format, va_list Args);
};

// ---------------------------------------------------------------------------
// The devices of the core runtime.

// Discards everything.
class FNullOutput final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t*) override {}
    void WriteEvent(const char16_t*, FName) override {}
};

// Discards everything; its fatal-error step does nothing either.
class FNullErrorOutput final : public FErrorOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t*) override {}
    void WriteEvent(const char16_t*, FName) override {}
    void HandleFatal() override {}
};

// Discards everything and answers no.
class FNullFeedback final : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t*) override {}
    void WriteEvent(const char16_t*, FName) override {}
};

// Leaves every write by throwing an FEngineError (core/EngineError.h) that
// owns a copy of the text (the prefix is not part of it).
class FThrowingOutput final : public FLogOutput
{
public:
    [[noreturn]] void WriteWithPrefix(const char16_t* Prefix, const char16_t* Text) override;
    [[noreturn]] void WriteEvent(const char16_t* Text, FName Event) override;
};

// Collects everything written to it: both write forms append the text (never
// the prefix, never a line end).
class FStringLogOutput final : public FLogOutput
{
public:
    explicit FStringLogOutput(const char16_t* Initial = u"") : Collected(Initial) {}
    void WriteWithPrefix(const char16_t* Prefix, const char16_t* Text) override;
    void WriteEvent(const char16_t* Text, FName Event) override;

    FString Collected;
};

// ---------------------------------------------------------------------------
// The global outputs. Until core start-up installs the launcher's devices they
// point at the null devices and the throwing device, which exist from
// constant initialisation on and are never destroyed, so static initialisers
// and destructors may log.
extern FLogOutput* GLogOutput;            // log lines; target of command output
extern FErrorOutput* GErrorOutput;        // fatal errors
extern FFeedbackOutput* GWarningOutput;   // warnings, errors of loaders, questions
extern FFeedbackOutput* GFileErrorOutput; // error output handed to file writers
extern FLogOutput* GThrowingOutput;       // error sink of operations that must unwind

FLogOutput* NullLogOutput();
FErrorOutput* NullErrorOutput();
FFeedbackOutput* NullFeedback();
FLogOutput* ThrowingOutput();
// Points the five globals back at their before-start-up devices (tests).
void ResetGlobalOutputs();

// Whether lines under the event are dropped: its name carries
// NAMEF_Suppressed and the name table is live (before and after that nothing
// is suppressed).
bool IsLogEventSuppressed(FName Event);

// Formats into Buffer (Capacity characters, terminator included). Returns the
// number of characters written, or a negative number when the text did not
// fit (the buffer then holds the cut, terminated text) or Capacity < 1.
int32_t FormatArgList(char16_t* Buffer, int32_t Capacity, const char16_t* Format, va_list Args);

// Formats (at most 32,767 characters) and writes the text to the stream as
// 16-bit little-endian characters, without terminator or line end. An empty
// text writes nothing. For text dump files written line by line.
void WriteFormattedText(FSerializer& Stream, const char16_t* Format, ...);
void WriteFormattedTextV(FSerializer& Stream, const char16_t* Format, va_list Args);
