/*
 * Bounded copying, appending, comparing and parsing of 8-bit text, and an owning string built on
 * them. The string keeps a block and its capacity; assignment, SetN and Append grow it through
 * Reserve, while Format builds a new block and swaps it in. Sources that lie inside the string's
 * own block are handled apart, because growing could move the block under them. When memory fails,
 * the previous text stays.
 */
#include "sound_engine/base/SndString.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndResult.h"

#include "platform/win32/Threads.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

constexpr const char* CutText = "Could not copy entirely source into destination string.";

char Fold(char Character)
{
    return Character >= 'A' && Character <= 'Z' ? char(Character - 'A' + 'a') : Character;
}

} // namespace

int32_t SND_fn_lStriCmp(const char* A, const char* B)
{
    for (;; ++A, ++B)
    {
        // The signed cast fixes the order whatever the platform's char is: byte 0xE9 counts as -23
        // and sorts before every ASCII letter.
        const auto X = static_cast<signed char>(Fold(*A));
        const auto Y = static_cast<signed char>(Fold(*B));
        if (X != Y)
            return int32_t(X) - int32_t(Y);
        // Both characters are equal here, so a zero ends both texts at once.
        if (X == 0)
            return 0;
    }
}

char* SND_fn_lStrLwr(char* Text)
{
    // The null test in the loop condition lets a null Text pass straight through to the return.
    for (char* Each = Text; Each && *Each; ++Each)
        *Each = Fold(*Each);
    return Text;
}

void SND_fn_vStrncpy(char* Destination, const char* Source, uint32_t Size)
{
    if (Size == 0 || !Destination)
        return;
    // A null source acts as an empty one, so the whole destination is zeroed.
    if (!Source)
        Source = "";
    const size_t Length = std::strlen(Source);
    if (Length + 1 > Size)
    {
        SND_fn_vDisplayErrorEx(SndErrWarning, CutText);
        std::memcpy(Destination, Source, Size - 1);
        Destination[Size - 1] = 0;
        return;
    }
    std::memcpy(Destination, Source, Length);
    // Length is at most Size - 1 here, so at least one zero is written and the text is terminated.
    std::memset(Destination + Length, 0, Size - Length);
}

void SND_fn_vStrncat(char* Destination, const char* Source, uint32_t Size)
{
    if (Size == 0 || !Destination || !Source)
        return;
    // The bounded scan stays within Size even if the destination has no terminating zero.
    const size_t Have = strnlen(Destination, Size);
    if (Have + 1 >= Size)
        return;
    const size_t Adding = std::strlen(Source);
    // Size 8 holding "abcde" leaves room for 2: appending "xyz" needs 9 bytes, so "xy" is added
    // and the cut reported.
    size_t Room = Size - Have - 1;
    if (Have + Adding + 1 > Size)
        SND_fn_vDisplayErrorEx(SndErrWarning, CutText);
    else
        Room = Adding;
    std::memcpy(Destination + Have, Source, Room);
    Destination[Have + Room] = 0;
}

int32_t SndParseDecimal(const char* Text)
{
    if (!Text)
        return 0;
    bool Negative = false;
    if (*Text == '-')
    {
        Negative = true;
        ++Text;
    }
    // Unsigned, so that too many digits wrap instead of overflowing. "-12x" gives -12; a leading
    // space or '+' stops the parse at once and gives 0.
    uint32_t Value = 0;
    for (; *Text >= '0' && *Text <= '9'; ++Text)
        Value = Value * 10 + uint32_t(*Text - '0');
    return int32_t(Negative ? 0u - Value : Value);
}

uint32_t SND_GetCurrentThreadId()
{
    return plat::CurrentThreadId();
}

// The member initializers have already made Text null and Capacity 0, which the assignment relies
// on when it tests them.
sndCString::sndCString(const char* Source)
{
    *this = Source;
}

sndCString::sndCString(const sndCString& Other)
{
    *this = Other.Text;
}

sndCString::~sndCString()
{
    Free();
}

