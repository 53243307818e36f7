/*
 * Formats printf-style messages into a heap buffer and writes them, under the device's lock, to
 * the warning or the error output. A missing output drops the message.
 */
#include "object/ObjectLog.h"

#include "core/LogOutput.h"
#include "core/Memory.h"
#include "object/ObjectNames.h"
#include "platform/win32/TextFormat.h"

#include <cstdarg>

namespace
{
constexpr int32_t MessageCapacity = 32768; // characters

void WriteFormatted(FLogOutput* Output, int32_t EventIndex, const char16_t* Format, va_list Args)
{
    if (!Output)
        return;
    char16_t* Buffer = static_cast<char16_t*>(AllocateMemory(MessageCapacity * sizeof(char16_t), u"new"));
    if (!Buffer)
        return;
    plat::FormatTextV(Buffer, MessageCapacity, Format, Args);
    struct FHeld
    {
        FLogOutput* Output;
        char16_t* Buffer;
        ~FHeld()
        {
            Output->Lock.Leave();
            FreeMemory(Buffer);
        }
    };
    Output->Lock.Enter();
    // Declared after Enter, so its destructor leaves a lock that is really held, then frees the
    // buffer.
    FHeld Held{Output, Buffer}; // a throwing device leaves through here
    Output->WriteEvent(Buffer, FName(EventIndex));
}
} // namespace

void ObjectWarning(int32_t EventIndex, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    WriteFormatted(GWarningOutput, EventIndex, Format, Args);
    va_end(Args);
}

void ObjectFatalError(const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    WriteFormatted(GErrorOutput, NAME_Critical, Format, Args);
    va_end(Args);
    // The message is written and the lock released before the fatal handler runs. Without an error
    // output the call returns to its caller.
    if (GErrorOutput)
        GErrorOutput->HandleFatalError();
}
