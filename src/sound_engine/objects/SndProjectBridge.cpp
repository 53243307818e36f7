// The play layer's bridge calls of a project in the atomic mode, which
// reach the object manager: they live with it, so the voice layer builds
// without it.
#include "sound_engine/objects/SndObjectManager.h"
#include "sound_engine/voice/SndPlayBridge.h"

int32_t SndVmAtomicUnload()
{
    SndDestroyObjectManager();
    return 1;
}
