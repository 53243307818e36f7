/*
 * Turns a player's progression record into a fixed-size scrambled file and back. Saving encodes
 * the fields, scrambles them, adds the check value and replaces the old file by a rename. Loading
 * resets the record first, then verifies the check value, unscrambles and decodes. Encoder and
 * decoder must walk the same fields in the same order, because the file holds no tags or lengths.
 */
#include "game/versus/ProgressFile.h"

#include "core/LogOutput.h"
#include "engine/input/ProfileFolder.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// The scrambler's constants: fixed for every file ever written.
constexpr uint8_t ScrambleSeed = 0x5A;
constexpr uint8_t ScrambleMultiplier = 0x1D;
constexpr uint8_t ScrambleAddend = 0x47;

// The first byte after the scrambled part, so the check value is neither scrambled nor part of its
// own sum.
constexpr int32_t CheckValueOffset = 416;

// Clears the whole buffer up front, so skipped bytes and the check value slot come out as 0.
// Positions are not checked against the buffer: the fields written must add up to the layout.
class FByteWriter
{
public:
    explicit FByteWriter(FProgressBytes& InBytes) : Bytes(InBytes) { Bytes.fill(0); }
    void U8(uint8_t Value) { Bytes[Pos++] = Value; }
    // Low byte first whatever the machine's own order: 0x1234 is stored as 0x34, 0x12.
    void U16(uint16_t Value)
    {
        U8(uint8_t(Value));
        U8(uint8_t(Value >> 8));
    }
    void U32(uint32_t Value)
    {
        U16(uint16_t(Value));
        U16(uint16_t(Value >> 16));
    }
    void Skip(int32_t Count) { Pos += size_t(Count); }
    size_t Pos = 0;

private:
    FProgressBytes& Bytes;
};

class FByteReader
{
public:
    explicit FByteReader(const FProgressBytes& InBytes) : Bytes(InBytes) {}
    uint8_t U8() { return Bytes[Pos++]; }
    uint16_t U16()
    {
        // Read in a statement of its own because C++ does not fix the order in which the two sides
        // of an or are evaluated; in one expression the bytes could be swapped.
        const uint16_t Low = U8();
        return uint16_t(Low | (uint16_t(U8()) << 8));
    }
    uint32_t U32()
    {
        const uint32_t Low = U16();
        return Low | (uint32_t(U16()) << 16);
    }
    void Skip(int32_t Count) { Pos += size_t(Count); }
    size_t Pos = 0;

private:
    const FProgressBytes& Bytes;
};

// Rounds down to the nearest step and lifts anything lower to 5: 4 gives 5, 12 gives 11, 200 gives
// 17.
uint8_t ClampUnlocked(uint8_t Value)
{
    // Only the three steps exist.
    return Value >= 17 ? 17 : Value >= 11 ? 11 : 5;
}
} // namespace

// The groups lie end to end, so the sizes of the earlier groups give the start. Group 2, counter 3
// is 14 + 14 + 3 - 1 = index 30; the last counter of group 5 is index 81, the end of the block.
uint8_t* FProgressRecord::Counter(int32_t Group, int32_t N)
{
    if (Group < 0 || Group >= ProgressGroupCount || N < 1 || N > ProgressGroupSizes[Group])
        return nullptr;
    int32_t Offset = 0;
    for (int32_t G = 0; G < Group; ++G)
        Offset += ProgressGroupSizes[G];
    return &Counters[Offset + N - 1];
}

void FProgressRecord::Reset(int32_t MapCount)
{
    // Map entries from MapCount upwards keep their old values, and a count beyond the arrays is
    // cut to their size.
    const int32_t Maps = std::clamp(MapCount, 0, ProgressMapCount);
    std::fill_n(GamesPlayed, Maps, 0);
    std::fill_n(SpyWins, Maps, 0);
    std::fill_n(MercWins, Maps, 0);
    std::fill(std::begin(ChallengeResult), std::end(ChallengeResult), 0);
    std::fill(std::begin(ChallengeScore), std::end(ChallengeScore), 0);
    std::fill(std::begin(ChallengeSuccess), std::end(ChallengeSuccess), 0);
    EvolutionLevel = 0;
    UnlockedChallenges = ProgressFirstUnlocked;
    std::fill(std::begin(Counters), std::end(Counters), 0);
    std::fill(std::begin(MedalState), std::end(MedalState), 0);
    std::fill(std::begin(Milestones), std::end(Milestones), 0);
    SavedGadgetSpy = SavedGadgetMerc = SkinSet = OptionValue = 0;
    OptionWord = 0;
    // Other flag bits survive: 0xB becomes 0xC.
    Flags = (Flags & ~(ProgressFlag_ThirdSpySkins | ProgressFlag_Menus)) | ProgressFlag_Reset;
}

