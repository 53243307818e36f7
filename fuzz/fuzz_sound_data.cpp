// Arbitrary bytes as the sound engine's stored data: the first byte says
// whether the rest is a SndToc block (loaded, then looked up by names taken
// from the input) or an object file image (parsed by the factory's loader,
// with binders for every type that read each byte they are given). A
// refused block must leave nothing behind; no read may leave its input.

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/objects/SndObjectFactory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Touches every byte handed to a binder, so a payload that reaches past
// the image is caught by the address checker.
void* Build(uint32_t, const uint8_t* Payload, size_t Bytes, SndResult& Result)
{
    uint32_t Sum = 0;
    for (size_t Index = 0; Index < Bytes; ++Index)
        Sum += Payload[Index];
    if (Sum % 7 == 0)
    {
        Result = SndE_FAIL; // some refuse, as real binders do
        return nullptr;
    }
    return SND_fn_pvMallocSnd(16);
}

void Unload(uint32_t, void* Object, bool FreeMemory)
{
    if (FreeMemory)
        SND_fn_vFreeSnd(Object);
}

bool Start()
{
    SND_SetMemoryHooks(std::malloc, std::realloc, std::free);
    SND_fn_vInitErrorSnd();
    SndObjectBinder Binder;
    Binder.Build = Build;
    Binder.Unload = Unload;
    for (uint32_t Type : {0x10000000u, 0x20000000u, 0x40000000u})
        SndRegisterObjectBinder(Type, Binder);
    SndTocInit();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Started = Start();
    (void)Started;
    if (Size == 0)
        return 0;
    const uint8_t* Body = Data + 1;
    const size_t BodySize = Size - 1;
    if (Data[0] & 1)
    {
        const bool Loaded = SndTocLoad(Body, BodySize);
        if (Loaded != SndTocIsLoaded())
            std::abort();
        // Names from the input: whatever the SndToc holds, a lookup answers.
        for (size_t At = 0; At + 1 < BodySize && At < 2048; At += 97)
        {
            const size_t Length = std::min<size_t>(BodySize - At, 1 + Body[At] % 48);
            const std::string Name(reinterpret_cast<const char*>(Body + At), Length);
            const ESndTocAnswer Answer = SndTocLookup(Name.c_str());
            if (!Loaded && Answer != SndTocUnavailable)
                std::abort();
        }
        SndTocClear();
        return 0;
    }
    SndObjectFileLoader Loader;
    RivoObjectFactory Factory;
    int32_t Type = 0;
    const uint32_t Id = BodySize >= 4 ? uint32_t(Body[0]) << 24 : 0x30000000u;
    void* Object = Loader.BuildFromImage(Id, Body, uint32_t(BodySize), Type);
    if (Object)
        SndFactoryUnloadObject(Factory, Id, Object, uint32_t(Type));
    else if (SndSucceeded(Loader.LastResult))
        std::abort();
    return 0;
}
