// Text forms of property values: the token reader shared by every importer,
// index markers, and the export and import of the scalar, reference and
// array kinds. Struct values are read and written in StructText.cpp.
//
// Names written as text carry an index marker ("Name§(12)": the name index
// in the name table); readers cut it out before the lookup. Texts inside
// structs and arrays are quoted, with escapes for the characters the token
// reader would otherwise stop at or decode, so every value reads back as it
// was written.

#include "object/config/PublicRegistry.h"
#include "object/objects/Property.h"

#include "core/CommandParse.h"
#include "core/Localize.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"
#include "object/packages/ObjectLoad.h"
#include "object/text/ValueText.h"
#include "platform/win32/TextFormat.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
// Bytes a dynamic array may reach through text import.
constexpr int64_t MaxTextArrayBytes = int64_t(1) << 26;
// Digits an index marker may hold.
constexpr int32_t MaxMarkerDigits = 10;

// Dots decides whether a dotted path such as "Package.Name" is read as one token or stops at the
// dot.
bool IsWordChar(char16_t C, bool Dots)
{
    return IsAlphaNumericChar(C) || C == u'_' || C == u'-' || (Dots && C == u'.');
}

int32_t HexDigit(char16_t C)
{
    if (C >= u'0' && C <= u'9')
        return C - u'0';
    if (C >= u'a' && C <= u'f')
        return C - u'a' + 10;
    if (C >= u'A' && C <= u'F')
        return C - u'A' + 10;
    return 0;
}

// Line breaks are not skipped, so a value does not run on into the next line.
const char16_t* SkipBlanks(const char16_t* Text)
{
    while (*Text == u' ' || *Text == u'\t')
        ++Text;
    return Text;
}

// Formats into a local buffer first, so an argument may point into Out itself. 512 characters hold
// even the largest double as "%f", which needs 309 digits before the point.
void SetText(FString& Out, const char16_t* Format, ...)
{
    char16_t Buffer[512];
    va_list Args;
    va_start(Args, Format);
    plat::FormatTextV(Buffer, 512, Format, Args);
    va_end(Args);
    Out = Buffer;
}

// A token buffer of fixed capacity (terminator included).
struct FFixedSink
{
    char16_t* Buffer;
    int32_t Capacity;
    int32_t Length = 0;

    bool Push(char16_t C)
    {
        // The last place is kept for the terminator Finish writes: a capacity of 4 holds 3
        // characters. The capacity must be at least 1, which ReadToken checks.
        if (Length >= Capacity - 1)
            return false;
        Buffer[Length++] = C;
        return true;
    }
    void Finish() { Buffer[Length] = 0; }
};

// A token of any length.
struct FGrowingSink
{
    TArray<char16_t> Chars;

    bool Push(char16_t C)
    {
        Chars.AddItem(C);
        return true;
    }
};

template <class FSink>
bool CopyChars(FSink& Sink, const char16_t* Text, int32_t Count)
{
    for (int32_t I = 0; I < Count; ++I)
        if (!Sink.Push(Text[I]))
            return false;
    return true;
}

