/*
 * Builds errors that own their text as UTF-16 and UTF-8, and throws formatted ones. The variadic
 * function forwards to the va_list one, which measures, sizes the string, formats into it and
 * throws.
 */
#include "core/EngineError.h"

#include "platform/win32/TextConvert.h"
#include "platform/win32/TextFormat.h"

#include <algorithm>
#include <cstddef>
#include <utility>

FEngineError::FEngineError(const char16_t* Text) : FEngineError(std::u16string(Text ? Text : u""))
{
}

// Utf8 converts the member, not the moved-from parameter; this relies on Message being declared
// first.
FEngineError::FEngineError(std::u16string Text) : Message(std::move(Text)), Utf8(plat::ToUtf8(Message))
{
}

void ThrowFormattedErrorV(const char16_t* Format, va_list Args)
{
    std::u16string Text;
    if (Format)
    {
        va_list Measure;
        // Measuring uses up an argument list, so it works on a copy and leaves Args for the
        // formatting.
        va_copy(Measure, Args);
        const size_t Needed = plat::FormattedLengthV(Format, Measure);
        va_end(Measure);
        Text.resize(std::min<size_t>(Needed, size_t(ErrorTextChars - 1)));
        if (!Text.empty())
        {
            // The string keeps room for its terminator, which the formatter writes.
            const int Written = plat::FormatTextV(Text.data(), Text.size() + 1, Format, Args);
            // Drops the unused tail when fewer characters were written than measured.
            if (Written >= 0 && size_t(Written) < Text.size())
                Text.resize(size_t(Written));
        }
    }
    throw FEngineError(std::move(Text));
}

void ThrowFormattedError(const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    // The argument list is closed on the error's way out.
    try
    {
        ThrowFormattedErrorV(Format, Args);
    }
    catch (...)
    {
        va_end(Args);
        throw;
    }
}
