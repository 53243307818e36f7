#pragma once
// The error an engine operation throws to abandon its work: loaders, package
// saving and the throwing output device. It owns a copy of its text, so the
// catcher may keep it as long as it likes and nothing is shared between
// errors raised on different threads. The catcher reports the text, usually
// through GWarningOutput.

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <string>

class FEngineError : public std::exception
{
public:
    explicit FEngineError(const char16_t* Text);
    explicit FEngineError(std::u16string Text);

    // The error's text; valid as long as the error object.
    const char16_t* Text() const noexcept { return Message.c_str(); }
    // The text as UTF-8, for handlers of std::exception.
    const char* what() const noexcept override { return Utf8.c_str(); }

private:
    std::u16string Message;
    std::string Utf8;
};

// Longest text of a formatted error, terminator included.
inline constexpr int32_t ErrorTextChars = 4096;

// Formats the message (cut at 4,095 characters) and throws it as an
// FEngineError.
[[noreturn]] void ThrowFormattedError(const char16_t* Format, ...);
[[noreturn]] void ThrowFormattedErrorV(const char16_t* Format, va_list Args);