// Reads one of three forms: a quoted text with its escapes decoded, a run of word characters and
// index markers, or a single other character. For the last form, and at the end of the text, the
// returned position equals Text, which callers use to tell it apart. Null means an unclosed quote
// or a full sink.
template <class FSink>
const char16_t* ReadTokenInto(const char16_t* Text, bool Dots, FSink& Sink)
{
    if (*Text == u'"')
    {
        ++Text;
        for (;;)
        {
            const char16_t C = *Text;
            if (!C || C == u'"' || C == u'\r' || C == u'\n')
                break;
            if (const int32_t Marker = IndexMarkerLength(Text))
            {
                if (!CopyChars(Sink, Text, Marker))
                    return nullptr;
                Text += Marker;
                continue;
            }
            // Must come before the hex escape: a doubled backslash followed by another character
            // would otherwise be taken as two hex digits.
            if (C == u'\\' && Text[1] == u'\\')
            {
                if (!Sink.Push(u'\\'))
                    return nullptr;
                Text += 2;
                continue;
            }
            // Two hex digits give one character: \22 is 2 * 16 + 2 = 34, the double quote. A
            // backslash with fewer than two characters after it falls through and is kept as it
            // is.
            if (C == u'\\' && Text[1] && Text[2])
            {
                if (!Sink.Push(char16_t(HexDigit(Text[1]) * 16 + HexDigit(Text[2]))))
                    return nullptr;
                Text += 3;
                continue;
            }
            if (!Sink.Push(C))
                return nullptr;
            ++Text;
        }
        // The loop also stops at a line break or the end of the text, so a quoted text cannot span
        // lines.
        if (*Text != u'"')
        {
            ObjectWarning(NAME_Warning, u"ReadToken: Bad quoted string");
            return nullptr;
        }
        ++Text;
        // A marker right after the closing quote belongs to the token: "My Name"§(12) yields My
        // Name§(12). UNameProperty writes quoted names this way.
        if (const int32_t Marker = IndexMarkerLength(Text))
        {
            if (!CopyChars(Sink, Text, Marker))
                return nullptr;
            Text += Marker;
        }
        return Text;
    }
    if (IsWordChar(*Text, Dots) || IndexMarkerLength(Text))
    {
        for (;;)
        {
            // A marker has to be taken as a whole, because its parentheses are not word characters
            // and would end the token in the middle of the name.
            if (const int32_t Marker = IndexMarkerLength(Text))
            {
                if (!CopyChars(Sink, Text, Marker))
                    return nullptr;
                Text += Marker;
            }
            else if (IsWordChar(*Text, Dots))
            {
                if (!Sink.Push(*Text))
                    return nullptr;
                ++Text;
            }
            else
                break;
        }
        return Text;
    }
    // A character of its own; the position stays.
    if (*Text && !Sink.Push(*Text))
        return nullptr;
    return Text;
}

// Cuts the marker a token carries: the one that ends it (names are written
// with their marker last, so a marker-like text inside a quoted name stays),
// else the first one anywhere.
void CutIndexMarker(char16_t* Token)
{
    int32_t Length = 0;
    while (Token[Length])
        ++Length;
    // Searches backwards for a marker that reaches exactly to the end: a§(1)§(25) becomes a§(1).
    // The longest marker is ten digits plus the marker character, two parentheses and a minus
    // sign, hence the + 4.
    for (int32_t Start = Length - 3; Start >= 0 && Length - Start <= MaxMarkerDigits + 4; --Start)
        if (Token[Start] == IndexMarkerChar && IndexMarkerLength(Token + Start) == Length - Start)
        {
            Token[Start] = 0;
            return;
        }
    ExtractIndexMarker(Token);
}

// Reads a floating-point number: optional blanks, then the number; the
// position moves to the first of the stop characters.
const char16_t* ImportFloating(const char16_t* Text, double& Value, bool SpaceEnds)
{
    Text = SkipBlanks(Text);
    char Narrow[512];
    int32_t Length = 0;
    const char16_t* End = Text;
    // Comma and closing parenthesis end a value inside a struct or an array, line breaks end it on
    // a property line.
    while (*End && *End != u',' && *End != u')' && *End != u'\r' && *End != u'\n' && !(SpaceEnds && *End == u' '))
    {
        // Digits beyond the buffer are dropped, but End keeps moving so that the caller continues
        // after the whole number. A non-ASCII character becomes one that strtod stops at.
        if (Length < int32_t(sizeof(Narrow)) - 1)
            Narrow[Length++] = *End < 128 ? char(*End) : '\x7f';
        ++End;
    }
    Narrow[Length] = 0;
    // Text that holds no number gives 0; the position still moves to the stop character.
    Value = std::strtod(Narrow, nullptr);
    return End;
}

// Exports a floating-point value as "%f" when that reads back as the same
// value, else with every digit needed.
template <class T>
void ExportFloating(FString& Out, T Value, const char16_t* ExactFormat)
{
    SetText(Out, u"%f", double(Value));
    // NaN never equals itself, so the comparison below would always call for the longer form.
    if (std::isnan(Value) || std::isinf(Value))
        return;
    double Back = 0;
    ImportFloating(Out.CharsOrEmpty(), Back, false);
    // Back is narrowed to T before comparing, since the double nearest 0.1 differs from the float
    // 0.1 widened. 0.1f stays "0.100000", while 1e-7f, which "%f" turns into "0.000000", is
    // written again as "1.00000001e-07".
    if (T(Back) != Value)
        SetText(Out, ExactFormat, double(Value));
}
} // namespace

// ---------------------------------------------------------------------------
// Tokens and markers.

