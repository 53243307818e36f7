// The 32 conversions of the cast opcode: each evaluates its operand into a
// zeroed temporary of the source type and writes the converted value.

#include "object/script/ScriptHandlers.h"
#include "object/script/ScriptInternals.h"

#include "core/Localize.h"
#include "core/math/Vector.h"
#include "object/config/PublicRegistry.h"
#include "object/objects/NativeTables.h"
#include "platform/win32/TextFormat.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>

using namespace ScriptVM;

namespace
{
// Converts script values from one type to another, with one handler for each cast code. A handler
// evaluates its operand from the frame through ReadSource, converts it and stores it through
// WriteResult or WriteString. The text parsers DecimalValue, DecimalFloat and AfterComma are
// shared by the casts from strings. CoreCasts ties each handler to its code by position, and the
// two functions at the end give other code access to that table.
template <class T>
T ReadSource(FScriptFrame& Frame)
{
    T Value{};
    EvaluateExpression(Frame, Frame.Self, &Value);
    return Value;
}

// Bool casts come through here too, since they read their operand as an int32_t.
template <>
int32_t ReadSource<int32_t>(FScriptFrame& Frame)
{
    return ReadIntOperand(Frame);
}

template <>
float ReadSource<float>(FScriptFrame& Frame)
{
    return ReadFloatOperand(Frame);
}

// Without a result address the text is dropped; otherwise it is moved into the string already
// there, which must be a constructed FString.
void WriteString(void* Result, FString&& Text)
{
    if (Result)
        *static_cast<FString*>(Result) = static_cast<FString&&>(Text);
}

FString Formatted(const char16_t* Format, ...)
{
    // The widest text made here is a vector: a float printed with two decimals takes at most 43
    // characters, so three of them and two commas take 131.
    char16_t Buffer[256];
    va_list Args;
    va_start(Args, Format);
    plat::FormatTextV(Buffer, 256, Format, Args);
    va_end(Args);
    return FString(Buffer);
}

// The decimal value at the start of a text: blanks, a sign and digits; 0
// when there are none. Overlong numbers wrap.
int32_t DecimalValue(const char16_t* Text)
{
    while (*Text == u' ' || *Text == u'\t' || *Text == u'\r' || *Text == u'\n' || *Text == u'\v' || *Text == u'\f')
        ++Text;
    bool Negative = false;
    // The comparison uses the sign and the increment then steps past it. Just one sign is taken,
    // so "--5" gives 0.
    if (*Text == u'-' || *Text == u'+')
        Negative = *Text++ == u'-';
    // Unsigned arithmetic makes the wrapping well defined: "4294967297" gives 1. Reading stops at
    // the first character that is no digit, so "-12abc" gives -12.
    uint32_t Value = 0;
    while (*Text >= u'0' && *Text <= u'9')
        Value = Value * 10u + uint32_t(*Text++ - u'0');
    return int32_t(Negative ? 0u - Value : Value);
}

// The text narrowed to 8-bit characters and read as a decimal floating-point number.
float DecimalFloat(const char16_t* Text)
{
    // At most 255 characters are read, which leaves room for the terminator. A character from
    // 0x100 up becomes '?', which ends the number when strtod reaches it.
    char Narrow[256];
    int32_t I = 0;
    for (; I < 255 && Text[I]; ++I)
        Narrow[I] = Text[I] < 0x100 ? char(Text[I]) : '?';
    Narrow[I] = 0;
    return float(std::strtod(Narrow, nullptr));
}

// The text after the next ',' (null when there is none).
const char16_t* AfterComma(const char16_t* Text)
{
    // Passing null through lets callers chain the calls: in "1,2" the second part is "2" and the
    // third is null. A comma at the very end gives an empty text, not null.
    if (!Text)
        return nullptr;
    while (*Text && *Text != u',')
        ++Text;
    return *Text ? Text + 1 : nullptr;
}

const char16_t* TrueWord()
{
    return GLocalizedTrueWord ? GLocalizedTrueWord : u"True";
}
const char16_t* FalseWord()
{
    return GLocalizedFalseWord ? GLocalizedFalseWord : u"False";
}

// The operand is read before Body runs, even when Result is null, so the code position moves past
// it and its side effects happen. Body can contain commas because they stand inside the
// parentheses of its call.
#define MG_CAST(Name, From, Body)                                                                                      \
    void Name(UObject*, FScriptFrame& Frame, void* Result)                                                             \
    {                                                                                                                  \
        From Value = ReadSource<From>(Frame);                                                                          \
        Body;                                                                                                          \
    }

// Casts to bool write a whole int32_t of 0 or 1. Casts to byte keep the low 8 bits: the int 300
// becomes 44 and -1 becomes 255. Rotator components are masked to 16 bits when tested or printed,
// so 65536 counts as zero and -1 prints as 65535.
MG_CAST(CastRotatorToVector, FRotator, WriteResult(Result, RotatorToDirection(Value)))
MG_CAST(CastByteToInt, uint8_t, WriteResult(Result, int32_t(Value)))
MG_CAST(CastByteToBool, uint8_t, WriteResult(Result, int32_t(Value != 0)))
MG_CAST(CastByteToFloat, uint8_t, WriteResult(Result, float(Value)))
MG_CAST(CastIntToByte, int32_t, WriteResult(Result, uint8_t(Value)))
MG_CAST(CastIntToBool, int32_t, WriteResult(Result, int32_t(Value != 0)))
MG_CAST(CastIntToFloat, int32_t, WriteResult(Result, float(Value)))
MG_CAST(CastBoolToByte, int32_t, WriteResult(Result, uint8_t(Value & 1)))
MG_CAST(CastBoolToInt, int32_t, WriteResult(Result, int32_t(Value & 1)))
MG_CAST(CastBoolToFloat, int32_t, WriteResult(Result, (Value & 1) ? 1.0f : 0.0f))
MG_CAST(CastFloatToByte, float, WriteResult(Result, uint8_t(TruncateFloat(Value))))
MG_CAST(CastFloatToInt, float, WriteResult(Result, TruncateFloat(Value)))
MG_CAST(CastFloatToBool, float, WriteResult(Result, int32_t(Value != 0.0f)))
MG_CAST(CastObjectToBool, UObject*, WriteResult(Result, int32_t(Value != nullptr)))
MG_CAST(CastNameToBool, FName, WriteResult(Result, int32_t(!Value.IsNone())))
MG_CAST(CastStringToByte, FString, WriteResult(Result, uint8_t(DecimalValue(*Value))))
MG_CAST(CastStringToInt, FString, WriteResult(Result, DecimalValue(*Value)))
MG_CAST(CastStringToFloat, FString, WriteResult(Result, DecimalFloat(*Value)))
MG_CAST(CastVectorToBool, FVector, WriteResult(Result, int32_t(Value.X != 0.0f || Value.Y != 0.0f || Value.Z != 0.0f)))
MG_CAST(CastVectorToRotator, FVector, WriteResult(Result, Value.ToRotator()))
MG_CAST(CastRotatorToBool, FRotator,
        WriteResult(Result, int32_t(((Value.Pitch | Value.Yaw | Value.Roll) & 0xFFFF) != 0)))
MG_CAST(CastByteToString, uint8_t, WriteString(Result, FString::FromInt(Value)))
MG_CAST(CastIntToString, int32_t, WriteString(Result, FString::FromInt(Value)))
MG_CAST(CastBoolToString, int32_t, WriteString(Result, FString(Value ? TrueWord() : FalseWord())))
MG_CAST(CastFloatToString, float, WriteString(Result, Formatted(u"%.2f", double(Value))))
MG_CAST(CastNameToString, FName, WriteString(Result, FString(Value.GetText())))
MG_CAST(CastVectorToString, FVector,
        WriteString(Result, Formatted(u"%0.2f,%0.2f,%0.2f", double(Value.X), double(Value.Y), double(Value.Z))))
MG_CAST(CastRotatorToString, FRotator,
        WriteString(Result, Formatted(u"%i,%i,%i", Value.Pitch & 0xFFFF, Value.Yaw & 0xFFFF, Value.Roll & 0xFFFF)))

void CastStringToBool(UObject*, FScriptFrame& Frame, void* Result)
{
    FString Value = ReadSource<FString>(Frame);
    int32_t Answer;
    // The English words are accepted beside the localized ones, ignoring case. Other text is true
    // when it starts with a nonzero number: "2" gives 1, while "yes" gives 0.
    if (Value.MatchesTextNoCase(u"True") || Value.MatchesTextNoCase(TrueWord()))
        Answer = 1;
    else if (Value.MatchesTextNoCase(u"False") || Value.MatchesTextNoCase(FalseWord()))
        Answer = 0;
    else
        Answer = DecimalValue(*Value) != 0;
    WriteResult(Result, Answer);
}

void CastStringToVector(UObject*, FScriptFrame& Frame, void* Result)
{
    FString Value = ReadSource<FString>(Frame);
    const char16_t* Text = *Value;
    FVector Vector;
    // Text still holds all the components here; the number ends at the first comma. Missing or
    // empty components become 0, so "1.5,,3" gives 1.5, 0, 3.
    Vector.X = DecimalFloat(Text);
    const char16_t* Second = AfterComma(Text);
    Vector.Y = Second ? DecimalFloat(Second) : 0.0f;
    const char16_t* Third = AfterComma(Second);
    Vector.Z = Third ? DecimalFloat(Third) : 0.0f;
    WriteResult(Result, Vector);
}

void CastStringToRotator(UObject*, FScriptFrame& Frame, void* Result)
{
    FString Value = ReadSource<FString>(Frame);
    const char16_t* Text = *Value;
    FRotator Rotator;
    // Components are whole numbers in the order pitch, yaw, roll, the order CastRotatorToString
    // prints. A fraction is cut off, as "16384.9" gives 16384, and the value is not masked to 16
    // bits.
    Rotator.Pitch = DecimalValue(Text);
    const char16_t* Second = AfterComma(Text);
    Rotator.Yaw = Second ? DecimalValue(Second) : 0;
    const char16_t* Third = AfterComma(Second);
    Rotator.Roll = Third ? DecimalValue(Third) : 0;
    WriteResult(Result, Rotator);
}

void CastObjectToString(UObject*, FScriptFrame& Frame, void* Result)
{
    UObject* Value = ReadSource<UObject*>(Frame);
    // Null is handled first because the path is asked of the object itself.
    if (!Value)
    {
        WriteString(Result, FString(u"None"));
        return;
    }
    char16_t Path[512];
    Value->WritePathName(nullptr, Path, 512);
    WriteString(Result, FString(Path));
}

// The position in this table is the cast code, so the order must not change: int to float is 6 and
// float to int is 11, the numbers the compiled code uses for them. It differs from the order of
// the definitions above; CastStringToBool, for one, has code 17.
constexpr FBytecodeHandler CoreCasts[] = {
    &CastRotatorToVector, &CastByteToInt,       &CastByteToBool,      &CastByteToFloat,    &CastIntToByte,
    &CastIntToBool,       &CastIntToFloat,      &CastBoolToByte,      &CastBoolToInt,      &CastBoolToFloat,
    &CastFloatToByte,     &CastFloatToInt,      &CastFloatToBool,     &CastObjectToBool,   &CastNameToBool,
    &CastStringToByte,    &CastStringToInt,     &CastStringToBool,    &CastStringToFloat,  &CastStringToVector,
    &CastStringToRotator, &CastVectorToBool,    &CastVectorToRotator, &CastRotatorToBool,  &CastByteToString,
    &CastIntToString,     &CastBoolToString,    &CastFloatToString,   &CastObjectToString, &CastNameToString,
    &CastVectorToString,  &CastRotatorToString,
};
// The range checks below use the literal 32, so the table must have exactly that many entries.
static_assert(sizeof(CoreCasts) / sizeof(CoreCasts[0]) == 32);
} // namespace

bool ScriptVM::IsCoreCast(int32_t Code)
{
    // True only while the dispatch table still holds the handler from this table. The compiler of
    // function bodies asks this before it computes a cast in place, so that a replaced handler is
    // not bypassed when code is compiled. The range test comes first to keep both lookups in
    // bounds.
    return Code >= 0 && Code < 32 && GCastDispatch.Entries[Code] == CoreCasts[Code];
}

FBytecodeHandler ScriptCasts::GetCoreCastHandler(int32_t CastCode)
{
    // Reads CoreCasts and not the dispatch table, so a replaced entry does not change the answer.
    return CastCode >= 0 && CastCode < 32 ? CoreCasts[CastCode] : nullptr;
}
