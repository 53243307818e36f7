#pragma once
// The one stream interface through which every persistent or transmitted
// value moves. A single transfer works in both directions: a loading stream
// fills the caller's variable, a saving stream writes it.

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
    virtual void TransferBytes(void* Data, int32_t Count);
    virtual void TransferBits(void* Data, int32_t BitCount);
    virtual void TransferBoundedInt(uint32_t& Value, uint32_t Maximum);
    virtual void RequestObjectLoad(UObject* Object);
    virtual void AccountMemory(int32_t BytesInUse, int32_t BytesAllocated);
    virtual FSerializer& TransferObjectRef(UObject*& Object);
    virtual FSerializer& TransferName(FName& Name);
    virtual int32_t IndexOfName(FName Name);
    virtual int32_t IndexOfObject(UObject* Object);
    virtual int32_t GetPosition();
    virtual int32_t GetTotalSize();
    virtual bool IsAtEnd();
    virtual bool IsPastLimit();
    virtual void SetLimit(int32_t Position);
    virtual void SetPosition(int32_t Position);
    virtual void AttachDeferredLoader(FDeferredLoader* Loader);
    virtual void DetachDeferredLoader(FDeferredLoader* Loader);
    virtual void PrefetchBytes(int32_t Count);
    virtual void FlushOutput();
    virtual bool CloseStream();
    virtual int32_t GetErrorFlag();
    virtual int32_t Reserved();

    bool IsLoading() const { return Loading != 0; }
    bool IsSaving() const { return Saving != 0; }

    // Fields, in order, with the defaults every stream starts from.
    int32_t Version = 275;
    int32_t SecondVersion = 2000;
    int32_t ReservedA = 0;
    int32_t Loading = 0;
    int32_t Saving = 0;
    int32_t SkipObjectData = 0;
    int32_t Persistent = 0;
    int32_t FlagA = 1, FlagB = 1, FlagC = 1;
    int32_t Error = 0;
    int32_t CriticalError = 0;
    int32_t ReservedB = 3;
    int32_t MaxStringLength = 0; // 0 = no limit
    int32_t Limit = -1;          // -1 = none
};