int32_t IndexMarkerLength(const char16_t* Text)
{
    // Gives the whole length of a marker at Text, or 0: "§(12)" and "§(-1)" give 5, "§()" gives 0.
    // Each character is tested before the next is read, so a terminator anywhere ends the check.
    if (Text[0] != IndexMarkerChar || Text[1] != u'(')
        return 0;
    int32_t Position = 2;
    if (Text[Position] == u'-')
        ++Position;
    const int32_t DigitsStart = Position;
    // An eleventh digit stops the loop on a digit instead of the closing parenthesis, so the text
    // is no marker.
    while (IsDigitChar(Text[Position]) && Position - DigitsStart < MaxMarkerDigits)
        ++Position;
    if (Position == DigitsStart || Text[Position] != u')')
        return 0;
    return Position + 1;
}

const char16_t* ReadToken(const char16_t* Text, int32_t MaxChars, bool Dots, char16_t* Token)
{
    if (!Text || !Token || MaxChars < 1)
        return nullptr;
    FFixedSink Sink{Token, MaxChars};
    const char16_t* After = ReadTokenInto(Text, Dots, Sink);
    // Done on failure too: a token that did not fit is cut short but still terminated.
    Sink.Finish();
    return After;
}

const char16_t* ReadTokenToString(const char16_t* Text, bool Dots, FString& Token)
{
    // Cleared first, so null text, a bad token and an empty quoted text all leave Token empty;
    // only the returned position tells failure from an empty text.
    Token.Empty();
    if (!Text)
        return nullptr;
    FGrowingSink Sink;
    const char16_t* After = ReadTokenInto(Text, Dots, Sink);
    if (After && Sink.Chars.Num() > 0)
        Token = FString(Sink.Chars.Num(), Sink.Chars.GetData());
    return After;
}

// Copies stretches of ordinary characters in one go and puts an escape between them: a"b becomes
// "a\22b" and a backslash is doubled. ReadTokenInto undoes exactly these escapes.
void AppendQuotedText(FString& Out, const char16_t* Text)
{
    static constexpr char16_t Hex[] = u"0123456789abcdef";
    Out += u"\"";
    const char16_t* Run = Text;
    for (const char16_t* P = Text; P && *P; ++P)
    {
        const char16_t C = *P;
        // Control characters are escaped because ReadTokenInto ends a quoted text at a line break.
        // Characters from 0x20 up, other than the two special ones, are written unchanged, so two
        // hex digits are enough for every escape.
        if (C != u'\\' && C != u'"' && C >= 0x20)
            continue;
        if (P > Run)
            Out += FString(int32_t(P - Run), Run);
        char16_t Escape[4] = {u'\\', u'\\', 0, 0};
        if (C != u'\\')
        {
            Escape[1] = Hex[(C >> 4) & 0xF];
            Escape[2] = Hex[C & 0xF];
        }
        Out += Escape;
        Run = P + 1;
    }
    // The stretch after the last escape. For a null Text, Run is null as well and the result is
    // just a pair of quotes.
    if (Run)
        Out += Run;
    Out += u"\"";
}

void AppendIndexMarker(FString& Out, FName Name)
{
    char16_t Marker[24];
    plat::FormatText(Marker, 24, u"%c(%i)", IndexMarkerChar, Name.GetIndex());
    Out += Marker;
}

// An empty text is not a word, so an empty name gets quoted; a dot also makes a name need quotes.
bool IsPlainWord(const char16_t* Text)
{
    if (!Text || !*Text)
        return false;
    for (; *Text; ++Text)
        if (!IsWordChar(*Text, false))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Scalars.

void UByteProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    const uint8_t Value = *Element;
    if (!EnumType)
    {
        SetText(Out, u"%i", int32_t(Value));
        return;
    }
    // A byte past the end of the enum has no name to write and would index outside EnumNames.
    if (Value < EnumType->EnumNames.Num())
    {
        const FName Enumerator = EnumType->EnumNames[Value];
        Out = Enumerator.GetText();
        AppendIndexMarker(Out, Enumerator);
        Enumerator.SetFlags(NAMEF_TaggedInUse);
    }
    else
    {
        Out = u"(INVALID)";
        AppendIndexMarker(Out, FName());
    }
}