void EncodeProgressRecord(const FProgressRecord& R, FProgressBytes& Bytes)
{
    FByteWriter W(Bytes);
    for (uint8_t V : R.GamesPlayed)
        W.U8(V);
    for (uint8_t V : R.SpyWins)
        W.U8(V);
    for (uint8_t V : R.MercWins)
        W.U8(V);
    for (uint8_t V : R.ChallengeResult)
        W.U8(V);
    for (uint16_t V : R.ChallengeScore)
        W.U16(V);
    // The fields so far take 114 bytes; the gap puts the 32-bit values that follow at offset 116.
    W.Skip(2);
    for (uint32_t V : R.ChallengeSuccess)
        W.U32(V);
    W.U8(R.EvolutionLevel);
    W.U8(R.UnlockedChallenges);
    for (uint8_t V : R.Counters)
        W.U8(V);
    for (uint16_t V : R.MedalState)
        W.U16(V);
    W.U8(R.SavedGadgetSpy);
    W.U8(R.SavedGadgetMerc);
    W.U8(R.SkinSet);
    W.U8(R.OptionValue);
    W.U16(R.OptionWord);
    for (uint8_t V : R.Milestones)
        W.U8(V);
    // Moves from offset 409 to 412, so that the flag word ends exactly at 416, where the check
    // value begins.
    W.Skip(3);
    W.U32(R.Flags);
}

// Reads in the encoder's order, gaps included. Limits are applied to each value as it is read, so
// an out-of-range byte changes only its own field and never the position of the next; success and
// milestone values collapse to 0 or 1.
void DecodeProgressRecord(const FProgressBytes& Bytes, FProgressRecord& R)
{
    FByteReader In(Bytes);
    for (uint8_t& V : R.GamesPlayed)
        V = In.U8();
    for (uint8_t& V : R.SpyWins)
        V = In.U8();
    for (uint8_t& V : R.MercWins)
        V = In.U8();
    for (uint8_t& V : R.ChallengeResult)
        V = std::min<uint8_t>(In.U8(), 3);
    for (uint16_t& V : R.ChallengeScore)
        V = In.U16();
    In.Skip(2);
    for (uint32_t& V : R.ChallengeSuccess)
        V = In.U32() ? 1 : 0;
    R.EvolutionLevel = std::min<uint8_t>(In.U8(), 2);
    R.UnlockedChallenges = ClampUnlocked(In.U8());
    for (uint8_t& V : R.Counters)
        V = In.U8();
    for (uint16_t& V : R.MedalState)
        V = std::min<uint16_t>(In.U16(), 2);
    R.SavedGadgetSpy = In.U8();
    R.SavedGadgetMerc = In.U8();
    R.SkinSet = In.U8();
    R.OptionValue = In.U8();
    R.OptionWord = In.U16();
    for (uint8_t& V : R.Milestones)
        V = In.U8() ? 1 : 0;
    In.Skip(3);
    R.Flags = In.U32();
}

// The key depends only on the byte's position, never on the data, which is why a second pass
// restores the bytes. The keys start 0x5A, 0xA1, 0x05, the third having wrapped at 256.
void ScrambleProgressBytes(FProgressBytes& Bytes)
{
    uint8_t Key = ScrambleSeed;
    for (int32_t I = 0; I < ProgressScrambledSize; ++I)
    {
        Bytes[size_t(I)] ^= Key;
        Key = uint8_t(Key + uint8_t(ScrambleMultiplier * uint32_t(I)) + ScrambleAddend);
    }
}

// 416 bytes of 255 add up to 106080, which is kept as 40544 in 16 bits.
uint16_t ProgressCheckValue(const FProgressBytes& Bytes)
{
    uint32_t Sum = 0;
    for (int32_t I = 0; I < ProgressScrambledSize; ++I)
        Sum += Bytes[size_t(I)];
    return uint16_t(Sum);
}

