// Text forms of property values: the basic export and import of every kind.
//
// These are the plain forms (numbers, True/False, names, strings, object
// references as Class'Outer.Name', arrays and structs in parentheses). The
// value text format of the export and configuration code adds name index
// markers, the full token rules and the struct member redirects on top of
// these operations, which stay virtual for that purpose.

#include "object/Property.h"

#include "object/Class.h"
#include "object/ObjectLog.h"
#include "object/ObjectNames.h"
#include "object/ObjectTable.h"
#include "platform/win32/TextFormat.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
// Sizes in characters, closing zero included, so a word holds at most 1023 and a quoted string at
// most 4095. The smaller buffers sit on the stack of each importer; the larger one is allocated
// through an FString.
constexpr int32_t TokenLength = 1024;
constexpr int32_t StringTokenLength = 4096;

// Views the raw bytes of an element as a value of T, without conversion or check. T must be the
// type the property really stores there; the non-const form below gives a reference, so assigning
// to it writes into the owner's memory.
template <class T>
const T& ValueAt(const uint8_t* Element)
{
    return *reinterpret_cast<const T*>(Element);
}
template <class T>
T& ValueAt(uint8_t* Element)
{
    return *reinterpret_cast<T*>(Element);
}

// The dot is optional because object paths need it inside one token ("Outer.Name"), while enum,
// bool and member names must stop at it.
bool IsWordChar(char16_t C, bool Dots)
{
    return IsAlphaNumericChar(C) || C == u'_' || C == u'-' || (Dots && C == u'.');
}

// Characters that are no hex digit count as 0 instead of failing, so an escape yields a character
// whatever follows the backslash.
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

// Passes spaces and tabs only; line ends stay, and the closing zero stops the loop.
const char16_t* SkipBlanks(const char16_t* Text)
{
    while (*Text == u' ' || *Text == u'\t')
        ++Text;
    return Text;
}

// Replaces Out rather than appending to it. The buffer of 256 characters is meant for single
// numbers and indices, not for free text.
void SetText(FString& Out, const char16_t* Format, ...)
{
    char16_t Buffer[256];
    va_list Args;
    va_start(Args, Format);
    plat::FormatTextV(Buffer, 256, Format, Args);
    va_end(Args);
    Out = Buffer;
}
} // namespace

// A token: a quoted text ("\\" is a backslash, "\" and two hex digits one
// character) or a word of letters, digits, '_' and '-' ('.' too with Dots);
// any other first character is a token of its own and the position stays.
// Returns the position after the token, or null.
const char16_t* ReadValueToken(const char16_t* Text, char16_t* Token, int32_t MaxChars, bool Dots)
{
    // Length counts the characters written so far. Both loops below refuse to write once it
    // reaches MaxChars - 1, which keeps the last place for the closing zero; a token that is too
    // long gives null instead of a cut text.
    int32_t Length = 0;
    if (*Text == u'"')
    {
        ++Text;
        // A line end stops the scan as well as the closing quote, so a quoted text cannot run over
        // into the next line; the check after the loop then reports it.
        while (*Text && *Text != u'"' && *Text != u'\r' && *Text != u'\n')
        {
            if (Length >= MaxChars - 1)
                return nullptr;
            // The doubled backslash must be tested first, otherwise the branch below would take
            // the second backslash as a hex digit.
            if (*Text == u'\\' && Text[1] == u'\\')
            {
                Token[Length++] = u'\\';
                Text += 2;
            }
            else if (*Text == u'\\' && Text[1] && Text[2])
            {
                // For example \41 gives 4 * 16 + 1 = 65, the letter A. Two digits reach 255 at
                // most. The condition above checks both characters for zero, so the step of three
                // cannot pass the end of the text.
                Token[Length++] = char16_t(HexDigit(Text[1]) * 16 + HexDigit(Text[2]));
                Text += 3;
            }
            else
            {
                Token[Length++] = *Text++;
            }
        }
        Token[Length] = 0;
        if (*Text != u'"')
        {
            ObjectWarning(NAME_Warning, u"ReadToken: Bad quoted string");
            return nullptr;
        }
        // The position after the closing quote; the quotes themselves are not part of the token.
        return Text + 1;
    }
    if (IsWordChar(*Text, Dots))
    {
        while (IsWordChar(*Text, Dots))
        {
            if (Length >= MaxChars - 1)
                return nullptr;
            Token[Length++] = *Text++;
        }
        Token[Length] = 0;
        return Text;
    }
    // A lone punctuation character, or an empty token at the end of the text. Since the position
    // does not move, a caller can recognize this case by comparing the result with its start, as
    // the struct import does, or must step over the character itself, as the name import does.
    Token[0] = *Text;
    Token[*Text ? 1 : 0] = 0;
    return Text;
}

