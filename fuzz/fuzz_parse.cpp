// The command and parameter scanners on arbitrary text with small buffers.
//
// Input: byte 0 picks the buffer capacity (0 to 31 characters), byte 1 the
// options (bit 0: text as UTF-16 little-endian, else one character per
// byte; bit 1: escapes; bit 2: exact lines). The rest is the text; a 0x01
// character in it separates a key (before) from the text (after).
// Every buffer is allocated at exactly its capacity so that a write past it
// is caught, and every stream scanner must move forward until the end.

#include "core/CommandParse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

size_t Length(const char16_t* Text)
{
    size_t N = 0;
    while (Text[N])
        ++N;
    return N;
}

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

// A stream scanner called until the end: each call must consume something
// (or have nothing left), so a hostile text can never stall a caller.
template <class FScan>
void DrainStream(const char16_t* Text, FScan&& Scan)
{
    const char16_t* End = Text + Length(Text);
    const char16_t* Stream = Text;
    for (size_t Calls = 0; *Stream; ++Calls)
    {
        const char16_t* Before = Stream;
        Scan(Stream);
        Check(Stream >= Text && Stream <= End);
        Check(Stream != Before || !*Stream);
        Check(Calls <= size_t(End - Text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 2 || Size > 65536)
        return 0;
    const int32_t Capacity = Data[0] % 32;
    const bool Wide = Data[1] & 1;
    const bool Escapes = Data[1] & 2;
    const bool Exact = Data[1] & 4;
    Data += 2;
    Size -= 2;

    std::vector<char16_t> All;
    if (Wide)
        for (size_t I = 0; I + 1 < Size; I += 2)
            All.push_back(char16_t(Data[I] | Data[I + 1] << 8));
    else
        for (size_t I = 0; I < Size; ++I)
            All.push_back(char16_t(Data[I]));
    All.push_back(0);

    // Key and text, each its own exact allocation.
    size_t Split = 0;
    while (All[Split] && All[Split] != 1)
        ++Split;
    std::vector<char16_t> KeyStorage(All.begin(), All.begin() + ptrdiff_t(Split));
    KeyStorage.push_back(0);
    const size_t TextStart = All[Split] ? Split + 1 : 0;
    std::vector<char16_t> TextStorage(All.begin() + ptrdiff_t(TextStart), All.end());
    const char16_t* Key = KeyStorage.data();
    const char16_t* Text = TextStorage.data();
    const char16_t* TextEnd = Text + Length(Text);

    std::unique_ptr<char16_t[]> Buffer(Capacity ? new char16_t[size_t(Capacity)] : nullptr);
    char16_t* Out = Buffer.get();

    for (const char16_t* K : {Key, u"INI=", u"LOG=", u"X=", u"(", u"\"", u"Name="})
    {
        if (const char16_t* Found = FindParamValue(Text, K))
            Check(Found >= Text && Found <= TextEnd);
        if (ReadParamString(K, Text, Out, Capacity) && Capacity)
            Check(Length(Out) < size_t(Capacity));
        int32_t Int;
        uint32_t Dword;
        float Float;
        bool Flag;
        FString String;
        ReadParamInt(K, Text, Int);
        ReadParamDword(K, Text, Dword);
        ReadParamFloat(K, Text, Float);
        ReadParamBool(Text, K, Flag);
        ReadParamFString(String, Text, K);
        HasCommandSwitch(K, Text);
        if (const char16_t* Found = FindWord(Text, K))
            Check(Found >= Text && Found < TextEnd);
        const char16_t* Stream = Text;
        TryConsumeCommand(K, Stream);
        Check(Stream >= Text && Stream <= TextEnd);
    }

    DrainStream(Text,
                [&](const char16_t*& S)
                {
                    ReadNextToken(S, Out, Capacity, Escapes);
                    if (Capacity)
                        Check(Length(Out) < size_t(Capacity));
                });
    DrainStream(Text,
                [&](const char16_t*& S)
                {
                    ReadNextNamePart(S, Out, Capacity, Escapes);
                    if (Capacity)
                        Check(Length(Out) < size_t(Capacity));
                });
    DrainStream(Text,
                [&](const char16_t*& S)
                {
                    Check(ReadLine(Out, S, Capacity, Exact));
                    if (Capacity)
                        Check(Length(Out) < size_t(Capacity));
                });
    DrainStream(Text,
                [&](const char16_t*& S)
                {
                    SkipBlanksAndComments(S);
                    if (*S)
                        ++S;
                });
    DrainStream(Text,
                [&](const char16_t*& S)
                {
                    FString Token;
                    ReadNextTokenFString(Escapes, Token, S);
                });

    std::vector<char16_t> Marked(Text, TextEnd + 1);
    const size_t Before = Length(Marked.data());
    ExtractIndexMarker(Marked.data());
    Check(Length(Marked.data()) <= Before);
    return 0;
}