void MakeProgressFileBytes(const FProgressRecord& Record, FProgressBytes& Bytes)
{
    EncodeProgressRecord(Record, Bytes);
    ScrambleProgressBytes(Bytes);
    // Summed after scrambling, because the reader checks the bytes as stored before it unscrambles
    // them.
    const uint16_t Check = ProgressCheckValue(Bytes);
    Bytes[CheckValueOffset] = uint8_t(Check);
    Bytes[CheckValueOffset + 1] = uint8_t(Check >> 8);
    Bytes[CheckValueOffset + 2] = 0;
    Bytes[CheckValueOffset + 3] = 0;
}

bool ReadProgressFileBytes(const FProgressBytes& Bytes, FProgressRecord& Record)
{
    const uint16_t Stored = uint16_t(Bytes[CheckValueOffset] | (Bytes[CheckValueOffset + 1] << 8));
    if (Stored != ProgressCheckValue(Bytes))
        return false;
    // Unscrambling works in place, so it is done on a copy and the caller's bytes stay as they
    // were.
    FProgressBytes Plain = Bytes;
    ScrambleProgressBytes(Plain);
    DecodeProgressRecord(Plain, Record);
    return true;
}

// The target is touched only by the final rename; until then everything happens in a neighbouring
// ".tmp" file. An empty Size still replaces the target, with an empty file.
bool WriteFileAtomically(const FString& Path, const uint8_t* Data, int32_t Size)
{
    const std::string Target = plat::ToSystemPath(*Path);
    const std::string Temporary = Target + ".tmp";
    const int File = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (File < 0)
        return false;
    bool bWritten = true;
    for (int32_t Done = 0; Done < Size && bWritten;)
    {
        const ssize_t Now = ::write(File, Data + Done, size_t(Size - Done));
        // Interrupted by a signal before anything was written: the same bytes are tried again. A
        // short write also continues, from where it stopped, while other errors or a zero result
        // end the loop.
        if (Now < 0 && errno == EINTR)
            continue;
        bWritten = Now > 0;
        Done += Now > 0 ? int32_t(Now) : 0;
    }
    // Flushed before the rename, so the final name is not given to contents that have yet to reach
    // the disk.
    bWritten = bWritten && ::fsync(File) == 0;
    // close stands first so that it runs after a failed write too; the other way round the
    // descriptor would leak.
    bWritten = ::close(File) == 0 && bWritten;
    if (!bWritten || std::rename(Temporary.c_str(), Target.c_str()) != 0)
    {
        ::unlink(Temporary.c_str());
        return false;
    }
    return true;
}

bool SaveProgressFileAt(const FString& Path, const FProgressRecord& Record)
{
    FProgressBytes Bytes;
    MakeProgressFileBytes(Record, Bytes);
    return WriteFileAtomically(Path, Bytes.data(), ProgressFileSize);
}

// The reset comes first so that a missing, short or damaged file still leaves a usable record.
bool LoadProgressFileAt(const FString& Path, int32_t MapCount, FProgressRecord& Record)
{
    Record.Reset(MapCount);
    bool bTaken = false;
    const std::string System = plat::ToSystemPath(*Path);
    if (FILE* File = std::fopen(System.c_str(), "rb"))
    {
        FProgressBytes Bytes{};
        const size_t Read = std::fread(Bytes.data(), 1, Bytes.size(), File);
        std::fclose(File);
        // A short or damaged file leaves the reset record.
        bTaken = Read == Bytes.size() && ReadProgressFileBytes(Bytes, Record);
    }
    // Set last because both the reset and the decoded flag word would overwrite it.
    Record.Flags |= ProgressFlag_ThirdSpySkins;
    return bTaken;
}

bool SaveProgressFile(const char16_t* PlayerName, const FProgressRecord& Record)
{
    FString Path;
    FString Folder;
    // Both lookups come before the folder is made, so a refused name creates nothing on disk.
    if (!ProgressionFilePath(PlayerName, Path) || !GetProfileFolder(Folder))
        return false;
    // The profile folder is made when missing (a first save on a fresh machine).
    plat::MakeDirectoryTree(*Folder);
    const bool bSaved = SaveProgressFileAt(Path, Record);
    if (!bSaved)
        FLogOutput::WriteFormatted(GLogOutput, u"Could not save the progression file %s", *Path);
    return bSaved;
}

bool LoadProgressFile(const char16_t* PlayerName, int32_t MapCount, FProgressRecord& Record)
{
    FString Path;
    if (!ProgressionFilePath(PlayerName, Path))
    {
        Record.Reset(MapCount);
        Record.Flags |= ProgressFlag_ThirdSpySkins;
        return false;
    }
    return LoadProgressFileAt(Path, MapCount, Record);
}
