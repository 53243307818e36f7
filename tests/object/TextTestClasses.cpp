/*
 * Describes a set of C++ test classes, structs, one enumeration and several functions to the
 * object system, so that text import, export and console calls have known data to work on. Each
 * StaticConstructor gets an object of its class, takes the class from it and attaches properties
 * at the offsets of the C++ members; some also write default values into that object. Struct and
 * enumeration pointers are kept in file-wide variables, which stay null until these constructors
 * have run. The sample class and the factories append what they were asked to shared logs. The
 * fixture registers the packages, starts the object system and then empties those logs, so a test
 * sees just its own entries.
 */
#include "TextTestClasses.h"

#include "TestClasses.h"
#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "object/objects/ObjectTable.h"
#include "object/script/ScriptVM.h"
#include "object/startup/CoreClasses.h"
#include "object/text/ValueText.h"

#include "core/TextUtil.h"

#include <cstddef>

MG_IMPLEMENT_CLASS(UTextPart)
MG_IMPLEMENT_CLASS(UTextSample)
MG_IMPLEMENT_CLASS(UTextActor)
MG_IMPLEMENT_CLASS(UTextT3DFactory)
MG_IMPLEMENT_CLASS(UTextNewFactory)
MG_IMPLEMENT_CLASS(UTextBytesFactory)
MG_IMPLEMENT_CLASS(UTextHiddenFactory)
MG_IMPLEMENT_CLASS(UTextActorExporter)

namespace
{
// GTextPoint and GTextMode are set by UTextSample::StaticConstructor, GTextLight by
// UTextActor::StaticConstructor. Tear-down here does not reset them, so read them only after the
// current SetUp.
UStruct* GTextPoint = nullptr;
UStruct* GTextLight = nullptr;
UEnum* GTextMode = nullptr;

// Returns the property with its concrete type, so a caller can set type-specific fields such as
// ElementCount or StructType in the same statement. Owner may be a class, a struct or an array
// property that needs an element description.
template <class T>
T* Declare(UField* Owner, const char16_t* Name, int32_t Offset, uint32_t Flags = 0)
{
    return DeclareProperty<T>(Owner, Name, Offset, Flags);
}

// Size comes from sizeof of the C++ mirror, so padding in the mirror counts too. The result has no
// members yet: declare them, then call Link.
UStruct* MakeStruct(UObject* Owner, const char16_t* Name, int32_t Size)
{
    UStruct* Struct = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Owner, FName(Name), OF_Public));
    Struct->ValueBlockSize = Size;
    return Struct;
}

// Members linked here already carry their offsetof values, hence the 0. AddTextFunction passes 1
// instead, because its parameters are all declared at offset 0. Call this after the last member is
// declared.
void Link(UStruct* Struct)
{
    FSerializer Empty;
    Struct->LinkProperties(Empty, 0);
}

// Builds the nested struct completely before the outer one, whose Inner member refers to it. Every
// offset is taken from the C++ mirror, so a member added to FTextPoint or FTextInner needs a
// matching line here to be visible to the text code.
UStruct* MakeTextPoint(UClass* Owner)
{
    UStruct* Inner = MakeStruct(Owner, u"TextInner", int32_t(sizeof(FTextInner)));
    Declare<UIntProperty>(Inner, u"Z", int32_t(offsetof(FTextInner, Z)));
    Declare<UStrProperty>(Inner, u"W", int32_t(offsetof(FTextInner, W)));
    Link(Inner);

    UStruct* Point = MakeStruct(Owner, u"TextPoint", int32_t(sizeof(FTextPoint)));
    Declare<UIntProperty>(Point, u"X", int32_t(offsetof(FTextPoint, X)));
    Declare<UFloatProperty>(Point, u"Y", int32_t(offsetof(FTextPoint, Y)));
    Declare<UStrProperty>(Point, u"Note", int32_t(offsetof(FTextPoint, Note)));
    Declare<UNameProperty>(Point, u"Tag", int32_t(offsetof(FTextPoint, Tag)));
    // One property covers both integers through ElementCount, without a separate array property.
    Declare<UIntProperty>(Point, u"Pair", int32_t(offsetof(FTextPoint, Pair)))->ElementCount = 2;
    Declare<UObjectProperty>(Point, u"Ref", int32_t(offsetof(FTextPoint, Ref)))->ObjectClass = UObject::StaticClass();
    Declare<UStructProperty>(Point, u"Inner", int32_t(offsetof(FTextPoint, Inner)))->StructType = Inner;
    // The array property describes the container in the struct; its child describes one element.
    // The child sits at offset 0 because its offset counts from the start of an element, not of
    // the struct.
    UArrayProperty* Values = Declare<UArrayProperty>(Point, u"Values", int32_t(offsetof(FTextPoint, Values)));
    Declare<UIntProperty>(Values, u"Values", 0);
    Link(Point);
    return Point;
}

