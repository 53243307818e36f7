// The listener reverb: presets chosen by id fade from the properties last
// reached to the new ones in ten steps of 0.1 s.

#include "sound_engine/output/RDSound3D.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/base/SndTimer.h"

namespace
{
// StepReverbTransition compares multiples of this with the time since the fade began, so ten steps
// spread over about one second.
constexpr float ReverbStepSeconds = 0.1f;
constexpr const char* SendAll =
    "m_lpEAXListener->Set(DSPROPSETID_EAX_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS|DSPROPERTY_EAXLISTENER_IMMEDIATE, NULL,0,&m_lTransitingEAXReverb,sizeof(EAXLISTENERPROPERTIES))";
constexpr const char* SendCurrent =
    "m_lpEAXListener->Set(DSPROPSETID_EAX_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS|DSPROPERTY_EAXLISTENER_IMMEDIATE, NULL,0,&m_lCurrentEAXReverb,sizeof(EAXLISTENERPROPERTIES))";
constexpr const char* SendDisabled =
    "m_lpEAXListener->Set(DSPROPSETID_EAX_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS | DSPROPERTY_EAXLISTENER_IMMEDIATE, NULL,0,&m_EAXDisabledPreset,sizeof(EAXLISTENERPROPERTIES))";
} // namespace

// Looks the preset up and checks it before anything changes, so a refused id returns 0 and leaves
// the present target and any running fade alone. Id 0 is not looked up: it fades to the disabled
// properties and returns 1.
int32_t RDSound3D::SetReverbEffect(int32_t Id)
{
    if (Id == 0)
    {
        SetReverbTarget(nullptr);
        return 1;
    }
    const SndReverbPreset* Preset = SndFindReverbPreset(Id);
    if (!Preset)
    {
        SND_fn_vDisplayError(SndErrWarning, "Invalid reverb effect Id.");
        return 0;
    }
    // A preset whose properties lie outside their ranges is refused whole
    // rather than sent to the device half-clamped.
    if (!EAXListenerCheck(SndReverbFromPreset(*Preset)))
    {
        SND_fn_vDisplayError(SndErrWarning, "Invalid reverb effect properties.");
        return 0;
    }
    SetReverbTarget(Preset);
    return 1;
}

// Only stores the target and raises flags; the device hears of it later from StepReverbTransition.
// A target set in the middle of a fade restarts from Current, the properties last reached in full,
// and not from the blend being heard.
void RDSound3D::SetReverbTarget(const SndReverbPreset* Preset)
{
    if (!EAXAvailable)
        return;
    if (!Preset)
    {
        Reverb.Target = Reverb.Disabled;
        if (Reverb.SetupPending)
            Reverb.Current = Reverb.Disabled;
    }
    else
        Reverb.Target = SndReverbFromPreset(*Preset);
    if (Reverb.Enabled || Reverb.SetupPending)
    {
        // The start time is not taken here: the starting flag makes the next StepReverbTransition
        // read the clock.
        Reverb.TransitionPending = true;
        Reverb.TransitionStarting = true;
    }
    else
        Reverb.Current = Reverb.Target;
}

// Sends at most one step per call, so it has to be called regularly, and a late call delays the
// remaining steps instead of skipping them. The first call of a fade only records the time and
// sets the step to 1.
void RDSound3D::StepReverbTransition()
{
    if (!EAXAvailable || !Reverb.TransitionPending || !ReverbListener)
        return;
    const float Now = SND_fn_fGetCurrentTime(Reverb.Timer);
    if (Reverb.TransitionStarting)
    {
        Reverb.StartTime = Now;
        Reverb.Step = 1.0f;
        Reverb.TransitionStarting = false;
        return;
    }
    const float Elapsed = Now - Reverb.StartTime;
    // Step 3, for instance, waits until more than 0.3 s have passed since the start and then sends
    // a blend of 3 / 10.
    if (Elapsed <= Reverb.Step * ReverbStepSeconds)
        return;
    // After the tenth step the counter stands at 11, so the closing part below runs once 1.1 s
    // have passed. A fade that is 1000 s old or more jumps straight to the end.
    if (Elapsed < 1000.0f && int32_t(Reverb.Step) <= 10)
    {
        EAXListenerInterpolate(Reverb.Current, Reverb.Target, Reverb.Step / 10.0f, Reverb.Transiting, false);
        SND_fn_bCheckDSoundResult(ReverbListener->Set(ds8::EPropertySet::ReverbListener, ds8::ReverbListenerAllParameters,
                                                      &Reverb.Transiting, sizeof(Reverb.Transiting)),
                                  SendAll);
        Reverb.Step += 1.0f;
        return;
    }
    // The exact target is sent last and becomes the starting point of the next fade.
    Reverb.Current = Reverb.Target;
    SND_fn_bCheckDSoundResult(ReverbListener->Set(ds8::EPropertySet::ReverbListener, ds8::ReverbListenerAllParameters,
                                                  &Reverb.Current, sizeof(Reverb.Current)),
                              SendCurrent);
    Reverb.TransitionPending = false;
}

// Turning the reverb on returns 1 on success or when it is already on, and 0 without a device or
// EAX support. Turning it off returns 0 when it was switched off here and 1 when there was nothing
// to switch off.
int32_t RDSound3D::EnableEAX(int32_t On)
{
    if (!DSObject)
    {
        SND_fn_vDisplayError(SndErrFatal, "Cannot enable EAX, DirectSound object is not created yet");
        return 0;
    }
    if (On)
    {
        if (!EAXAvailable)
        {
            SND_fn_vDisplayErrorEx(SndErrFatal, "Cannot enable EAX, EAX is not supported on this sound card");
            return 0;
        }
        if (Reverb.Enabled)
            return 1;
        // Current is sent rather than Target, so a fade still pending continues from these
        // properties.
        SND_fn_bCheckDSoundResult(ReverbListener->Set(ds8::EPropertySet::ReverbListener, ds8::ReverbListenerAllParameters,
                                                      &Reverb.Current, sizeof(Reverb.Current)),
                                  SendCurrent);
        Reverb.Enabled = true;
        return 1;
    }
    if (EAXAvailable && Reverb.Enabled)
    {
        // Current keeps its value while the disabled properties are sent, so enabling again brings
        // the earlier reverb back.
        SND_fn_bCheckDSoundResult(ReverbListener->Set(ds8::EPropertySet::ReverbListener, ds8::ReverbListenerAllParameters,
                                                      &Reverb.Disabled, sizeof(Reverb.Disabled)),
                                  SendDisabled);
        Reverb.Enabled = false;
        return 0;
    }
    return 1;
}

int32_t RDSound3D::IsEAXCompatible() const
{
    if (!DSObject)
    {
        SND_fn_vDisplayError(SndErrWarning, "Cannot check if EAX is compatible, DirectSound object is not created yet");
        return 0;
    }
    return EAXAvailable ? 1 : 0;
}
