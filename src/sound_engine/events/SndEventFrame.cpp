// Stopping, pausing and resuming instances, the frame pass that moves
// the listener and updates every instance, and the event engine's
// start-up and shut-down with its engine-wide settings.
#include "sound_engine/banks/SndBankFile.h"
#include "sound_engine/banks/SndBanks.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/maps/SndMaps.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/events/SndEventEngineLocal.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/math/SndVolume3D.h"
#include "sound_engine/objects/SndNotifications.h"
#include "sound_engine/objects/SndObjectManager.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/voice/SndPlayBridge.h"

#include <cstdlib>
#include <cstring>

namespace SndEv
{

// The state is built on the first call and shared by every caller, so users of the reference need
// the sound lock.
FEngine& Engine()
{
    static FEngine Shared;
    return Shared;
}

namespace
{

SndReal ToReal(float Value)
{
    return SndReal(int64_t(double(Value) * 65536.0));
}

// The attenuation of a fade at a progress, added to the volume.
void Attenuate(SndReal& Volume, SndReal Progress, int32_t Curve)
{
    Volume = AddVolume(Volume, SndFadeCurveValue(Progress, Curve));
}

// A whole of zero or less counts as complete, which also keeps the division away from zero.
SndReal Progress(SndReal Part, SndReal Whole)
{
    return Whole > 0 ? SND_fn_rDivRealRealSnd(Part, Whole) : SndRealOne;
}

// Brings the fade down to the voices, since only those carry a fade-out. A zero fade releases the
// instance at once, whatever its kind, so the caller must not use the pointer afterwards without
// knowing that it survived.
void StopWithFade(FInstance*& I, SndReal Fade, int32_t Curve)
{
    if (Fade == 0)
    {
        ReleaseInstance(I);
        return;
    }
    switch (I->Kind)
    {
    case KindSwitch:
        if (I->Child)
            StopWithFade(I->Child, Fade, Curve);
        return;
    // Without a child the instance is still waiting to play its go event; nothing sounds that
    // could fade, so it goes at once.
    case KindStopNGo:
        if (I->Child)
            StopWithFade(I->Child, Fade, Curve);
        else
            ReleaseInstance(I);
        return;
    case KindList:
        for (FInstance* Child = I->Children.First; Child;)
        {
            // Read before the stop, which may release the child and with it the link.
            FInstance* Next = Child->Next;
            StopWithFade(Child, Fade, Curve);
            Child = Next;
        }
        return;
    case KindVoice:
        // The first stop starts the fade. A later one never lengthens it: if the time left is
        // already no more than the new fade, only the curve changes.
        if (!I->FadeOut.Running())
        {
            StartFade(I->FadeOut, Fade, Curve);
            return;
        }
        {
            const SndReal D = I->FadeOut.Duration;
            // R is the time left: a fade of 4 s that has run for 1 s leaves 3 s. A duration of
            // minus one, which stands for the default fade, gives a negative R, so such a fade is
            // not shortened here.
            const SndReal R = D - (FadeTime(I->FadeOut) - I->FadeOut.Offset);
            if (R > Fade && D != 0)
            {
                // The duration becomes F x R / D, with F - F x R / D counted
                // as elapsed.
                const SndReal Shortened = SND_fn_rMulRealRealSnd(Fade, SND_fn_rDivRealRealSnd(R, D));
                I->FadeOut.Duration = Shortened;
                I->FadeOut.Offset = FadeTime(I->FadeOut) - (Fade - Shortened);
            }
            I->FadeOut.Curve = Curve;
        }
        return;
    default:
        ReleaseInstance(I);
        return;
    }
}

// An instance with a pause count is released at once and ignores the fade. One that may not be
// stopped plays on, but is cut off from its object: Detached makes later pauses and resumes pass
// it by.
void StopOne(FInstance*& I, SndReal Fade, int32_t Curve)
{
    if (I->PauseCount > 0)
        ReleaseInstance(I);
    else if (Stoppable(*I))
        StopWithFade(I, Fade, Curve);
    else
    {
        I->Detached = true;
        I->ObjectValid = false;
    }
}

// Walks the top-level instances; Act may release the one it gets, and the
// walk then starts again from the first.
template <class Match, class Act>
void Walk(Match&& Matches, Act&& Acting)
{
    // Done holds play ids, because a walk that starts again meets survivors it has already acted
    // on, for example instances that are now fading out. Busy instances are skipped since their
    // update is still running further up the call stack and will use them again.
    FEngine& E = Engine();
    std::vector<uint32_t> Done;
    for (FInstance* I = E.Instances.First; I;)
    {
        FInstance* Next = I->Next;
        if (I->Busy || !Matches(*I) || std::find(Done.begin(), Done.end(), I->PlayId) != Done.end())
        {
            I = Next;
            continue;
        }
        Done.push_back(I->PlayId);
        const int32_t Before = E.Instances.Count;
        FInstance* Current = I;
        Acting(Current);
        // A changed count means that something was released, perhaps the instance Next points to,
        // so the saved pointer is dropped and the walk starts from the first again.
        I = E.Instances.Count != Before ? E.Instances.First : Next;
    }
}

bool FindAndStop(FInstance*& I, const _SND_tdstBlockEvent* Event, SndReal Fade, int32_t Curve)
{
    if (I->Event == Event)
    {
        StopOne(I, Fade, Curve);
        return true;
    }
    // The child slot itself is passed on, so a release works on the parent's pointer and not on a
    // local copy.
    if (I->Child)
        return FindAndStop(I->Child, Event, Fade, Curve);
    bool Found = false;
    for (FInstance* Child = I->Children.First; Child;)
    {
        FInstance* Next = Child->Next;
        Found |= FindAndStop(Child, Event, Fade, Curve);
        Child = Next;
    }
    return Found;
}

// Arranges for an object's volume change to go away with its sounds. While instances of the object
// play on this type they are flagged, so their volume does not jump during a fade-out; if none
// plays, the change is dropped right here.
void MarkRelease(void* Object, int32_t TypeId, bool AllObjects)
{
    FObjectType* Type = FindType(TypeId);
    if (!Type)
        return;
    // The objects are copied first because DropObjectVolume works on the very vector that would
    // otherwise be iterated.
    std::vector<void*> Objects;
    if (AllObjects)
        for (const FObjectVolume& Change : Type->ObjectVolumes)
            Objects.push_back(Change.Object);
    else
        Objects.push_back(Object);
    for (void* Target : Objects)
    {
        bool Any = false;
        for (FInstance* I = Engine().Instances.First; I; I = I->Next)
            if (I->Object == Target && I->TypeId == TypeId)
            {
                I->ReleaseObjectVolume = true;
                Any = true;
            }
        if (!Any)
            DropObjectVolume(*Type, Target);
    }
}

// Turns a running pause or resume fade around: the new fade starts from the
// level the old one reached and runs the rest of the same length.
void ReversePauseFade(FInstance& I)
{
    // Must be read before StartFade sets the timer anew. Example: a 4 s resume fade turned around
    // after 1 s has progress 1/4; the pause fade starts with offset 3 s, and PauseFadeSteps
    // computes (4 - 3) / 4, the same 1/4.
    const SndReal Reached = FadeTime(I.PauseFade) + I.PauseFade.Offset;
    const SndReal Duration = I.PauseFade.Duration;
    StartFade(I.PauseFade, Duration, I.PauseFade.Curve);
    I.PauseFade.Offset = Duration - Reached;
}

// Pauses are counted, so each one needs its own resume. A zero fade silences the voices now;
// otherwise PauseFadeSteps does so when the fade has run out. Detached instances no longer follow
// their object and are left alone.
void PauseWithFade(FInstance& I, SndReal Fade, int32_t Curve)
{
    if (I.Detached)
        return;
    if (Fade == 0)
    {
        ++I.PauseCount;
        // Already paused and at rest, so only the count grows. If a pause fade is still running,
        // the code goes on and cuts it short.
        if (I.PauseCount > 1 && !I.PauseFade.Running())
            return;
        EndFade(I.PauseFade);
        I.PauseState = 0;
        // Drops a resume that no update has carried out yet; otherwise the next update would start
        // the voices that were just paused.
        I.ResumePending = false;
        PauseVoices(I, true);
        return;
    }
    if (++I.PauseCount > 1)
        return;
    // The turned fade keeps its old length and curve; the Fade and Curve given here are used only
    // for a fresh start.
    if (I.PauseFade.Running() && I.PauseState == 1)
    {
        // Reverse the resume fade from the level it reached.
        ReversePauseFade(I);
    }
    else
        StartFade(I.PauseFade, Fade, Curve);
    I.PauseState = 2;
    I.ResumePending = false;
}

void ResumeWithFade(FInstance& I, SndReal Fade, int32_t Curve)
{
    if (I.Detached || I.PauseCount <= 0)
        return;
    // Resumes are not carried out here: ResumePending leaves it to the next update, which hands
    // the voice its current parameters first and only then lets it sound.
    if (Fade == 0)
    {
        if (--I.PauseCount > 0)
            return;
        // A fade still running means the voices were never actually paused, so ending it is enough
        // and nothing has to be resumed.
        if (I.PauseFade.Running())
            EndFade(I.PauseFade);
        else
            I.ResumePending = true;
        I.PauseState = 0;
        return;
    }
    if (--I.PauseCount > 0)
        return;
    // The pause fade had not finished and the voices still sound, so no pending resume is set,
    // unlike in the branch below, where they are at rest.
    if (I.PauseFade.Running() && I.PauseState == 2)
    {
        ReversePauseFade(I);
    }
    else
    {
        StartFade(I.PauseFade, Fade, Curve);
        I.ResumePending = true;
    }
    I.PauseState = 1;
}

// The pause and resume fade steps on a record.
void PauseFadeSteps(FInstance& I, SndReal& Volume)
{
    if (!I.PauseFade.Running())
        return;
    const SndReal T = FadeTime(I.PauseFade) + I.PauseFade.Offset;
    const SndReal D = I.PauseFade.Duration;
    if (I.PauseState == 2)
    {
        // The pause is complete. Volume is left without attenuation in this step, but UpdateVoice
        // returns before using it, because the count is positive and no fade runs any more.
        if (T >= D)
        {
            EndFade(I.PauseFade);
            I.PauseState = 0;
            PauseVoices(I, true);
        }
        else
            Attenuate(Volume, Progress(D - T, D), I.PauseFade.Curve);
    }
    else if (I.PauseState == 1)
    {
        if (T < D)
            Attenuate(Volume, Progress(T, D), I.PauseFade.Curve);
        else
        {
            EndFade(I.PauseFade);
            I.PauseState = 0;
        }
    }
}

// One frame of a voice: parameters, fade-out, fade-in, pause fade, then the hand-over to the synth
// or resource play. False means the instance was released and the reference is dead.
bool UpdateVoice(FInstance& I, const SndEventSoundParams& Shared)
{
    // Works on a copy, since the same record goes on to the other children of a list and to later
    // instances of the same object and type.
    SndEventSoundParams Params = Shared;
    Params.PlayId = I.PlayId;
    Params.EventId = I.Event->Id();
    ComputeParameters(Params, I);
    SndReal& Volume = Params.Sound.Volume;
    if (I.FadeOut.Running())
    {
        SndReal Duration = I.FadeOut.Duration;
        int32_t Curve = I.FadeOut.Curve;
        // Minus one asks for the default fade, which is looked up on each frame and not stored in
        // the instance.
        if (Duration == -SndRealOne)
        {
            const SndFadeSetting Default = DefaultFade(3);
            Duration = Default.Duration;
            Curve = Default.Curve;
        }
        // The fade-out subtracts its offset while the fade-in and pause fades add theirs; code
        // that moves a fade along has to respect the sign.
        const SndReal Elapsed = FadeTime(I.FadeOut) - I.FadeOut.Offset;
        if (Elapsed >= Duration)
        {
            FInstance* Self = &I;
            ReleaseInstance(Self);
            return false;
        }
        Attenuate(Volume, Progress(Duration - Elapsed, Duration), Curve);
    }
    if (I.FadeIn.Running())
    {
        // The fade-in clock stands still until the voice reports a time above zero, so that
        // waiting for the sound to begin does not use up the fade. A time of -1 lets the clock run
        // as well.
        if (I.FadeInHeld)
        {
            const float Time = VoiceTime(I);
            if (Time == -1.f || Time > 0.f)
            {
                SND_fn_vResumeTimer(I.FadeIn.Timer);
                I.FadeInHeld = false;
            }
        }
        SndReal Duration = I.FadeIn.Duration;
        int32_t Curve = I.FadeIn.Curve;
        if (Duration == -SndRealOne)
        {
            const SndFadeSetting Default = DefaultFade(2);
            Duration = Default.Duration;
            Curve = Default.Curve;
        }
        const SndReal T = FadeTime(I.FadeIn) + I.FadeIn.Offset;
        if (T < Duration)
            Attenuate(Volume, Progress(T, Duration), Curve);
        else
        {
            EndFade(I.FadeIn);
            I.FadeIn.Offset = 0;
        }
    }
    PauseFadeSteps(I, Volume);
    // A voice fully at rest gets no new parameters. The fade-out above still runs, so a stop can
    // end a paused voice.
    if (I.PauseCount > 0 && !I.PauseFade.Running())
        return true;
    I.LastVolume = Volume;
    bool Ended;
    if (I.Synth)
    {
        if (I.SynthKind == 1)
            Ended = !SndSynthStop(I.Synth) || !SndSynthUpdate(I.Synth, &Params.Sound);
        else
        {
            FObjectType* Type = FindType(I.TypeId);
            // Kind 2 reads slot 1 and kind 3 slot 2, so an instance with a synth record needs a
            // kind from 1 to 3.
            const SndSynthCallback Callback = Type ? Type->Synth[I.SynthKind - 1] : nullptr;
            SndSynthRequest Request;
            if (!Callback)
            {
                SND_fn_vDisplayErrorEx(SndErrWarning, I.SynthKind == 2 ? "Invalid Synth Rolling Callback."
                                                                       : "Invalid Synth Scraping Callback.");
                Ended = true;
            }
            else
            {
                Callback(I.Object, &Request);
                // Set after the callback, so the instance's own kind counts and not whatever the
                // callback wrote.
                Request.Kind = I.SynthKind - 1;
                Ended = !SndSynthUpdate(I.Synth, &Params.Sound) || !SndSynthUpdateComponent(I.Synth, Request);
            }
        }
        if (Ended)
            I.Synth = nullptr; // freed by the synth plays
    }
    else
    {
        SndPlayRequest Request;
        Ended = SndResourcePlayUpdate(I.Voice, &Params.Sound, &Engine().MultiLayer, nullptr) == nullptr;
    }
    if (Ended)
    {
        // The voice has already ended, so its number is forgotten before the release.
        I.Voice = -1;
        FInstance* Self = &I;
        ReleaseInstance(Self);
        return false;
    }
    // Comes after the parameter update, so a voice leaves its pause with the volume of this frame
    // and not the one from before the pause.
    if (I.ResumePending)
    {
        PauseVoices(I, false);
        I.ResumePending = false;
    }
    return true;
}

// Updates the child of a switch or StopNGo with the parent's pause fade applied. The changed
// volume goes into a copy, so Params stays as the caller passed it. Parent.Child must not be null.
bool UpdateChild(FInstance& Parent, SndEventSoundParams& Params)
{
    SndReal Volume = Params.Sound.Volume;
    PauseFadeSteps(Parent, Volume);
    SndEventSoundParams Own = Params;
    Own.Sound.Volume = Volume;
    FInstance* Child = Parent.Child;
    if (!UpdateInstance(*Child, Own))
    {
        // The child has released itself, so the link is cleared before the parent goes too;
        // otherwise the release would meet a dead child.
        Parent.Child = nullptr;
        FInstance* Self = &Parent;
        ReleaseInstance(Self);
        return false;
    }
    if (Parent.ResumePending)
    {
        PauseVoices(*Parent.Child, false);
        Parent.ResumePending = false;
    }
    return true;
}

// A switch whose word 8 is set asks the object for its parameter on each update and changes the
// child when the value differs. Other switches keep the child they were started with.
bool UpdateSwitch(FInstance& I, SndEventSoundParams& Params)
{
    if (I.Event->Word(8))
    {
        FObjectType* Type = FindType(I.TypeId);
        const int32_t Value =
            Type ? int32_t(Type->Callbacks.Entries[SndSlotParameter](I.Object, intptr_t(I.Event->Word(12)), 0, 0, 0, 0))
                 : 0;
        // CaseKey starts at -2, so a fresh instance with any other value makes its first choice
        // here.
        if (Value != I.CaseKey)
        {
            ReleaseInstance(I.Child);
            SndReal Volume = Params.Sound.Volume;
            PauseFadeSteps(I, Volume);
            // While paused, no case is played and CaseKey keeps its old value, so a later update
            // compares again and chooses after the resume.
            if (I.PauseCount > 0 && !I.PauseFade.Running())
                return true;
            const _SND_tdstBlockEvent* Chosen = nullptr;
            // The loop does not stop at a match, so with duplicate keys the last one wins.
            for (uint32_t Index = 0; I.Event->Cases && Index < I.Event->ArrayCount; ++Index)
                if (int32_t(I.Event->Cases[Index].Key) == Value)
                    Chosen = I.Event->Cases[Index].Event;
            if (!Chosen)
            {
                // The default is only for values missing from the table. With keys 1 and 2, value
                // 3 plays the default, but value 2 with an unloaded event is reported and plays
                // nothing, which ends the switch below.
                bool Listed = false;
                for (uint32_t Index = 0; I.Event->Cases && Index < I.Event->ArrayCount; ++Index)
                    Listed |= int32_t(I.Event->Cases[Index].Key) == Value;
                if (Listed)
                    SndReportFormatted(true, SndErrWarning,
                                       "SwitchEvent 0x%x trying to play an unloaded sound event.", I.Event->Id());
                else
                    Chosen = I.Event->Events[0];
            }
            FInstance* Child = nullptr;
            // The event played may itself stop the object's events. Busy makes Walk pass over this
            // instance, which is used again right after the call.
            I.Busy = true;
            const bool Played = Chosen && PlayEvent(Chosen, I.Object, I.TypeId, 0, 0, 0, 0, &Params, Child);
            I.Busy = false;
            if (Played && Child)
            {
                I.Child = Child;
                I.CaseKey = Value;
                return true;
            }
            FInstance* Self = &I;
            ReleaseInstance(Self);
            return false;
        }
    }
    if (!I.Child)
        return true;
    return UpdateChild(I, Params);
}

// Waits until the sounds it stopped are gone, then plays the go event as its child and from then
// on only updates that.
bool UpdateStopNGo(FInstance& I, SndEventSoundParams& Params)
{
    if (I.Child)
        return UpdateChild(I, Params);
    // Waits by play id and not by pointer, since the instances may have been freed in the
    // meantime. One id still in the top-level list is enough to wait another frame.
    for (uint32_t Id : I.Pending)
        for (FInstance* Top = Engine().Instances.First; Top; Top = Top->Next)
            if (Top->PlayId == Id)
                return true;
    // A paused instance holds back its go event until it is resumed, even when nothing is left to
    // wait for.
    if (I.PauseCount > 0)
        return true;
    I.Pending.clear();
    SndReal Volume = Params.Sound.Volume;
    PauseFadeSteps(I, Volume);
    FInstance* Child = nullptr;
    const _SND_tdstBlockEvent* Go = I.Event->Events[1];
    I.Busy = true;
    const bool Played = Go && PlayEvent(Go, I.Object, I.TypeId, 0, 0, 0, 0, &Params, Child);
    I.Busy = false;
    if (Played && Child)
    {
        I.Child = Child;
        return true;
    }
    // A go event that leaves nothing playing (a stop or volume event) ends
    // the StopNGo; it is not played again on the next frame.
    FInstance* Self = &I;
    ReleaseInstance(Self);
    return false;
}

// Children come and go on their own; the list lives as long as one is left. Each voice copies
// Params for itself, so the children do not affect one another.
bool UpdateList(FInstance& I, SndEventSoundParams& Params)
{
    for (FInstance* Child = I.Children.First; Child;)
    {
        FInstance* Next = Child->Next;
        UpdateInstance(*Child, Params);
        Child = Next;
    }
    if (I.ResumePending)
    {
        PauseVoices(I, false);
        I.ResumePending = false;
    }
    if (I.Children.Count == 0)
    {
        FInstance* Self = &I;
        ReleaseInstance(Self);
        return false;
    }
    return true;
}

} // namespace

// Sends the update to the function for the instance's kind. On false the instance has been
// released, so callers must have read its links beforehand. An instance without a known kind is
// released.
bool UpdateInstance(FInstance& I, SndEventSoundParams& Shared)
{
    switch (I.Kind)
    {
    case KindVoice:
        return UpdateVoice(I, Shared);
    case KindSwitch:
        return UpdateSwitch(I, Shared);
    case KindStopNGo:
        return UpdateStopNGo(I, Shared);
    case KindList:
        return UpdateList(I, Shared);
    default:
    {
        FInstance* Self = &I;
        ReleaseInstance(Self);
        return false;
    }
    }
}

bool KeepAlive(FInstance& I)
{
    switch (I.Kind)
    {
    case KindVoice:
    {
        const bool Playing = I.Synth ? !SndSynthIsFinished(I.Synth)
                                     : I.Voice != -1 && SndResourcePlayQuery(I.Voice, SndMarkerRequest{}) != 0;
        if (Playing)
            return true;
        // A finished synth record is let go before the release below, so the instance no longer
        // refers to it.
        if (I.Synth && SndSynthIsFinished(I.Synth))
            I.Synth = nullptr;
        I.Voice = -1;
        break;
    }
    case KindSwitch:
    case KindStopNGo:
        if (I.Child && KeepAlive(*I.Child))
            return true;
        // Either there was no child or it has just released itself, so the pointer must not reach
        // the release.
        I.Child = nullptr;
        break;
    case KindList:
        for (FInstance* Child = I.Children.First; Child;)
        {
            FInstance* Next = Child->Next;
            KeepAlive(*Child);
            Child = Next;
        }
        if (I.Children.Count > 0)
            return true;
        break;
    default:
        break;
    }
    FInstance* Self = &I;
    ReleaseInstance(Self);
    return false;
}

void StopAllOfObject(void* Object, int32_t TypeId, SndReal Fade, int32_t Curve)
{
    Walk([&](const FInstance& I) { return I.Object == Object && I.TypeId == TypeId; },
         [&](FInstance*& I) { StopOne(I, Fade, Curve); });
}

void StopEventOfObject(void* Object, int32_t TypeId, const _SND_tdstBlockEvent* Event, SndReal Fade, int32_t Curve)
{
    Walk([&](const FInstance& I) { return I.Object == Object && I.TypeId == TypeId; },
         [&](FInstance*& I) { FindAndStop(I, Event, Fade, Curve); });
}

} // namespace SndEv

