// Stand-ins for core runtime pieces that are being built in parallel: the
// base behaviours of the stream interface, the compact index and string
// forms, and the global output pointers. They are weak, so the core's own
// definitions take over wherever they are linked in; delete this file once
// the core serializer and output devices are in.

#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "core/String.h"

#include <cstdint>
#include <cstring>

#define MG_PENDING __attribute__((weak))

// Moves nothing, so a plain FSerializer can be passed where a stream is required but no data is
// wanted, and a load leaves its destination as it was.
MG_PENDING void FSerializer::TransferBytes(void*, int32_t) {}
MG_PENDING void FSerializer::TransferBits(void* Data, int32_t BitCount)
{
    // Rounds up to whole bytes: 11 bits take 2 bytes.
    TransferBytes(Data, (BitCount + 7) / 8);
    // Clears the bits past the count in the last byte. For 11 bits, the second byte is masked with
    // 7 and keeps three bits.
    if (IsLoading() && (BitCount & 7))
        static_cast<uint8_t*>(Data)[BitCount / 8] &= uint8_t((1u << (BitCount & 7)) - 1);
}
// The bound is ignored: the value takes four bytes whatever its range.
MG_PENDING void FSerializer::TransferBoundedInt(uint32_t& Value, uint32_t) { TransferBytes(&Value, 4); }
MG_PENDING void FSerializer::RequestObjectLoad(UObject*) {}
MG_PENDING void FSerializer::AccountMemory(int32_t, int32_t) {}
MG_PENDING FSerializer& FSerializer::TransferObjectRef(UObject*&) { return *this; }
MG_PENDING FSerializer& FSerializer::TransferName(FName&) { return *this; }
MG_PENDING int32_t FSerializer::IndexOfName(FName) { return 0; }
MG_PENDING int32_t FSerializer::IndexOfObject(UObject*) { return 0; }
MG_PENDING int32_t FSerializer::GetPosition() { return -1; }
MG_PENDING int32_t FSerializer::GetTotalSize() { return -1; }
MG_PENDING bool FSerializer::IsAtEnd() { return false; }
MG_PENDING bool FSerializer::IsPastLimit() { return false; }
MG_PENDING void FSerializer::SetLimit(int32_t Position) { Limit = Position; }
MG_PENDING void FSerializer::SetPosition(int32_t) {}
MG_PENDING void FSerializer::AttachDeferredLoader(FDeferredLoader*) {}
MG_PENDING void FSerializer::DetachDeferredLoader(FDeferredLoader*) {}
MG_PENDING void FSerializer::PrefetchBytes(int32_t) {}
MG_PENDING void FSerializer::FlushOutput() {}
MG_PENDING bool FSerializer::CloseStream() { return Error == 0; }
MG_PENDING int32_t FSerializer::GetErrorFlag() { return Error; }
MG_PENDING int32_t FSerializer::Reserved() { return 0; }

