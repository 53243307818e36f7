// Arbitrary bytes through the loading side of the stream forms and the bit
// reader. Input: a mode byte (bit 0: name entries of the old 8-bit form,
// bit 1: a maximum string length of 64), then operations for a memory
// reader, each an operation byte followed by its data. The bit reader then
// walks the whole input. Whatever loads is saved again and must load back
// the same.

#include "SerialFuzzOperations.h"
#include "core/BitStream.h"
#include "core/CompactIndex.h"
#include "core/MemoryStream.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// std::abort works in builds where assert compiles to nothing, and the fuzzer records the abort as
// a crash on the current input.
void Require(bool Condition)
{
    if (!Condition)
        std::abort();
}

bool SameString(const FString& A, const FString& B)
{
    // The length test comes first, so memcmp is never handed the null data pointer of two empty
    // strings. Characters are two bytes each, hence the factor.
    return A.Num() == B.Num() && (A.Num() == 0 || std::memcmp(A.GetData(), B.GetData(), size_t(A.Num()) * 2) == 0);
}

// Num counts the terminator, so a loaded string either has no buffer at all or holds at least one
// character plus a zero. A length of 1, a lone terminator, is rejected.
void CheckLoadedString(const FString& Value)
{
    Require(Value.Num() == 0 || (Value.Num() >= 2 && Value.GetData()[Value.Num() - 1] == 0));
    Require(Value.Num() != 0 || Value.GetData() == nullptr);
}

// Back belongs to the caller, which compares it with Value afterwards. Both directions run at the
// same Version, and the end check proves that the load consumed exactly the bytes the save
// produced.
template <class T>
void SaveAndLoadAgain(T& Value, T& Back, int32_t Version = 275)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer.Version = Version;
    Writer << Value;
    FMemoryReader Reader(Bytes);
    Reader.Version = Version;
    Reader << Back;
    Require(Reader.Error == 0 && Reader.IsAtEnd());
}

void RunMemoryReader(const uint8_t* Data, size_t Size, uint8_t Mode)
{
    FMemoryReader Reader(Data, int64_t(Size));
    Reader.Version = (Mode & 1) ? 63 : 275;
    Reader.MaxStringLength = (Mode & 2) ? 64 : 0;

    // The step limit bounds the work for one input, whether or not an operation moves the reader
    // forward.
    for (int32_t Step = 0; Step < 256 && !Reader.IsAtEnd(); ++Step)
    {
        uint8_t Operation = 0;
        Reader << Operation;
        const int32_t ErrorBefore = Reader.Error;
        switch (Operation % 8)
        {
        case OP_String:
        {
            // Loading into a string that already has text exercises the replacement of old
            // contents.
            FString Value(u"previous");
            Reader << Value;
            // This holds only when both values are zero, so an error left by an earlier operation
            // also skips the round trip.
            if (Reader.Error == ErrorBefore && !ErrorBefore)
            {
                CheckLoadedString(Value);
                FString Back;
                SaveAndLoadAgain(Value, Back);
                Require(SameString(Value, Back));
            }
            break;
        }
        case OP_CompactIndex:
        {
            int32_t Value = 0;
            SerializeCompactIndex(Reader, Value);
            uint8_t Encoded[5];
            const int32_t Length = EncodeCompactIndex(Value, Encoded);
            FMemoryReader Again(Encoded, Length);
            // Back starts with every bit different from Value, for example -6 for 5, so a read
            // that stores nothing fails the comparison below.
            int32_t Back = ~Value;
            SerializeCompactIndex(Again, Back);
            Require(Back == Value && Again.Error == 0 && Again.IsAtEnd());
            break;
        }
        case OP_ByteArray:
        {
            TArray<uint8_t> Value = TArray<uint8_t>{1, 2};
            Reader << Value;
            // This must hold after a failed load too: the array, which began with two elements,
            // may keep no spare capacity.
            Require(Value.Num() == Value.Capacity());
            break;
        }
        case OP_NameEntry:
        {
            // The buffer is filled with a non-zero character so that a terminator found below was
            // written by the load and was not there by chance.
            FNameEntryWorkRecord Entry;
            for (char16_t& C : Entry.TextBuffer)
                C = u'#';
            SerializeNameEntry(Reader, Entry);
            int32_t Length = 0;
            while (Length < NameEntryWorkTextLength && Entry.TextBuffer[Length])
                ++Length;
            Require(Length < NameEntryWorkTextLength);
            // Saved again in the same form, it loads as the same text and flags.
            TArray<uint8_t> Bytes;
            FMemoryWriter Writer(Bytes);
            Writer.Version = Reader.Version;
            FNameEntryWorkRecord Copy = Entry;
            SerializeNameEntry(Writer, Copy);
            FMemoryReader Again(Bytes);
            Again.Version = Reader.Version;
            FNameEntryWorkRecord Back;
            SerializeNameEntry(Again, Back);
            Require(Back.Header.Flags == Entry.Header.Flags);
            // Length + 1 takes in the terminator: a three-character name compares four characters,
            // or eight bytes. What follows the terminator may still be filler and is left out.
            Require(std::memcmp(Back.TextBuffer, Entry.TextBuffer, sizeof(char16_t) * size_t(Length + 1)) == 0);
            break;
        }
        case OP_StringArray:
        {
            TArray<FString> Value;
            Reader << Value;
            for (const FString& Element : Value)
                CheckLoadedString(Element);
            break;
        }
        case OP_IntArray:
        {
            TArray<int32_t> Value;
            Reader << Value;
            if (!Reader.Error)
            {
                TArray<int32_t> Back;
                SaveAndLoadAgain(Value, Back);
                Require(Back.Num() == Value.Num() && (Value.Num() == 0 || std::memcmp(Back.GetData(), Value.GetData(),
                                                                                      size_t(Value.Num()) * 4) == 0));
            }
            break;
        }
        case OP_Box:
        {
            FBox Box;
            FVector Point;
            FColor Color;
            Reader << Box << Point << Color;
            break;
        }
        // Without this, one early failure would keep the round trips of strings and integer arrays
        // from running for the rest of the input.
        case OP_ClearError:
            Reader.Error = 0;
            Reader.CriticalError = 0;
            break;
        }
    }
}