using namespace SndEv;

namespace SndEventEngine
{

// Looks only at top-level instances and does nothing for an unknown id. An instance that may not
// be stopped is left entirely alone, whereas StopOne would detach it.
void StopInstance(int32_t PlayId, float Fade, int32_t Curve)
{
    SndSoundLockScope Lock;
    for (FInstance* I = Engine().Instances.First; I; I = I->Next)
        if (I->PlayId == uint32_t(PlayId))
        {
            if (Stoppable(*I))
                StopWithFade(I, ToReal(Fade), Curve);
            // Leaves at once, because the instance may be freed and the loop would read its Next.
            return;
        }
}

void StopInstanceNow(int32_t PlayId)
{
    StopInstance(PlayId, 0.f, 0);
}

void StopObjectEvents(void* Object, int32_t TypeId, float Fade, int32_t Curve)
{
    SndSoundLockScope Lock;
    if (!KnownType(TypeId, "StopObjectEvents"))
        return;
    // Before the stop, so that the flag is already on the instances when they are released, now or
    // at the end of their fade.
    MarkRelease(Object, TypeId, false);
    StopAllOfObject(Object, TypeId, ToReal(Fade), Curve);
}

void StopObjectEventsNow(void* Object, int32_t TypeId)
{
    StopObjectEvents(Object, TypeId, 0.f, 0);
}

void StopTypeEvents(int32_t TypeId, float Fade, int32_t Curve)
{
    SndSoundLockScope Lock;
    if (!KnownType(TypeId, "StopTypeEvents"))
        return;
    MarkRelease(nullptr, TypeId, true);
    const SndReal Time = ToReal(Fade);
    // Calls StopWithFade directly, so unlike a stop by object it also ends instances marked as not
    // stoppable, and fades paused ones.
    Walk([&](const FInstance& I) { return I.TypeId == TypeId; },
         [&](FInstance*& I) { StopWithFade(I, Time, Curve); });
}

void StopTypeEventsNow(int32_t TypeId)
{
    StopTypeEvents(TypeId, 0.f, 0);
}

void StopAllEvents(float Fade, int32_t Curve)
{
    // The ids are copied under the lock and the lock is let go, as StopTypeEvents takes it for
    // each type. A type that vanished in between is then refused by KnownType.
    std::vector<int32_t> Ids;
    {
        SndSoundLockScope Lock;
        for (const auto& [Id, Type] : Engine().Types)
            Ids.push_back(int32_t(Id));
    }
    for (int32_t Id : Ids)
        StopTypeEvents(Id, Fade, Curve);
}

void PauseObjectEvent(void* Object, int32_t TypeId, float Fade, int32_t Curve)
{
    SndSoundLockScope Lock;
    if (!Engine().Started || !KnownType(TypeId, "PauseObjectEvent"))
        return;
    for (FInstance* I = Engine().Instances.First; I; I = I->Next)
        if (I->Object == Object && I->TypeId == TypeId)
            PauseWithFade(*I, ToReal(Fade), Curve);
}

void ResumeObjectEvent(void* Object, int32_t TypeId, float Fade, int32_t Curve)
{
    SndSoundLockScope Lock;
    if (!Engine().Started || !KnownType(TypeId, "ResumeObjectEvent"))
        return;
    for (FInstance* I = Engine().Instances.First; I; I = I->Next)
        if (I->Object == Object && I->TypeId == TypeId)
            ResumeWithFade(*I, ToReal(Fade), Curve);
}

void PauseTypeEvents(int32_t TypeId)
{
    SndSoundLockScope Lock;
    if (!Engine().Started || !KnownType(TypeId, "PauseTypeEvents"))
        return;
    // A zero fade pauses the voices at once, but the pause is counted like the others: two pauses
    // need two resumes.
    for (FInstance* I = Engine().Instances.First; I; I = I->Next)
        if (I->TypeId == TypeId)
            PauseWithFade(*I, 0, 0);
}

void ResumeTypeEvents(int32_t TypeId)
{
    SndSoundLockScope Lock;
    if (!Engine().Started || !KnownType(TypeId, "ResumeTypeEvents"))
        return;
    for (FInstance* I = Engine().Instances.First; I; I = I->Next)
        if (I->TypeId == TypeId)
            ResumeWithFade(*I, 0, 0);
}

// Takes no lock, as the unloading already holds it. The release ignores fades and the stoppable
// word, because no instance may keep pointing at a record that is about to go.
void StopUnloadedEvent(const _SND_tdstBlockEvent* Event)
{
    Walk([&](const FInstance& I) { return I.Event == Event; },
         [&](FInstance*& I) {
             SndReportFormatted(true, SndErrWarning,
                                "WARNING: Event 0x%x needed to be stopped because it is being unloaded. The gamedata "
                                "should be modified so that never happens again.",
                                Event->Id());
             ReleaseInstance(I);
         });
}

void ForgetObject(void* Object)
{
    SndSoundLockScope Lock;
    if (Engine().PassRunning)
    {
        // The pass holds instances of the list; it releases these itself.
        Engine().Forgotten.push_back(Object);
        return;
    }
    // Outside a pass the instances go at once without a fade, and afterwards each type loses its
    // volume change for the object.
    Walk([&](const FInstance& I) { return I.Object == Object; }, [&](FInstance*& I) { ReleaseInstance(I); });
    for (auto& [Id, Type] : Engine().Types)
        DropObjectVolume(Type, Object);
}

// The value is kept per object and type, not per instance, so other sounds of the same object on
// that type change their volume too.
void SetInstanceParameter(int32_t PlayId, float Value, uint32_t)
{
    // The propagation's value is the instance's volume offset in dB.
    SndSoundLockScope Lock;
    for (FInstance* I = Engine().Instances.First; I; I = I->Next)
        if (I->PlayId == uint32_t(PlayId))
            if (FObjectType* Type = FindType(I->TypeId))
                ChangeObjectVolume(*Type, I->Object, ToReal(Value), 0, 0);
}

void SetObjectEventParameter(void* Object, int32_t TypeId, float Value, uint32_t)
{
    // 0 stops and releases the object's events of the type.
    if (Value == 0.f)
    {
        // Called before the lock scope below, since StopObjectEvents takes the lock itself. On
        // this path an unknown type is reported; on the other one it is ignored.
        StopObjectEventsNow(Object, TypeId);
        return;
    }
    SndSoundLockScope Lock;
    if (FObjectType* Type = FindType(TypeId))
        ChangeObjectVolume(*Type, Object, ToReal(Value), 0, 0);
}

// Stops nothing: it moves the object's volume to the given level over the fade. Clearing the flags
// first keeps an earlier stop request from discarding that volume when one of the instances ends.
void StopObjectEvent(void* Object, int32_t TypeId, float Volume, float Fade, uint32_t)
{
    SndSoundLockScope Lock;
    FObjectType* Type = FindType(TypeId);
    if (!Type)
        return;
    for (FInstance* I = Engine().Instances.First; I; I = I->Next)
        if (I->Object == Object && I->TypeId == TypeId)
            I->ReleaseObjectVolume = false;
    ChangeObjectVolume(*Type, Object, ToReal(Volume), ToReal(Fade), 0);
}

// The frame pass: moves the listener, visits each top-level instance once, then runs the play
// layer and hands out the collected markers and notifications. Instances that change are
// recomputed; the rest are only checked for their end.
void Synchronize()
{
    FEngine& E = Engine();
    SndWaveMarkerRegistry::Result* Markers = nullptr;
    SndResourceNotificationRegistry::Result* Notes = nullptr;
    {
        SndSoundLockScope Lock;
        // A pass started from within another one is reported but still carried out.
        if (E.PassRunning)
            SND_fn_vDisplayError(SndErrReentrance, "Detected Re-entrance in SoundLibrary");
        E.PassRunning = true;
        UpdateListener();
        SndEventSoundParams Shared;
        bool Built = false;
        void* BuiltObject = nullptr;
        int32_t BuiltType = 0;
        const uint32_t Stamp = ++E.PassStamp;
        for (FInstance* I = E.Instances.First; I;)
        {
            FInstance* Next = I->Next;
            // The stamp marks instances already visited in this pass, which makes it harmless to
            // start the walk again from the first.
            if (I->PassStamp == Stamp)
            {
                I = Next;
                continue;
            }
            I->PassStamp = Stamp;
            // A play made by this instance's update (a go or case event of
            // the stop kinds) may release other top-level instances, Next
            // among them: the walk then starts again, skipping the done.
            const uint32_t ReleasesBefore = E.TopReleases;
            bool SelfReleased = false;
            if (E.IsForgotten(I->Object))
            {
                ReleaseInstance(I);
                SelfReleased = true;
            }
            else if (IsDynamic(*I))
            {
                // The 3D part is kept for neighbours in the list with the same object and type:
                // for objects A, A, B it is built twice, not three times.
                if (!Built || BuiltObject != I->Object || BuiltType != I->TypeId)
                {
                    Build3D(Shared, I->Object, I->TypeId);
                    Shared.EventId = I->Event->Id();
                    Shared.PlayId = I->PlayId;
                    Built = true;
                    BuiltObject = I->Object;
                    BuiltType = I->TypeId;
                }
                // Asked a second time because Build3D runs the game's callbacks, and these may
                // have forgotten the object.
                if (E.IsForgotten(I->Object))
                {
                    ReleaseInstance(I);
                    SelfReleased = true;
                }
                else
                    SelfReleased = !UpdateInstance(*I, Shared);
            }
            else
                SelfReleased = !KeepAlive(*I);
            // Compares the releases during this step with the one the instance itself accounts
            // for. If only it went, the difference is 1 and Next is still good; at 2 another
            // top-level instance went, perhaps Next, so the walk starts again.
            I = E.TopReleases - ReleasesBefore > (SelfReleased ? 1u : 0u) ? E.Instances.First : Next;
        }
        std::vector<void*> Forgotten;
        Forgotten.swap(E.Forgotten);
        // Must be off while ForgetObject runs, or it would queue the objects again. The list was
        // swapped out for the same reason, so the loop walks a vector that nobody else changes.
        E.PassRunning = false;
        for (void* Object : Forgotten)
            SndEventEngine::ForgetObject(Object);
        E.PassRunning = true;
        SndPlayLayerFrame();
        if (SndWaveMarkerRegistry* Registry = SndGetWaveMarkerRegistry())
            Markers = Registry->Collect();
        if (SndResourceNotificationRegistry* Registry = SndGetResourceNotificationRegistry())
            Notes = Registry->Collect();
        E.PassRunning = false;
    }
    // Outside the lock: a listener may play or stop sounds.
    if (Markers)
        SndGetWaveMarkerRegistry()->Deliver(Markers);
    if (Notes)
        SndGetResourceNotificationRegistry()->Deliver(Notes);
}

// ===== start-up and shut-down ====================================================

// Set when the start-up made the table of contents ready (and so takes it down).
bool GTocOwned = false;

// Returns 1 when the play layer came up and 0 when not; the engine counts as started in both
// cases. A second call changes nothing and repeats that answer.
int32_t Init(const SndStartupRecord& Record)
{
    FEngine& E = Engine();
    if (E.Started)
        return E.PlayLayer ? 1 : 0;
    // Both locks are created held by this thread: the tool lock is let go
    // at once, the sound lock once everything is up.
    SND_fn_vInitThreadSnd();
    QuitCriticalSectionTool();
    SND_fn_vInitErrorSnd();
    SND_fn_vSetSoftDirectory(Record.SoftDirectory ? Record.SoftDirectory : "");
    // The default type and the empty instance list are in place before the play layer and the
    // modules above it start.
    RegisterDefaultType();
    E.Instances = {};
    E.TopsByPlayId.clear();
    E.TopsByObject.clear();
    E.Listener = nullptr;
    InstallDefaultListenerCallbacks();
    E.PlayLayer = SndPlayLayerStart(Record.Window) == 0;
    SndRandomSeed();
    SndSettingsInit();
    // The project's table of contents is read into it: without it no
    // project loads.
    GTocOwned = !SndTocIsReady();
    SndTocInit();
    SndRegisterMapModule();
    SndRegisterBankModule();
    SndRegisterAtomicModule();
    // From here on, unloading a bank stops the sounds that still play its events.
    SndSetBankUnloadHooks(StopUnloadedEvent, nullptr);
    SndSetDefaultRollOffHook([](const float (&Distances)[4]) {
        const _SND_tdstRollOffParam RollOff{Distances[0], Distances[1], Distances[2], Distances[3]};
        SetDefaultRollOff(&RollOff);
    });
    // Set while the sound lock is still held, so a thread that waits for the lock finds the engine
    // complete.
    E.Started = true;
    SND_fn_vQuitCriticalSectionThreadSnd();
    return E.PlayLayer ? 1 : 0;
}

// Takes things down from the top: instances before the types they belong to, then the project, and
// the layers below last. Does nothing unless Init or Reset marked the engine as started.
void Shutdown()
{
    FEngine& E = Engine();
    if (!E.Started)
        return;
    DestroyListeners();
    SND_fn_vEnterCriticalSectionThreadSnd_();
    E.Started = false;
    while (E.Instances.First)
    {
        FInstance* I = E.Instances.First;
        ReleaseInstance(I);
    }
    FreeTypes();
    DestroyVolumeGroups();
    // Removed before the project is unloaded, so that the unloading does not call back into an
    // engine whose instances and types are already gone.
    SndSetBankUnloadHooks(nullptr, nullptr);
    SndUnloadProject();
    // Only a table of contents that Init itself made ready is taken down; one that existed before
    // stays for its owner.
    if (GTocOwned)
        SndTocShutdown();
    GTocOwned = false;
    if (E.PlayLayer)
    {
        SndSettingsShutdown();
        SndPlayLayerStop();
    }
    E.PlayLayer = false;
    E.Doppler = true;
    E.Source = nullptr;
    SND_fn_vDesInitSndData();
    SndDestroyNotificationRegistries();
    SND_fn_vSetSoftDirectory("");
    // The lock is left before the call that takes the thread layer down.
    SND_fn_vQuitCriticalSectionThreadSnd();
    SND_fn_vDesInitThreadSnd();
}

// Clears the engine's state without starting or stopping the layers below. Play ids begin at 1
// again, so ids from before the reset may come back for new sounds.
void Reset(bool Started)
{
    FEngine& E = Engine();
    {
        SndSoundLockScope Lock;
        while (E.Instances.First)
        {
            FInstance* I = E.Instances.First;
            ReleaseInstance(I);
        }
        FreeTypes();
        DestroyVolumeGroups();
    }
    DestroyListeners();
    E.Started = false;
    E.PlayLayer = false;
    E.Doppler = true;
    E.Source = nullptr;
    E.NextPlayId = 1;
    E.NextSynthKey = 0;
    E.MultiLayer = {};
    InstallDefaultListenerCallbacks();
    if (Started)
    {
        RegisterDefaultType();
        E.Started = true;
    }
}

bool IsStarted()
{
    return Engine().Started;
}

bool PlayLayerStarted()
{
    return Engine().PlayLayer;
}

// Splits the version text at its two dots: "24.6.0" gives 24, 6 and 0. The return value is the
// patch number, so the 0 returned here is a normal result.
int32_t GetVersion(int32_t& Major, int32_t& Minor, int32_t& Patch)
{
    Major = Minor = Patch = 0;
    char Text[16] = {};
    std::strncpy(Text, "24.6.0", sizeof(Text) - 1);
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

void SetReverbEffect(int32_t EffectId)
{
    SndSoundLockScope Lock;
    SndSetReverb(EffectId);
}

void SetDopplerFactor(float Factor)
{
    SndSoundLockScope Lock;
    // A factor of 0 also clears the engine's own Doppler flag; any other value sets it.
    Engine().Doppler = Factor != 0.f;
    SndSetDopplerFactor(ToReal(Factor));
}

// The voice manager answers 0 until it has started.
int32_t IsEAXCompatible()
{
    return SndVmIsEaxCompatible();
}

int32_t EnableEAX(int32_t Flag)
{
    return SndVmSetEax(Flag);
}

void* GetDirectSoundObject()
{
    return SndVmGetDeviceObject();
}

} // namespace SndEventEngine
