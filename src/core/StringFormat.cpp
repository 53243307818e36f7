/*
 * Formats text in two passes, one to measure and one to write, so that the result is allocated
 * once at its exact size, up to StringFormatMaxChars.
 */
#include "core/StringFormat.h"

#include "platform/win32/TextFormat.h"

#include <algorithm>
#include <cstddef>
#include <utility>

FString FormatToString(const char16_t* Format, va_list Args)
{
    if (!Format)
        return FString();
    // Measuring uses up a va_list, so it works on a copy and leaves Args for the writing pass.
    va_list Measure;
    va_copy(Measure, Args);
    const size_t Needed = plat::FormattedLengthV(Format, Measure);
    va_end(Measure);

    const int32_t Length = int32_t(std::min<size_t>(Needed, size_t(StringFormatMaxChars)));
    if (Length == 0)
        return FString();
    FString Result(Length, nullptr); // exact storage, zero-filled
    // The size passed includes the terminator, for which the counted constructor reserved one
    // character beyond Length.
    const int Written = plat::FormatTextV(Result.GetData(), size_t(Length) + 1, Format, Args);
    if (Written >= 0 && Written < Length)
    {
        // The arguments produced less the second time (text that changed in between).
        FString Shorter(Written, Result.GetData());
        return Shorter;
    }
    return Result;
}

FString FString::FromFormat(const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FString Result = FormatToString(Format, Args);
    va_end(Args);
    return Result;
}