const char16_t* UByteProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    if (EnumType)
    {
        char16_t Token[ValueTokenChars];
        const char16_t* After = ReadToken(Text, ValueTokenChars, false, Token);
        if (!After)
            return nullptr;
        CutIndexMarker(Token);
        // FNAME_Find keeps a misspelt enumerator from being added to the name table; it comes back
        // as none and fails the loop below.
        const FName Found(Token, FNAME_Find);
        // The index has to fit the byte it is stored in, hence the limit of 256. When a name
        // occurs twice, the first one wins.
        for (int32_t I = 0; !Found.IsNone() && I < EnumType->EnumNames.Num() && I < 256; ++I)
            if (EnumType->EnumNames[I] == Found)
            {
                *Element = uint8_t(I);
                return After;
            }
        if (Found.IsNone())
            ObjectWarning(NAME_Error, u"Enum Property '%s' : Value '%s' is unknown !!!", GetName(), Token);
        else
            ObjectWarning(NAME_Error, u"Enum Property '%s' : Value '%s' doesn't exists in enum '%s' !!!", GetName(),
                          Token, EnumType->GetName());
        // The element keeps its value, and the position after the token is returned so that a
        // surrounding struct or array can go on reading.
        ObjectWarning(NAME_Log, u"Property '%s' : Skip unknown value '%s'!!!", GetName(), Token);
        return After;
    }
    // Without a digit neither the element nor the position changes, yet the result is not null, so
    // this does not count as a failure.
    if (!IsDigitChar(*Text))
    {
        ObjectWarning(NAME_Log, u"Property '%s' : Skip unknown value '%s'!!!", GetName(), Text);
        return Text;
    }
    // Only the low byte is kept: "300" stores 300 - 256 = 44.
    uint32_t Value = 0;
    while (IsDigitChar(*Text))
        Value = Value * 10 + uint32_t(*Text++ - u'0');
    *Element = uint8_t(Value);
    return Text;
}

void UIntProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    SetText(Out, u"%i", ValueAt<int32_t>(Element));
}

const char16_t* UIntProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    Text = SkipBlanks(Text);
    if (*Text != u'-' && !IsDigitChar(*Text))
        return Text;
    // End passes over every digit and minus sign, while the value stops at the first character
    // that is no digit: "12-5" stores 12 and is consumed whole.
    const char16_t* End = Text;
    while (*End == u'-' || IsDigitChar(*End))
        ++End;
    const char16_t* Position = Text;
    const bool Negative = *Position == u'-';
    if (Negative)
        ++Position;
    uint32_t Value = 0; // wraps around as a 32-bit value
    while (IsDigitChar(*Position))
        Value = Value * 10 + uint32_t(*Position++ - u'0');
    // Negating as unsigned avoids signed overflow, so -2147483648 reads back correctly; "-5"
    // becomes 0u - 5, which converts to -5.
    ValueAt<int32_t>(Element) = int32_t(Negative ? 0u - Value : Value);
    return End;
}

void UBoolProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t ExportFlags)
{
    const bool Value = GetValue(Element);
    const char16_t* Localized = Value ? GLocalizedTrueWord : GLocalizedFalseWord;
    // The translated word is used only on request and when there is one; otherwise the fixed
    // English words keep the text independent of the language.
    if ((ExportFlags & ExportLocalized) && Localized && *Localized)
        Out = Localized;
    else
        Out = Value ? u"True" : u"False";
}

const char16_t* UBoolProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    char16_t Token[ValueTokenChars];
    const char16_t* After = ReadToken(Text, ValueTokenChars, false, Token);
    if (!After)
        return nullptr;
    // Digits, English words and the translated words are all accepted, ignoring case, so both
    // export forms read back while the same language is set. An unknown word is reported, leaves
    // the value alone and is still consumed.
    if (TextEqualsNoCase(Token, u"1") || TextEqualsNoCase(Token, u"True") ||
        (GLocalizedTrueWord && *GLocalizedTrueWord && TextEqualsNoCase(Token, GLocalizedTrueWord)))
        SetValue(Element, true);
    else if (TextEqualsNoCase(Token, u"0") || TextEqualsNoCase(Token, u"False") ||
             (GLocalizedFalseWord && *GLocalizedFalseWord && TextEqualsNoCase(Token, GLocalizedFalseWord)))
        SetValue(Element, false);
    else
        ObjectWarning(NAME_Error, u"BOOL Property '%s' : Skip unknown value '%s'!!!", GetName(), Token);
    return After;
}

void UFloatProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    ExportFloating(Out, ValueAt<float>(Element), u"%.9g");
}