// ---------------------------------------------------------------------------
// Scalars.

void UByteProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    const uint8_t Value = *Element;
    // Without an enum the byte is written as a number. With one it is an index into the enum's
    // names, and a value beyond the last name becomes a fixed marker instead of reading outside
    // the array.
    if (!EnumType)
        SetText(Out, u"%i", int32_t(Value));
    else if (Value < EnumType->EnumNames.Num())
        Out = EnumType->EnumNames[Value].GetText();
    else
        Out = u"(INVALID)";
}

// With an enum the text is a name and the stored byte is its index; otherwise it is a decimal
// number. An unknown value is logged, leaves the element as it was and still gives a position, so
// a surrounding list or struct is not aborted by the null result.
const char16_t* UByteProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    if (EnumType)
    {
        char16_t Token[TokenLength];
        const char16_t* After = ReadValueToken(Text, Token, TokenLength, false);
        if (!After)
            return nullptr;
        // Looks the name up without adding it: a text that was never registered as a name cannot
        // match an enum entry, and the loop below is then skipped.
        const FName Found(Token, FNAME_Find);
        for (int32_t I = 0; !Found.IsNone() && I < EnumType->EnumNames.Num(); ++I)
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
        ObjectWarning(NAME_Log, u"Property '%s' : Skip unknown value '%s'!!!", GetName(), Token);
        return After;
    }
    if (!IsDigitChar(*Text))
    {
        ObjectWarning(NAME_Log, u"Property '%s' : Skip unknown value '%s'!!!", GetName(), Text);
        return Text;
    }
    // Only the low 8 bits are kept: 300 is stored as 44.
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

// Text that starts with neither a digit nor a minus leaves the element unchanged and returns the
// position after the blanks, not null.
const char16_t* UIntProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    Text = SkipBlanks(Text);
    if (*Text != u'-' && !IsDigitChar(*Text))
        return Text;
    const char16_t* End = Text;
    while (*End == u'-' || IsDigitChar(*End))
        ++End;
    bool Negative = false;
    const char16_t* Position = Text;
    if (*Position == u'-')
    {
        Negative = true;
        ++Position;
    }
    uint32_t Value = 0;
    while (IsDigitChar(*Position))
        Value = Value * 10 + uint32_t(*Position++ - u'0');
    // The negation is done unsigned, where wrapping is defined. For -5, 0 - 5 wraps to 4294967291,
    // which becomes -5 again as a signed value; the smallest int32 works the same way, although
    // its magnitude does not fit a positive int32.
    ValueAt<int32_t>(Element) = int32_t(Negative ? 0u - Value : Value);
    return End;
}

void UBoolProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    Out = GetValue(Element) ? u"True" : u"False";
}

