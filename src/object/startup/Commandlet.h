#pragma once
// UCommandlet: the abstract base of programs run from the command line inside
// the engine. Main hands the parameter text to the script function "Main" of
// the object and returns its result; native subclasses override Main.

#include "core/String.h"
#include "object/objects/Object.h"

#include <cstdint>

class UCommandlet : public UObject
{
    MG_DECLARE_CLASS(UCommandlet, UObject, u"Commandlet")

public:
    static constexpr int32_t HelpEntryCount = 16;

    UCommandlet() = default;

    // Calls the script function "Main" with {Params, 32-bit result}; 0 when
    // the object's script has no such function.
    virtual int32_t Main(const char16_t* Params);

    // Script native: Main of the object with the parameter block's text; the
    // 32-bit result is stored at Result.
    static void execMain(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits);

    // Help texts that the script of a commandlet class fills in.
    FString HelpCommand;
    FString HelpSummary;
    FString HelpUsage;
    FString HelpLink;
    FString HelpParameters[HelpEntryCount];
    FString HelpDescriptions[HelpEntryCount];
};
