/*
 * Picks values, switches, words and lines out of command text. One group of functions searches a
 * whole text: FindParamValue locates the spot behind a key, ReadParamString copies the value found
 * there, and the typed readers convert it. The other group consumes text through a stream pointer
 * that it moves forward for the caller, so repeated calls walk through tokens, commands or lines.
 * Copies into caller buffers are cut to the capacity and terminated.
 */
#include "core/CommandParse.h"

#include "core/Localize.h"
#include "platform/win32/Text.h"

#include <cstdlib>

// While this is null, ReadParamObject can resolve only the word NONE.
FFindObjectByPathHook GFindObjectByPath = nullptr;

namespace
{

constexpr char16_t AsciiLower(char16_t C)
{
    // Only A to Z change, so matching does not depend on the locale.
    return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C;
}

bool IsBlank(char16_t C)
{
    // Line ends do not count as blanks, so an unquoted token can run across them; ReadLine is what
    // splits text into lines.
    return C == u' ' || C == u'\t';
}

bool IsCSpace(char16_t C)
{
    return C == u' ' || C == u'\t' || C == u'\n' || C == u'\v' || C == u'\f' || C == u'\r';
}

// Whether Text starts with the Count characters of Word, ASCII case ignored.
// Text may be shorter: its terminator then differs from Word's character.
bool StartsWithNoCase(const char16_t* Text, const char16_t* Word, size_t Count)
{
    for (size_t I = 0; I < Count; ++I)
        if (AsciiLower(Text[I]) != AsciiLower(Word[I]))
            return false;
    return true;
}

// The shared body of ReadNextToken and ReadNextNamePart.
bool ReadTokenText(const char16_t*& Stream, char16_t* Out, int32_t Capacity, bool Escapes, bool DotSeparates)
{
    // One character is kept back for the terminator. Without a usable buffer the limit is 0, and
    // the function returns false even if it moves the stream.
    const int32_t Limit = Out && Capacity > 0 ? Capacity - 1 : 0;
    int32_t Written = 0;
    const char16_t* S = Stream;
    if (S)
    {
        auto IsSeparator = [DotSeparates](char16_t C) { return IsBlank(C) || (DotSeparates && C == u'.'); };
        while (IsSeparator(*S))
            ++S;
        if (*S == u'"')
        {
            ++S;
            // When the buffer fills up, the stream stops at the first character not copied, unlike
            // the unquoted case below, which consumes the whole token.
            while (*S && *S != u'"' && Written < Limit)
            {
                char16_t C = *S++;
                // The character after a backslash is taken literally, so an escaped quote becomes
                // part of the token instead of closing it.
                if (Escapes && C == u'\\')
                {
                    // A backslash at the very end ends the token; nothing is read past the text.
                    if (!*S)
                        break;
                    C = *S++;
                }
                Out[Written++] = C;
            }
            if (*S == u'"')
                ++S;
        }
        else
        {
            // Characters beyond the capacity are consumed and dropped.
            for (; *S && !IsSeparator(*S); ++S)
                if (Written < Limit)
                    Out[Written++] = *S;
        }
        Stream = S;
    }
    if (Out && Capacity > 0)
        Out[Written] = 0;
    // An empty quoted token also returns false, although the stream has moved past its quotes.
    return Written > 0;
}

} // namespace

int32_t ParseDecimalInt(const char16_t* Text)
{
    if (!Text)
        return 0;
    while (IsCSpace(*Text))
        ++Text;
    bool Negative = false;
    if (*Text == u'+' || *Text == u'-')
        Negative = *Text++ == u'-';
    // Unsigned arithmetic makes overflow wrap in a defined way: 4294967297 gives 1. Reading stops
    // at the first character that is not a digit, so 12abc gives 12 and text without digits gives
    // 0.
    uint32_t Value = 0;
    for (; IsDigitChar(*Text); ++Text)
        Value = Value * 10u + uint32_t(*Text - u'0');
    return int32_t(Negative ? 0u - Value : Value);
}

double ParseDecimalFloat(const char16_t* Text)
{
    if (!Text)
        return 0.0;
    // A number never needs more than this; longer text is cut, as the
    // rotating conversion would cut it.
    char Narrow[1024];
    size_t I = 0;
    // Characters above 255 become 127, which cannot be part of a number, so the conversion ends
    // there.
    for (; I < sizeof(Narrow) - 1 && Text[I]; ++I)
        Narrow[I] = Text[I] < 256 ? char(static_cast<unsigned char>(Text[I])) : char(127);
    Narrow[I] = 0;
    // strtod skips leading white space, also accepts exponents and hexadecimal, and takes its
    // decimal point from the C locale.
    return std::strtod(Narrow, nullptr);
}

