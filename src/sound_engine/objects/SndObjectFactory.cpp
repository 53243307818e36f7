/*
 * Builds, creates and unloads objects through a table of four binders, one per type. A load goes
 * to the engine's factory together with a loader, which it calls back for a file or for an image;
 * the file path reads everything into a temporary buffer and joins the image path. Builders must
 * therefore copy what they keep. The type word handed out with an object must come back at unload,
 * where it selects the binder and the ownership.
 */
#include "sound_engine/objects/SndObjectFactory.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndFile.h"

#include <cstdio>
#include <cstring>

namespace
{

// The top four bits name the type; the lowest bits of a type word in memory carry the ownership.
constexpr uint32_t TypeBitsMask = 0xF0000000u;
constexpr size_t PathBytes = 256;
// Larger object files are no object files.
constexpr int64_t LargestObjectFile = 0x7FFFFFFF;

uint32_t ReadLittle32(const uint8_t* Bytes)
{
    // Put together byte by byte, so neither the buffer's alignment nor the machine's byte order
    // matters: 78 56 34 12 reads as 0x12345678.
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

void ReportCorrupt(uint32_t Id, const char* What)
{
    SndReportFormatted(false, SndErrReadFile, "Object file %08x.bao is corrupted: %s.", Id, What);
}

// Sound data: an opaque block, copied as it stands.
void* BuildSoundData(uint32_t, const uint8_t* Payload, size_t Bytes, SndResult& Result)
{
    // An empty payload still gets a block, because a null object counts as a failed load.
    void* Block = SND_fn_pvMallocSnd(Bytes ? Bytes : 1);
    if (!Block)
    {
        Result = SndE_OUTOFMEMORY;
        return nullptr;
    }
    std::memcpy(Block, Payload, Bytes);
    return Block;
}

void UnloadBlock(uint32_t, void* Object, bool FreeMemory)
{
    if (FreeMemory)
        SND_fn_vFreeSnd(Object);
}

// Sound data needs no module of its own.
constexpr SndObjectBinder DefaultBinders[4] = {{}, {}, {BuildSoundData, nullptr, UnloadBlock}, {}};
SndObjectBinder GBinders[4] = {DefaultBinders[0], DefaultBinders[1], DefaultBinders[2], DefaultBinders[3]};

// Ignores all but the top four bits, so a word with ownership bits still finds its binder:
// 0x30000002 gives the third slot.
SndObjectBinder* BinderOf(uint32_t TypeBits)
{
    switch (TypeBits & TypeBitsMask)
    {
    case 0x10000000u: return &GBinders[0];
    case 0x20000000u: return &GBinders[1];
    case 0x30000000u: return &GBinders[2];
    case 0x40000000u: return &GBinders[3];
    default: return nullptr;
    }
}

// A project's data goes where its header says: the memory holds the header
// and, from that position on, the rest of the payload. The position must lie
// past the header and within the bytes read.
void* PlaceProject(uint32_t Id, const uint8_t* Payload, size_t Bytes, size_t& PlacedBytes, SndResult& Result)
{
    // The caller has checked that Bytes covers the header, so Rest cannot wrap. With 1000 payload
    // bytes and position 400, Rest is 676, the block is 1076 bytes long, and bytes 324 to 399
    // between header and data stay zero.
    const uint64_t Position = ReadLittle32(Payload + SndProjectDataPositionOffset);
    const uint64_t Rest = Bytes - SndStoredProjectHeaderBytes;
    if (Position < SndStoredProjectHeaderBytes || Position > Bytes)
    {
        ReportCorrupt(Id, "the project's data position lies outside the file");
        Result = SndE_FAIL;
        return nullptr;
    }
    PlacedBytes = size_t(Position + Rest);
    auto* Block = static_cast<uint8_t*>(SND_fn_pvMallocSnd(PlacedBytes));
    if (!Block)
    {
        Result = SndE_OUTOFMEMORY;
        return nullptr;
    }
    std::memset(Block, 0, PlacedBytes);
    std::memcpy(Block, Payload, SndStoredProjectHeaderBytes);
    std::memcpy(Block + Position, Payload + SndStoredProjectHeaderBytes, size_t(Rest));
    return Block;
}

} // namespace

void SndRegisterObjectBinder(uint32_t TypeBits, const SndObjectBinder& Binder)
{
    if (SndObjectBinder* Slot = BinderOf(TypeBits))
        *Slot = Binder;
}

// After this only sound data can be built; the other types give SndE_NOTIMPL until their binders
// are registered again.
void SndResetObjectBinders()
{
    for (int Index = 0; Index < 4; ++Index)
        GBinders[Index] = DefaultBinders[Index];
}

void SndFormatObjectFileName(uint32_t Id, char (&Out)[16])
{
    // Eight digits, the extension and the terminator take 13 of the 16 characters.
    std::snprintf(Out, sizeof(Out), "%08x.bao", Id);
}

void* SndObjectFileLoader::BuildFromImage(uint32_t Id, const void* Image, uint32_t ImageSize, int32_t& TypeCode)
{
    LastResult = SndS_OK;
    const auto* Bytes = static_cast<const uint8_t*>(Image);
    if (!Bytes || ImageSize < SndObjectFileHeaderBytes)
    {
        ReportCorrupt(Id, "it is shorter than its header");
        LastResult = SndE_FAIL;
        return nullptr;
    }
    const uint32_t Type = ReadLittle32(Bytes + 24);
    const uint8_t* Payload = Bytes + SndObjectFileHeaderBytes;
    const size_t PayloadBytes = ImageSize - SndObjectFileHeaderBytes;
    // The file's word must be a bare type: 0x20000001 is refused here, though BinderOf alone would
    // accept it. An object loaded this way thus starts with ownership 0, both unloaded and freed.
    SndObjectBinder* Binder = (Type & ~TypeBitsMask) == 0 ? BinderOf(Type) : nullptr;
    if (!Binder)
    {
        LastResult = SndE_FAIL;
        return nullptr;
    }
    // Checked before any build, since the event builder and PlaceProject subtract these sizes from
    // the payload's length. Sound data may be empty.
    const size_t Smallest = Type == 0x10000000u   ? SndStoredEventBytes
                            : Type == 0x20000000u ? SndStoredResourceBytes
                            : Type == 0x40000000u ? SndStoredProjectHeaderBytes
                                                  : 0;
    if (PayloadBytes < Smallest)
    {
        ReportCorrupt(Id, "its payload is shorter than its record");
        LastResult = SndE_FAIL;
        return nullptr;
    }
    if (!Binder->Build)
    {
        LastResult = SndE_NOTIMPL;
        return nullptr;
    }
    void* Object = nullptr;
    if (Type == 0x40000000u)
    {
        size_t PlacedBytes = 0;
        void* Placed = PlaceProject(Id, Payload, PayloadBytes, PlacedBytes, LastResult);
        if (Placed)
        {
            Object = Binder->Build(Id, static_cast<const uint8_t*>(Placed), PlacedBytes, LastResult);
            // Freed whatever the build returned, so a project's binder must not keep pointers into
            // it.
            SND_fn_vFreeSnd(Placed);
        }
    }
    else
        Object = Binder->Build(Id, Payload, PayloadBytes, LastResult);
    // A builder that returns null without setting a code has still failed.
    if (!Object && SndSucceeded(LastResult))
        LastResult = SndE_FAIL;
    if (!SndSucceeded(LastResult))
    {
        // A binder that failed after making something gets it back.
        if (Object && Binder->Unload)
            Binder->Unload(Id, Object, true);
        return nullptr;
    }
    // Written on success only; a failed build leaves the caller's value alone.
    TypeCode = int32_t(Type);
    return Object;
}

void* SndObjectFileLoader::BuildFromFile(uint32_t Id, int32_t& TypeCode)
{
    LastResult = SndS_OK;
    char Name[16];
    SndFormatObjectFileName(Id, Name);
    char Path[PathBytes];
    SND_fn_vResolveFileName(Name, Path, PathBytes);
    SndFileHandle File = SND_fn_hOpenFileReadSnd(Path);
    if (File == SndInvalidFile())
    {
        LastResult = SndE_FAIL;
        return nullptr;
    }
    const int64_t Size = SndGetFileSize64(File);
    if (Size < 0 || Size > LargestObjectFile)
    {
        SND_fn_vCloseFileSnd(File);
        ReportCorrupt(Id, "its size is out of range");
        LastResult = SndE_FAIL;
        return nullptr;
    }
    // One byte for an empty file, so that null means out of memory and nothing else.
    void* Image = SND_fn_pvMallocSnd(size_t(Size) ? size_t(Size) : 1);
    if (!Image)
    {
        SND_fn_vCloseFileSnd(File);
        LastResult = SndE_OUTOFMEMORY;
        return nullptr;
    }
    const uint32_t Read = SND_fn_ulReadFileSnd(File, uint32_t(Size), Image);
    SND_fn_vCloseFileSnd(File);
    void* Object = nullptr;
    // A short read fails before parsing, because the rest of the buffer holds no file data.
    if (Read != uint32_t(Size))
        LastResult = SndE_FAIL;
    else
        Object = BuildFromImage(Id, Image, Read, TypeCode);
    SND_fn_vFreeSnd(Image);
    return Object;
}

void* SndFactoryLoadObject(RivoObjectFactory& Factory, uint32_t Id, uint32_t& TypeWord, SndResult* Result)
{
    SndObjectFileLoader Loader;
    int32_t TypeCode = 0;
    void* Object = Factory.LoadObject(Id, TypeCode, Loader);
    if (Object)
        TypeWord = uint32_t(TypeCode);
    if (Result)
        *Result = Loader.LastResult;
    return Object;
}

SndResult SndFactorySoftReloadObject(RivoObjectFactory&, uint32_t, void*, const void*)
{
    return SndE_FAIL;
}

void* SndFactoryCreateObject(RivoObjectFactory&, uint32_t& TypeWord, SndResult* Result)
{
    SndResult Code = SndS_OK;
    void* Object = nullptr;
    if ((TypeWord & TypeBitsMask) != 0x10000000u)
        Code = SndE_NOTIMPL;
    else if (GBinders[0].CreateEmpty)
        Object = GBinders[0].CreateEmpty();
    else if ((Object = SND_fn_pvMallocSnd(SndStoredEventBytes)))
        SND_fn_vMemsetSnd(Object, 0, SndStoredEventBytes);
    // Null without an error code so far means that the allocation failed.
    if (!Object && SndSucceeded(Code))
        Code = SndE_OUTOFMEMORY;
    if (Object)
        TypeWord = 0x10000000u;
    if (Result)
        *Result = Code;
    return Object;
}

void SndFactoryUnloadObject(RivoObjectFactory&, uint32_t Id, void* Object, uint32_t TypeWord)
{
    // For a resource, 0x20000001 leaves the object untouched, 0x20000002 runs UnloadResource
    // without freeing, and 0x20000000 does both. The value 3 matches neither constant and acts
    // like 0.
    const uint32_t Ownership = TypeWord & SndOwnershipMask;
    if (!Object || Ownership == SndOwnershipKept)
        return;
    const bool FreeMemory = Ownership != SndOwnershipElsewhere;
    SndObjectBinder* Binder = BinderOf(TypeWord);
    // An object whose type has no unload callback is freed as a plain block.
    if (Binder && Binder->Unload)
        Binder->Unload(Id, Object, FreeMemory);
    else if (FreeMemory)
        SND_fn_vFreeSnd(Object);
}
