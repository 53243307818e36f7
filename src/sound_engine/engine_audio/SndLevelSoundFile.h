#pragma once
// The reader of a level's sound data file ("<Map>_sound"), little-endian:
// zone records (u32 N, N UTF-16 characters of the zone object's path, u32 S,
// S bytes of the zone's description) up to the u32 0xB00BB00B, then opening
// records to the end (u32 N, N UTF-16 characters of an actor's name, u32
// opening id). Every count is checked against the bytes left and names
// against a length limit: a short or oversized record ends the reading.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

inline constexpr uint32_t SndLevelSoundZonesEnd = 0xB00BB00Bu;
// The longest object path or name a record may give, in characters.
inline constexpr uint32_t SndLevelSoundMaxNameChars = 1024;

struct FSndLevelSoundVisitor
{
    // A zone record; false ends the zone records (no opening is read then).
    std::function<bool(const std::u16string& Path, const uint8_t* Description, uint32_t Size)> Zone;
    // An opening record (only after the end marker).
    std::function<void(const std::u16string& Name, uint32_t Id)> Opening;
    // Asked once the marker is met: false skips the opening records.
    std::function<bool()> WantOpenings;
};

// Reads the file's records in order. True when the zone records ended with
// the marker.
bool SndReadLevelSoundFile(const uint8_t* Data, size_t Size, const FSndLevelSoundVisitor& Visitor);
