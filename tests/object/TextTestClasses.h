#pragma once
// Native classes for the text tests: a class with a property of every kind
// (enumerated bytes, bools, floats, doubles, names, strings, object and class
// references, a delegate with its signature function, dynamic, fixed and
// multi-element arrays, structs with nested members, a map, owned
// sub-objects), the sub-object class, console command functions, and an
// actor-like class with module structs for the member redirects.

#include "ObjectTestSupport.h"

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/text/ObjectText.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct FTextInner
{
    int32_t Z = 0;
    FString W;
};

// The C++ mirror of the script struct "TextPoint".
struct FTextPoint
{
    int32_t X = 0;
    float Y = 0;
    FString Note;
    FName Tag;
    int32_t Pair[2] = {};
    UObject* Ref = nullptr;
    FTextInner Inner;
    TArray<int32_t> Values;
};

class UTextPart : public UObject
{
    MG_DECLARE_CLASS(UTextPart, UObject, u"TextPart")

public:
    UTextPart() = default;
    static void StaticConstructor(UObject* Defaults);

    int32_t Value = 0;
    FString Text;
    UObject* Back = nullptr; // owned reference (cycles)
};

// One recorded console command call.
struct FRecordedCall
{
    std::u16string Function;
    UObject* Who = nullptr;
    UObject* Extra = nullptr;
    int32_t Count = 0;
    std::u16string Message;
    uint32_t OptionalBits = 0;
};

class UTextSample : public UObject
{
    MG_DECLARE_CLASS(UTextSample, UObject, u"TextSample")

public:
    UTextSample() = default;
    static void StaticConstructor(UObject* Defaults);
    void CallScriptFunction(UFunction* Function, void* Params, uint32_t OptionalBits) override;

    static std::vector<FRecordedCall>& Calls();

    uint8_t Mode = 0; // enumeration "ETextMode"
    uint8_t Raw = 0;
    int32_t Count = 0;
    uint32_t BoolWord = 0; // bOn (mask 1), bOff (mask 2)
    float Ratio = 0;
    double Precise = 0;
    FName Tag;
    FString Label;
    UObject* Target = nullptr;
    UClass* Kind = nullptr;
    FScriptDelegate OnPing; // property "__OnPing__Delegate"
    TArray<int32_t> Numbers;
    TArray<FString> Words;
    TArray<FName> Names;
    TArray<FTextPoint> Points;
    FTextPoint Where;
    int32_t Fixed[3] = {};
    int32_t Static[2] = {};
    FScriptMapValue Map{};
    UTextPart* Part = nullptr; // owned, instanced
    TArray<UTextPart*> Parts;  // owned
    FTextPoint FixedPoints[2]; // fixed array of structs
};

// Module structs of an actor-like class.
struct FTextColor
{
    uint8_t Hue = 0;
    uint8_t Saturation = 0;
    float Brightness = 0;
};
struct FTextLightModule
{
    int32_t Radius = 0;
    FTextColor LightColor;
};
struct FTextPositionModule
{
    int32_t Location = 0;
    int32_t Rotation = 0;
};

class UTextActor : public UObject
{
    MG_DECLARE_CLASS(UTextActor, UObject, u"TextActor")

public:
    UTextActor() = default;
    static void StaticConstructor(UObject* Defaults);

    FTextPositionModule Position; // property "msPosition"
    FTextLightModule Light;       // property "msLight"
    int32_t Own = 0;
};

// Test factories: each records what it was asked in Log().
struct FFactoryCall
{
    std::u16string Factory;
    std::u16string FileType;
    std::u16string Text;    // text (or bytes as Latin-1) handed over
    bool ZeroAtEnd = false; // the end position holds a zero
    std::u16string Description;
};
std::vector<FFactoryCall>& FactoryLog();

// Reads "Begin Object" text files (type "t3d"), priority 5.
class UTextT3DFactory : public UFactory
{
    MG_DECLARE_CLASS(UTextT3DFactory, UFactory, u"TextT3DFactory")

public:
    UTextT3DFactory() = default;
    static void StaticConstructor(UObject* Defaults);
    UObject* CreateObjectFromText(UObject* Context, UClass* ObjectClass, UObject* InOuter, FName ObjectName,
                                  uint32_t Flags, UObject* Unused, const char16_t* FileType, const char16_t* Text,
                                  const char16_t* End, FFeedbackOutput* Warn) override;
};

// Creates new samples without a file, priority 1.
class UTextNewFactory : public UFactory
{
    MG_DECLARE_CLASS(UTextNewFactory, UFactory, u"TextNewFactory")

public:
    UTextNewFactory() = default;
    static void StaticConstructor(UObject* Defaults);
    UObject* CreateNewObject(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags, UObject* Unused,
                             FFeedbackOutput* Warn) override;
};

// Reads files as bytes, priority 1; makes a sample only from type "bin".
class UTextBytesFactory : public UFactory
{
    MG_DECLARE_CLASS(UTextBytesFactory, UFactory, u"TextBytesFactory")

public:
    UTextBytesFactory() = default;
    static void StaticConstructor(UObject* Defaults);
    UObject* CreateObjectFromBytes(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                                   UObject* Unused, const char16_t* FileType, const uint8_t* Data, const uint8_t* End,
                                   FFeedbackOutput* Warn) override;
};

// Reads any text file, but has a negative priority: used only when named.
class UTextHiddenFactory : public UFactory
{
    MG_DECLARE_CLASS(UTextHiddenFactory, UFactory, u"TextHiddenFactory")

public:
    UTextHiddenFactory() = default;
    static void StaticConstructor(UObject* Defaults);
    UObject* CreateObjectFromText(UObject* Context, UClass* ObjectClass, UObject* InOuter, FName ObjectName,
                                  uint32_t Flags, UObject* Unused, const char16_t* FileType, const char16_t* Text,
                                  const char16_t* End, FFeedbackOutput* Warn) override;
};

// Exports actors in every format as one line "Actor <name>".
class UTextActorExporter : public UExporter
{
    MG_DECLARE_CLASS(UTextActorExporter, UExporter, u"TextActorExporter")

public:
    UTextActorExporter() = default;
    static void StaticConstructor(UObject* Defaults);
    int32_t ExportText(UObject* Object, const char16_t* Format, FLogOutput& Out, FFeedbackOutput* Warn) override;
};

// A function of Owner with the given parameters (first listed first).
struct FParam
{
    UClass* Kind;
    const char16_t* Name;
    uint32_t Flags;
    UClass* ObjectClass;
};
UFunction* AddTextFunction(UStruct* Owner, const char16_t* Name, uint32_t FuncFlags,
                           std::initializer_list<FParam> Params);

// Registers the text test classes in package "TextTest".
void RegisterTextTestPackage();
UStruct* GetTextPointStruct();
UStruct* GetTextLightStruct();
UEnum* GetTextModeEnum();

// Starts the object system with the Core, test and text test classes.
class TextSystemTest : public ObjectSystemTest
{
protected:
    void SetUp() override;
    void TearDown() override;
};