const char16_t* UFloatProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    double Value = 0;
    // A space ends a float, so whatever follows it on the line is left to the caller.
    Text = ImportFloating(Text, Value, true);
    ValueAt<float>(Element) = float(Value);
    return Text;
}

void UDoubleProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    ExportFloating(Out, ValueAt<double>(Element), u"%.17g");
}

const char16_t* UDoubleProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    double Value = 0;
    // Here a space does not end the scan: for "1.5 x" the value is 1.5, but the returned position
    // is at the next comma, closing parenthesis, line break or end of text.
    Text = ImportFloating(Text, Value, false);
    ValueAt<double>(Element) = Value;
    return Text;
}

void UNameProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t ExportFlags)
{
    const FName Value = ValueAt<FName>(Element);
    const char16_t* Text = Value.GetText();
    Out.Empty();
    // A name that is not one plain word is quoted even outside structs and
    // arrays, so that it reads back whole.
    if ((ExportFlags & ExportQuoted) || !IsPlainWord(Text))
        AppendQuotedText(Out, Text);
    else
        Out = Text;
    // The marker goes outside the quotes, where ReadTokenInto joins it to the name and
    // CutIndexMarker can find it at the very end.
    AppendIndexMarker(Out, Value);
    Value.SetFlags(NAMEF_TaggedInUse);
}

const char16_t* UNameProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    char16_t Token[ValueTokenChars];
    const char16_t* After = ReadToken(Text, ValueTokenChars, false, Token);
    if (!After)
        return nullptr;
    // An unmoved position means that ReadToken met a lone character or the end of the text, not a
    // word or a quoted name.
    if (After == Text)
    {
        if (*Text == u'\'')
        {
            // A name in single quotes.
            After = ReadToken(Text + 1, ValueTokenChars, false, Token);
            // The quoted name must not be empty and the closing quote has to follow it directly.
            if (!After || After == Text + 1 || *After != u'\'')
                return nullptr;
            ++After;
        }
        else if (*Text)
            return nullptr; // a lone punctuation character is no name
    }
    CutIndexMarker(Token);
    // Unlike an enumerator, an unknown name is added to the table. The number in the marker has
    // been dropped, so only the text decides which name this is.
    const FName Value(Token, FNAME_Add);
    Value.SetFlags(NAMEF_TaggedInUse);
    ValueAt<FName>(Element) = Value;
    return After;
}

void UStrProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t ExportFlags)
{
    if (ExportFlags & ExportQuoted)
    {
        Out.Empty();
        AppendQuotedText(Out, ValueAt<FString>(Element).CharsOrEmpty());
    }
    else
    {
        Out = ValueAt<FString>(Element);
    }
}

const char16_t* UStrProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    // Outside structs and arrays the whole remaining text is the value, without any decoding. The
    // position does not move; being non-null, it only reports success.
    if (!(ImportFlags & ExportQuoted))
    {
        ValueAt<FString>(Element) = Text;
        return Text;
    }
    // Read into a local first, so that a badly quoted text leaves the old value in place.
    FString Token;
    const char16_t* After = ReadTokenToString(Text, false, Token);
    if (!After)
        return nullptr;
    ValueAt<FString>(Element) = std::move(Token);
    return After;
}

// ---------------------------------------------------------------------------
// References.

void UObjectProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    // Writes Class§(n)'Outer§(n).Name§(n)'. Only the direct outer is named, not the full path, and
    // an object without an outer has just its own name between the quotes.
    const UObject* Object = ValueAt<UObject*>(Element);
    if (!Object)
    {
        Out = u"None";
        AppendIndexMarker(Out, FName());
        return;
    }
    const FName ClassName = Object->GetClass() ? Object->GetClass()->GetFName() : FName();
    Out = ClassName.GetText();
    AppendIndexMarker(Out, ClassName);
    Out += u"'";
    if (const UObject* ObjectOuter = Object->GetOuter())
    {
        Out += ObjectOuter->GetName();
        AppendIndexMarker(Out, ObjectOuter->GetFName());
        Out += u".";
    }
    Out += Object->GetName();
    AppendIndexMarker(Out, Object->GetFName());
    Out += u"'";
}

