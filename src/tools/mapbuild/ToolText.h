// Small text and vector helpers the content compilers share: their sources
// are plain ASCII, the object system speaks 16-bit text.

#pragma once

#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/math/Vector.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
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

// A statement's setting "key=value" (a bare word: the key alone).
inline void SplitSetting(const std::string& Word, std::string& Key, std::string& Value)
{
    const size_t Equals = Word.find('=');
    Key = Equals == std::string::npos ? Word : Word.substr(0, Equals);
    Value = Equals == std::string::npos ? std::string() : Word.substr(Equals + 1);
}

// A number that is the whole of Text, within [Low, High].
inline bool ReadNumberIn(const std::string& Text, float Low, float High, float& Out)
{
    std::istringstream In(Text);
    float Value = 0.0f;
    char Extra = 0;
    if (!(In >> Value) || (In >> Extra) || !(Value >= Low && Value <= High))
        return false;
    Out = Value;
    return true;
}

// A colour written r,g,b with three bytes.
inline bool ReadByteColor(const std::string& Text, std::array<int, 3>& Out)
{
    int R = -1, G = -1, B = -1;
    char Tail = 0;
    if (std::sscanf(Text.c_str(), "%d,%d,%d%c", &R, &G, &B, &Tail) != 3 || std::min({R, G, B}) < 0 ||
        std::max({R, G, B}) > 255)
        return false;
    Out = {R, G, B};
    return true;
}

inline FVector Vec(const std::array<float, 3>& V)
{
    return FVector(V[0], V[1], V[2]);
}

// Reads a content source line by line: '#' starts a comment, blank lines
// are skipped, and Statement (first word, the rest of the line, why it is
// refused) runs for every other line. False with Error ("line N: why") at
// the first refused line.
template <class F>
bool ForEachSourceStatement(const std::string& Text, std::string& Error, F&& Statement)
{
    std::istringstream Lines(Text);
    std::string Raw;
    int Number = 0;
    while (std::getline(Lines, Raw))
    {
        ++Number;
        const size_t Hash = Raw.find('#');
        std::istringstream Line(Hash == std::string::npos ? Raw : Raw.substr(0, Hash));
        std::string Word;
        if (!(Line >> Word))
            continue;
        std::string Why;
        Statement(Word, Line, Why);
        if (!Why.empty())
        {
            Error = "line " + std::to_string(Number) + ": " + Why;
            return false;
        }
    }
    return true;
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