void RunBitReader(const uint8_t* Data, size_t Size)
{
    // The bit count is compared as size_t before it is narrowed, so a large input is clamped
    // instead of overflowing int32_t.
    const int32_t Bits = Size * 8 > size_t(MaxBitStreamBits) ? MaxBitStreamBits : int32_t(Size * 8);
    FBitStreamReader Reader(Data, Bits);
    FBitStreamReader Taken;
    uint8_t Buffer[80];
    for (int32_t Step = 0; Step < 4096 && !Reader.IsAtEnd(); ++Step)
    {
        switch (Reader.ReadBoundedInt(6))
        {
        case 0:
        {
            // A bound of a random width, and a value below it.
            const uint32_t Maximum = Reader.ReadBoundedInt(0xFFFFFFFF) >> Reader.ReadBoundedInt(32);
            // The bound is exclusive. A raw value of 0xFFFFFFFE shifted by 28 gives a Maximum of
            // 15, so Value must lie in 0 to 14; a Maximum of 0 has no value below it and is
            // exempt.
            const uint32_t Value = Reader.ReadBoundedInt(Maximum);
            Require(Maximum == 0 || Value < Maximum);
            FBitStreamWriter Writer(32);
            Writer.WriteBoundedInt(Value, Maximum);
            Require(Writer.Error == 0);
            // The new reader gets exactly the bits written, so the end check fails if reading
            // takes fewer bits than writing did.
            FBitStreamReader Again(Writer.GetData(), Writer.Position);
            Require(Again.ReadBoundedInt(Maximum) == Value && Again.IsAtEnd());
            break;
        }
        case 1:
        {
            const int32_t Count = int32_t(Reader.ReadBoundedInt(sizeof(Buffer) * 8 + 1));
            // Count runs from 0 to 640. For 13, Buffer[1] holds five bits and must be zero once
            // shifted right by 5. For 640 the index would be 80, one past the buffer, but a
            // multiple of 8 skips the check.
            Reader.TransferBits(Buffer, Count);
            // Bits above the count in the last byte are clear.
            if (Count & 7)
                Require((Buffer[Count >> 3] >> (Count & 7)) == 0);
            break;
        }
        case 2: Reader.NextBit(); break;
        case 3:
        {
            FString Value;
            Reader << Value;
            // No error test guards this, so even a string cut short by the end of the bits must be
            // well formed.
            CheckLoadedString(Value);
            break;
        }
        case 4:
            // Taken lives outside the loop, so a later take reuses a reader that has already been
            // drained. Up to 1023 bits are asked for, which can be more than Reader has left.
            Taken.TakeBitsFrom(Reader, int32_t(Reader.ReadBoundedInt(1024)));
            while (!Taken.IsAtEnd())
                Taken.NextBit();
            break;
        case 5: Reader.TransferBytes(Buffer, int32_t(Reader.ReadBoundedInt(sizeof(Buffer) + 1))); break;
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return 0;
    // A one-byte input leaves the memory reader nothing to do, while the bit reader still gets
    // that byte's eight bits.
    RunMemoryReader(Data + 1, Size - 1, Data[0]);
    RunBitReader(Data, Size);
    return 0;
}