// Accepts 1, 0, True and False in any case. Another word is reported and skipped with the old
// value kept; null comes back only when the token itself cannot be read.
const char16_t* UBoolProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    char16_t Token[TokenLength];
    const char16_t* After = ReadValueToken(Text, Token, TokenLength, false);
    if (!After)
        return nullptr;
    if (TextEqualsNoCase(Token, u"1") || TextEqualsNoCase(Token, u"True"))
        SetValue(Element, true);
    else if (TextEqualsNoCase(Token, u"0") || TextEqualsNoCase(Token, u"False"))
        SetValue(Element, false);
    else
        ObjectWarning(NAME_Error, u"BOOL Property '%s' : Skip unknown value '%s'!!!", GetName(), Token);
    return After;
}

namespace
{
// Reads a floating-point number; the position moves to the first of the stop characters.
const char16_t* ImportFloating(const char16_t* Text, double& Value, bool SpaceEnds)
{
    // The number is copied to a narrow buffer because strtod reads char text. Characters outside
    // ASCII become '?', which ends the number there.
    Text = SkipBlanks(Text);
    char Narrow[128];
    int32_t Length = 0;
    const char16_t* End = Text;
    // Comma and closing parenthesis end the text so that a number can stand inside a list or
    // struct. With SpaceEnds a space does too: "1.5 x" then stops after 1.5, otherwise the
    // position moves past the x, though strtod still reads 1.5.
    while (*End && *End != u',' && *End != u')' && *End != u'\r' && *End != u'\n' && !(SpaceEnds && *End == u' '))
    {
        // Digits that do not fit the buffer are dropped, but the position keeps moving, so the
        // caller still lands on the stop character.
        if (Length < int32_t(sizeof(Narrow)) - 1)
            Narrow[Length++] = *End < 128 ? char(*End) : '?';
        ++End;
    }
    Narrow[Length] = 0;
    // Text without a number gives 0, and the callers store that; no error is reported.
    Value = std::strtod(Narrow, nullptr);
    return End;
}
} // namespace

void UFloatProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    SetText(Out, u"%f", double(ValueAt<float>(Element)));
}

const char16_t* UFloatProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    double Value = 0;
    Text = ImportFloating(Text, Value, true);
    ValueAt<float>(Element) = float(Value);
    return Text;
}

void UDoubleProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    SetText(Out, u"%f", ValueAt<double>(Element));
}

const char16_t* UDoubleProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    double Value = 0;
    Text = ImportFloating(Text, Value, false);
    ValueAt<double>(Element) = Value;
    return Text;
}

void UNameProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t ExportFlags)
{
    const char16_t* Text = ValueAt<FName>(Element).GetText();
    if (ExportFlags & ExportQuoted)
    {
        Out = u"\"";
        Out += Text;
        Out += u"\"";
    }
    else
    {
        Out = Text;
    }
}

// Takes a word, a text in double quotes or a name in single quotes. Unlike the enum import, the
// name is registered when it does not exist yet.
const char16_t* UNameProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    char16_t Token[TokenLength];
    const char16_t* After = ReadValueToken(Text, Token, TokenLength, false);
    if (!After)
        return nullptr;
    // The token reader returns a single quote as a token of its own without moving, hence the + 1
    // to reach the name and the extra step over the character that follows it.
    if (Token[0] == u'\'' && !Token[1])
    {
        // A name in single quotes.
        After = ReadValueToken(After + 1, Token, TokenLength, false);
        if (!After || !*After)
            return nullptr;
        ++After;
    }
    ValueAt<FName>(Element) = FName(Token, FNAME_Add);
    return After;
}

void UStrProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t ExportFlags)
{
    if (ExportFlags & ExportQuoted)
    {
        Out = u"\"";
        Out += ValueAt<FString>(Element);
        Out += u"\"";
    }
    else
    {
        Out = ValueAt<FString>(Element);
    }
}