const char16_t* UObjectProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    // Static mesh instances are never assigned from text.
    if (TextEqualsNoCase(GetName(), u"StaticMeshInstance") || TextEqualsNoCase(GetName(), u"StaticMeshInstanceOnXENON"))
        return nullptr;
    UObject*& Value = ValueAt<UObject*>(Element);
    char16_t First[ValueTokenChars];
    // Dots are allowed so that a plain "Package.Object" arrives as one token. In the form with a
    // class in front, this token is the class name.
    const char16_t* After = ReadToken(Text, ValueTokenChars, true, First);
    if (!After)
        return nullptr;
    CutIndexMarker(First);
    if (TextEqualsNoCase(First, u"None"))
    {
        Value = nullptr;
        return After;
    }
    // A single quote after optional spaces marks the Class'Path' form; without it, First is itself
    // the path of the object.
    const char16_t* Rest = After;
    while (*Rest == u' ')
        ++Rest;
    if (*Rest == u'\'')
    {
        char16_t Path[ValueTokenChars];
        const char16_t* PathEnd = ReadToken(Rest + 1, ValueTokenChars, true, Path);
        if (!PathEnd || PathEnd == Rest + 1 || *PathEnd != u'\'')
            return nullptr;
        UClass* NamedClass =
            *First ? static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, First, true))
                   : nullptr;
        // An unknown class returns before the element is touched, so the old reference stays; an
        // object that cannot be found further down clears it.
        if (!NamedClass)
        {
            if (ImportFlags & ImportReportErrors)
                ObjectWarning(NAME_Error, u"%s: unresolved cast in '%s'", UObject::GetClassAndPath(this), Text);
            return nullptr;
        }
        // One call for each marker the exporter may have written, after the outer and after the
        // object: Pkg§(8).Brick§(9) becomes Pkg.Brick.
        ExtractIndexMarker(Path);
        ExtractIndexMarker(Path);
        UObject* Found = UObject::FindObjectByPath(NamedClass, ANY_PACKAGE, Path, false);
        // Only this form tries to load an object that is not in memory, as it names the class to
        // load.
        if (!Found)
            Found = LoadObjectForTextImport(NamedClass, Path);
        if (!Found)
        {
            if (ImportFlags & ImportReportErrors)
                ObjectWarning(NAME_Warning, u"%s: unresolved reference to '%s'", UObject::GetClassAndPath(this), Text);
            Value = nullptr;
            return nullptr;
        }
        // An object of the wrong class gives a null reference but not a failure: the position
        // after the closing quote is returned and the container reads on.
        if (ObjectClass && !Found->IsA(ObjectClass))
        {
            if (ImportFlags & ImportReportErrors)
                ObjectWarning(NAME_Error, u"%s: bad cast in '%s'", UObject::GetClassAndPath(this), Text);
            Found = nullptr;
        }
        Value = Found;
        return PathEnd + 1;
    }
    // The plain form looks among existing objects only. When nothing is found the element is
    // cleared and null is returned.
    UObject* Found = *First ? UObject::FindObjectByPath(ObjectClass, ANY_PACKAGE, First, false) : nullptr;
    Value = Found;
    if (!Found)
    {
        if (ImportFlags & ImportReportErrors)
            ObjectWarning(NAME_Warning, u"%s: unresolved reference to '%s'", UObject::GetClassAndPath(this), Text);
        return nullptr;
    }
    return Rest;
}

const char16_t* UClassProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    const char16_t* Result = UObjectProperty::ImportValueText(Text, Element, ImportFlags);
    UObject*& Value = ValueAt<UObject*>(Element);
    // The base import accepts whatever its own class check allows, so the value is checked again
    // here: it has to be a class and, when BaseClass is set, that class or one derived from it.
    // Otherwise it is cleared, while the position is still passed on.
    if (Value &&
        !(Value->IsA(UClass::StaticClass()) && (!BaseClass || static_cast<UClass*>(Value)->IsChildOf(BaseClass))))
        Value = nullptr;
    return Result;
}

void UDelegateProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    const FScriptDelegate& Delegate = ValueAt<FScriptDelegate>(Element);
    if (!Delegate.Object)
    {
        Out = u"None";
        return;
    }
    // Just the object's bare name, without outer or markers; the import accordingly searches for
    // it in any package.
    Out = Delegate.Object->GetName();
    Out += u".";
    Out += Delegate.FunctionName.GetText();
}

