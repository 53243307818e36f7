// Arbitrary text into the value text import of every property kind.
//
// Input: byte 0 picks the property, byte 1 the options (bit 0: the value
// stands inside a struct or array, bit 1: report unresolved references,
// bit 2: text as UTF-16 little-endian, else one character per byte; bits 4
// to 7: the element of a multi-element property). The rest is the text.
//
// The object system is built once, with a small class that has a property
// of every kind. Every import must return null or a position inside the
// text, and a value that was read must survive its own text: exported,
// read again and exported once more, the two texts are the same (object
// references and delegates excepted: their texts name objects by a path that
// may be ambiguous).

#include "core/Array.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/Serializer.h"
#include "core/String.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/startup/CoreClasses.h"
#include "object/text/ValueText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// Describes native structs and a sample object by hand as properties, each tied to the byte offset
// of a C++ member, so that imported text lands directly in a live object. The first input of
// acceptable size builds the object system and the property list, and later inputs share them.
// Each run imports its text into an object named Work and exports the result. Unless the property
// is an object reference or a delegate, that text is then imported into a second object, Copy, and
// exported again for comparison. A broken rule aborts the process.
struct FFuzzColor
{
    uint8_t Hue = 0;
    uint8_t Saturation = 0;
    float Brightness = 0;
};
struct FFuzzLight
{
    int32_t Radius = 0;
    FFuzzColor LightColor;
};
// The deepest nesting in the sample: an element of Points holds a Light, which holds a LightColor,
// so one text can open three structs inside an array.
struct FFuzzPoint
{
    int32_t X = 0;
    float Y = 0;
    FString Note;
    FName Tag;
    int32_t Pair[2] = {};
    TArray<int32_t> Values;
    FFuzzLight Light;
};

class UFuzzSample : public UObject
{
    MG_DECLARE_CLASS(UFuzzSample, UObject, u"FuzzSample")

public:
    UFuzzSample() = default;
    static void StaticConstructor(UObject* Defaults);

    uint8_t Mode = 0;
    uint8_t Raw = 0;
    int32_t Count = 0;
    // Shared by the properties bOn and bOff, whose masks tell their bits apart.
    uint32_t BoolWord = 0;
    float Ratio = 0;
    double Precise = 0;
    FName Tag;
    FString Label;
    UObject* Target = nullptr;
    UClass* Kind = nullptr;
    FScriptDelegate OnPing;
    TArray<int32_t> Numbers;
    TArray<FString> Words;
    TArray<FName> Names;
    FFuzzPoint Where;
    TArray<FFuzzPoint> Points;
    int32_t Fixed[3] = {};
    // Laid out like Fixed but declared as one int property with an ElementCount of 3, not as a
    // fixed array property with an inner one, so the two take different import paths.
    int32_t Static[3] = {};
    FScriptMapValue Map{};
    FFuzzLight Light; // "msLight": old colour members are redirected
    FFuzzPoint FixedPoints[2];
};

MG_IMPLEMENT_CLASS(UFuzzSample)

template <class T>
T* Declare(UField* Owner, const char16_t* Name, int32_t Offset)
{
    return DeclareProperty<T>(Owner, Name, Offset);
}

// Size is the native sizeof, padding included, because elements of a TArray of the struct lie that
// far apart. FFuzzColor has two bytes and a float, yet takes 8 bytes where float is aligned to 4.
UStruct* MakeStruct(UObject* Owner, const char16_t* Name, int32_t Size)
{
    UStruct* Struct = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Owner, FName(Name), OF_Public));
    Struct->ValueBlockSize = Size;
    return Struct;
}

// Called once all of a struct's properties are declared, and for an inner struct before the outer
// one that uses it: colour, light, point.
void Link(UStruct* Struct)
{
    FSerializer Empty;
    Struct->LinkProperties(Empty, 0);
}

