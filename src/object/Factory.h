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
#include "object/Object.h"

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

    // The object part and, for streams that neither load nor save
    // (reference walks), the two class references.
    void SerializeContents(FSerializer& Ar) override;
    static void StaticConstructor(UObject* Defaults);

    // Creation operations, in slot order; each returns the new object or null.
    // Text: Buffer is the start of the text (advanced by what is read); End
    // is the position just after its last character.
    virtual UObject* CreateObjectFromText(UObject* Context, UClass* ObjectClass, UObject* InOuter, FName ObjectName,
                                          uint32_t Flags, UObject* Reserved, const char16_t* FileType,
                                          const char16_t*& Buffer, const char16_t* End, FFeedbackOutput* Warn);
    virtual UObject* CreateObjectFromBytes(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                                           UObject* Reserved, const char16_t* FileType, const uint8_t*& Buffer,
                                           const uint8_t* End, FFeedbackOutput* Warn);
    virtual UObject* CreateNewObject(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                                     UObject* Reserved, FFeedbackOutput* Warn);

    UClass* ProducedClass = nullptr;  // class of the objects it creates
    UClass* AuxiliaryClass = nullptr; // kept for reference walks only
    FString Description;
    FString InContextCommand;
    FString OutOfContextCommand;
    TArray<FString> Formats; // "extension;description" entries
    uint32_t FactoryFlags = 0;
    int32_t Priority = 0; // lower first; negative: never chosen automatically
};
