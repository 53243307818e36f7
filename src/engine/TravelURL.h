#pragma once
// FTravelURL: where the game goes next. A protocol, a host with a port, a map,
// "?"-options and a "#"-portal, parsed relative to a base URL and printed
// back. The parts a text leaves out come from the process-wide defaults, read
// once at engine start-up from the system ini's section "URL".
//
// Parsing never fails loudly: a rejected text gives the default URL with
// Valid = 0, and callers test Valid.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

class FSerializer;

// How much of the base URL a new URL keeps.
enum ETravelType : int32_t
{
    TRAVEL_Absolute = 0, // nothing of the base (but the player's identity options)
    TRAVEL_Partial = 1,  // the base's options (without the one-shot ones)
    TRAVEL_Relative = 2, // the base's protocol, host, port, map, portal and options
};

// The characters of a text that the parser looks at; longer texts are cut.
inline constexpr int32_t TravelURLTextChars = 1024;

struct FTravelURLDefaults
{
    FString Protocol;
    FString ProtocolDescription;
    FString Name;
    FString Map;
    FString LocalMap; // the map started when no start URL is given
    FString Host;
    FString Portal;
    FString MapExt;  // map file extension, without the dot
    FString SaveExt; // save game file extension, without the dot
    int32_t Port = 0;
};

class FTravelURL
{
public:
    // The default URL with Map = MapText (the default map when null).
    explicit FTravelURL(const char16_t* MapText = nullptr);
    // Parses Text relative to Base (may be null) by travel type.
    FTravelURL(const FTravelURL* Base, const char16_t* Text, int32_t TravelType);

    FTravelURL(const FTravelURL&) = default;
    FTravelURL& operator=(const FTravelURL&) = default;

    // The process-wide defaults; StaticInit reads them from section "URL" of
    // the system ini (absent keys leave them empty, Port 0), StaticExit empties them.
    static FTravelURLDefaults& Defaults();
    static void StaticInit();
    static void StaticExit();

    // The protocol is the default protocol (case-insensitive).
    bool IsLocalInternal() const;
    // An option equals Text (case-insensitive, whole option).
    bool HasOption(const char16_t* Text) const;
    // The rest of the first option that begins with Prefix (case-insensitive),
    // else Fallback.
    const char16_t* GetOption(const char16_t* Prefix, const char16_t* Fallback) const;
    // Replaces the option with the same key ("Key=" or the whole text when it
    // has no '='), else appends it.
    void AddOption(const char16_t* Text);
    // Removes every option whose key matches Text's key; true when one went.
    bool RemoveOption(const char16_t* Text);

    // The printed form: protocol and host only when they differ from the
    // defaults (or Full), then the map, the options and the portal.
    FString ToString(bool Full = false) const;

    FString Protocol;
    FString Host;
    int32_t Port = 0;
    FString Map;
    TArray<FString> Op;
    FString Portal;
    int32_t Valid = 1;

private:
    void ResetToDefaults(const char16_t* MapText);
    void Parse(const FTravelURL* Base, const char16_t* Text, int32_t TravelType);
};

// Protocol, Host, Map, Portal, options, then Port and Valid (4 bytes each).
FSerializer& operator<<(FSerializer& Ar, FTravelURL& URL);
