/*
 * Carries text from callers to output devices: the FLogOutput helpers take the device's lock, drop
 * suppressed events, format any arguments and hand the result to WriteEvent. Formatting tries a
 * small stack buffer first and takes an allocated block for longer text; the stream writers share
 * that step but use neither the lock nor the event filter. The global device pointers start at
 * built-in devices, so they can be used before start-up installs others. The variadic wrappers
 * forward to the va_list forms.
 */
#include "core/LogOutput.h"

#include "core/EngineError.h"
#include "core/Memory.h"
#include "core/NoDestroy.h"
#include "core/Serializer.h"
#include "platform/win32/Text.h"
#include "platform/win32/TextFormat.h"

#include <bit>
#include <cstddef>

namespace
{

// Most messages are short: they are formatted on the stack, and only a text
// that does not fit there gets the full formatting block from the allocator.
// The stack part stays small because worker threads may run on 64 KiB stacks.
constexpr int32_t StackFormatChars = 512;

// The full formatting block (32,768 characters, tag "new"), released when it
// goes out of scope, whichever way the scope is left.
class FFormatBlock
{
public:
    FFormatBlock() = default;
    // A copy would free the same block a second time.
    FFormatBlock(const FFormatBlock&) = delete;
    FFormatBlock& operator=(const FFormatBlock&) = delete;
    ~FFormatBlock()
    {
        if (Data)
            FreeMemory(Data);
    }

    // Call this once per object: a second call would overwrite the pointer and leak the first
    // block.
    char16_t* Allocate()
    {
        Data = static_cast<char16_t*>(AllocateMemory(size_t(LogFormatChars) * sizeof(char16_t), u"new"));
        return Data;
    }

private:
    char16_t* Data = nullptr;
};

// Formats into Small; when the text does not fit there, into Block. Returns
// the formatted text (cut at 32,767 characters; when the allocator refuses
// the block, the cut text in Small).
char16_t* FormatForOutput(char16_t (&Small)[StackFormatChars], FFormatBlock& Block, const char16_t* Format,
                          va_list Args)
{
    if (!Format)
    {
        Small[0] = 0;
        return Small;
    }
    va_list First;
    // Formatting uses up a va_list, so the first try works on a copy and Args stays fresh for the
    // second.
    va_copy(First, Args);
    const int Written = plat::FormatTextV(Small, StackFormatChars, Format, First);
    va_end(First);
    // A negative result sends the text on to the block: 600 characters, for example, do not fit
    // the 512 of Small.
    if (Written >= 0)
        return Small;
    char16_t* Large = Block.Allocate();
    if (!Large)
        return Small;
    plat::FormatTextV(Large, size_t(LogFormatChars), Format, Args);
    return Large;
}

constinit TNoDestroy<FNullOutput> NullOutputStorage;
constinit TNoDestroy<FNullErrorOutput> NullErrorOutputStorage;
constinit TNoDestroy<FNullFeedback> NullFeedbackStorage;
constinit TNoDestroy<FThrowingOutput> ThrowingOutputStorage;

} // namespace

// Constant initialisation sets these before any dynamic initialiser runs, so static objects in
// other source files can log through them.
constinit FLogOutput* GLogOutput = &NullOutputStorage.Value;
constinit FErrorOutput* GErrorOutput = &NullErrorOutputStorage.Value;
constinit FFeedbackOutput* GWarningOutput = &NullFeedbackStorage.Value;
constinit FFeedbackOutput* GFileErrorOutput = &NullFeedbackStorage.Value;
constinit FLogOutput* GThrowingOutput = &ThrowingOutputStorage.Value;

FLogOutput* NullLogOutput()
{
    return &NullOutputStorage.Value;
}

FErrorOutput* NullErrorOutput()
{
    return &NullErrorOutputStorage.Value;
}

FFeedbackOutput* NullFeedback()
{
    return &NullFeedbackStorage.Value;
}

FLogOutput* ThrowingOutput()
{
    return &ThrowingOutputStorage.Value;
}

void ResetGlobalOutputs()
{
    // The devices installed until now are just let go, neither flushed nor destroyed here.
    GLogOutput = NullLogOutput();
    GErrorOutput = NullErrorOutput();
    GWarningOutput = NullFeedback();
    GFileErrorOutput = NullFeedback();
    GThrowingOutput = ThrowingOutput();
}

bool IsLogEventSuppressed(FName Event)
{
    // The order matters: the flags belong to the name table, so the check that it is live comes
    // first. Until then no event counts as suppressed.
    return NamesInitialized() && (Event.GetFlags() & NAMEF_Suppressed) != 0;
}

// ---------------------------------------------------------------------------
// Helpers

void FLogOutput::WriteLine(FLogOutput* Output, const char16_t* Text)
{
    // Must come before the lock, which is a member of the device.
    if (!Output)
        return;
    // Held until WriteEvent returns, so texts sent through these helpers from several threads
    // reach the device one at a time.
    plat::ScopeLock Guard(Output->Lock);
    if (IsLogEventSuppressed(NAME_Log))
        return;
    Output->WriteEvent(Text ? Text : u"", NAME_Log);
}