// Defaults supplies both the class that receives the properties and the object against which
// member offsets are measured. A member added to the sample is not tested until it is declared
// here as well.
void UFuzzSample::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };

    // FM_Off is entry 0 and FM_On entry 1. Mode gets this enum and Raw gets none, so byte values
    // are tried both with and without names.
    UEnum* Enum = static_cast<UEnum*>(UObject::MakeObject(UEnum::StaticClass(), Class, FName(u"EFuzzMode"), OF_Public));
    Enum->EnumNames.AddItem(FName(u"FM_Off"));
    Enum->EnumNames.AddItem(FName(u"FM_On"));

    UStruct* Color = MakeStruct(Class, u"FuzzColor", int32_t(sizeof(FFuzzColor)));
    Declare<UByteProperty>(Color, u"hue", int32_t(offsetof(FFuzzColor, Hue)));
    Declare<UByteProperty>(Color, u"saturation", int32_t(offsetof(FFuzzColor, Saturation)));
    Declare<UFloatProperty>(Color, u"brightness", int32_t(offsetof(FFuzzColor, Brightness)));
    Link(Color);
    UStruct* Light = MakeStruct(Class, u"FuzzLight", int32_t(sizeof(FFuzzLight)));
    Declare<UIntProperty>(Light, u"Radius", int32_t(offsetof(FFuzzLight, Radius)));
    Declare<UStructProperty>(Light, u"LightColor", int32_t(offsetof(FFuzzLight, LightColor)))->StructType = Color;
    Link(Light);
    UStruct* Point = MakeStruct(Class, u"FuzzPoint", int32_t(sizeof(FFuzzPoint)));
    Declare<UIntProperty>(Point, u"X", int32_t(offsetof(FFuzzPoint, X)));
    Declare<UFloatProperty>(Point, u"Y", int32_t(offsetof(FFuzzPoint, Y)));
    Declare<UStrProperty>(Point, u"Note", int32_t(offsetof(FFuzzPoint, Note)));
    Declare<UNameProperty>(Point, u"Tag", int32_t(offsetof(FFuzzPoint, Tag)));
    Declare<UIntProperty>(Point, u"Pair", int32_t(offsetof(FFuzzPoint, Pair)))->ElementCount = 2;
    UArrayProperty* Values = Declare<UArrayProperty>(Point, u"Values", int32_t(offsetof(FFuzzPoint, Values)));
    // The array property owns its element property. The offset is 0 because it counts from the
    // start of an element, not from the struct.
    Declare<UIntProperty>(Values, u"Values", 0);
    Declare<UStructProperty>(Point, u"Light", int32_t(offsetof(FFuzzPoint, Light)))->StructType = Light;
    Link(Point);

    Declare<UByteProperty>(Class, u"Mode", Offset(&UFuzzSample::Mode))->EnumType = Enum;
    Declare<UByteProperty>(Class, u"Raw", Offset(&UFuzzSample::Raw));
    Declare<UIntProperty>(Class, u"Count", Offset(&UFuzzSample::Count));
    Declare<UBoolProperty>(Class, u"bOn", Offset(&UFuzzSample::BoolWord));
    // Mask 2 selects the second bit of the word; bOn keeps the mask it was declared with.
    Declare<UBoolProperty>(Class, u"bOff", Offset(&UFuzzSample::BoolWord))->Mask = 2;
    Declare<UFloatProperty>(Class, u"Ratio", Offset(&UFuzzSample::Ratio));
    Declare<UDoubleProperty>(Class, u"Precise", Offset(&UFuzzSample::Precise));
    Declare<UNameProperty>(Class, u"Tag", Offset(&UFuzzSample::Tag));
    Declare<UStrProperty>(Class, u"Label", Offset(&UFuzzSample::Label));
    Declare<UObjectProperty>(Class, u"Target", Offset(&UFuzzSample::Target))->ObjectClass = UObject::StaticClass();
    // The value is itself a class object, hence UClass as ObjectClass; BaseClass separately names
    // the class it should derive from.
    UClassProperty* Kind = Declare<UClassProperty>(Class, u"Kind", Offset(&UFuzzSample::Kind));
    Kind->ObjectClass = UClass::StaticClass();
    Kind->BaseClass = UObject::StaticClass();
    Declare<UDelegateProperty>(Class, u"__OnPing__Delegate", Offset(&UFuzzSample::OnPing));
    UArrayProperty* Numbers = Declare<UArrayProperty>(Class, u"Numbers", Offset(&UFuzzSample::Numbers));
    Declare<UIntProperty>(Numbers, u"Numbers", 0);
    UArrayProperty* Words = Declare<UArrayProperty>(Class, u"Words", Offset(&UFuzzSample::Words));
    Declare<UStrProperty>(Words, u"Words", 0);
    UArrayProperty* Names = Declare<UArrayProperty>(Class, u"Names", Offset(&UFuzzSample::Names));
    Declare<UNameProperty>(Names, u"Names", 0);
    Declare<UStructProperty>(Class, u"Where", Offset(&UFuzzSample::Where))->StructType = Point;
    UArrayProperty* Points = Declare<UArrayProperty>(Class, u"Points", Offset(&UFuzzSample::Points));
    Declare<UStructProperty>(Points, u"Points", 0)->StructType = Point;
    // Unlike the dynamic arrays above, a fixed array is also given its element property and its
    // length explicitly. The length must match the C++ member, or elements would be written past
    // it.
    UFixedArrayProperty* Fixed = Declare<UFixedArrayProperty>(Class, u"Fixed", Offset(&UFuzzSample::Fixed));
    Fixed->ElementProperty = Declare<UIntProperty>(Fixed, u"Fixed", 0);
    Fixed->FixedCount = 3;
    Declare<UIntProperty>(Class, u"Static", Offset(&UFuzzSample::Static))->ElementCount = 3;
    Declare<UMapProperty>(Class, u"Map", Offset(&UFuzzSample::Map));
    Declare<UStructProperty>(Class, u"msLight", Offset(&UFuzzSample::Light))->StructType = Light;
    UFixedArrayProperty* FixedPoints =
        Declare<UFixedArrayProperty>(Class, u"FixedPoints", Offset(&UFuzzSample::FixedPoints));
    UStructProperty* FixedPoint = Declare<UStructProperty>(FixedPoints, u"FixedPoints", 0);
    FixedPoint->StructType = Point;
    FixedPoints->ElementProperty = FixedPoint;
    FixedPoints->FixedCount = 2;
}