namespace
{
UFunction* FindFunctionNoCase(UStruct* SearchStruct, const char16_t* FunctionName)
{
    for (TFieldIterator<UFunction> It(SearchStruct); It; ++It)
        if (TextEqualsNoCase(It->GetName(), FunctionName))
            return *It;
    return nullptr;
}

// Same number of parameters, and pairwise the same property class and out bit.
bool SameSignature(UFunction* A, UFunction* B)
{
    // A missing function on either side never matches, so a delegate whose signature cannot be
    // determined stays empty.
    if (!A || !B || A->ParamCount != B->ParamCount)
        return false;
    UField* FieldA = A->FirstChild;
    UField* FieldB = B->FirstChild;
    // Walks both child lists in step over the first ParamCount fields. The null checks come before
    // the step to the next field, so a list that ends early gives false.
    for (int32_t I = 0; I < A->ParamCount; ++I, FieldA = FieldA->NextField, FieldB = FieldB->NextField)
    {
        if (!FieldA || !FieldB || !IsPropertyField(FieldA) || !IsPropertyField(FieldB) ||
            FieldA->GetClass() != FieldB->GetClass())
            return false;
        // The exclusive or leaves the bits that differ, and of those only the out bit matters;
        // other flags may disagree.
        if ((static_cast<UProperty*>(FieldA)->PropFlags ^ static_cast<UProperty*>(FieldB)->PropFlags) &
            PropOutParameter)
            return false;
    }
    return true;
}

bool EndsDelegateText(char16_t C)
{
    return !C || C == u',' || C == u')' || C == u'\r' || C == u'\n';
}
} // namespace

// "Object.Function". The function name ends at the first character that
// cannot be part of it, so a delegate inside a struct or an array leaves the
// rest of the text to its container.
const char16_t* UDelegateProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    FScriptDelegate& Delegate = ValueAt<FScriptDelegate>(Element);
    // Cleared before anything is parsed, so an unknown object, an unknown function or a different
    // signature all leave an empty delegate instead of the previous one.
    Delegate = FScriptDelegate{};
    const char16_t* Dot = Text;
    while (*Dot != u'.' && !EndsDelegateText(*Dot))
        ++Dot;
    const char16_t* End = Dot;
    if (*Dot == u'.')
    {
        ++End;
        while (IsAlphaNumericChar(*End) || *End == u'_')
            ++End;
    }
    const FString ObjectName(int32_t(Dot - Text), Text);
    // Without a dot the length is 0, so the name is empty and nothing after Dot is read.
    const FString FunctionName(*Dot == u'.' ? int32_t(End - Dot - 1) : 0, Dot + 1);
    const FName ObjectFName(ObjectName.CharsOrEmpty(), FNAME_Find);
    UObject* Object = ObjectFName.IsNone()
                          ? nullptr
                          : UObject::FindObjectByName(nullptr, ANY_PACKAGE, FName(), FName(), ObjectFName, false);
    // An unknown object is no failure: the delegate stays empty and its text counts as consumed.
    if (!Object)
        return End;
    // When the named object is itself a class, its own functions are searched, not those of the
    // class that describes it.
    UClass* SearchClass = Object->IsA(UClass::StaticClass()) ? static_cast<UClass*>(Object) : Object->GetClass();
    UFunction* Function = FindFunctionNoCase(SearchClass, FunctionName.CharsOrEmpty());
    // Delegate properties are named "__%s__Delegate" after their signature function.
    UFunction* Signature = nullptr;
    const FString PropertyName(GetName());
    // 12 is the length of the leading "__" plus "__Delegate". "__OnClick__Delegate" has 19
    // characters, so 7 are taken from position 2: "OnClick".
    if (PropertyName.Len() > 12)
        if (UStruct* Owner = Cast<UStruct>(Outer))
        {
            const FString SignatureName = PropertyName.Substring(2, PropertyName.Len() - 12);
            Signature = FindFunctionNoCase(Owner, SignatureName.CharsOrEmpty());
        }
    // Used when the property name is too short, the outer is no struct or no function has the
    // derived name.
    if (!Signature)
        Signature = SignatureFunction;
    if (Function && SameSignature(Function, Signature))
    {
        Delegate.Object = Object;
        // Takes the name from the function itself, so the letter case used in the text does not
        // matter.
        Delegate.FunctionName = Function->GetFName();
    }
    return End;
}

// ---------------------------------------------------------------------------
// Arrays. Elements are written without defaults: an array import fills
// zeroed elements, so each element's text must stand on its own.

