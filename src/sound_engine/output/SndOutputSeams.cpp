// The sound project's answers to the sound output.

#include "sound_engine/output/SndOutputSeams.h"

#include "sound_engine/base/SndError.h"

#include <atomic>

namespace
{
SndOutputProject Installed;
} // namespace

void SndSetOutputProject(const SndOutputProject* Project)
{
    // The record is copied, so the caller need not keep it; the functions it points to must stay
    // callable.
    Installed = Project ? *Project : SndOutputProject();
}

const SndReverbPreset* SndFindReverbPreset(int32_t Id)
{
    return Installed.FindReverbPreset ? Installed.FindReverbPreset(Id) : nullptr;
}

const SndOcclusionMaterial* SndFindOcclusionMaterial(int32_t Id)
{
    return Installed.FindOcclusionMaterial ? Installed.FindOcclusionMaterial(Id) : nullptr;
}

float SndGetObstructionLFRatio()
{
    float Ratio = 0.0f;
    // A missing function and one that answers false end the same way, and a Ratio written before a
    // false answer is dropped.
    if (!Installed.ObstructionLFRatio || !Installed.ObstructionLFRatio(Ratio))
    {
        SND_fn_vDisplayError(SndErrScript, "Project is too old, cannot retrieve Obstruction factor");
        return 0.0f;
    }
    return Ratio;
}

uint32_t SndGetMaxStreams()
{
    // Callers cannot tell a missing function from a project whose limit is 0.
    return Installed.MaxStreams ? Installed.MaxStreams() : 0;
}
