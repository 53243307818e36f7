#include "core/SerializeTypes.h"

#include <climits>
#include <cstring>

namespace SerializeDetail
{
void TransferByteRun(FSerializer& Ar, void* Data, int64_t Bytes)
{
    uint8_t* Cursor = static_cast<uint8_t*>(Data);
    while (Bytes > 0)
    {
        const int32_t Piece = Bytes > (1 << 30) ? (1 << 30) : int32_t(Bytes);
        Ar.TransferBytes(Cursor, Piece);
        Cursor += Piece;
        Bytes -= Piece;
    }
}

int32_t ClampToInt32(int64_t Value)
{
    return Value > INT32_MAX ? INT32_MAX : int32_t(Value);
}
} // namespace SerializeDetail

namespace
{
using SerializeDetail::ClampToInt32;
using SerializeDetail::TransferByteRun;

// Characters read per step from a stream that cannot tell how much it holds.
constexpr int32_t StringLoadStep = 16384;

void SaveString(FSerializer& Ar, const FString& Value, bool Wide)
{
    const char16_t* Chars = Value.GetData();
    const int32_t Count = Value.Num();
    if (Wide)
    {
        TransferByteRun(Ar, const_cast<char16_t*>(Chars), int64_t(Count) * 2);
        return;
    }
    uint8_t Buffer[1024];
    for (int32_t Done = 0; Done < Count;)
    {
        const int32_t Take = Count - Done < int32_t(sizeof(Buffer)) ? Count - Done : int32_t(sizeof(Buffer));
        for (int32_t I = 0; I < Take; ++I)
        {
            const char16_t C = Chars[Done + I];
            Buffer[I] = uint8_t(C > 255 ? 127 : C);
        }
        Ar.TransferBytes(Buffer, Take);
        Done += Take;
    }
}

// Reads Length characters into Value (capacity and count exactly Length at
// the end). Returns false when the stream failed on the way.
bool LoadStringCharacters(FSerializer& Ar, FString& Value, int32_t Length, bool Wide, int32_t Step)
{
    for (int32_t Done = 0; Done < Length;)
    {
        const int32_t Take = Length - Done < Step ? Length - Done : Step;
        Value.ResizeExact(Done + Take, sizeof(char16_t), u"operator<<(FString)", TypedArrayTags.Realloc);
        char16_t* Chars = Value.GetData() + Done;
        if (Wide)
        {
            TransferByteRun(Ar, Chars, int64_t(Take) * 2);
        }
        else
        {
            // The bytes land in the first half of the run and are widened
            // from the last down, so no byte is overwritten before it is read.
            uint8_t* Bytes = reinterpret_cast<uint8_t*>(Chars);
            Ar.TransferBytes(Bytes, Take);
            for (int32_t I = Take - 1; I >= 0; --I)
            {
                const char16_t C = Bytes[I];
                std::memcpy(Bytes + 2 * I, &C, sizeof(C));
            }
        }
        Done += Take;
        if (Ar.Error)
            return false;
    }
    return true;
}
} // namespace

FSerializer& operator<<(FSerializer& Ar, FString& Value)
{
    Ar.AccountMemory(ClampToInt32(int64_t(Value.Num()) * 2), ClampToInt32(int64_t(Value.Capacity()) * 2));

    int32_t Stored = Value.Num();
    if (!Ar.IsLoading())
        for (int32_t I = 0; I < Value.Num(); ++I)
            if (Value.GetData()[I] > 255)
            {
                Stored = -Stored;
                break;
            }
    SerializeCompactIndex(Ar, Stored);

    if (!Ar.IsLoading())
    {
        SaveString(Ar, Value, Stored < 0);
        return Ar;
    }

    // An empty string was saved: the variable becomes empty too.
    if (Stored == 0)
    {
        Value.Empty();
        return Ar;
    }
    const bool Wide = Stored < 0;
    const int64_t Length = Wide ? -int64_t(Stored) : int64_t(Stored);
    if (Ar.MaxStringLength != 0 && Length > Ar.MaxStringLength)
    {
        Ar.Error = 1;
        Ar.CriticalError = 1;
        return Ar;
    }
    const int64_t Left = StreamBytesLeft(Ar);
    if (Length > INT32_MAX || (Left >= 0 && Length * (Wide ? 2 : 1) > Left))
    {
        Ar.Error = 1;
        return Ar;
    }
    const int32_t Count = int32_t(Length);
    if (!LoadStringCharacters(Ar, Value, Count, Wide, Left >= 0 ? Count : StringLoadStep))
    {
        Value.Empty();
        return Ar;
    }
    // Stored text always ends with its terminator; data that says otherwise
    // must not leave a string that reads past its storage.
    Value.GetData()[Count - 1] = 0;
    if (Count == 1)
        Value.Empty();
    return Ar;
}

void SerializeNameEntry(FSerializer& Ar, FNameEntryWorkRecord& Entry)
{
    constexpr int32_t MaxKept = NameEntryWorkTextLength - 1;
    char16_t* Text = Entry.TextBuffer;

    if (Ar.Version >= 64)
    {
        if (Ar.IsLoading())
        {
            FString Loaded;
            Ar << Loaded;
            // The first MaxKept characters, up to a zero (zeros after it).
            const char16_t* Chars = Loaded.CharsOrEmpty();
            const int32_t Length = Loaded.Len() < MaxKept ? Loaded.Len() : MaxKept;
            int32_t I = 0;
            for (; I < Length && Chars[I]; ++I)
                Text[I] = Chars[I];
            for (; I <= Length; ++I)
                Text[I] = 0;
        }
        else
        {
            int32_t Length = 0;
            while (Length < NameEntryWorkTextLength && Text[Length])
                ++Length;
            FString Saved(Length, Text);
            Ar << Saved;
            Text[MaxKept] = 0;
        }
    }
    else if (Ar.IsLoading())
    {
        // Every byte up to the zero is consumed, so the fields behind stay in
        // step; a stream that runs dry yields a zero byte and ends the text.
        int32_t Length = 0;
        for (;;)
        {
            uint8_t Byte = 0;
            Ar << Byte;
            if (Byte == 0 || Ar.Error)
                break;
            if (Length < MaxKept)
                Text[Length++] = Byte;
        }
        Text[Length] = 0;
    }
    else
    {
        int32_t Length = 0;
        while (Length < MaxKept && Text[Length])
            ++Length;
        for (int32_t I = 0; I <= Length; ++I)
        {
            uint8_t Byte = I < Length ? uint8_t(Text[I] > 255 ? 127 : Text[I]) : 0;
            Ar << Byte;
        }
        Text[Length] = 0;
    }
    Ar << Entry.Header.Flags;
}
