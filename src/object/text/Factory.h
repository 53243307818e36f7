#pragma once
// UFactory: the abstract base of the classes that create objects from files
// (text or bytes) or from nothing. The import routine picks the factories
// whose defaults produce the wanted class and tries them by priority.
//
// The class declares the properties "Description", "InContextCommand",
// "OutOfContextCommand" and "Formats" (an array of strings) at start-up; the
// other members are set by each factory's C++ constructor.

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/Object.h"

#include <cstdint>

class FFeedbackOutput;

// Factory flags (UFactory::FactoryFlags).
inline constexpr uint32_t FACTORY_CreatesNew = 0x1; // creates objects without a file
inline constexpr uint32_t FACTORY_ReadsText = 0x8;  // reads its file as text (else as bytes)

class UFactory : public UObject
{
    MG_DECLARE_CLASS(UFactory, UObject, u"Factory")

public:
    UFactory() = default;

    void SerializeContents(FSerializer& Ar) override;
    // Each returns the created object or null. Unused is always null. The
    // text and byte ranges end at End (a zero stands there); for files of
    // type "HTM" End is the file's folder instead.
    virtual UObject* CreateObjectFromText(UObject* Context, UClass* ObjectClass, UObject* InOuter, FName ObjectName,
                                          uint32_t Flags, UObject* Unused, const char16_t* FileType,
                                          const char16_t* Text, const char16_t* End, FFeedbackOutput* Warn);
    virtual UObject* CreateObjectFromBytes(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                                           UObject* Unused, const char16_t* FileType, const uint8_t* Data,
                                           const uint8_t* End, FFeedbackOutput* Warn);
    virtual UObject* CreateNewObject(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                                     UObject* Unused, FFeedbackOutput* Warn);

    // Declares "Description", "InContextCommand", "OutOfContextCommand" and "Formats".
    static void StaticConstructor(UObject* Defaults);
    // Takes the settings no property describes (classes, flags, priority)
    // from the class defaults.
    void TakeSettingsFromDefaults();

    UClass* ProducedClass = nullptr;
    UClass* AuxiliaryClass = nullptr; // kept for reference collection only
    FString Description;
    FString InContextCommand;
    FString OutOfContextCommand;
    TArray<FString> Formats;
    uint32_t FactoryFlags = 0;
    int32_t Priority = 0; // lower is tried first; negative: never chosen automatically
};