// Looks the parameter up by name and reads the block at its linked offset. Name must exist in
// Function and T must be the C++ type of that parameter, since neither is checked. The reference
// points into the caller's block, so copy whatever has to outlast the call.
template <class T>
T& ParamAt(UFunction* Function, void* Params, const char16_t* Name)
{
    UProperty* Property = FindNamedProperty(Function, Name);
    return *reinterpret_cast<T*>(static_cast<uint8_t*>(Params) + Property->ValueOffset);
}
} // namespace

// Creates the parameters first, then links them, counts them and finally hangs the finished
// function on Owner.
UFunction* AddTextFunction(UStruct* Owner, const char16_t* Name, uint32_t FuncFlags,
                           std::initializer_list<FParam> Params)
{
    UFunction* Function =
        static_cast<UFunction*>(UObject::MakeObject(UFunction::StaticClass(), Owner, FName(Name), OF_Public));
    Function->FuncFlags = FuncFlags;
    // Children are pushed at the front: declare the last parameter first.
    for (auto It = std::rbegin(Params); It != std::rend(Params); ++It)
    {
        // The offset 0 is only a placeholder for the linking below. PropParameter is added for
        // every entry, so callers pass just extra flags such as PropOptional.
        UProperty* Property = DeclareNativeProperty(It->Kind, Function, It->Name, 0, PropParameter | It->Flags);
        // The cast holds only for object properties, so entries of other kinds must leave
        // ObjectClass null.
        if (It->ObjectClass)
            static_cast<UObjectProperty*>(Property)->ObjectClass = It->ObjectClass;
    }
    FSerializer Empty;
    // Must run before anyone reads parameters: ParamAt relies on the offsets that belong to the
    // linked function.
    Function->LinkProperties(Empty, 1);
    Function->RecountParameters();
    Owner->AddChild(Function);
    return Function;
}

UStruct* GetTextPointStruct()
{
    return GTextPoint;
}

UStruct* GetTextLightStruct()
{
    return GTextLight;
}

UEnum* GetTextModeEnum()
{
    return GTextMode;
}

// Back accepts any object and counts as owned, which allows loops: a sample whose Part is P, with
// P's Back set to that sample, is reached again from its own part.
void UTextPart::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    Declare<UIntProperty>(Class, u"Value", NativeMemberOffset(Defaults, &UTextPart::Value));
    Declare<UStrProperty>(Class, u"Text", NativeMemberOffset(Defaults, &UTextPart::Text));
    Declare<UObjectProperty>(Class, u"Back", NativeMemberOffset(Defaults, &UTextPart::Back), PropOwnedRef)
        ->ObjectClass = UObject::StaticClass();
}

// One log for all samples, created on the first call and kept for the whole process.
std::vector<FRecordedCall>& UTextSample::Calls()
{
    static std::vector<FRecordedCall> Log;
    return Log;
}

// Replaces the script call by a log entry; no function body runs. The name and OptionalBits are
// recorded for every function, but parameters are read only for Greet and Poke, so a call to
// Hidden leaves Who null and Count 0. Values are copied because the parameter block belongs to the
// caller.
void UTextSample::CallScriptFunction(UFunction* Function, void* Params, uint32_t OptionalBits)
{
    FRecordedCall Call;
    Call.Function = Function->GetName();
    Call.OptionalBits = OptionalBits;
    if (Function->GetFName() == FName(u"Greet"))
    {
        Call.Who = ParamAt<UObject*>(Function, Params, u"Who");
        Call.Count = ParamAt<int32_t>(Function, Params, u"Count");
        Call.Message = ParamAt<FString>(Function, Params, u"Msg").CharsOrEmpty();
    }
    else if (Function->GetFName() == FName(u"Poke"))
    {
        // The record has no field of its own for Part or Amount, so they go into Who and Count.
        // Poke with Part P and Amount 5 is logged as Who P, Count 5.
        Call.Who = ParamAt<UObject*>(Function, Params, u"Part");
        Call.Extra = ParamAt<UObject*>(Function, Params, u"Extra");
        Call.Count = ParamAt<int32_t>(Function, Params, u"Amount");
    }
    Calls().push_back(Call);
}