// Returns the position right behind Key, so a separator such as = has to be part of the key.
// Matches count only outside quotes and at the outermost level, which is inside the first
// parenthesis when Text begins with one: in (A=(Y=1),Y=2) the key Y= leads to the 2, not the 1. A
// key that starts with a quote or parenthesis is never found, as those characters are handled
// before the comparison.
const char16_t* FindParamValue(const char16_t* Text, const char16_t* Key)
{
    if (!Text || !Key || !*Text || !*Key)
        return nullptr;
    const size_t KeyLength = plat::TextLength(Key);
    const char16_t First = AsciiLower(Key[0]);
    const int64_t AcceptedLevel = Text[0] == u'(' ? 1 : 0;
    int64_t Level = 0;
    bool AfterWordChar = false;
    for (const char16_t* P = Text; *P; ++P)
    {
        const char16_t C = *P;
        if (C == u'"')
        {
            ++P;
            while (*P && *P != u'"')
                ++P;
            // An unclosed quote swallows the rest of the text, so the search ends without a match.
            if (!*P)
                return nullptr;
            AfterWordChar = false;
        }
        else if (C == u'(')
        {
            ++Level;
            AfterWordChar = false;
        }
        else if (C == u')')
        {
            // This parenthesis closes a block opened before Text, and what follows it belongs to
            // someone else.
            if (--Level < 0)
                return nullptr;
            AfterWordChar = false;
        }
        else
        {
            // Requiring a word start keeps the key X= from matching inside MAXX=3.
            if (!AfterWordChar && Level == AcceptedLevel && AsciiLower(C) == First &&
                StartsWithNoCase(P, Key, KeyLength))
                return P + KeyLength;
            AfterWordChar = IsAlphaNumericChar(C);
        }
    }
    return nullptr;
}

// The value ends at white space or a comma outside quotes and parentheses. From Pos=(1, 2),Z the
// key Pos= yields (1, 2) with its inner comma and blank. With no usable buffer the result only
// tells whether the key exists.
bool ReadParamString(const char16_t* Key, const char16_t* Text, char16_t* Out, int32_t Capacity)
{
    const char16_t* P = FindParamValue(Text, Key);
    if (!P)
        return false;
    if (!Out || Capacity < 1)
        return true;
    const int32_t Limit = Capacity - 1;
    int32_t Read = 0;
    int32_t Written = 0;
    bool Quoted = false;
    int64_t Level = 0;
    // Read also counts quotes that are not stored, so a 16-character buffer holds at most 14
    // characters of a quoted value.
    while (*P && Read < Limit)
    {
        const char16_t C = *P++;
        ++Read;
        if (C == u'\t' || C == u'\n' || C == u'\r' || C == u' ' || C == u',')
        {
            if (!Quoted && Level == 0)
                break;
            Out[Written++] = C;
        }
        else if (C == u'"')
        {
            // Outer quotes delimit the value and are dropped. Within parentheses they are kept,
            // and Quoted then only stops quoted parentheses from changing the level.
            if (Level == 0)
            {
                if (Quoted)
                    break;
                Quoted = true;
            }
            else
            {
                Out[Written++] = C;
                Quoted = !Quoted;
            }
        }
        else if (C == u'(')
        {
            Out[Written++] = C;
            if (!Quoted)
                ++Level;
        }
        else if (C == u')')
        {
            if (!Quoted)
            {
                // An unmatched parenthesis closes the block around the value: (X=1) yields 1 for
                // X=.
                if (Level == 0)
                    break;
                --Level;
            }
            Out[Written++] = C;
        }
        else
        {
            Out[Written++] = C;
        }
    }
    Out[Written] = 0;
    return true;
}

// Text comes before Key here, but after it in ReadParamString. Both have the same type, so the
// compiler does not notice a swap.
bool ReadParamFString(FString& Out, const char16_t* Text, const char16_t* Key)
{
    char16_t Buffer[4096];
    if (!ReadParamString(Key, Text, Buffer, 4096))
        return false;
    Out = Buffer;
    return true;
}

