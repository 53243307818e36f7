#pragma once
// The texts of the kill notices the HUD shows ("who took down whom") and the
// kill camera's setting for a kind of killer. The phrases are the caller's
// localised strings; the names come from the players' replication infos,
// which a peer fills, so every write into a caller's buffer is bounded.

#include "core/String.h"

#include <cstdint>

class UClass;

// The kill camera's settings (the caller's object): one value per kind of
// killer, and the classes that decide whether a weapon model is shown.
struct FKillCamSettings
{
    int32_t SpyValue = 0;
    int32_t MercValue = 0;
    int32_t DroneValue = 0;
    int32_t GrenadeValue = 0;
    UClass* WeaponOwnerKind = nullptr;
    UClass* WeaponKind = nullptr;
    UClass* WeaponClass = nullptr;
};

// The kinds of killer the kill camera tells apart, each with its entry in
// the kill camera's settings (and its puppet in the kill-cam list).
enum class EKillerKind : uint8_t
{
    None,
    Spy,
    Merc,
    Drone,
    Grenade,
};

// A kill type's kind: 1 and 2 a mercenary, 3 a drone, 4 a grenade, 6 a
// spy; any other type none.
EKillerKind KillerKindOfType(int32_t Type);
// A killer class's kind (super classes count): a spy, a mercenary, any
// other pawn a spy, a grenade, a drone; anything else none.
EKillerKind KillerKindOfClass(const UClass* Class);
int32_t KillerValue(EKillerKind Kind, const FKillCamSettings& Settings);

// The value of a kill type: 1 and 2 a mercenary's, 3 a drone's, 4 a
// grenade's, 6 a spy's; any other type 0.
int32_t KillerKindValue(int32_t Type, const FKillCamSettings& Settings);
// The value of a killer's class (super classes count): a spy's, a
// mercenary's, any other pawn the spy's, a grenade's, a drone's; else 0.
int32_t KillerClassValue(const UClass* Class, const FKillCamSettings& Settings);

// The markers of the short notice form, in phrase order.
inline constexpr char16_t KillNoticeMarkers[4] = {u'"', u'$', u'%', u'&'};

struct FKillNoticePhrases
{
    FString TypePhrase[8]; // by kill type (1, 2, 3, 4, 6 and 7 are used)
    FString SelfPhrase[8]; // types 3 and 4 when the killer is the victim
    FString UnknownKiller;
    FString DefaultPhrase;
    FString MarkerPhrase[4]; // by KillNoticeMarkers
};

// One side of a kill: its display name, or none.
struct FKillNoticeParty
{
    const char16_t* Name = nullptr;
    const void* Identity = nullptr; // who it is (the killer is the victim when equal)
    bool IsGiven() const { return Name != nullptr; }
};

// Writes the notice of a kill into Buffer (BufferLength characters with the
// terminator; a longer text is cut): killer's name then the type's phrase,
// the self phrase alone for a grenade or drone kill of oneself, the unknown
// killer's phrase without a killer, the phrase alone for type 7, and the
// victim's name with the default phrase for an unlisted type.
void FormatKillNotice(const FKillNoticePhrases& Phrases, char16_t* Buffer, int32_t BufferLength,
                      const FKillNoticeParty& Victim, int32_t Type, const FKillNoticeParty& Killer);
// The short form: for types 1 to 4 and 6 and one of the markers, the
// player's name followed by the marker's phrase; otherwise the empty text.
// The name is a peer's: it is cut to what the buffer holds.
void FormatKillNoticeShort(int32_t Type, char16_t* Buffer, int32_t BufferLength, const FKillNoticeParty& Player,
                           char16_t Marker, const FKillNoticePhrases& Phrases);