// The enumeration and the point struct are made first, since properties further down store
// pointers to them. Defaults are written last, directly into the members of the object passed in.
void UTextSample::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };

    // The order of the names matters: TM_Off is entry 0, TM_On entry 1 and TM_Auto entry 2.
    GTextMode = static_cast<UEnum*>(UObject::MakeObject(UEnum::StaticClass(), Class, FName(u"ETextMode"), OF_Public));
    GTextMode->EnumNames.AddItem(FName(u"TM_Off"));
    GTextMode->EnumNames.AddItem(FName(u"TM_On"));
    GTextMode->EnumNames.AddItem(FName(u"TM_Auto"));
    GTextPoint = MakeTextPoint(Class);

    // Ping takes the same single integer as OnPing, while BadPing takes a float under the same
    // parameter name. Delegate tests thus have one function that fits the signature and one that
    // differs only in type.
    AddTextFunction(Class, u"OnPing", 0, {{UIntProperty::StaticClass(), u"Value", 0, nullptr}});
    AddTextFunction(Class, u"Ping", 0, {{UIntProperty::StaticClass(), u"Value", 0, nullptr}});
    AddTextFunction(Class, u"BadPing", 0, {{UFloatProperty::StaticClass(), u"Value", 0, nullptr}});
    AddTextFunction(Class, u"Greet", FUNC_ConsoleCommand,
                    {{UObjectProperty::StaticClass(), u"Who", 0, UTextSample::StaticClass()},
                     {UIntProperty::StaticClass(), u"Count", 0, nullptr},
                     {UStrProperty::StaticClass(), u"Msg", PropOptional, nullptr}});
    // Two optional parameters in a row, an object and then a number, whereas Greet has a single
    // optional string at its end.
    AddTextFunction(Class, u"Poke", FUNC_ConsoleCommand,
                    {{UObjectProperty::StaticClass(), u"Part", 0, UTextPart::StaticClass()},
                     {UObjectProperty::StaticClass(), u"Extra", PropOptional, UTextPart::StaticClass()},
                     {UIntProperty::StaticClass(), u"Amount", PropOptional, nullptr}});
    // Lacks FUNC_ConsoleCommand, unlike Greet and Poke.
    AddTextFunction(Class, u"Hidden", 0, {{UIntProperty::StaticClass(), u"Value", 0, nullptr}});

    Declare<UByteProperty>(Class, u"Mode", Offset(&UTextSample::Mode))->EnumType = GTextMode;
    Declare<UByteProperty>(Class, u"Raw", Offset(&UTextSample::Raw));
    Declare<UIntProperty>(Class, u"Count", Offset(&UTextSample::Count), PropEditable);
    // bOn and bOff share BoolWord and are told apart by their masks. With bit 1 for bOn and bit 2
    // for bOff, a word of 3 means both are set.
    Declare<UBoolProperty>(Class, u"bOn", Offset(&UTextSample::BoolWord));
    Declare<UBoolProperty>(Class, u"bOff", Offset(&UTextSample::BoolWord))->Mask = 2;
    Declare<UFloatProperty>(Class, u"Ratio", Offset(&UTextSample::Ratio));
    Declare<UDoubleProperty>(Class, u"Precise", Offset(&UTextSample::Precise));
    Declare<UNameProperty>(Class, u"Tag", Offset(&UTextSample::Tag));
    Declare<UStrProperty>(Class, u"Label", Offset(&UTextSample::Label));
    Declare<UObjectProperty>(Class, u"Target", Offset(&UTextSample::Target))->ObjectClass = UObject::StaticClass();
    // The value is itself a class, so ObjectClass is UClass; BaseClass then names UTextSample as
    // the base for the classes it may hold.
    UClassProperty* Kind = Declare<UClassProperty>(Class, u"Kind", Offset(&UTextSample::Kind));
    Kind->ObjectClass = UClass::StaticClass();
    Kind->BaseClass = UTextSample::StaticClass();
    Declare<UDelegateProperty>(Class, u"__OnPing__Delegate", Offset(&UTextSample::OnPing));
    UArrayProperty* Numbers = Declare<UArrayProperty>(Class, u"Numbers", Offset(&UTextSample::Numbers));
    Declare<UIntProperty>(Numbers, u"Numbers", 0);
    UArrayProperty* Words = Declare<UArrayProperty>(Class, u"Words", Offset(&UTextSample::Words));
    Declare<UStrProperty>(Words, u"Words", 0);
    UArrayProperty* Names = Declare<UArrayProperty>(Class, u"Names", Offset(&UTextSample::Names));
    Declare<UNameProperty>(Names, u"Names", 0);
    UArrayProperty* Points = Declare<UArrayProperty>(Class, u"Points", Offset(&UTextSample::Points));
    Declare<UStructProperty>(Points, u"Points", 0)->StructType = GTextPoint;
    Declare<UStructProperty>(Class, u"Where", Offset(&UTextSample::Where))->StructType = GTextPoint;
    // Unlike the dynamic arrays above, a fixed array has its element property and count set by
    // hand. FixedCount must agree with the length of the C++ member, here 3.
    UFixedArrayProperty* Fixed = Declare<UFixedArrayProperty>(Class, u"Fixed", Offset(&UTextSample::Fixed));
    Fixed->ElementProperty = Declare<UIntProperty>(Fixed, u"Fixed", 0);
    Fixed->FixedCount = 3;
    // Also a plain C++ array, but described as one integer property with two elements, so both
    // ways of describing such memory are covered.
    Declare<UIntProperty>(Class, u"Static", Offset(&UTextSample::Static))->ElementCount = 2;
    Declare<UMapProperty>(Class, u"Map", Offset(&UTextSample::Map));
    Declare<UObjectProperty>(Class, u"Part", Offset(&UTextSample::Part), PropInstanced | PropOwnedRef)->ObjectClass =
        UTextPart::StaticClass();
    // The owned flag sits on the array property, not on its element, and PropInstanced is given
    // only to the single Part.
    UArrayProperty* Parts = Declare<UArrayProperty>(Class, u"Parts", Offset(&UTextSample::Parts), PropOwnedRef);
    Declare<UObjectProperty>(Parts, u"Parts", 0)->ObjectClass = UTextPart::StaticClass();
    UFixedArrayProperty* FixedPoints =
        Declare<UFixedArrayProperty>(Class, u"FixedPoints", Offset(&UTextSample::FixedPoints));
    UStructProperty* FixedPoint = Declare<UStructProperty>(FixedPoints, u"FixedPoints", 0);
    FixedPoint->StructType = GTextPoint;
    FixedPoints->ElementProperty = FixedPoint;
    FixedPoints->FixedCount = 2;

    // Defaults that differ from zero, so that exports leave them out and
    // imports must keep them.
    UTextSample* Typed = static_cast<UTextSample*>(Defaults);
    Typed->Count = 3;
    Typed->Label = u"Default label";
    Typed->Ratio = 0.25f;
    Typed->Numbers.AddItem(10);
    Typed->Numbers.AddItem(20);
    Typed->Where.Note = u"Default note";
    // A default two levels deep: the rest of Inner stays empty, so a struct that is only partly
    // given in text can be told from one that was reset.
    Typed->Where.Inner.Z = 9;
    // Static[0] stays 0, so the two elements of one property have different defaults.
    Typed->Static[1] = 4;
}