namespace
{
// "(" a, b, ... ")": each element through Export (index, out text).
template <class FExportElement>
void ExportList(FString& Out, int32_t Count, FExportElement&& Export)
{
    Out += u"(";
    FString ElementText;
    for (int32_t I = 0; I < Count; ++I)
    {
        if (I > 0)
            Out += u",";
        // The same string serves every element, so it is emptied in case an export writes nothing.
        // Three integers give "(1,2,3)" and no elements give "()".
        ElementText.Empty();
        Export(I, ElementText);
        Out += ElementText;
    }
    Out += u")";
}
} // namespace

void UArrayProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t ExportFlags)
{
    if (!ElementProperty)
        return;
    const uint8_t* Data = ArrayData(Element, IsShortForm());
    const int32_t Bytes = ElementProperty->ElementBytes;
    // ExportQuoted is forced on for the elements, so a comma or parenthesis inside a string stays
    // between quotes and cannot be taken for list syntax.
    ExportList(
        Out, ArrayCount(Element, IsShortForm()),
        [&](int32_t I, FString& Text)
        { ElementProperty->ExportValueText(Text, Data + int64_t(I) * Bytes, nullptr, ExportFlags | ExportQuoted); });
}

const char16_t* UArrayProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    if (!ElementProperty || ElementProperty->ElementBytes <= 0)
        return nullptr;
    Text = SkipBlanks(Text);
    if (*Text != u'(')
        return nullptr;
    // Emptied only once the opening parenthesis is seen; other text fails with the old contents
    // intact.
    EmptyArray(Element);
    Text = SkipBlanks(Text + 1);
    if (*Text == u')')
        return Text + 1;
    const int32_t Bytes = ElementProperty->ElementBytes;
    for (;;)
    {
        const int32_t Index = ArrayCount(Element, IsShortForm());
        // The size is checked before the array grows, so a long list cannot exceed 64 MB: with
        // 4-byte elements that is 16777216 of them. The new element is zeroed because its import
        // may leave it unwritten.
        if (int64_t(Index + 1) * Bytes > MaxTextArrayBytes || !GrowZeroed(Element, Index + 1))
            return nullptr;
        // The data address is fetched again for each element, since growing the array may move it.
        Text = ElementProperty->ImportValueText(
            SkipBlanks(Text), ArrayData(Element, IsShortForm()) + int64_t(Index) * Bytes, ImportFlags | ExportQuoted);
        // The elements read so far stay in the array, including the one that failed.
        if (!Text)
            return nullptr;
        Text = SkipBlanks(Text);
        if (*Text == u',')
        {
            // A comma right before the closing parenthesis is accepted and adds no element:
            // "(1,2,)" gives two.
            Text = SkipBlanks(Text + 1);
            if (*Text == u')')
                return Text + 1;
            continue;
        }
        return *Text == u')' ? Text + 1 : nullptr;
    }
}

void UFixedArrayProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t ExportFlags)
{
    if (!ElementProperty)
        return;
    const int32_t Bytes = ElementProperty->ElementBytes;
    // The elements lie one after another inside the value itself, so Element is the address of the
    // first one.
    ExportList(
        Out, FixedCount,
        [&](int32_t I, FString& Text)
        { ElementProperty->ExportValueText(Text, Element + int64_t(I) * Bytes, nullptr, ExportFlags | ExportQuoted); });
}

const char16_t* UFixedArrayProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    if (!ElementProperty)
        return nullptr;
    Text = SkipBlanks(Text);
    if (*Text != u'(')
        return nullptr;
    // The old elements are destroyed before the memory is zeroed; the other way round, what they
    // own would be lost.
    DestroyElements(Element);
    std::memset(Element, 0, size_t(ElementBytes));
    ++Text;
    const int32_t Bytes = ElementProperty->ElementBytes;
    for (int32_t I = 0; I < FixedCount; ++I)
    {
        Text = ElementProperty->ImportValueText(SkipBlanks(Text), Element + int64_t(I) * Bytes,
                                                ImportFlags | ExportQuoted);
        if (!Text)
            return nullptr;
        Text = SkipBlanks(Text);
        // Every element has to be present: with FixedCount 3, "(1,2)" fails at the parenthesis
        // after the 2. The elements already read keep their new values and the rest stay zero.
        if (I + 1 < FixedCount)
        {
            if (*Text != u',')
                return nullptr;
            ++Text;
        }
    }
    // One trailing comma is allowed; a further element after it fails the check for the closing
    // parenthesis.
    if (*Text == u',')
        Text = SkipBlanks(Text + 1);
    return *Text == u')' ? Text + 1 : nullptr;
}
