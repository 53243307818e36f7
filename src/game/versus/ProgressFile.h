#pragma once
// A player's progression record and its file: 420 bytes, the first 416
// stored scrambled, then a 16-bit check value (the sum of the 416 stored
// bytes). One file per profile, "<profile folder>\Evolution_<name>.dat".
//
// The record is decoded into FProgressRecord field by field (little-endian)
// and encoded back the same way. Saving writes a temporary file, flushes it
// to disk and renames it over the old one, so a failed save leaves the old
// file whole; the result says whether it worked.

#include "core/String.h"

#include <array>
#include <cstdint>

inline constexpr int32_t ProgressFileSize = 420;
inline constexpr int32_t ProgressScrambledSize = 416;
inline constexpr int32_t ProgressMapCount = 8;
inline constexpr int32_t ProgressChallengeCount = 30;
inline constexpr int32_t ProgressMedalCount = 33;
inline constexpr int32_t ProgressMilestoneCount = 17;
inline constexpr int32_t ProgressGroupCount = 6;
// Counters per group, A to F, and the whole block of session counters.
inline constexpr int32_t ProgressGroupSizes[ProgressGroupCount] = {14, 14, 14, 12, 14, 14};
inline constexpr int32_t ProgressCounterCount = 82;
inline constexpr uint8_t ProgressFirstUnlocked = 5;

// The flag word.
inline constexpr uint32_t ProgressFlag_ThirdSpySkins = 0x1;
inline constexpr uint32_t ProgressFlag_Menus = 0x2;
inline constexpr uint32_t ProgressFlag_Reset = 0x4;

using FProgressBytes = std::array<uint8_t, ProgressFileSize>;

struct FProgressRecord
{
    uint8_t GamesPlayed[ProgressMapCount] = {};
    uint8_t SpyWins[ProgressMapCount] = {};
    uint8_t MercWins[ProgressMapCount] = {};
    uint8_t ChallengeResult[ProgressChallengeCount] = {}; // medal 0..3
    uint16_t ChallengeScore[ProgressChallengeCount] = {};
    uint32_t ChallengeSuccess[ProgressChallengeCount] = {};
    uint8_t EvolutionLevel = 0;
    uint8_t UnlockedChallenges = 0;
    uint8_t Counters[ProgressCounterCount] = {}; // groups A to F in order
    uint16_t MedalState[ProgressMedalCount] = {}; // 0 not earned, 1 earned, 2 seen
    uint8_t SavedGadgetSpy = 0;
    uint8_t SavedGadgetMerc = 0;
    uint8_t SkinSet = 0;
    uint8_t OptionValue = 0;
    uint16_t OptionWord = 0;
    uint8_t Milestones[ProgressMilestoneCount] = {};
    uint32_t Flags = 0;

    // Counter N (from 1) of a group (0 = A); null out of range.
    uint8_t* Counter(int32_t Group, int32_t N);
    // Clears the first MapCount maps, the challenges, the level, the counters,
    // medals, milestones, gadgets and options; 5 challenges unlocked; flag
    // bits 0 and 1 cleared, bit 2 set.
    void Reset(int32_t MapCount);
};

// The record's 420 bytes in file order (the check value slot 0).
void EncodeProgressRecord(const FProgressRecord& Record, FProgressBytes& Bytes);
// Decodes 420 bytes in file order; counts a damaged file could hold beyond
// the tables (medals above 2, results above 3, levels above 2) are clamped.
void DecodeProgressRecord(const FProgressBytes& Bytes, FProgressRecord& Record);

// The byte scrambler (the same operation both ways) over bytes 0..415.
void ScrambleProgressBytes(FProgressBytes& Bytes);
// The sum of bytes 0..415 as stored, modulo 65536.
uint16_t ProgressCheckValue(const FProgressBytes& Bytes);

// The file's bytes of a record (scrambled, check value set), and the record
// of file bytes: false for a damaged file (Record untouched).
void MakeProgressFileBytes(const FProgressRecord& Record, FProgressBytes& Bytes);
bool ReadProgressFileBytes(const FProgressBytes& Bytes, FProgressRecord& Record);

// Writes Bytes to Path through a temporary file, flush and rename.
bool WriteFileAtomically(const FString& Path, const uint8_t* Data, int32_t Size);

// Saves the record of the named player in the profile folder; false for a
// refused name (separators, "..", control characters) or a failed write.
bool SaveProgressFile(const char16_t* PlayerName, const FProgressRecord& Record);
// Resets the record for MapCount maps, then loads the player's file over it
// when it exists and is whole; the result says whether the file was taken.
// The third spy skin set flag is set in every case.
bool LoadProgressFile(const char16_t* PlayerName, int32_t MapCount, FProgressRecord& Record);
// The same with explicit paths (tests and tools).
bool SaveProgressFileAt(const FString& Path, const FProgressRecord& Record);
bool LoadProgressFileAt(const FString& Path, int32_t MapCount, FProgressRecord& Record);
