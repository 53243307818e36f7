/*
 * Formats the kit's log calls into one line of text and passes it to the installed sink, or to the
 * engine's log when none is set. bdLogMessage only packs its arguments for bdLogMessageV, which
 * formats, trims and picks the sink.
 */
#include "online_service/bdCore/bdLog.h"

#include "core/LogOutput.h"
#include "platform/win32/TextConvert.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace
{
std::atomic<bdLogSink> Sink{nullptr};

void WriteToEngineLog(bdLogType, const char* Channel, const char* Area, const char* Text)
{
    const std::u16string Line = plat::FromUtf8(std::string(Channel) + Area + ": " + Text);
    FLogOutput::WriteLine(GLogOutput, Line.c_str());
}
} // namespace

void bdSetLogSink(bdLogSink NewSink)
{
    Sink.store(NewSink);
}

void bdLogMessageV(bdLogType Type, const char* Channel, const char* Area, const char* Format, va_list Args)
{
    // Longer text is cut to 1023 characters, as vsnprintf keeps the last byte for the zero.
    char Text[1024];
    std::vsnprintf(Text, sizeof(Text), Format, Args);
    // Lines end with their own newline in some messages; the log adds its own.
    std::string Clean(Text);
    while (!Clean.empty() && (Clean.back() == '\n' || Clean.back() == '\r'))
        Clean.pop_back();
    // Read once, so the null test and the call see the same pointer even if bdSetLogSink runs in
    // between.
    bdLogSink Current = Sink.load();
    (Current ? Current : &WriteToEngineLog)(Type, Channel ? Channel : "", Area ? Area : "", Clean.c_str());
}

void bdLogMessage(bdLogType Type, const char* Channel, const char* Area, const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    bdLogMessageV(Type, Channel, Area, Format, Args);
    va_end(Args);
}
