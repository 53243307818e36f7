#include "window/HandOff.h"

#include "core/Array.h"
#include "core/CommandParse.h"
#include "platform/win32/CopyDataChannel.h"
#include "window/Window.h"

bool CommandLineSkipsHandOff(const char16_t* CommandLine)
{
    if (!CommandLine)
        return false;
    return FindWord(CommandLine, u"NewWindow") || FindWord(CommandLine, u"changevideo") ||
           FindWord(CommandLine, u"TestRenDev");
}

const char16_t* SkipProgramName(const char16_t* CommandLine)
{
    if (!CommandLine)
        return u"";
    const char16_t* Position = CommandLine;
    if (*Position == u'"')
    {
        ++Position;
        while (*Position && *Position != u'"')
            ++Position;
        if (*Position == u'"')
            ++Position;
    }
    while (*Position && *Position != u' ')
        ++Position;
    if (*Position == u' ')
        ++Position;
    return Position;
}

EHandOffResult SendToRunningCopy(const char16_t* Text, uint32_t TimeoutMs)
{
    char16_t ClassName[WindowClassNameChars];
    FormatFrameworkClassName(ClassName, WindowClassNameChars, u"WLog");
    Text = Text ? Text : u"";
    uint32_t Length = 0;
    while (Text[Length])
        ++Length;
    // The text travels as little-endian 16-bit characters with its
    // terminator; an over-long text is cut to what the channel carries.
    const uint32_t MaxLength = plat::MaxCopyDataBytes / 2 - 1;
    if (Length > MaxLength)
        Length = MaxLength;
    const uint32_t Bytes = (Length + 1) * 2;
    TArray<uint8_t> Data;
    Data.AddZeroed(int32_t(Bytes));
    for (uint32_t I = 0; I < Length; ++I)
    {
        Data[int32_t(2 * I)] = uint8_t(Text[I] & 0xFF);
        Data[int32_t(2 * I + 1)] = uint8_t(Text[I] >> 8);
    }
    const plat::ECopyDataResult Result = plat::SendCopyData(ClassName, 0, Data.GetData(), Bytes, TimeoutMs);
    if (Result == plat::ECopyDataResult::Delivered)
        return EHandOffResult::HandedOff;
    // A receiver that timed out, refused or failed may still run: while it
    // holds the hand-off this start is never a second copy.
    if (Result == plat::ECopyDataResult::NoReceiver ||
        (Result == plat::ECopyDataResult::Failed && !plat::IsCopyDataNamePublished(ClassName)))
        return EHandOffResult::NoRunningCopy;
    return EHandOffResult::NotTaken;
}