bool ReadParamName(const char16_t* Text, const char16_t* Key, FName& Out)
{
    char16_t Buffer[512];
    if (!ReadParamString(Key, Text, Buffer, 512))
        return false;
    // Called for its side effect: the marker is cut out of Buffer before the name is looked up,
    // and its number is not used.
    ExtractIndexMarker(Buffer);
    Out = FName::FindOrAdd(Buffer, FNAME_Add);
    return true;
}

bool ReadParamObject(const char16_t* Text, UObject*& Out, const char16_t* Key, UClass* Class, UObject* Outer)
{
    char16_t Buffer[512];
    if (!ReadParamString(Key, Text, Buffer, 512))
        return false;
    // NONE is a successful answer of null, whereas an object that cannot be found returns false
    // and leaves Out as it was.
    if (plat::TextCompareNoCase(Buffer, u"NONE") == 0)
    {
        Out = nullptr;
        return true;
    }
    UObject* Found = GFindObjectByPath ? GFindObjectByPath(Class, Outer, Buffer) : nullptr;
    if (!Found)
        return false;
    Out = Found;
    return true;
}

bool ReadParamInt(const char16_t* Key, const char16_t* Text, int32_t& Out)
{
    const char16_t* P = FindParamValue(Text, Key);
    if (!P)
        return false;
    // The key alone decides success: a value without leading digits, a quoted number included,
    // stores 0 and returns true.
    Out = ParseDecimalInt(P);
    return true;
}

bool ReadParamDword(const char16_t* Key, const char16_t* Text, uint32_t& Out)
{
    const char16_t* P = FindParamValue(Text, Key);
    if (!P)
        return false;
    // The wrapping parser lets the full unsigned range through: 4000000000 survives the trip
    // through int32_t, and -1 becomes 0xFFFFFFFF.
    Out = uint32_t(ParseDecimalInt(P));
    return true;
}

bool ReadParamFloat(const char16_t* Key, const char16_t* Text, float& Out)
{
    const char16_t* P = FindParamValue(Text, Key);
    if (!P)
        return false;
    Out = float(ParseDecimalFloat(P));
    return true;
}

bool ReadParamBool(const char16_t* Text, const char16_t* Key, bool& Out)
{
    char16_t Buffer[16];
    if (!ReadParamString(Key, Text, Buffer, 16))
        return false;
    const char16_t* TrueWord = GLocalizedTrueWord ? GLocalizedTrueWord : u"True";
    // Any other text stores false, yet the function still returns true because the key was
    // present.
    Out = plat::TextCompareNoCase(Buffer, u"On") == 0 || plat::TextCompareNoCase(Buffer, u"True") == 0 ||
          plat::TextCompareNoCase(Buffer, TrueWord) == 0 || plat::TextCompare(Buffer, u"1") == 0;
    return true;
}

bool HasCommandSwitch(const char16_t* Word, const char16_t* Text)
{
    if (!Text || !*Text || !Word || !*Word)
        return false;
    const size_t Length = plat::TextLength(Word);
    // Each round resumes behind the previous match, so a plain occurrence of the word does not
    // hide a later one with a switch character.
    for (const char16_t* Start = Text; const char16_t* After = FindParamValue(Start, Word); Start = After)
    {
        const char16_t* Match = After - Length;
        // The comparison with Text keeps Match[-1] from reading before the first character.
        if (Match > Text && (Match[-1] == u'-' || Match[-1] == u'/'))
            return true;
    }
    return false;
}

const char16_t* FindWord(const char16_t* Text, const char16_t* Word)
{
    if (!Text || !Word || !*Word)
        return nullptr;
    const size_t Length = plat::TextLength(Word);
    bool AfterWordChar = false;
    for (const char16_t* P = Text; *P; ++P)
    {
        // Only the start of the word is checked, and quotes and parentheses have no special
        // meaning, unlike in FindParamValue.
        if (!AfterWordChar && StartsWithNoCase(P, Word, Length))
            return P;
        AfterWordChar = IsAlphaNumericChar(*P);
    }
    return nullptr;
}

bool TryConsumeCommand(const char16_t* Word, const char16_t*& Stream)
{
    if (!Stream)
        return false;
    // Leading blanks are consumed even when the word does not match, so a caller can try one
    // command after another on the same stream.
    while (IsBlank(*Stream))
        ++Stream;
    if (!Word)
        return false;
    const size_t Length = plat::TextLength(Word);
    // The following character is examined only after a full match, when it is at worst the
    // terminator. It keeps OPEN from being taken out of OPENX.
    if (!StartsWithNoCase(Stream, Word, Length) || IsAlphaNumericChar(Stream[Length]))
        return false;
    Stream += Length;
    while (IsBlank(*Stream))
        ++Stream;
    return true;
}

