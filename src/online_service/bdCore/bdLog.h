#pragma once
// The online kit's log call. Every line has a channel ("bd/info/",
// "bd/warn/", "bd/err/", and "bd/err" for assertion reports), an area such
// as "bdNet/net" or "bdSocket/socket", and a printf-style 8-bit text. An
// assertion of the kit only logs; execution goes on.
//
// Lines go to a sink: by default the engine's log (GLogOutput) as
// "<channel><area>: <text>"; tests install their own.

#include <cstdarg>
#include <cstdint>

enum class bdLogType : uint8_t
{
    Info,
    Warning,
    Error,
};

using bdLogSink = void (*)(bdLogType Type, const char* Channel, const char* Area, const char* Text);
// Null restores the engine log.
void bdSetLogSink(bdLogSink Sink);

void bdLogMessage(bdLogType Type, const char* Channel, const char* Area, const char* Format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
void bdLogMessageV(bdLogType Type, const char* Channel, const char* Area, const char* Format, va_list Args);

#define bdLogInfo(Area, ...) bdLogMessage(bdLogType::Info, "bd/info/", Area, __VA_ARGS__)
#define bdLogWarn(Area, ...) bdLogMessage(bdLogType::Warning, "bd/warn/", Area, __VA_ARGS__)
#define bdLogError(Area, ...) bdLogMessage(bdLogType::Error, "bd/err/", Area, __VA_ARGS__)
// An assertion report: logged on "bd/err" when the condition fails.
#define bdAssertMsg(Condition, Text)                                                                                   \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(Condition))                                                                                              \
            bdLogMessage(bdLogType::Error, "bd/err", "assert", "%s", Text);                                            \
    } while (0)
