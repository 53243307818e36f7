// Exporters, the T3D object text, property lines, and factories.

#include "object/text/ObjectText.h"
#include "object/text/ObjectUtilities.h"

#include "core/CommandParse.h"
#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/SerializeTypes.h"
#include "core/TextUtil.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/text/ValueText.h"

#include <algorithm>

// Writes objects as "Begin Object" / "End Object" text, reads such text back into new objects, and
// runs factories that make objects from files or from nothing. ExportObjectAsText clears the
// OF_TextExported marks, picks an exporter by class and format and lets it write the property
// lines; owned sub-objects come back through the same lookup, and the marks keep each from being
// written twice. Reading goes line by line through ImportBlock, which calls itself for nested
// blocks and hands other lines to ImportPropertyLine. Exporters and factories are temporary
// objects that must take their settings from the class defaults before use.
MG_IMPLEMENT_CLASS(UExporter)
MG_IMPLEMENT_CLASS(UObjectExporterT3D)
MG_IMPLEMENT_CLASS(UFactory)

namespace
{
// Nesting of "Begin Object" blocks the reader follows.
constexpr int32_t MaxBlockDepth = 64;
// Highest element a property line may name in a dynamic array, and the
// bytes such an array may reach.
constexpr int32_t MaxLineArrayIndex = 65535;
constexpr int64_t MaxLineArrayBytes = int64_t(1) << 26;

FString Spaces(int32_t Count)
{
    return FString(MakeSpaces(Count));
}

void WriteText(FLogOutput& Out, const FString& Text)
{
    FLogOutput::WriteLine(&Out, Text);
}

// Declares an array-of-strings property (element "StrProperty0").
void DeclareStringArray(UClass* Class, const char16_t* PropertyName, int32_t Offset)
{
    UArrayProperty* Array = DeclareProperty<UArrayProperty>(Class, PropertyName, Offset);
    // The element property is declared inside the array property, not in the class, and its offset
    // is 0 because it counts from the start of an element.
    DeclareProperty<UStrProperty>(Array, u"StrProperty0", 0);
}

// Passes a class reference through the serializer by way of a local UObject pointer. Only a
// loading serializer changes the result, and there an object that is not a class becomes null;
// otherwise the caller gets back the reference it passed in.
UClass* TransferClassReference(FSerializer& Ar, UClass* Reference)
{
    UObject* Object = Reference;
    Ar.TransferObjectRef(Object);
    return Ar.IsLoading() ? Cast<UClass>(Object) : Reference;
}

// Exports an owned sub-object once, in a block one blank deeper than Indent.
void ExportSubObject(FLogOutput& Out, UObject* Object, int32_t Indent)
{
    if (!Object || Object->HasAnyFlags(OF_TextExported))
        return;
    // Marked before its own lines are written, so a cycle of owned
    // references ends here instead of recursing.
    Object->SetFlags(OF_TextExported);
    // The format is fixed to "T3D" here, whatever format the outer export was asked for. The
    // lookup creates a new exporter, so this function has to delete it.
    UExporter* Exporter = LookupExporterClass(Object, u"T3D");
    if (!Exporter)
    {
        FLogOutput::WriteFormatted(&Out, u"No %s exporter found for %s\r\n", u"T3D", UObject::GetClassAndPath(Object));
        return;
    }
    const int32_t Saved = Exporter->IndentCount;
    Exporter->IndentCount = Indent + 1;
    Exporter->ExportText(Object, u"T3D", Out, GWarningOutput);
    Exporter->IndentCount = Saved;
    delete Exporter;
}

// For a dynamic array the ownership flag is on the array property and the object type on its
// element property, so the two are passed apart. A plain property is passed as both.
bool IsOwnedObjectReference(UProperty* Property, UProperty* ValueProperty)
{
    return (Property->PropFlags & PropOwnedRef) && ValueProperty && ValueProperty->IsA(UObjectProperty::StaticClass());
}

// The lines of one dynamic array: one per element, " Name(i)=value". An
// empty array that differs from the defaults is written " Name=()" so that
// reading it back empties the defaults' elements.
void ExportArrayLines(FLogOutput& Out, UArrayProperty* Array, uint8_t* Value, bool DiffersFromDefaults, int32_t Indent,
                      uint32_t Flags)
{
    UProperty* Inner = Array->ElementProperty;
    if (!Inner)
        return;
    const int32_t Count = UArrayProperty::ArrayCount(Value, Array->IsShortForm());
    uint8_t* Data = UArrayProperty::ArrayData(Value, Array->IsShortForm());
    if (Count == 0)
    {
        // Example: the defaults hold three elements and this object none. Without the "()" line a
        // reader would create the object with the three defaults and find nothing that removes
        // them. Without defaults to compare, DiffersFromDefaults is false and an empty array
        // writes nothing.
        if (DiffersFromDefaults)
            WriteText(Out, Spaces(Indent) + u" " + Array->GetName() + u"=()\r\n");
        return;
    }
    const bool Owned = IsOwnedObjectReference(Array, Inner);
    FString Text;
    for (int32_t J = 0; J < Count; ++J)
    {
        uint8_t* Element = Data + int64_t(J) * Inner->ElementBytes;
        // The sub-object's block goes out before the line that refers to it, so a reader has
        // already created the object when it reaches the reference.
        if (Owned)
            ExportSubObject(Out, *reinterpret_cast<UObject**>(Element), Indent);
        Text.Empty();
        // No default value is passed for comparison. Once an array differs, all its elements are
        // written, because ImportPropertyLine empties the array at its first mention and would
        // lose an element left out here.
        Inner->ExportValueText(Text, Element, nullptr, Flags);
        WriteText(Out, Spaces(Indent) + u" " + Array->GetName() + u"(" + FString::FromInt(J) + u")=" + Text + u"\r\n");
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Exporters.

void UExporter::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    ExportedClass = TransferClassReference(Ar, ExportedClass);
    SerializeStringArray(Ar, Formats);
}

// The base writes nothing and reports 0; a subclass overrides this to produce text.
int32_t UExporter::ExportText(UObject*, const char16_t*, FLogOutput&, FFeedbackOutput*)
{
    return 0;
}

void UExporter::StaticConstructor(UObject* Defaults)
{
    DeclareStringArray(Defaults->GetClass(), u"Formats", NativeMemberOffset(Defaults, &UExporter::Formats));
}

// Needed after each creation, since these members are set only on the defaults object and are not
// declared as properties. Formats is declared as one and so is not copied here. Does nothing for
// the defaults object itself.
void UExporter::TakeSettingsFromDefaults()
{
    const UExporter* Defaults = Class ? static_cast<const UExporter*>(Class->GetDefaultObject()) : nullptr;
    if (!Defaults || Defaults == this)
        return;
    ExportedClass = Defaults->ExportedClass;
    IndentCount = Defaults->IndentCount;
    ExporterBits = Defaults->ExporterBits;
}

// A format named "*" accepts each request, even a null Format; other names are compared without
// regard to case.
bool UExporter::WritesFormat(const char16_t* Format) const
{
    for (int32_t I = 0; I < Formats.Num(); ++I)
    {
        const char16_t* Name = Formats[I].CharsOrEmpty();
        if (TextEqualsNoCase(Name, u"*") || (Format && TextEqualsNoCase(Name, Format)))
            return true;
    }
    return false;
}

void UObjectExporterT3D::StaticConstructor(UObject* Defaults)
{
    UObjectExporterT3D* Typed = static_cast<UObjectExporterT3D*>(Defaults);
    // With UObject as the exported class, this exporter is the fallback for objects whose own
    // class and nearer base classes have no "T3D" exporter. LookupExporterClass reads this value
    // and Formats from the defaults object.
    Typed->ExportedClass = UObject::StaticClass();
    Typed->ExporterBits |= 1;
    Typed->Formats.Empty();
    Typed->Formats.AddItem(FString(u"T3D"));
}

int32_t UObjectExporterT3D::ExportText(UObject* Object, const char16_t*, FLogOutput& Out, FFeedbackOutput*)
{
    if (!Object || !Object->GetClass())
        return 0;
    UClass* ObjectClass = Object->GetClass();
    const FString Lead = Spaces(IndentCount);
    // The object itself counts as written: a reference back to it from one
    // of its sub-objects does not export it again.
    Object->SetFlags(OF_TextExported);
    WriteText(Out, Lead + u"Begin Object Class=" + ObjectClass->GetName() + u" Name=" + Object->GetName() + u"\r\n");
    // Property lines start at IndentCount + 3, and each adds one more blank before the name: with
    // IndentCount 0 they stand 4 blanks in. Passing the class defaults keeps values equal to them
    // out of the text.
    ExportObjectPropertyText(Out, ObjectClass, reinterpret_cast<uint8_t*>(Object), IndentCount + 3, ObjectClass,
                             ObjectClass->GetDefaults(), 0);
    WriteText(Out, Lead + u"End Object\r\n");
    return 1;
}

void SerializeStringArray(FSerializer& Ar, TArray<FString>& Array)
{
    Ar << Array;
}

// Finds the exporter in two passes: first a table of exported class to exporter class, then a walk
// up the object's class chain through that table. The result is a new object the caller must
// delete, or null when no exporter fits.
UExporter* LookupExporterClass(UObject* Object, const char16_t* Format)
{
    if (!Object || !Object->GetClass())
        return nullptr;
    struct FPair
    {
        UClass* Exported;
        UClass* Exporter;
    };
    TArray<FPair> Map;
    for (FClassIterator It; It; ++It)
    {
        UClass* Candidate = *It;
        if (!Candidate->IsChildOf(UExporter::StaticClass()))
            continue;
        // Suitability is judged on the class defaults, so no exporter is created for classes that
        // are then passed over.
        const UExporter* Defaults = static_cast<const UExporter*>(Candidate->GetDefaultObject());
        if (!Defaults || !Defaults->ExportedClass || !Object->GetClass()->IsChildOf(Defaults->ExportedClass) ||
            !Defaults->WritesFormat(Format))
            continue;
        int32_t I = 0;
        while (I < Map.Num() && Map[I].Exported != Defaults->ExportedClass)
            ++I;
        if (I < Map.Num())
            Map[I].Exporter = Candidate; // the class visited last wins
        else
            Map.AddItem(FPair{Defaults->ExportedClass, Candidate});
    }
    // The walk starts at the object's own class, so the nearest match wins. If one exporter is
    // registered for UObject and another for a class derived from it, an object of the derived
    // class gets the second.
    for (UClass* Walk = Object->GetClass(); Walk; Walk = Walk->GetSuperClass())
        for (int32_t I = 0; I < Map.Num(); ++I)
            if (Map[I].Exported == Walk)
            {
                UExporter* Exporter = static_cast<UExporter*>(
                    UObject::CreateAndConstruct(Map[I].Exporter, GetTransientPackage(), FName(), 0));
                // Without this the new exporter would lack its ExportedClass, IndentCount and
                // ExporterBits.
                if (Exporter)
                    Exporter->TakeSettingsFromDefaults();
                return Exporter;
            }
    return nullptr;
}

// Starts a whole export and returns the exporter's result, or 0 when no exporter handles the
// object in this format.
int32_t ExportObjectAsText(UObject* Object, const char16_t* Format, FLogOutput& Out, FFeedbackOutput* Warn)
{
    // Marks left by an earlier export would make ExportSubObject skip those objects. They are
    // cleared only here, at the outermost call, because the marks must last through all nested
    // exports.
    for (FAllObjectsIterator It; It; ++It)
        It->ClearFlags(OF_TextExported);
    UExporter* Exporter = LookupExporterClass(Object, Format);
    if (!Exporter)
        return 0;
    const int32_t Result = Exporter->ExportText(Object, Format, Out, Warn);
    delete Exporter;
    return Result;
}

// ---------------------------------------------------------------------------
// Property lines.

void ExportObjectPropertyText(FLogOutput& Out, UStruct* Struct, uint8_t* Block, int32_t Indent, UStruct* DefaultsStruct,
                              uint8_t* DefaultsBlock, int32_t EditableOnly)
{
    if (!Struct || !Block)
        return;
    const uint32_t Flags = EditableOnly ? (ExportQuoted | ExportEditableOnly) : ExportQuoted;
    // The defaults are compared only when their struct is Struct or derives from it; otherwise the
    // property offsets would not fit that block. With null Defaults, values are written without
    // comparison.
    uint8_t* Defaults = DefaultsBlock && DefaultsStruct && DefaultsStruct->IsChildOf(Struct) ? DefaultsBlock : nullptr;
    FString Text;
    for (FPropertyIterator It(Struct); It; ++It)
    {
        UProperty* Property = *It;
        if (!Property->IsExportable() || (EditableOnly && !(Property->PropFlags & PropEditable)))
            continue;
        for (int32_t I = 0; I < Property->ElementCount; ++I)
        {
            if (UArrayProperty* Array = Cast<UArrayProperty>(Property))
            {
                // Arrays equal to the defaults are left out like any other value.
                const bool Differs = Defaults && !Array->MatchesDefaults(Block, Defaults, I);
                // Without defaults Differs is false, yet the array still has to be written, hence
                // the separate test.
                if (!Defaults || Differs)
                    ExportArrayLines(Out, Array, Array->ElementIn(Block, I), Differs, Indent, Flags);
                continue;
            }
            // An element that yields no text gets no line. For fixed arrays this is decided per
            // element, so a line may exist for element 2 and none for 0 and 1.
            if (!Property->ExportElementText(I, Text, Block, Defaults, Flags) || Text.IsEmpty())
                continue;
            // As with arrays, the owned object's block comes before the line that names it.
            if (IsOwnedObjectReference(Property, Property))
                ExportSubObject(Out, *reinterpret_cast<UObject**>(Property->ElementIn(Block, I)), Indent);
            FString Line = Spaces(Indent) + u" " + Property->GetName();
            // A fixed array of 4 gives " Name(2)=value" for its third element; a single value has
            // no index, and the reader takes a missing index as 0.
            if (Property->ElementCount > 1)
                Line += FString(u"(") + FString::FromInt(I) + u")";
            WriteText(Out, Line + u"=" + Text + u"\r\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Reading "Begin Object" blocks.

namespace
{
// The next line (without its line end); false at the end of the text.
bool NextLine(const char16_t*& Stream, FString& Line)
{
    // Only the end of the text gives false. A blank line gives true with an empty Line, so callers
    // must skip blanks themselves.
    if (!*Stream)
        return false;
    const char16_t* End = Stream;
    while (*End && *End != u'\r' && *End != u'\n')
        ++End;
    Line = FString(int32_t(End - Stream), Stream);
    Stream = End;
    // Takes "\r\n", a lone "\r" or a lone "\n" as one line end. In "A\r\nB" the first call yields
    // "A" and leaves Stream at "B".
    if (*Stream == u'\r')
        ++Stream;
    if (*Stream == u'\n')
        ++Stream;
    return true;
}

const char16_t* SkipBlanks(const char16_t* Text)
{
    while (*Text == u' ' || *Text == u'\t')
        ++Text;
    return Text;
}

bool StartsWithWords(const char16_t* Text, const char16_t* First, const char16_t* Second)
{
    // TryConsumeCommand moves the pointer it is given, so a local copy is used and the caller's
    // text position stays put.
    const char16_t* Stream = Text;
    return TryConsumeCommand(First, Stream) && TryConsumeCommand(Second, Stream);
}

void Report(FFeedbackOutput* Warn, const char16_t* Format, const char16_t* A, const char16_t* B = u"")
{
    FLogOutput::WriteEventFormatted(Warn, NAME_Warning, Format, A, B);
}

// The dynamic arrays of the block being read that a line has already named.
struct FArraysSeen
{
    // A plain list searched in order. It lives as long as one block, so nested blocks keep their
    // own record.
    TArray<UArrayProperty*> Arrays;

    // True the first time an array is named.
    bool FirstMention(UArrayProperty* Array)
    {
        for (int32_t I = 0; I < Arrays.Num(); ++I)
            if (Arrays[I] == Array)
                return false;
        Arrays.AddItem(Array);
        return true;
    }
};

// One property line " Name=value" or " Name(i)=value" into Object.
void ImportPropertyLine(const char16_t* Line, UObject* Object, FArraysSeen& Seen, FFeedbackOutput* Warn)
{
    constexpr int32_t MaxKeyChars = 63;
    const char16_t* P = SkipBlanks(Line);
    char16_t Key[MaxKeyChars + 1];
    int32_t KeyLength = 0;
    // Copying stops at 63 characters to leave room for the ending zero. A longer name leaves P on
    // its 64th character, which is normally not '=', so the line is refused instead of matching a
    // shortened name.
    while (*P && *P != u'=' && *P != u'(' && *P != u'[' && *P != u' ' && *P != u'\t' && KeyLength < MaxKeyChars)
        Key[KeyLength++] = *P++;
    Key[KeyLength] = 0;
    P = SkipBlanks(P);
    // -1 means that the line gave no index. Text cannot produce it, since an index must begin with
    // a digit and "(-1)" is refused.
    int64_t Index = -1;
    if (*P == u'(' || *P == u'[')
    {
        // The closing sign must match the opening one: "(2)" and "[2]" are read, "(2]" is refused.
        const char16_t Close = *P == u'(' ? u')' : u']';
        P = SkipBlanks(P + 1);
        if (!IsDigitChar(*P))
        {
            Report(Warn, u"ImportObjectText: Bad index in: %s", Line);
            return;
        }
        Index = 0;
        while (IsDigitChar(*P))
        {
            // Stops adding digits once the value is past INT32_MAX, so a long row of digits cannot
            // overflow 64 bits. "99999999999" stays at 9999999999 after its tenth digit, which the
            // range checks below then refuse. The remaining digits are still skipped.
            if (Index <= INT32_MAX)
                Index = Index * 10 + (*P - u'0');
            ++P;
        }
        P = SkipBlanks(P);
        if (*P != Close)
        {
            Report(Warn, u"ImportObjectText: Bad index in: %s", Line);
            return;
        }
        P = SkipBlanks(P + 1);
    }
    if (*P != u'=')
    {
        Report(Warn, u"ImportObjectText: Missing '=' in: %s", Line);
        return;
    }
    const char16_t* Value = SkipBlanks(P + 1);
    UProperty* Property = FindNamedProperty(Object->GetClass(), Key);
    if (!Property || !Property->IsExportable())
    {
        Report(Warn, u"ImportObjectText: Unknown property %s in %s", Key, Object->GetClass()->GetName());
        return;
    }
    constexpr uint32_t Flags = ExportQuoted | ImportReportErrors;
    uint8_t* Block = reinterpret_cast<uint8_t*>(Object);
    UArrayProperty* Array = Cast<UArrayProperty>(Property);
    // An array property without an element type of positive size falls through to the plain
    // property path below.
    if (Array && Array->ElementProperty && Array->ElementProperty->ElementBytes > 0)
    {
        uint8_t* ArrayValue = Array->ElementIn(Block);
        if (Index < 0)
        {
            // A whole-array line counts as the first mention, so a later " Name(i)=" line adds to
            // this value instead of emptying it.
            Seen.FirstMention(Array);
            if (!Array->ImportValueText(Value, ArrayValue, Flags))
                Report(Warn, u"ImportObjectText: Bad value for %s in: %s", Key, Line);
            return;
        }
        UProperty* Inner = Array->ElementProperty;
        // Both limits apply, and Index is 64 bits wide so the product cannot wrap. With 4096-byte
        // elements, index 16383 needs exactly 67108864 bytes and passes, while 16384 is refused
        // although it is below 65535.
        if (Index > MaxLineArrayIndex || (Index + 1) * Inner->ElementBytes > MaxLineArrayBytes)
        {
            Report(Warn, u"ImportObjectText: Array index out of bounds in: %s", Line);
            return;
        }
        // The text gives the whole array: what the defaults held goes.
        if (Seen.FirstMention(Array))
            Array->EmptyArray(ArrayValue);
        // The array is grown to hold Index, so elements may come with gaps or out of order: a
        // first line for element 3 asks for a length of 4.
        if (!Array->GrowZeroed(ArrayValue, int32_t(Index) + 1))
        {
            Report(Warn, u"ImportObjectText: Array index out of bounds in: %s", Line);
            return;
        }
        // The data pointer is fetched after growing, because growing may move the array's storage.
        uint8_t* Element = UArrayProperty::ArrayData(ArrayValue, Array->IsShortForm()) + Index * Inner->ElementBytes;
        // The array keeps its new length even if the value cannot be read.
        if (!Inner->ImportValueText(Value, Element, Flags))
            Report(Warn, u"ImportObjectText: Bad value for %s in: %s", Key, Line);
        return;
    }
    if (Index < 0)
        Index = 0;
    // Fixed arrays cannot grow, so an index at or past ElementCount is refused. For a single value
    // only index 0 is accepted.
    if (Index >= Property->ElementCount)
    {
        Report(Warn, u"ImportObjectText: Array index out of bounds in: %s", Line);
        return;
    }
    if (!Property->ImportValueText(Value, Property->ElementIn(Block, int32_t(Index)), Flags))
        Report(Warn, u"ImportObjectText: Bad value for %s in: %s", Key, Line);
}

// Reads one block and returns the position after its "End Object" line, or null on failure.
// Created is set as soon as the object exists, so a block without its end returns null while
// Created holds the partly filled object.
const char16_t* ImportBlock(const char16_t* Text, UObject* InOuter, uint32_t Flags, FFeedbackOutput* Warn,
                            UObject*& Created, int32_t Depth)
{
    Created = nullptr;
    const char16_t* Stream = Text;
    FString Line;
    do
    {
        if (!NextLine(Stream, Line))
        {
            Report(Warn, u"ImportObjectText: No Begin Object in: %s", Text);
            return nullptr;
        }
    } while (!*SkipBlanks(Line.CharsOrEmpty()));
    // Header points into Line's storage and is valid only until the next NextLine call replaces
    // that text. It is used up before the property loop starts.
    const char16_t* Header = Line.CharsOrEmpty();
    if (!StartsWithWords(Header, u"Begin", u"Object"))
    {
        Report(Warn, u"ImportObjectText: Expected Begin Object in: %s", Header);
        return nullptr;
    }
    // The outermost block has depth 0, so depths 0 to 63 are read and a block at depth 64 is
    // refused. This bounds the recursion on deeply nested text.
    if (Depth >= MaxBlockDepth)
    {
        Report(Warn, u"ImportObjectText: Blocks nested too deeply in: %s", Header);
        return nullptr;
    }
    char16_t ClassName[256];
    UClass* ObjectClass = nullptr;
    // The class is looked up in any package, so the header needs only its name. A class that
    // cannot be found ends the read before an object is made.
    if (ReadParamString(u"Class=", Header, ClassName, 256))
        ObjectClass =
            static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, ClassName, true));
    if (!ObjectClass)
    {
        Report(Warn, u"ImportObjectText: Unknown class in: %s", Header);
        return nullptr;
    }
    FName ObjectName;
    ReadParamName(Header, u"Name=", ObjectName);
    UObject* Object = UObject::CreateAndConstruct(ObjectClass, InOuter, ObjectName, Flags);
    if (!Object)
        return nullptr;
    Created = Object;

    FArraysSeen Seen;
    for (;;)
    {
        // Remembered because a nested block has to read its own "Begin Object" line again, which
        // NextLine has already passed.
        const char16_t* LineStart = Stream;
        if (!NextLine(Stream, Line))
        {
            Report(Warn, u"ImportObjectText: Missing End Object for %s", UObject::GetClassAndPath(Object));
            return nullptr;
        }
        const char16_t* Content = SkipBlanks(Line.CharsOrEmpty());
        if (!*Content)
            continue;
        if (StartsWithWords(Content, u"End", u"Object"))
            return Stream;
        if (StartsWithWords(Content, u"Begin", u"Object"))
        {
            UObject* SubObject = nullptr;
            // A nested object is created in the same InOuter as its parent, not inside the parent.
            // SubObject is not used afterwards: the tie between the two comes from the parent's
            // property line that names the nested object.
            Stream = ImportBlock(LineStart, InOuter, Flags, Warn, SubObject, Depth + 1);
            // A nested block that fails ends the outer one too, since there is no known position
            // to go on from.
            if (!Stream)
                return nullptr;
            continue;
        }
        ImportPropertyLine(Content, Object, Seen, Warn);
    }
}
} // namespace

// Created and the returned position must be checked apart: a null return can still come with an
// object in Created. The returned position lets a caller read on after the block. A null Text
// gives null with no warning.
const char16_t* ImportObjectText(const char16_t* Text, UObject* InOuter, uint32_t Flags, FFeedbackOutput* Warn,
                                 UObject*& Created)
{
    Created = nullptr;
    if (!Text)
        return nullptr;
    return ImportBlock(Text, InOuter, Flags, Warn, Created, 0);
}

// ---------------------------------------------------------------------------
// Factories.

void UFactory::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    // The classes are kept alive by reference collection only.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ProducedClass = TransferClassReference(Ar, ProducedClass);
        AuxiliaryClass = TransferClassReference(Ar, AuxiliaryClass);
    }
}

// The three base versions return null, which ImportObjectFromFile takes as a refusal and goes on
// to the next candidate. A factory overrides the one that matches its FactoryFlags.
UObject* UFactory::CreateObjectFromText(UObject*, UClass*, UObject*, FName, uint32_t, UObject*, const char16_t*,
                                        const char16_t*, const char16_t*, FFeedbackOutput*)
{
    return nullptr;
}

UObject* UFactory::CreateObjectFromBytes(UClass*, UObject*, FName, uint32_t, UObject*, const char16_t*, const uint8_t*,
                                         const uint8_t*, FFeedbackOutput*)
{
    return nullptr;
}

UObject* UFactory::CreateNewObject(UClass*, UObject*, FName, uint32_t, UObject*, FFeedbackOutput*)
{
    return nullptr;
}

void UFactory::StaticConstructor(UObject* Defaults)
{
    // The properties are added to the class of the object passed in, and the offsets are measured
    // on that same object.
    UClass* FactoryClass = Defaults->GetClass();
    DeclareProperty<UStrProperty>(FactoryClass, u"Description", NativeMemberOffset(Defaults, &UFactory::Description));
    DeclareProperty<UStrProperty>(FactoryClass, u"InContextCommand",
                                  NativeMemberOffset(Defaults, &UFactory::InContextCommand));
    DeclareProperty<UStrProperty>(FactoryClass, u"OutOfContextCommand",
                                  NativeMemberOffset(Defaults, &UFactory::OutOfContextCommand));
    DeclareStringArray(FactoryClass, u"Formats", NativeMemberOffset(Defaults, &UFactory::Formats));
}

// ImportObjectFromFile calls this right after creating a factory, because the sort reads Priority
// and RunFactory reads FactoryFlags.
void UFactory::TakeSettingsFromDefaults()
{
    const UFactory* Defaults = Class ? static_cast<const UFactory*>(Class->GetDefaultObject()) : nullptr;
    if (!Defaults || Defaults == this)
        return;
    ProducedClass = Defaults->ProducedClass;
    AuxiliaryClass = Defaults->AuxiliaryClass;
    FactoryFlags = Defaults->FactoryFlags;
    Priority = Defaults->Priority;
}

namespace
{
// The folder part of a file name: up to its last '\' or '/'.
FString FolderOf(const char16_t* FileName)
{
    // The separator itself is left out: "Maps\A.htm" gives "Maps". A name without a separator
    // gives an empty folder.
    int32_t Cut = 0;
    for (int32_t I = 0; FileName[I]; ++I)
        if (FileName[I] == u'\\' || FileName[I] == u'/')
            Cut = I;
    return FString(Cut, FileName);
}

// Tries one factory, choosing the create call by its flags. Null means that it refused or failed,
// and the caller may try another.
UObject* RunFactory(UFactory* Factory, UObject* Context, UClass* ObjectClass, UObject* InOuter, FName ObjectName,
                    uint32_t Flags, const char16_t* FileName, const char16_t* Params, FFeedbackOutput* Warn)
{
    const bool NoFile = !FileName || !*FileName;
    if (Factory->FactoryFlags & FACTORY_CreatesNew)
    {
        // A factory that creates new objects refuses a call with a file name, and the others
        // refuse one without, so mixed candidates sort themselves out by the request.
        if (!NoFile)
            return nullptr;
        ImportPropertiesFromParams(Factory, Params);
        return Factory->CreateNewObject(ObjectClass, InOuter, ObjectName, Flags, nullptr, Warn);
    }
    if (NoFile)
        return nullptr;
    const char16_t* FileType = GetLastPathPart(FileName);
    if (Factory->FactoryFlags & FACTORY_ReadsText)
    {
        FString Text;
        if (!ReadTextFileToString(GFileService, Text, FileName))
            return nullptr;
        // The parameters are applied only after the file was read, and before the create call so
        // that the factory sees them. An unreadable file leaves the factory unchanged.
        ImportPropertiesFromParams(Factory, Params);
        const char16_t* Start = Text.CharsOrEmpty();
        if (TextEqualsNoCase(FileType, u"HTM"))
        {
            const FString Folder = FolderOf(FileName);
            // End points into Folder here, not into Text, so an "HTM" reader must find the end by
            // the closing zero and must not compare Text with End.
            return Factory->CreateObjectFromText(Context, ObjectClass, InOuter, ObjectName, Flags, nullptr, FileType,
                                                 Start, Folder.CharsOrEmpty(), Warn);
        }
        return Factory->CreateObjectFromText(Context, ObjectClass, InOuter, ObjectName, Flags, nullptr, FileType, Start,
                                             Start + Text.Len(), Warn);
    }
    TArray<uint8_t> Bytes;
    if (!ReadFileToByteArray(Bytes, GFileService, FileName))
        return nullptr;
    // Size is taken before the zero is added, so End leaves the zero out: a 10-byte file gives an
    // 11-byte array and End - Data is 10. The buffer is freed on return, so a factory must copy
    // what it wants to keep.
    const int32_t Size = Bytes.Num();
    Bytes.AddItem(0);
    ImportPropertiesFromParams(Factory, Params);
    return Factory->CreateObjectFromBytes(ObjectClass, InOuter, ObjectName, Flags, nullptr, FileType, Bytes.GetData(),
                                          Bytes.GetData() + Size, Warn);
}
} // namespace

UObject* ImportObjectFromFile(UObject* Context, UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                              const char16_t* FileName, UFactory* Factory, const char16_t* Params,
                              FFeedbackOutput* Warn)
{
    // Candidates holds what will be tried, Made only what was created here. A factory passed in by
    // the caller is in the first list alone and is therefore not deleted.
    TArray<UFactory*> Candidates;
    TArray<UFactory*> Made;
    // A given factory is the only one tried, with no check of its produced class or priority. With
    // neither a factory nor a class there are no candidates and the result is null.
    if (Factory)
        Candidates.AddItem(Factory);
    else if (ObjectClass)
        for (FClassIterator It; It; ++It)
        {
            UClass* Candidate = *It;
            if (!Candidate->IsChildOf(UFactory::StaticClass()) || (Candidate->ClassBits & CLASS_Abstract))
                continue;
            const UFactory* Defaults = static_cast<const UFactory*>(Candidate->GetDefaultObject());
            // A factory also fits when it produces a base class of the wanted one; the exact class
            // is passed on to its create call.
            if (!Defaults || !Defaults->ProducedClass || !ObjectClass->IsChildOf(Defaults->ProducedClass) ||
                Defaults->Priority < 0)
                continue;
            if (UFactory* Made1 =
                    static_cast<UFactory*>(UObject::CreateAndConstruct(Candidate, GetTransientPackage(), FName(), 0)))
            {
                Made1->TakeSettingsFromDefaults();
                Candidates.AddItem(Made1);
                Made.AddItem(Made1);
            }
        }
    // The stable sort keeps factories of equal priority in the order the class iterator gave them.
    std::stable_sort(Candidates.begin(), Candidates.end(),
                     [](const UFactory* A, const UFactory* B) { return A->Priority < B->Priority; });

    UObject* Result = nullptr;
    // Stops at the first factory that returns an object; later ones are not run.
    for (int32_t I = 0; I < Candidates.Num() && !Result; ++I)
        Result = RunFactory(Candidates[I], Context, ObjectClass, InOuter, ObjectName, Flags, FileName, Params, Warn);
    for (int32_t I = 0; I < Made.Num(); ++I)
        delete Made[I];
    // Logged whenever no object came out, whether the file could not be read, the candidates
    // refused or there were none. A null FileName is shown as empty text.
    if (!Result)
        FLogOutput::WriteEventFormatted(Warn, NAME_Log, u"Can't find file '%s' for import", FileName ? FileName : u"");
    return Result;
}
