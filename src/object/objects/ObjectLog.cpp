/*
 * Both functions pass their variable arguments as a va_list to one shared writer, differing in
 * device, event and what follows.
 */
#include "object/objects/ObjectLog.h"

#include "core/LogOutput.h"

#include <cstdarg>

void ObjectWarning(FName Event, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FLogOutput::WriteEventFormattedV(GWarningOutput, Event, Format, Args);
    va_end(Args);
}

void ObjectFatalError(const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FLogOutput::WriteEventFormattedV(GErrorOutput, NAME_Critical, Format, Args);
    va_end(Args);
    // With no error device set, the call returns and the caller continues.
    if (GErrorOutput)
        GErrorOutput->HandleFatal();
}