// ExportQuoted serves as an import flag too. Without it the whole remaining text is the value and
// the position is returned unmoved; with it one token is read, which the containers need because a
// string would otherwise swallow the commas and parentheses after it.
const char16_t* UStrProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    if (!(ImportFlags & ExportQuoted))
    {
        ValueAt<FString>(Element) = Text;
        return Text;
    }
    FString Token;
    // The token reader writes straight into this memory, so it must have its full length
    // beforehand. The result is then assigned through the character pointer, which ends at the
    // token's closing zero instead of carrying all 4096 places.
    Token.AddZeroed(StringTokenLength);
    const char16_t* After = ReadValueToken(Text, Token.GetData(), StringTokenLength, false);
    if (!After)
        return nullptr;
    ValueAt<FString>(Element) = Token.GetData();
    return After;
}

// ---------------------------------------------------------------------------
// References.

void UObjectProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t*, uint32_t)
{
    const UObject* Object = ValueAt<UObject*>(Element);
    if (!Object)
    {
        Out = u"None";
        return;
    }
    // Only the direct outer is written, not the whole chain: an object C in B in A becomes
    // Class'B.C'.
    Out = Object->GetClass() ? Object->GetClass()->GetName() : u"None";
    Out += u"'";
    if (Object->GetOuter())
    {
        Out += Object->GetOuter()->GetName();
        Out += u".";
    }
    Out += Object->GetName();
    Out += u"'";
}

// Reads None, Class'Path' or a bare path. The first token is either the class or the path itself,
// which shows only when a single quote follows. Objects are searched with FindObjectByPath, and
// the reports about unresolved text depend on ImportReportErrors.
const char16_t* UObjectProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    UObject*& Value = ValueAt<UObject*>(Element);
    char16_t First[TokenLength];
    const char16_t* After = ReadValueToken(Text, First, TokenLength, true);
    if (!After)
        return nullptr;
    if (TextEqualsNoCase(First, u"None"))
    {
        Value = nullptr;
        return After;
    }
    const char16_t* Rest = After;
    while (*Rest == u' ')
        ++Rest;
    if (*Rest == u'\'')
    {
        char16_t Path[TokenLength];
        const char16_t* PathEnd = ReadValueToken(Rest + 1, Path, TokenLength, true);
        // The path must end exactly at the closing quote; the element has not been touched yet at
        // this point.
        if (!PathEnd || *PathEnd != u'\'')
            return nullptr;
        UClass* NamedClass =
            static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, First, true));
        if (!NamedClass)
        {
            if (ImportFlags & ImportReportErrors)
                ObjectWarning(NAME_Error, u"%s: unresolved cast in '%s'", UObject::GetClassAndPath(this), Text);
            return nullptr;
        }
        // The search uses the class named in the text; whether that class suits this property is
        // tested separately below.
        UObject* Found = UObject::FindObjectByPath(NamedClass, ANY_PACKAGE, Path, false);
        if (!Found)
        {
            if (ImportFlags & ImportReportErrors)
                ObjectWarning(NAME_Warning, u"%s: unresolved reference to '%s'", UObject::GetClassAndPath(this), Text);
            Value = nullptr;
            return nullptr;
        }
        // An object of the wrong class stores null but counts as read: the position after the
        // quote is returned, so a surrounding container goes on. An object that is not found also
        // stores null, but returns null and stops the container.
        if (ObjectClass && !Found->IsA(ObjectClass))
        {
            if (ImportFlags & ImportReportErrors)
                ObjectWarning(NAME_Error, u"%s: bad cast in '%s'", UObject::GetClassAndPath(this), Text);
            Found = nullptr;
        }
        Value = Found;
        return PathEnd + 1;
    }
    UObject* Found = UObject::FindObjectByPath(ObjectClass, ANY_PACKAGE, First, false);
    Value = Found;
    if (!Found)
    {
        if (ImportFlags & ImportReportErrors)
            ObjectWarning(NAME_Warning, u"%s: unresolved reference to '%s'", UObject::GetClassAndPath(this), Text);
        return nullptr;
    }
    return Rest;
}