void SkipBlanksAndComments(const char16_t*& Stream)
{
    if (!Stream)
        return;
    for (;;)
    {
        while (*Stream == u'\t' || *Stream == u'\n' || *Stream == u'\r' || *Stream == u' ')
            ++Stream;
        if (*Stream != u';')
            return;
        // Stops on the line end, which the next round skips before it looks for another comment.
        while (*Stream && *Stream != u'\r' && *Stream != u'\n')
            ++Stream;
    }
}

bool ReadNextToken(const char16_t*& Stream, char16_t* Out, int32_t Capacity, bool Escapes)
{
    return ReadTokenText(Stream, Out, Capacity, Escapes, false);
}

bool ReadNextNamePart(const char16_t*& Stream, char16_t* Out, int32_t Capacity, bool Escapes)
{
    return ReadTokenText(Stream, Out, Capacity, Escapes, true);
}

FString& ReadNextTokenFString(bool Escapes, FString& Out, const char16_t*& Stream)
{
    char16_t Buffer[1024];
    // The result is ignored: with no token left, Buffer holds empty text and that is assigned.
    ReadNextToken(Stream, Buffer, 1024, Escapes);
    Out = Buffer;
    return Out;
}

bool ReadLine(char16_t* Out, const char16_t*& Stream, int32_t Capacity, bool Exact)
{
    const int32_t Limit = Out && Capacity > 0 ? Capacity - 1 : 0;
    int32_t Written = 0;
    if (!Stream)
    {
        if (Out && Capacity > 0)
            Out[0] = 0;
        return false;
    }
    // Noted before anything is consumed, so an empty line still returns true and only the end of
    // the text returns false.
    const bool WasAtEnd = *Stream == 0;
    const char16_t* S = Stream;
    bool Quoted = false;
    auto AtLineEnd = [](const char16_t* P) { return !*P || *P == u'\r' || *P == u'\n'; };
    while (!AtLineEnd(S))
    {
        // Outside exact mode, an unquoted | splits commands: a|b "x|y" is read as a, then as b
        // "x|y". A comment is dropped up to the line end, including any | in it.
        if (!Exact && !Quoted)
        {
            if (S[0] == u'/' && S[1] == u'/')
            {
                while (!AtLineEnd(S))
                    ++S;
                break;
            }
            if (*S == u'|')
                break;
        }
        // With a usable buffer, the rest of an overlong line stays in the stream for the next
        // call.
        if (Written >= Limit)
        {
            // A buffer that cannot hold one character would never let the
            // caller get past this line: the line is dropped instead.
            if (Limit == 0)
                while (!AtLineEnd(S) && (Exact || *S != u'|'))
                    ++S;
            break;
        }
        if (!Exact && *S == u'"')
            Quoted = !Quoted;
        Out[Written++] = *S++;
    }
    if (Exact)
    {
        // Takes a single line end (CR, LF or CR LF), so blank lines reach the caller. The other
        // mode swallows a whole run of separators.
        if (*S == u'\r')
            ++S;
        if (*S == u'\n')
            ++S;
    }
    else
    {
        while (*S == u'\r' || *S == u'\n' || *S == u'|')
            ++S;
    }
    if (Out && Capacity > 0)
        Out[Written] = 0;
    Stream = S;
    return !WasAtEnd;
}

// Cuts the first complete marker out of Text in place and returns its number: ab, the marker
// character, (12) and cd become abcd and 12. An incomplete marker leaves the text unchanged and
// returns 0, the same answer as for a marker holding 0.
int32_t ExtractIndexMarker(char16_t* Text)
{
    if (!Text)
        return 0;
    char16_t* Marker = Text;
    while (*Marker && !(Marker[0] == IndexMarkerChar && Marker[1] == u'('))
        ++Marker;
    if (!*Marker)
        return 0;
    char16_t* Close = Marker + 2;
    while (*Close && *Close != u')')
        ++Close;
    if (!*Close)
        return 0;
    // The number has to be read first, because closing the gap overwrites its digits.
    const int32_t Number = ParseDecimalInt(Marker + 2);
    char16_t* From = Close + 1;
    while ((*Marker++ = *From++) != 0)
    {
    }
    return Number;
}
