/*
 * Starts the sound layers in a fixed order, stops them again, and splits the version text into
 * numbers. Two process-wide flags carry the state between calls: one tells that Init has run, the
 * other that the play layer came up, so an engine without a play layer still has to go through
 * Shutdown.
 */
#include "sound_engine/engine_audio/SndEngineStart.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/objects/SndNotifications.h"
#include "sound_engine/plays/SndResourcePlay.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/project/SndSettings.h"

#include <cstdlib>
#include <cstring>

namespace
{
bool GStarted = false;
bool GPlayLayer = false;
constexpr const char* Version = "24.6.0";
} // namespace

namespace SndEngine
{

int32_t Init(const SndStartupRecord& Record)
{
    // A repeated call ignores its record and answers the first call's result again.
    if (GStarted)
        return GPlayLayer ? 1 : 0;
    // Both locks are created held by this thread: the tool lock is let go
    // at once, the sound lock once everything is up.
    SND_fn_vInitThreadSnd();
    QuitCriticalSectionTool();
    SND_fn_vInitErrorSnd();
    SND_fn_vSetSoftDirectory(Record.SoftDirectory ? Record.SoftDirectory : "");
    // SndPlayLayerStart answers 0 on success, the reverse of what Init returns.
    GPlayLayer = SndPlayLayerStart(Record.Window) == 0;
    GStarted = true;
    SND_fn_vQuitCriticalSectionThreadSnd();
    return GPlayLayer ? 1 : 0;
}

void Shutdown()
{
    if (!GStarted)
        return;
    // Cleared before the teardown, so a second Shutdown returns early.
    GStarted = false;
    SND_fn_vEnterCriticalSectionThreadSnd_();
    SndUnloadProject();
    if (GPlayLayer)
    {
        SndSettingsShutdown();
        SndPlayLayerStop();
    }
    GPlayLayer = false;
    SND_fn_vDesInitSndData();
    SndDestroyNotificationRegistries();
    SND_fn_vSetSoftDirectory("");
    SND_fn_vQuitCriticalSectionThreadSnd();
    SND_fn_vDesInitThreadSnd();
}

bool IsStarted()
{
    return GStarted;
}

bool PlayLayerStarted()
{
    return GPlayLayer;
}

int32_t GetVersion(int32_t& Major, int32_t& Minor, int32_t& Patch)
{
    // Zeroed first, so a part that can't be split off stays 0: "24.6" would give 24, 0, 0.
    Major = Minor = Patch = 0;
    char Text[16] = {};
    std::strncpy(Text, Version, sizeof(Text) - 1);
    char* First = std::strchr(Text, '.');
    if (!First)
        return 0;
    *First = 0;
    Major = std::atoi(Text);
    char* Second = std::strchr(First + 1, '.');
    if (!Second)
        return 0;
    *Second = 0;
    Minor = std::atoi(First + 1);
    Patch = std::atoi(Second + 1);
    return Patch;
}

} // namespace SndEngine
