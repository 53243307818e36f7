#pragma once
// The factory's side in the sound engine: it builds objects from their
// object files "%08x.bao" (or from an image registered in memory), creates
// empty ones and unloads them. The engine's RivoObjectFactory keeps the id
// counter and the registration; SndObjectFileLoader is the source it loads
// through.
//
// An object file, little-endian: 24 header bytes not read here, the type
// word (0x10000000 event, 0x20000000 resource, 0x30000000 sound data,
// 0x40000000 project) at 24, 4 bytes not read, then the payload from 32.
// Every size and position in it is checked against the bytes read: a file
// that claims more than it holds is refused (code 13).
//
// Events, resources and projects are made by their own modules, which
// register a binder for their type; sound data is an opaque block copied as
// it stands. A type without a binder loads nothing (E_NOTIMPL).

#include "sound_engine/base/SndResult.h"

#include "engine/RivoObjectFactory.h"

#include <cstddef>
#include <cstdint>

// Ownership bits of the type word: 1 the factory neither unloads nor frees
// the object, 2 it unloads but does not free it, 0 both.
inline constexpr uint32_t SndOwnershipMask = 0x3u;
inline constexpr uint32_t SndOwnershipKept = 1u;
inline constexpr uint32_t SndOwnershipElsewhere = 2u;

inline constexpr uint32_t SndObjectFileHeaderBytes = 32;
inline constexpr uint32_t SndStoredEventBytes = 104;
inline constexpr uint32_t SndStoredResourceBytes = 120;
inline constexpr uint32_t SndStoredProjectHeaderBytes = 324;
// Where a project's header says its data goes (from the start of its memory).
inline constexpr uint32_t SndProjectDataPositionOffset = 176;

// How one type's module builds, creates and unloads its objects.
struct SndObjectBinder
{
    // The object from the payload (Bytes long, at least the type's stored
    // record); null (Result set) when it cannot be made.
    void* (*Build)(uint32_t Id, const uint8_t* Payload, size_t Bytes, SndResult& Result) = nullptr;
    // An empty object of the type (events only); null when not offered.
    void* (*CreateEmpty)() = nullptr;
    // Undoes Build; the memory is released only when FreeMemory.
    void (*Unload)(uint32_t Id, void* Object, bool FreeMemory) = nullptr;
};
// Installs (or, with an empty binder, removes) the binder of a type.
void SndRegisterObjectBinder(uint32_t TypeBits, const SndObjectBinder& Binder);
void SndResetObjectBinders();

// The object file's name: the id in eight lower-case hexadecimal digits
// and ".bao".
void SndFormatObjectFileName(uint32_t Id, char (&Out)[16]);

// The source of the factory's loads over object files and images.
class SndObjectFileLoader final : public RivoObjectSource
{
public:
    void* BuildFromImage(uint32_t Id, const void* Image, uint32_t ImageSize, int32_t& TypeCode) override;
    void* BuildFromFile(uint32_t Id, int32_t& TypeCode) override;

    // The result code of the last build.
    SndResult LastResult = SndS_OK;
};

// Loads the object of an id through the factory: the registered image when
// it is the id's, else its file. Null on failure (Result says why).
void* SndFactoryLoadObject(RivoObjectFactory& Factory, uint32_t Id, uint32_t& TypeWord, SndResult* Result = nullptr);
// Reloading in place is not supported: E_FAIL.
SndResult SndFactorySoftReloadObject(RivoObjectFactory& Factory, uint32_t Id, void* Object, const void* NewData);
// An empty event for the event type; E_NOTIMPL for the others.
void* SndFactoryCreateObject(RivoObjectFactory& Factory, uint32_t& TypeWord, SndResult* Result = nullptr);
// Releases an object as its type word's ownership bits say.
void SndFactoryUnloadObject(RivoObjectFactory& Factory, uint32_t Id, void* Object, uint32_t TypeWord);
