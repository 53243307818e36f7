// Small text and vector helpers the content compilers share: their sources
// are plain ASCII, the object system speaks 16-bit text.

#pragma once

#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/math/Vector.h"

#include <array>
#include <string>

namespace tooltext
{
inline std::u16string Wide(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

inline std::string Narrow(const char16_t* Text)
{
    std::string Out;
    for (; Text && *Text; ++Text)
        Out.push_back(*Text < 128 ? char(*Text) : '?');
    return Out;
}

// The package a file holds: its name without folder and extension.
inline std::u16string PackageNameOfFile(const std::u16string& FileName)
{
    size_t Start = FileName.find_last_of(u"/\\");
    Start = Start == std::u16string::npos ? 0 : Start + 1;
    size_t End = FileName.find(u'.', Start);
    if (End == std::u16string::npos)
        End = FileName.size();
    return FileName.substr(Start, End - Start);
}

inline FVector Vec(const std::array<float, 3>& V)
{
    return FVector(V[0], V[1], V[2]);
}

// Keeps the first line the object system logs, to report why a step failed.
class FFirstErrorLine final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Keep(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Keep(Text); }
    void Keep(const char16_t* Text)
    {
        if (First.empty() && Text)
            First = Narrow(Text);
    }
    std::string First;
};
} // namespace tooltext