// Adds the class test to the object import: the value must be a class and, when BaseClass is set,
// derive from it. Otherwise the element is cleared, while the position from the object import is
// passed on unchanged.
const char16_t* UClassProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    const char16_t* Result = UObjectProperty::ImportValueText(Text, Element, ImportFlags);
    UObject*& Value = ValueAt<UObject*>(Element);
    // IsA comes first because the cast to UClass is valid only once it has succeeded.
    if (Value && !(Value->IsA(UClass::StaticClass()) && (!BaseClass || static_cast<UClass*>(Value)->IsChildOf(BaseClass))))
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
    Out = Delegate.Object->GetName();
    Out += u".";
    Out += Delegate.FunctionName.GetText();
}

namespace
{
// Returns the first match in the iterator's order, or null.
UFunction* FindFunctionNoCase(UClass* SearchClass, const char16_t* FunctionName)
{
    for (TFieldIterator<UFunction> It(SearchClass); It; ++It)
        if (TextEqualsNoCase(It->GetName(), FunctionName))
            return *It;
    return nullptr;
}

// Same number of parameters, and pairwise the same property class and out bit.
bool SameSignature(UFunction* A, UFunction* B)
{
    if (!A || !B || A->ParamCount != B->ParamCount)
        return false;
    // Parameters are the first ParamCount entries of the function's child list, so both lists are
    // walked in step and whatever follows the parameters is not compared.
    UField* FieldA = A->FirstChild;
    UField* FieldB = B->FirstChild;
    for (int32_t I = 0; I < A->ParamCount; ++I, FieldA = FieldA->NextField, FieldB = FieldB->NextField)
    {
        if (!IsPropertyField(FieldA) || !IsPropertyField(FieldB) || FieldA->GetClass() != FieldB->GetClass())
            return false;
        // The exclusive or leaves the bits in which the two differ; masking it means only a
        // difference in the out bit counts, and other flags may vary.
        if ((static_cast<UProperty*>(FieldA)->PropFlags ^ static_cast<UProperty*>(FieldB)->PropFlags) & PropOutParameter)
            return false;
    }
    return true;
}
} // namespace

// Reads "Object.Function". The delegate is bound only if the object is found, it has the function,
// and that function matches the signature of this property; otherwise it stays unbound, because it
// is cleared first. No case returns null.
const char16_t* UDelegateProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t)
{
    FScriptDelegate& Delegate = ValueAt<FScriptDelegate>(Element);
    Delegate = FScriptDelegate{};
    // The first dot separates the object from the function, and the rest of the text up to its end
    // belongs to the function name.
    const char16_t* Dot = Text;
    while (*Dot && *Dot != u'.')
        ++Dot;
    const char16_t* End = Dot;
    while (*End)
        ++End;
    const FString ObjectName(int32_t(Dot - Text), Text);
    const FString FunctionName(*Dot ? Dot + 1 : u"");
    const FName ObjectFName(ObjectName.CharsOrEmpty(), FNAME_Find);
    UObject* Object = ObjectFName.IsNone() ? nullptr
                                           : UObject::FindObjectByName(nullptr, ANY_PACKAGE, FName(), FName(), ObjectFName, false);
    if (!Object)
        return End;
    // If the named object is itself a class, its own functions are searched, not those of the
    // class it is an instance of.
    UClass* SearchClass = Object->IsA(UClass::StaticClass()) ? static_cast<UClass*>(Object) : Object->GetClass();
    UFunction* Function = FindFunctionNoCase(SearchClass, FunctionName.CharsOrEmpty());
    // Delegate properties are named "__%s__Delegate" after their signature function.
    UFunction* Signature = nullptr;
    const FString PropertyName(GetName());
    if (PropertyName.Len() > 12 && Outer && Outer->IsA(UClass::StaticClass()))
    {
        // The 12 characters are the leading "__" (2) and the trailing "__Delegate" (10).
        // "__OnClick__Delegate" has 19, so 7 characters from position 2 give "OnClick". The length
        // test above guarantees that at least one character remains.
        const FString SignatureName = PropertyName.Substring(2, PropertyName.Len() - 12);
        Signature = FindFunctionNoCase(static_cast<UClass*>(Outer), SignatureName.CharsOrEmpty());
    }
    // A missing signature also fails here, since SameSignature rejects null on either side.
    if (Function && SameSignature(Function, Signature))
    {
        Delegate.Object = Object;
        Delegate.FunctionName = Function->GetFName();
    }
    return End;
}

