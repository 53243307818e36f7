/*
 * Walks a byte buffer with a bounded cursor and hands each record to the visitor's callbacks,
 * first the zones, then the openings.
 */
#include "sound_engine/engine_audio/SndLevelSoundFile.h"

namespace
{
// A bounded little-endian reader over the file's bytes.
struct FRecordReader
{
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;

    size_t Left() const { return Size - At; }
    bool U32(uint32_t& Out)
    {
        if (Left() < 4)
            return false;
        Out = uint32_t(Data[At]) | uint32_t(Data[At + 1]) << 8 | uint32_t(Data[At + 2]) << 16 |
              uint32_t(Data[At + 3]) << 24;
        At += 4;
        return true;
    }
    bool Name(uint32_t Count, std::u16string& Out)
    {
        // Halving the bytes left avoids doubling Count: 7 bytes left allow 3 characters.
        if (Count > SndLevelSoundMaxNameChars || Left() / 2 < Count)
            return false;
        Out.resize(Count);
        for (uint32_t Index = 0; Index < Count; ++Index, At += 2)
            Out[Index] = char16_t(Data[At] | Data[At + 1] << 8);
        return true;
    }
};
} // namespace

bool SndReadLevelSoundFile(const uint8_t* Data, size_t Size, const FSndLevelSoundVisitor& Visitor)
{
    // A null buffer reads as an empty one, so the first count fails and the answer is false.
    if (!Data)
        Size = 0;
    FRecordReader Reader{Data, Size};
    std::u16string Name;
    for (;;)
    {
        uint32_t Count = 0, Bytes = 0;
        if (!Reader.U32(Count))
            return false;
        // Tested before the name is read, because as a count the marker exceeds the name limit.
        if (Count == SndLevelSoundZonesEnd)
            break;
        if (!Reader.Name(Count, Name) || !Reader.U32(Bytes) || Bytes > Reader.Left())
            return false;
        // Points into the caller's buffer, and Name is reused by the next record.
        const uint8_t* Description = Reader.Data + Reader.At;
        Reader.At += Bytes;
        if (!Visitor.Zone || !Visitor.Zone(Name, Description, Bytes))
            return false;
    }
    if (Visitor.WantOpenings && !Visitor.WantOpenings())
        return true;
    for (;;)
    {
        uint32_t Count = 0, Id = 0;
        // Running out of bytes is the normal end here, so a cut-off opening still answers true.
        if (!Reader.U32(Count) || !Reader.Name(Count, Name) || !Reader.U32(Id))
            return true;
        if (Visitor.Opening)
            Visitor.Opening(Name, Id);
    }
}
