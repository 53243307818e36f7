/*
 * Turns event and resource payloads into live objects and takes them apart again, as callbacks
 * that the object factory picks by type. The factory has already refused payloads shorter than the
 * stored record, so taking the record's size from Bytes cannot wrap. An unload that does not free
 * memory undoes the binding and leaves the object's storage standing.
 */
#include "sound_engine/objects/SndObjectBinders.h"

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/objects/SndObjectFactory.h"
#include "sound_engine/voice/SndPlayBridge.h"

#include <cstring>
#include <new>

namespace
{

void* BuildEvent(uint32_t, const uint8_t* Payload, size_t Bytes, SndResult& Result)
{
    void* Memory = SND_fn_pvMallocSnd(sizeof(SndEventObject));
    const size_t DataSize = Bytes - SndStoredEventBytes;
    // A payload of exactly 104 bytes has no data; asking for one byte keeps a null return meaning
    // failure alone.
    auto* Data = static_cast<uint8_t*>(SND_fn_pvMallocSnd(DataSize ? DataSize : 1));
    if (!Memory || !Data)
    {
        SND_fn_vFreeSnd(Memory);
        SND_fn_vFreeSnd(Data);
        Result = SndE_OUTOFMEMORY;
        return nullptr;
    }
    auto* Object = new (Memory) SndEventObject();
    std::memcpy(Data, Payload + SndStoredEventBytes, DataSize);
    Object->Data = Data;
    Object->Size = uint32_t(DataSize);
    // The event is bound to the copy in Data, not to Payload, whose buffer the file loader frees
    // after the build.
    if (!SndReadEventBlock(Payload, Bytes, Object->Event) ||
        !SND_fn_bInitBinEvent(&Object->Event, SndDataBlock{Data, Object->Size}))
    {
        Result = SndE_FAIL;
        return Object; // handed back to the unload
    }
    Result = SndS_OK;
    return Object;
}

void UnloadEvent(uint32_t, void* Object, bool FreeMemory)
{
    auto* Event = static_cast<SndEventObject*>(Object);
    SndReleaseEventBlock(&Event->Event);
    if (!FreeMemory)
        return;
    SND_fn_vFreeSnd(Event->Data);
    Event->~SndEventObject();
    SND_fn_vFreeSnd(Event);
}

void* BuildResource(uint32_t, const uint8_t* Payload, size_t Bytes, SndResult& Result)
{
    SndResourceBlock* Block = nullptr;
    // The block creator takes a 32-bit size, so a longer payload is refused rather than cut.
    Result = Bytes > UINT32_MAX ? SndE_FAIL : SndCreateResourceBlock(Payload, uint32_t(Bytes), &Block, nullptr);
    return Block;
}

void UnloadResource(uint32_t, void* Object, bool FreeMemory)
{
    auto* Block = static_cast<SndResourceBlock*>(Object);
    if (FreeMemory)
        SndDestroyResourceBlock(Block);
    else
        SND_fn_vUnLoadResBinarySnd(&Block->Mem);
}

} // namespace

void SndRegisterSoundObjectBinders()
{
    SndRegisterObjectBinder(0x10000000u, SndObjectBinder{BuildEvent, nullptr, UnloadEvent});
    SndRegisterObjectBinder(0x20000000u, SndObjectBinder{BuildResource, nullptr, UnloadResource});
}
