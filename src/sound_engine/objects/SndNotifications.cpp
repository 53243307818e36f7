/*
 * Makes the two notification registries on first use and keeps each in a file-level pointer until
 * the destroy call, which clears both pointers so that a later get builds a new, empty registry.
 */
#include "sound_engine/objects/SndNotifications.h"

namespace
{

SndWaveMarkerRegistry* GWaveMarkers = nullptr;
SndResourceNotificationRegistry* GResourceNotices = nullptr;

} // namespace

SndWaveMarkerRegistry* SndGetWaveMarkerRegistry()
{
    if (!GWaveMarkers)
        GWaveMarkers = new SndWaveMarkerRegistry();
    return GWaveMarkers;
}

SndResourceNotificationRegistry* SndGetResourceNotificationRegistry()
{
    if (!GResourceNotices)
        GResourceNotices = new SndResourceNotificationRegistry();
    return GResourceNotices;
}

void SndDestroyNotificationRegistries()
{
    delete GWaveMarkers;
    GWaveMarkers = nullptr;
    delete GResourceNotices;
    GResourceNotices = nullptr;
}