struct FWorld
{
    UPackage* Package = nullptr;
    std::vector<UProperty*> Properties;
};

const FWorld& World()
{
    // The order matters: built-in names come before the registrations that use names, the sample
    // class is registered before the object system starts, and objects are made only after that.
    static const FWorld Built = []
    {
        FWorld W;
        RegisterBuiltInNames();
        RegisterCorePackage();
        RegisterNativeClass<UFuzzSample>(FName(u"FuzzPkg"), 0, UObject::StaticClass(), &UFuzzSample::StaticConstructor);
        InitObjectSystem(u"");
        // Torn down before the static class records go at exit.
        std::atexit([] { ShutdownObjectSystem(); });
        W.Package = FindOrMakePackage(nullptr, FName(u"FuzzPkg"));
        // The pointer is not kept; the object stays in the package under its name, as something a
        // reference text can name.
        UObject::MakeObject(UFuzzSample::StaticClass(), W.Package, FName(u"Alpha"), 0);
        for (TFieldIterator<UProperty> It(UFuzzSample::StaticClass()); It; ++It)
            W.Properties.push_back(*It);
        return W;
    }();
    return Built;
}

void Require(bool Condition)
{
    if (!Condition)
        std::abort();
}

// A fresh object from the class defaults (rebuilt in place under its name).
UFuzzSample* Fresh(const char16_t* Name)
{
    return static_cast<UFuzzSample*>(UObject::MakeObject(UFuzzSample::StaticClass(), World().Package, FName(Name), 0));
}