sndCString& sndCString::operator=(const char* Source)
{
    // Null releases the block, whereas an empty text keeps or makes one; CompareNoCase tells the
    // two states apart.
    if (!Source)
    {
        Free();
        return *this;
    }
    if (Source == Text)
        return *this;
    const uint32_t Length = uint32_t(std::strlen(Source));
    // A text inside our own block stays valid through a growth only when copied first.
    if (Text && Source >= Text && Source < Text + Capacity)
    {
        // The ranges may overlap, hence memmove. A tail of our own text always fits: assigning
        // from the third character of "hello" leaves "llo".
        std::memmove(Text, Source, Length + 1);
        return *this;
    }
    if (Reserve(Length + 1))
        std::memcpy(Text, Source, Length + 1);
    return *this;
}

sndCString& sndCString::operator=(const sndCString& Other)
{
    // Passes the raw pointer, not GetText, so a string without a block stays without one when
    // copied.
    if (this != &Other)
        *this = Other.Text;
    return *this;
}

const char* sndCString::GetText() const
{
    return Text ? Text : "";
}

uint32_t sndCString::GetLength() const
{
    return Text ? uint32_t(std::strlen(Text)) : 0;
}

int32_t sndCString::CompareNoCase(const char* Other) const
{
    // A string without a block is less than any non-null text, even an empty one.
    if (!Text)
        return Other ? -1 : 0;
    return Other ? SND_fn_lStriCmp(Text, Other) : 1;
}

void sndCString::SetN(const char* Source, uint32_t N)
{
    if (N == 0)
    {
        Free();
        return;
    }
    // strnlen reads no more than N bytes, so Source needs no terminating zero when it has N
    // characters.
    if (!Source || strnlen(Source, N) < N)
        return;
    if (Text && Source >= Text && Source < Text + Capacity)
    {
        // The N characters were found before the block's own zero, so Text[N] is still inside the
        // block.
        std::memmove(Text, Source, N);
        Text[N] = 0;
        return;
    }
    if (!Reserve(N + 1))
        return;
    std::memcpy(Text, Source, N);
    Text[N] = 0;
}

void sndCString::Append(const char* Source)
{
    if (!Source)
        return;
    const uint32_t Have = GetLength();
    const uint32_t Adding = uint32_t(std::strlen(Source));
    // Appending the string to itself reads from the block that may move.
    if (Text && Source >= Text && Source < Text + Capacity)
    {
        // The copy has its own block, so the nested Append takes the ordinary path below.
        sndCString Copy(Source);
        Append(Copy.GetText());
        return;
    }
    if (!Reserve(Have + Adding + 1))
        return;
    // A newly made block has no text yet, and SND_fn_vStrncat looks for a terminating zero to
    // append at.
    if (Have == 0)
        Text[0] = 0;
    SND_fn_vStrncat(Text, Source, Capacity);
}

void sndCString::Append(char Character)
{
    const char Single[2] = {Character, 0};
    Append(Single);
}

int32_t sndCString::Format(const char* FormatText, ...)
{
    if (!FormatText)
        return SndE_INVALIDARG;
    va_list Arguments;
    va_start(Arguments, FormatText);
    va_list Measure;
    // Measuring uses up an argument list, so the second pass needs one that is still unread.
    va_copy(Measure, Arguments);
    const int Length = std::vsnprintf(nullptr, 0, FormatText, Measure);
    va_end(Measure);
    if (Length >= 0)
    {
        char* Block = static_cast<char*>(SND_fn_pvMallocSnd(size_t(Length) + 1));
        if (Block)
        {
            // Written before the old block is freed, so the arguments may point into this string's
            // own text.
            std::vsnprintf(Block, size_t(Length) + 1, FormatText, Arguments);
            Free();
            Text = Block;
            Capacity = uint32_t(Length) + 1;
        }
    }
    va_end(Arguments);
    return 0;
}

void sndCString::Free()
{
    if (Text)
        SND_fn_vFreeSnd(Text);
    // Cleared so that a second Free, such as the destructor's, finds nothing to release.
    Text = nullptr;
    Capacity = 0;
}

bool sndCString::Reserve(uint32_t Bytes)
{
    // The block never shrinks here; a shorter text reuses the larger one.
    if (Text && Capacity >= Bytes)
        return true;
    char* Block = static_cast<char*>(Text ? SND_fn_pvReAllocSnd(Text, Bytes) : SND_fn_pvMallocSnd(Bytes));
    if (!Block)
        return false;
    Text = Block;
    Capacity = Bytes;
    return true;
}
