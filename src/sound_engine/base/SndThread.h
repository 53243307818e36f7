#pragma once
// The sound engine's two recursive locks: the sound lock guards every public
// call on projects, maps, directories, events and objects; the tool lock
// every voice, playback tool and mix node. Both are created owned once by
// the thread that starts the engine. A thread may take a lock again and
// releases it as often as it took it.

#include "sound_engine/base/SndString.h"

#include "platform/win32/WaitObjects.h"

#include <cstdint>

// Who last took a lock, for the dead-lock report; written only when the host
// records it.
class CThreadInformer
{
public:
    CThreadInformer() = default;
    CThreadInformer(const CThreadInformer& Other) = default;
    CThreadInformer& operator=(const CThreadInformer& Other) = default;
    ~CThreadInformer() = default;

    // Records the calling thread, the source name and the line.
    void SetLastCriticalSectionOwner(const char* FileName, int32_t Line);
    // Empty while no owner was recorded, else
    // "Last call by thread %x (line %d of %s)".
    void GetLastCriticalSectionOwnerMessage(sndCString& Out) const;

    sndCString OwnerName;
    int32_t OwnerLine = -1;
    uint32_t OwnerThread = 0;
};
// The same record under the names the two locks' owners go by.
using CThreadSndInformer = CThreadInformer;
using CThreadToolInformer = CThreadInformer;

// Creates both locks owned once by the calling thread and marks the module
// ready; the starting thread then releases the tool lock at once and the
// sound lock when its start-up is done.
void SND_fn_vInitThreadSnd();
// Clears both locks, releases each once, forgets their owner records and
// destroys the locks; later takes report code 31 and lock nothing.
void SND_fn_vDesInitThreadSnd();

void SND_fn_vEnterCriticalSectionThreadSnd_();
void SND_fn_vQuitCriticalSectionThreadSnd();
void EnterCriticalSectionTool_();
void QuitCriticalSectionTool();
// Waits until the tool lock can be taken or Other is signalled, whichever
// comes first (the lock wins a tie); returns holding the lock in the first
// case only: the caller tests Other to know which.
void SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(plat::WaitableObject& Other);
// The same wait telling which came: true with the tool lock taken, false
// when Other was signalled first (the lock is not held).
bool SndEnterToolLockOrObject(plat::WaitableObject& Other);

// The owner records of the two locks (created on first use; null when
// memory fails).
CThreadInformer* SndGetSoundLockInformer();
CThreadInformer* SndGetToolLockInformer();

// Takes a lock for a scope.
template <void (*Enter)(), void (*Quit)()>
class SndLockScope
{
public:
    SndLockScope() { Enter(); }
    ~SndLockScope() { Quit(); }
    SndLockScope(const SndLockScope&) = delete;
    SndLockScope& operator=(const SndLockScope&) = delete;
};
using SndSoundLockScope = SndLockScope<SND_fn_vEnterCriticalSectionThreadSnd_, SND_fn_vQuitCriticalSectionThreadSnd>;
using SndToolLockScope = SndLockScope<EnterCriticalSectionTool_, QuitCriticalSectionTool>;
