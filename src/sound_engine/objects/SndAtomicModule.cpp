// The atomic load mode's lookups: editor ids become object ids (event or
// resource type bits added), whose objects the manager loads from their
// object files and keeps for the project.
#include "sound_engine/objects/SndObjectBinders.h"
#include "sound_engine/objects/SndObjectManager.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/project/SndSettings.h"
#include "sound_engine/voice/SndPlayBridge.h"

namespace
{

// An id that carries no type bits is an editor id of the given type.
uint32_t ObjectId(uint32_t Id, uint32_t TypeBits)
{
    return (Id & SND_E_ADOT_MASK) ? Id : Id | TypeBits;
}

void* Held(uint32_t Id)
{
    if (Id == 0xFFFFFFFFu)
        return nullptr;
    SndObjectManager* Manager = SndGetObjectManager();
    return Manager ? Manager->HoldObject(Id) : nullptr;
}

bool Start()
{
    SndResolveSoundTextures();
    return true;
}

bool Unload()
{
    if (SndObjectManager* Manager = SndGetObjectManager())
        Manager->ReleaseHeld();
    return SndVmAtomicUnload() == 1;
}

void* GetBinRes(uint32_t Id)
{
    auto* Block = static_cast<SndResourceBlock*>(Held(ObjectId(Id, SndObjectTypeResource)));
    return Block ? &Block->Mem : nullptr;
}

void* GetBinEvent(uint32_t Id)
{
    auto* Object = static_cast<SndEventObject*>(Held(ObjectId(Id, SndObjectTypeEvent)));
    return Object ? &Object->Event : nullptr;
}

// Only a resource the manager already has: nothing is loaded for it.
_tdstBlockResourceMem* GetResFromEdId(uint32_t EditorId)
{
    SndObjectManager* Manager = SndGetObjectManager();
    const uint32_t Id = ObjectId(EditorId, SndObjectTypeResource);
    const SndObjectInfo* Info = Manager ? Manager->FindInfo(Id) : nullptr;
    if (!Info || !Info->Object)
        return nullptr;
    return static_cast<_tdstBlockResourceMem*>(GetBinRes(Id));
}

// A handle is the event's object id, which its record's first word holds.
uint32_t EditorIdOfHandle(SNDObjectHandle Handle)
{
    return Handle;
}

} // namespace

void SndRegisterAtomicModule()
{
    static const SndLoadModeModule Module = {Start,          Unload,         nullptr,
                                             GetBinRes,      GetBinEvent,    GetResFromEdId,
                                             SndAtomicGetSoundEventHandle, EditorIdOfHandle};
    SndRegisterLoadModeModule(SndLoadModeAtomic, &Module);
    SndRegisterSoundObjectBinders();
}