// Color is made and linked before the light struct that contains it. Own lies directly in the
// class, outside both module structs, and the property names msPosition and msLight differ from
// the C++ member names.
void UTextActor::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    UStruct* Position = MakeStruct(Class, u"TextPositionModule", int32_t(sizeof(FTextPositionModule)));
    Declare<UIntProperty>(Position, u"Location", int32_t(offsetof(FTextPositionModule, Location)));
    Declare<UIntProperty>(Position, u"Rotation", int32_t(offsetof(FTextPositionModule, Rotation)));
    Link(Position);

    UStruct* Color = MakeStruct(Class, u"TextColor", int32_t(sizeof(FTextColor)));
    Declare<UByteProperty>(Color, u"hue", int32_t(offsetof(FTextColor, Hue)));
    Declare<UByteProperty>(Color, u"saturation", int32_t(offsetof(FTextColor, Saturation)));
    Declare<UFloatProperty>(Color, u"brightness", int32_t(offsetof(FTextColor, Brightness)));
    Link(Color);

    // Named like the engine's light module, whose tagged loading redirects
    // the old colour members.
    GTextLight = MakeStruct(Class, u"MS_Light", int32_t(sizeof(FTextLightModule)));
    Declare<UIntProperty>(GTextLight, u"Radius", int32_t(offsetof(FTextLightModule, Radius)));
    Declare<UStructProperty>(GTextLight, u"LightColor", int32_t(offsetof(FTextLightModule, LightColor)))->StructType =
        Color;
    Link(GTextLight);

    Declare<UStructProperty>(Class, u"msPosition", NativeMemberOffset(Defaults, &UTextActor::Position))->StructType =
        Position;
    Declare<UStructProperty>(Class, u"msLight", NativeMemberOffset(Defaults, &UTextActor::Light))->StructType =
        GTextLight;
    Declare<UIntProperty>(Class, u"Own", NativeMemberOffset(Defaults, &UTextActor::Own));
}