// ---------------------------------------------------------------------------
// Containers.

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
        // Must be emptied for each element: a nested list or struct appends to its output, so the
        // previous element's text would be repeated.
        ElementText.Empty();
        Export(I, ElementText);
        Out += ElementText;
    }
    Out += u")";
}
} // namespace

void UArrayProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                                     uint32_t ExportFlags)
{
    if (!ElementProperty)
        return;
    const bool Short = IsShortForm();
    const uint8_t* Data = ArrayData(Element, Short);
    const uint8_t* DefaultData = DefaultElement ? ArrayData(DefaultElement, Short) : nullptr;
    // The default array may be shorter than this one. Elements beyond its count are exported with
    // a null default instead of a pointer past its data.
    const int32_t DefaultCount = DefaultElement ? ArrayCount(DefaultElement, Short) : 0;
    const int32_t Bytes = ElementProperty->ElementBytes;
    ExportList(Out, ArrayCount(Element, Short), [&](int32_t I, FString& Text) {
        ElementProperty->ExportValueText(Text, Data + int64_t(I) * Bytes,
                                         I < DefaultCount ? DefaultData + int64_t(I) * Bytes : nullptr,
                                         ExportFlags | ExportQuoted);
    });
}

// Replaces the array by the elements of "(a,b,...)". The old content is removed once the opening
// parenthesis is seen, so a failure further on leaves the elements read so far, not the former
// array.
const char16_t* UArrayProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    if (!ElementProperty || *Text != u'(')
        return nullptr;
    EmptyArray(Element);
    Text = SkipBlanks(Text + 1);
    if (*Text == u')')
        return Text + 1;
    for (;;)
    {
        // The array grows by one zeroed element per round and the value is then read into it;
        // string elements, for example, are assigned to and need valid memory first. The data
        // address is fetched again after growing, because growing can move it.
        const int32_t Index = ArrayCount(Element, IsShortForm());
        if (!GrowZeroed(Element, Index + 1))
            return nullptr;
        Text = ElementProperty->ImportValueText(
            Text, ArrayData(Element, IsShortForm()) + int64_t(Index) * ElementProperty->ElementBytes,
            ImportFlags | ExportQuoted);
        if (!Text)
            return nullptr;
        if (*Text == u',')
        {
            // A comma directly before the closing parenthesis is accepted: "(1,2,)" gives two
            // elements, as "(1,2)" does.
            ++Text;
            if (*Text == u')')
                return Text + 1;
            continue;
        }
        return *Text == u')' ? Text + 1 : nullptr;
    }
}

void UFixedArrayProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                                          uint32_t ExportFlags)
{
    if (!ElementProperty)
        return;
    const int32_t Bytes = ElementProperty->ElementBytes;
    ExportList(Out, FixedCount, [&](int32_t I, FString& Text) {
        ElementProperty->ExportValueText(Text, Element + I * Bytes, DefaultElement ? DefaultElement + I * Bytes : nullptr,
                                         ExportFlags | ExportQuoted);
    });
}

