#pragma once
// The one stream interface through which every persistent or transmitted
// value moves. A single transfer works in both directions: a loading stream
// fills the caller's variable, a saving stream writes it. A stream with
// neither flag (a counter or a reference walk) takes the saving path.
//
// The base interface never fails and moves no data: its transfers do nothing,
// so a stream overrides only what it needs. The stream forms of the shared
// types are in core/SerializeTypes.h.

#include <cstdint>

#include "core/Names.h"

class UObject;
class FDeferredLoader;

class FSerializer
{
public:
    FSerializer() = default;
    FSerializer(const FSerializer&) = delete;
    FSerializer& operator=(const FSerializer&) = delete;

    // Virtual operations in slot order; the base behaviour is what a stream
    // that does not override them gets.
    virtual ~FSerializer() = default;
    // Nothing.
    virtual void TransferBytes(void* Data, int32_t Count);
    // TransferBytes of (BitCount + 7) / 8 bytes; a loading stream then clears
    // the bits above BitCount in the last byte.
    virtual void TransferBits(void* Data, int32_t BitCount);
    // The 4 bytes of the value, little-endian; the maximum is ignored.
    virtual void TransferBoundedInt(uint32_t& Value, uint32_t Maximum);
    virtual void RequestObjectLoad(UObject* Object);
    virtual void AccountMemory(int32_t BytesInUse, int32_t BytesAllocated);
    virtual FSerializer& TransferObjectRef(UObject*& Object);
    virtual FSerializer& TransferName(FName& Name);
    virtual int32_t IndexOfName(FName Name);        // 0
    virtual int32_t IndexOfObject(UObject* Object); // 0
    virtual int32_t GetPosition();                  // -1: no position
    virtual int32_t GetTotalSize();                 // -1: no size
    // The position is known and at least the total size.
    virtual bool IsAtEnd();
    // Neither the position nor the limit is -1 and the position has reached the limit.
    virtual bool IsPastLimit();
    virtual void SetLimit(int32_t Position);
    virtual void SetPosition(int32_t Position);
    virtual void AttachDeferredLoader(FDeferredLoader* Loader);
    virtual void DetachDeferredLoader(FDeferredLoader* Loader);
    virtual void PrefetchBytes(int32_t Count);
    virtual void FlushOutput();
    // True when the error flag is clear.
    virtual bool CloseStream();
    virtual int32_t GetErrorFlag();
    virtual int32_t Reserved(); // 0

    bool IsLoading() const { return Loading != 0; }
    bool IsSaving() const { return Saving != 0; }

    // Fields, in order, with the defaults every stream starts from.
    int32_t Version = 275;
    int32_t SecondVersion = 2000;
    int32_t ReservedA = 0;
    int32_t Loading = 0;
    int32_t Saving = 0;
    int32_t SkipObjectData = 0; // objects skip their own data beyond the generic fields
    int32_t Persistent = 0;     // file, package and bit streams: transient properties are skipped
    int32_t FlagA = 1, FlagB = 1, FlagC = 1;
    int32_t Error = 0;         // set by a failed transfer; stays set
    int32_t CriticalError = 0; // set with Error when a loaded string exceeds MaxStringLength
    int32_t ReservedB = 3;
    int32_t MaxStringLength = 0; // 0 = no limit
    int32_t Limit = -1;          // -1 = none

protected:
    // Copies every field (flags, versions, error state, limits) from Other:
    // for streams that can be copied as a whole (bit streams).
    void CopyStreamFields(const FSerializer& Other)
    {
        Version = Other.Version;
        SecondVersion = Other.SecondVersion;
        ReservedA = Other.ReservedA;
        Loading = Other.Loading;
        Saving = Other.Saving;
        SkipObjectData = Other.SkipObjectData;
        Persistent = Other.Persistent;
        FlagA = Other.FlagA;
        FlagB = Other.FlagB;
        FlagC = Other.FlagC;
        Error = Other.Error;
        CriticalError = Other.CriticalError;
        ReservedB = Other.ReservedB;
        MaxStringLength = Other.MaxStringLength;
        Limit = Other.Limit;
    }
};

// Bytes the stream can still supply from its position, or -1 when it does
// not know its position or size. Loaders use it to refuse hostile lengths
// before allocating for them.
int64_t StreamBytesLeft(FSerializer& Ar);
