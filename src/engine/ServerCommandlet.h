#pragma once
// The server commandlet: runs the game engine as a dedicated server from the
// command line. Main makes the game engine, starts it up and advances frames
// until exit is requested, measuring the frame rate once a second.

#include "object/startup/Commandlet.h"

#include <cstdint>

// The commandlet option bits.
inline constexpr uint32_t CommandletFlag_LogToStdout = 0x1;
inline constexpr uint32_t CommandletFlag_IsServer = 0x2;
inline constexpr uint32_t CommandletFlag_IsClient = 0x4;
inline constexpr uint32_t CommandletFlag_IsEditor = 0x8;
inline constexpr uint32_t CommandletFlag_LazyLoad = 0x10;

class UServerCommandlet : public UCommandlet
{
    MG_DECLARE_CLASS(UServerCommandlet, UCommandlet, u"ServerCommandlet")

public:
    UServerCommandlet();
    // Sets the option bits of the class defaults: log to the console, server,
    // not client, not editor, lazy loading.
    static void StaticConstructor(UObject* Defaults);

    int32_t Main(const char16_t* Params) override;

    uint32_t CommandletFlags = 0;
};