// Expects exactly FixedCount values, with one more comma allowed before the closing parenthesis.
// Too few or too many give null, and by then the old values are already gone.
const char16_t* UFixedArrayProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    if (!ElementProperty || *Text != u'(')
        return nullptr;
    // The old elements are destroyed before the bytes are cleared, since clearing first would wipe
    // whatever they still hold. ElementBytes here is the size of this whole property; the loop
    // below steps by the size of the inner one.
    DestroyElements(Element);
    std::memset(Element, 0, size_t(ElementBytes));
    ++Text;
    for (int32_t I = 0; I < FixedCount; ++I)
    {
        Text = ElementProperty->ImportValueText(Text, Element + I * ElementProperty->ElementBytes,
                                                ImportFlags | ExportQuoted);
        if (!Text)
            return nullptr;
        if (I + 1 < FixedCount)
        {
            if (*Text != u',')
                return nullptr;
            ++Text;
        }
    }
    if (*Text == u',')
        ++Text;
    return *Text == u')' ? Text + 1 : nullptr;
}

void UStructProperty::ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                                      uint32_t ExportFlags)
{
    if (!StructType)
        return;
    bool Any = false;
    FString Member;
    for (FPropertyIterator It(StructType); It; ++It)
    {
        UProperty* Property = *It;
        // With ExportEditableOnly, members without the editable flag are left out. That flag alone
        // is handed down to the members, joined with ExportQuoted so that strings can be told from
        // the separators.
        if (!Property->IsExportable() || ((ExportFlags & ExportEditableOnly) && !(Property->PropFlags & PropEditable)))
            continue;
        for (int32_t I = 0; I < Property->ElementCount; ++I)
        {
            // False means that this element is not to be written; neither its name nor a comma
            // appears then.
            if (!Property->ExportElementText(I, Member, Element, DefaultElement,
                                             ExportQuoted | (ExportFlags & ExportEditableOnly)))
                continue;
            // The opening parenthesis comes with the first member written, so a struct without one
            // adds no text at all.
            Out += Any ? u"," : u"(";
            Any = true;
            Out += Property->GetName();
            if (Property->ElementCount > 1)
            {
                FString Index;
                SetText(Index, u"[%i]", I);
                Out += Index;
            }
            Out += u"=";
            Out += Member;
        }
    }
    if (Any)
        Out += u")";
}

// Reads "(Name=Value,Name[1]=Value)" in any order of members. Members not named keep their values,
// and those before an error are already stored when null is returned.
const char16_t* UStructProperty::ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags)
{
    if (!StructType || *Text != u'(')
        return nullptr;
    ++Text;
    for (;;)
    {
        Text = SkipBlanks(Text);
        if (*Text == u')')
            return Text + 1;
        char16_t MemberName[TokenLength];
        const char16_t* After = ReadValueToken(Text, MemberName, TokenLength, false);
        // An unmoved position means the token was no word: a stray character or the end of the
        // text.
        if (!After || After == Text)
            return nullptr;
        // The index is optional and defaults to 0. Both Name[2] and Name(2) are accepted, but the
        // closing bracket must match the opening one.
        int32_t Index = 0;
        if (*After == u'[' || *After == u'(')
        {
            const char16_t Close = *After == u'[' ? u']' : u')';
            ++After;
            while (IsDigitChar(*After))
                Index = Index * 10 + (*After++ - u'0');
            if (*After != Close)
                return nullptr;
            ++After;
        }
        if (*After != u'=')
            return nullptr;
        UProperty* Member = FindNamedProperty(StructType, MemberName);
        // An unknown member, or an index at or beyond its element count, fails the whole struct
        // rather than being skipped.
        if (!Member || Index >= Member->ElementCount)
            return nullptr;
        Text = Member->ImportValueText(After + 1, Member->ElementIn(Element, Index), ImportFlags | ExportQuoted);
        if (!Text)
            return nullptr;
        // After a comma the loop starts again and also accepts a closing parenthesis there;
        // without a comma only the closing parenthesis may follow, and the next round returns on
        // it.
        if (*Text == u',')
            ++Text;
        else if (*Text != u')')
            return nullptr;
    }
}