void FLogOutput::WriteLine(FLogOutput* Output, const FString& Text)
{
    WriteLine(Output, Text.CharsOrEmpty());
}

void FLogOutput::WriteEventFormattedV(FLogOutput* Output, FName Event, const char16_t* Format, va_list Args)
{
    if (!Output)
        return;
    plat::ScopeLock Guard(Output->Lock);
    // Checked before formatting, so a suppressed event costs no formatting and no block.
    if (IsLogEventSuppressed(Event))
        return;
    // Declared after the lock: the block is released before the lock is left.
    char16_t Small[StackFormatChars];
    FFormatBlock Block;
    // The text lives in Small or Block, both gone on return, so a device that keeps it must copy
    // it.
    Output->WriteEvent(FormatForOutput(Small, Block, Format, Args), Event);
}

void FLogOutput::WriteEventFormatted(FLogOutput* Output, FName Event, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    try
    {
        WriteEventFormattedV(Output, Event, Format, Args);
    }
    catch (...)
    {
        // A device may throw, as FThrowingOutput does, and va_end has to run in the function that
        // called va_start; hence the catch and rethrow.
        va_end(Args);
        throw;
    }
    va_end(Args);
}

void FLogOutput::WriteFormatted(FLogOutput* Output, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    try
    {
        WriteEventFormattedV(Output, NAME_Log, Format, Args);
    }
    catch (...)
    {
        va_end(Args);
        throw;
    }
    va_end(Args);
}

int32_t FormatArgList(char16_t* Buffer, int32_t Capacity, const char16_t* Format, va_list Args)
{
    if (!Buffer || Capacity < 1)
        return -1;
    if (!Format)
    {
        Buffer[0] = 0;
        return 0;
    }
    return plat::FormatTextV(Buffer, size_t(Capacity), Format, Args);
}

void WriteFormattedTextV(FSerializer& Stream, const char16_t* Format, va_list Args)
{
    char16_t Small[StackFormatChars];
    FFormatBlock Block;
    char16_t* Chars = FormatForOutput(Small, Block, Format, Args);
    // Measured from the text itself, because FormatForOutput does not report a length and the text
    // may have been cut.
    const size_t Length = plat::TextLength(Chars);
    if (Length == 0)
        return;
    // Keeps the stream little-endian on every machine: on a big-endian one 0x0041 is swapped in
    // place to 0x4100, which lies in memory as 41 00.
    if constexpr (std::endian::native == std::endian::big)
        for (size_t I = 0; I < Length; ++I)
            Chars[I] = char16_t((Chars[I] >> 8) | (Chars[I] << 8));
    // The terminator is not sent. At most 32,767 characters make 65,534 bytes, so the cast to
    // int32_t cannot overflow.
    Stream.TransferBytes(Chars, int32_t(Length * sizeof(char16_t)));
}

void WriteFormattedText(FSerializer& Stream, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    try
    {
        WriteFormattedTextV(Stream, Format, Args);
    }
    catch (...)
    {
        va_end(Args);
        throw;
    }
    va_end(Args);
}

// ---------------------------------------------------------------------------
// Feedback device defaults

int32_t FFeedbackOutput::AskYesNo(const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    int32_t Answer = 0;
    try
    {
        Answer = AskYesNoV(Format, Args);
    }
    catch (...)
    {
        va_end(Args);
        throw;
    }
    va_end(Args);
    return Answer;
}

int32_t FFeedbackOutput::AskYesNoV(const char16_t*, va_list)
{
    // The default ignores the question, so a caller gets 0 from a device that cannot ask.
    return 0;
}

int32_t FFeedbackOutput::BeginSlowTask(const char16_t*)
{
    return 0;
}

int32_t FFeedbackOutput::ShowProgress(int32_t Numerator, int32_t Denominator, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    int32_t Result = 1;
    try
    {
        Result = ShowProgressV(Numerator, Denominator, Format, Args);
    }
    catch (...)
    {
        va_end(Args);
        throw;
    }
    va_end(Args);
    return Result;
}

int32_t FFeedbackOutput::ShowProgressV(int32_t, int32_t, const char16_t*, va_list)
{
    // The default shows nothing and reports 1, unlike the 0 of the question and slow task
    // defaults.
    return 1;
}

// ---------------------------------------------------------------------------
// Core devices

void FThrowingOutput::WriteWithPrefix(const char16_t*, const char16_t* Text)
{
    throw FEngineError(Text);
}

void FThrowingOutput::WriteEvent(const char16_t* Text, FName)
{
    // The exception passes through the log helpers, which release their lock and format block on
    // the way. FEngineError therefore has to hold its own copy of the text.
    throw FEngineError(Text);
}

void FStringLogOutput::WriteWithPrefix(const char16_t*, const char16_t* Text)
{
    if (Text && *Text)
        Collected += Text;
}

void FStringLogOutput::WriteEvent(const char16_t* Text, FName)
{
    // The event is dropped and no line break is added: "ab" and then "cd" leave "abcd" in
    // Collected. Null or empty text adds nothing.
    if (Text && *Text)
        Collected += Text;
}