// Shared by all factories here, so the order of entries shows which factory was asked first.
std::vector<FFactoryCall>& FactoryLog()
{
    static std::vector<FFactoryCall> Log;
    return Log;
}

namespace
{
// Flags tell what a factory can do and Priority ranks it; each factory here names UTextSample as
// its product.
void Configure(UObject* Defaults, uint32_t Flags, int32_t Priority)
{
    UFactory* Factory = static_cast<UFactory*>(Defaults);
    Factory->ProducedClass = UTextSample::StaticClass();
    Factory->FactoryFlags = Flags;
    Factory->Priority = Priority;
}

// A null FileType is logged as an empty string. Description is read from the factory at the time
// of the call, so the entry shows what it held at that moment.
void Record(UFactory* Factory, const char16_t* FileType, std::u16string Text, bool ZeroAtEnd)
{
    FFactoryCall Call;
    Call.Factory = Factory->GetClass()->GetName();
    Call.FileType = FileType ? FileType : u"";
    Call.Text = std::move(Text);
    Call.ZeroAtEnd = ZeroAtEnd;
    Call.Description = Factory->Description.CharsOrEmpty();
    FactoryLog().push_back(Call);
}
} // namespace

void UTextT3DFactory::StaticConstructor(UObject* Defaults)
{
    Configure(Defaults, FACTORY_ReadsText, 5);
    static_cast<UFactory*>(Defaults)->Formats.AddItem(FString(u"t3d;Object text"));
}

// Logs the request before deciding, so refused types appear in the log as well. The requested
// class and name are not used; the object is whatever the import of the text yields.
UObject* UTextT3DFactory::CreateObjectFromText(UObject*, UClass*, UObject* InOuter, FName, uint32_t Flags, UObject*,
                                               const char16_t* FileType, const char16_t* Text, const char16_t* End,
                                               FFeedbackOutput* Warn)
{
    // Must come before the general case: for this type End is a separate string, not a position in
    // Text, so a range from Text to End would be meaningless.
    if (TextEqualsNoCase(FileType, u"htm"))
    {
        Record(this, FileType, End, false); // the file's folder
        return nullptr;
    }
    // Reads the character at End itself, one past the text, so the caller must keep that position
    // readable.
    Record(this, FileType, std::u16string(Text, End), *End == 0);
    if (!TextEqualsNoCase(FileType, u"t3d"))
        return nullptr;
    UObject* Created = nullptr;
    // Created counts only when the import reports success; otherwise the result is null.
    return ImportObjectText(Text, InOuter, Flags, Warn, Created) ? Created : nullptr;
}

void UTextNewFactory::StaticConstructor(UObject* Defaults)
{
    Configure(Defaults, FACTORY_CreatesNew, 1);
}

// Logs empty type and text, as there is no file, then creates exactly the class and name asked
// for.
UObject* UTextNewFactory::CreateNewObject(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                                          UObject*, FFeedbackOutput*)
{
    Record(this, u"", u"", false);
    return UObject::CreateAndConstruct(ObjectClass, InOuter, ObjectName, Flags);
}

void UTextBytesFactory::StaticConstructor(UObject* Defaults)
{
    Configure(Defaults, 0, 1);
}