// The first byte holds the sign in bit 7, a continuation flag in bit 6 and six value bits. Up to
// three bytes of seven bits follow, each with its own continuation flag, and then a fifth byte
// without one.
MG_PENDING FSerializer& SerializeCompactIndex(FSerializer& Ar, int32_t& Value)
{
    // A stream that neither loads nor saves sees the plain four bytes, not the packed form.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        Ar.TransferBytes(&Value, 4);
        return Ar;
    }
    if (!Ar.IsLoading())
    {
        // Negated as unsigned, because the lowest int32_t has no positive counterpart.
        const uint32_t Magnitude = Value < 0 ? uint32_t(0) - uint32_t(Value) : uint32_t(Value);
        uint8_t Bytes[5];
        int32_t Count = 0;
        // 300 is 0x12C: the low six bits 0x2C with the flag give 6C, and the remaining 4 follows
        // as 04. For -300 the first byte is EC.
        Bytes[Count++] = uint8_t((Value < 0 ? 0x80 : 0) | (Magnitude < 0x40 ? Magnitude : ((Magnitude & 0x3F) | 0x40)));
        if (Magnitude >= 0x40)
        {
            uint32_t Rest = Magnitude >> 6;
            for (int32_t Step = 0; Step < 3; ++Step)
            {
                const bool More = Rest >= 0x80;
                Bytes[Count++] = uint8_t(More ? ((Rest & 0x7F) | 0x80) : Rest);
                Rest >>= 7;
                if (!More)
                    break;
                // 6 + 3 * 7 = 27 bits are out by now, so the last 5 fit the fifth byte.
                if (Step == 2)
                    Bytes[Count++] = uint8_t(Rest);
            }
        }
        Ar.TransferBytes(Bytes, Count);
        return Ar;
    }
    // Starts at zero, so a stream that delivers nothing yields 0.
    uint8_t First = 0;
    Ar.TransferBytes(&First, 1);
    uint32_t Magnitude = First & 0x3F;
    if (First & 0x40)
    {
        int32_t Shift = 6;
        for (int32_t Step = 0; Step < 4; ++Step)
        {
            uint8_t Byte = 0;
            Ar.TransferBytes(&Byte, 1);
            if (Step == 3)
            {
                Magnitude |= uint32_t(Byte) << Shift;
                break;
            }
            // Reading 6C 04 gives 0x2C | (4 << 6) = 300.
            Magnitude |= uint32_t(Byte & 0x7F) << Shift;
            Shift += 7;
            if (!(Byte & 0x80))
                break;
        }
    }
    Value = (First & 0x80) ? -int32_t(Magnitude) : int32_t(Magnitude);
    return Ar;
}

// Stores the length with its terminator, then the characters. A negative length means two bytes
// per character: "one" is stored as 4 and four bytes, while an 11-character text with a character
// above 255 is stored as -12 and 24 bytes.
MG_PENDING FSerializer& operator<<(FSerializer& Ar, FString& Value)
{
    int32_t Length = Value.Num();
    bool Wide = false;
    for (int32_t I = 0; I < Value.Len(); ++I)
        Wide |= Value[I] > 255;
    int32_t Stored = Wide ? -Length : Length;
    SerializeCompactIndex(Ar, Stored);
    if (Ar.IsLoading())
    {
        Wide = Stored < 0;
        Length = Wide ? -Stored : Stored;
        // Checked before Value is touched or memory is reserved. A bad length sets the error flag
        // and leaves the string as it was.
        if (Length < 0 || Length > (1 << 20) || (Ar.MaxStringLength && Length > Ar.MaxStringLength))
        {
            Ar.Error = 1;
            return Ar;
        }
        Value.Empty();
        // A lone terminator is read past but not kept, so an empty string has no storage.
        if (Length <= 1)
        {
            if (Length == 1)
            {
                uint16_t Skip = 0;
                Ar.TransferBytes(&Skip, Wide ? 2 : 1);
            }
            return Ar;
        }
        Value.AddZeroed(Length);
    }
    // One loop serves both directions. When saving, each character is written back unchanged; when
    // loading, it starts from the zeroed storage.
    for (int32_t I = 0; I < Length; ++I)
    {
        if (Wide)
        {
            uint16_t C = uint16_t(Value[I]);
            Ar.TransferBytes(&C, 2);
            Value[I] = char16_t(C);
        }
        else
        {
            uint8_t C = uint8_t(Value[I]);
            Ar.TransferBytes(&C, 1);
            Value[I] = char16_t(C);
        }
    }
    // The string ends in a terminator whatever the stream held in that place.
    if (Ar.IsLoading() && Length > 0)
        Value[Length - 1] = 0;
    return Ar;
}

MG_PENDING FLogOutput* GLogOutput = nullptr;
MG_PENDING FErrorOutput* GErrorOutput = nullptr;
MG_PENDING FFeedbackOutput* GWarningOutput = nullptr;
MG_PENDING FFeedbackOutput* GFileErrorOutput = nullptr;
MG_PENDING FLogOutput* GThrowingOutput = nullptr;