// Compares character by character, so a change of case counts as a difference. The loop stops at
// the first mismatch or at the end of A, and the last test is true only if both texts end there:
// "ab" against "abc" stops at zero against c and fails.
bool SameText(const FString& A, const FString& B)
{
    const char16_t* X = A.CharsOrEmpty();
    const char16_t* Y = B.CharsOrEmpty();
    while (*X && *X == *Y)
        ++X, ++Y;
    return *X == *Y;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // Two bytes are the options alone and give an empty text; the upper limit bounds the work of
    // one run.
    if (Size < 2 || Size > 16384)
        return 0;
    const FWorld& W = World();
    UProperty* Property = W.Properties[Data[0] % W.Properties.size()];
    const uint8_t Options = Data[1];
    const uint32_t Flags = ((Options & 1) ? ExportQuoted : 0) | ((Options & 2) ? ImportReportErrors : 0);
    // Options 0x45 means quoted, UTF-16 and element 4 % ElementCount: 1 for Static with its three
    // elements, 0 for a property with one.
    const int32_t Index = (Options >> 4) % Property->ElementCount;

    // The text, in a buffer of exactly its size; a zero character ends it early.
    std::vector<char16_t> Chars;
    // In UTF-16 mode the bytes 0x41 0x30 become 0x3041, and an odd last byte is dropped. Unpaired
    // surrogates go through unchanged.
    if (Options & 4)
        for (size_t I = 2; I + 1 < Size; I += 2)
            Chars.push_back(char16_t(Data[I] | Data[I + 1] << 8));
    else
        for (size_t I = 2; I < Size; ++I)
            Chars.push_back(char16_t(Data[I]));
    // A vector may own spare room behind its last character, where a read too far could go
    // unnoticed; a separate array has no such slack.
    std::unique_ptr<char16_t[]> Text(new char16_t[Chars.size() + 1]);
    size_t Length = 0;
    while (Length < Chars.size() && Chars[Length])
    {
        Text[Length] = Chars[Length];
        ++Length;
    }
    Text[Length] = 0;

    UFuzzSample* Object = Fresh(u"Work");
    uint8_t* Element = Property->ElementIn(reinterpret_cast<uint8_t*>(Object), Index);
    const char16_t* End = Property->ImportValueText(Text.get(), Element, Flags);
    // A position on the terminator is allowed. Null does not end the run: whatever the element
    // then holds, a default or a partly read value, must still export and read back.
    Require(!End || (End >= Text.get() && End <= Text.get() + Length));

    // Whatever was read exports, and reads back to the same text.
    FString First;
    Property->ExportValueText(First, Element, nullptr, Flags & ExportQuoted);
    // Checking the property itself is enough, since none of the sample's structs or arrays
    // contains a reference or a delegate.
    if (Property->IsA(UObjectProperty::StaticClass()) || Property->IsA(UDelegateProperty::StaticClass()))
        return 0;
    // A second name leaves Work alone and starts from the class defaults, so the copy gets its
    // value from the exported text and not from the first import.
    UFuzzSample* Copy = Fresh(u"Copy");
    uint8_t* CopyElement = Property->ElementIn(reinterpret_cast<uint8_t*>(Copy), Index);
    Require(Property->ImportValueText(First.CharsOrEmpty(), CopyElement, Flags & ExportQuoted) != nullptr);
    FString Second;
    Property->ExportValueText(Second, CopyElement, nullptr, Flags & ExportQuoted);
    // Texts are compared rather than values, because printing may round: a float can come back
    // slightly changed, but its text must then stay the same.
    Require(SameText(First, Second));
    return 0;
}