UObject* UTextBytesFactory::CreateObjectFromBytes(UClass* ObjectClass, UObject* InOuter, FName ObjectName,
                                                  uint32_t Flags, UObject*, const char16_t* FileType,
                                                  const uint8_t* Data, const uint8_t* End, FFeedbackOutput*)
{
    // Widens each byte to one character, so byte 0xE9 becomes U+00E9 and the log keeps the data
    // unchanged, zero bytes included.
    std::u16string Bytes(Data, End);
    Record(this, FileType, Bytes, *End == 0);
    if (!TextEqualsNoCase(FileType, u"bin"))
        return nullptr;
    UTextSample* Sample =
        static_cast<UTextSample*>(UObject::CreateAndConstruct(ObjectClass, InOuter, ObjectName, Flags));
    // The label is taken as a zero-terminated string and so ends at the first zero byte: bytes 41
    // 00 42 give three logged characters but the label "A".
    if (Sample)
        Sample->Label = Bytes.c_str();
    return Sample;
}

void UTextHiddenFactory::StaticConstructor(UObject* Defaults)
{
    Configure(Defaults, FACTORY_ReadsText, -1);
}

// Does not look at FileType and does not parse the text: it is only logged, and the object keeps
// its class defaults.
UObject* UTextHiddenFactory::CreateObjectFromText(UObject*, UClass* ObjectClass, UObject* InOuter, FName ObjectName,
                                                  uint32_t Flags, UObject*, const char16_t* FileType,
                                                  const char16_t* Text, const char16_t* End, FFeedbackOutput*)
{
    Record(this, FileType, std::u16string(Text, End), *End == 0);
    return UObject::CreateAndConstruct(ObjectClass, InOuter, ObjectName, Flags);
}

void UTextActorExporter::StaticConstructor(UObject* Defaults)
{
    UExporter* Exporter = static_cast<UExporter*>(Defaults);
    Exporter->ExportedClass = UTextActor::StaticClass();
    // Adds the bit and keeps the ones that are already set.
    Exporter->ExporterBits |= 1;
    Exporter->Formats.AddItem(FString(u"*"));
}

// Ignores the format and indents by IndentCount: with 3 and an object named Foo, the line is three
// spaces followed by "Actor Foo". The 1 is returned unconditionally.
int32_t UTextActorExporter::ExportText(UObject* Object, const char16_t*, FLogOutput& Out, FFeedbackOutput*)
{
    FLogOutput::WriteFormatted(&Out, u"%sActor %s\r\n", MakeSpaces(IndentCount), Object->GetName());
    return 1;
}

void RegisterTextTestPackage()
{
    const FName Package(u"TextTest");
    UClass* Object = UObject::StaticClass();
    RegisterNativeClass<UTextPart>(Package, 0, Object, &UTextPart::StaticConstructor);
    RegisterNativeClass<UTextSample>(Package, 0, Object, &UTextSample::StaticConstructor);
    RegisterNativeClass<UTextActor>(Package, 0, Object, &UTextActor::StaticConstructor);
    RegisterNativeClass<UTextT3DFactory>(Package, 0, Object, &UTextT3DFactory::StaticConstructor);
    RegisterNativeClass<UTextNewFactory>(Package, 0, Object, &UTextNewFactory::StaticConstructor);
    RegisterNativeClass<UTextBytesFactory>(Package, 0, Object, &UTextBytesFactory::StaticConstructor);
    RegisterNativeClass<UTextHiddenFactory>(Package, 0, Object, &UTextHiddenFactory::StaticConstructor);
    RegisterNativeClass<UTextActorExporter>(Package, 0, Object, &UTextActorExporter::StaticConstructor);
}

// Names come first because registration already builds FName values, and the class packages must
// be registered before InitObjectSystem. The outputs are set before both, so messages during
// start-up reach the fixture's Feedback and Errors.
void TextSystemTest::SetUp()
{
    // Names outlive a single test, so they are registered only when not yet present.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    GWarningOutput = &Feedback;
    GErrorOutput = &Errors;
    RegisterCorePackage();
    RegisterTestPackage();
    RegisterTextTestPackage();
    InitObjectSystem(u"");
    // The logs are static and still hold entries of the previous test.
    UTextSample::Calls().clear();
    FactoryLog().clear();
}

// Undoes the state special to text tests first, then leaves the object system itself to the base
// fixture.
void TextSystemTest::TearDown()
{
    ClearModuleNames();
    ScriptsEnabled = 0;
    ObjectSystemTest::TearDown();
}
