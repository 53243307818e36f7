/*
 * Plays themes, which are lists of sound parts, one after another on a single voice driven through
 * the Ops table. A theme element unrolls its theme into a flat entry list, and the player holds a
 * current element and at most one queued. Start plays the first part; after that OnPartEnd chooses
 * the following part and hands it to the voice, while OnTransition accounts for the part that is
 * over. Records lists the parts handed over, oldest first, because the choice runs ahead of the
 * sound: Current is the element being chosen from, Playing the one being heard.
 */
#include "sound_engine/streams/SndStreamSequencePlayer.h"

#include "sound_engine/resources/SndResource.h"

#include <algorithm>

namespace
{
constexpr SndReal MutedLevel = -0x600000; // -96 dB
// TrackMask is tested with 1u << Track, so a track index has to stay below 32.
constexpr uint32_t MaxTracks = 32;

bool Loaded(const SndSequencePart& Part)
{
    return Part.Resource && Part.Resource->Type != SndResUnloaded;
}
} // namespace

// ---- theme elements --------------------------------------------------------------

SndThemeElement::SndThemeElement(const SndSequenceTheme* Theme, int32_t Id) : Theme(Theme), Id(Id)
{
    const uint32_t Count = Theme->Parts ? Theme->PartCount : 0;
    // A RepeatCount of 0 means endless: the list is unrolled once and FindNext wraps it.
    const uint32_t Passes = std::max<uint32_t>(Theme->RepeatCount, 1);
    for (uint32_t Pass = 0; Pass < Passes; ++Pass)
    {
        // Later passes begin at LoopStart. Parts A B C with LoopStart 1 and RepeatCount 3 give A B
        // C B C B C.
        for (uint32_t I = Pass ? Theme->LoopStart : 0; I < Count; ++I)
        {
            const SndSequencePart& Part = Theme->Parts[I];
            // Parts that are not loaded get no entry, so an entry index can differ from the part's
            // index in the theme.
            if (!Loaded(Part))
                continue;
            if (!Part.Loop)
            {
                Entries.push_back(&Part);
                continue;
            }
            // A looping part repeats alone, or with the following parts up
            // to and including the next grouped one.
            uint32_t End = I;
            // If part 1 loops with Repeat 2 and part 3 is the next grouped one, the entries are 1
            // 2 3 1 2 3 and the scan goes on at part 4. With no grouped part ahead, the range runs
            // to the last part.
            if (!Part.Group)
            {
                End = I + 1;
                while (End < Count && !Theme->Parts[End].Group)
                    ++End;
                End = std::min(End, Count - 1);
            }
            // A Repeat of 0 or less adds nothing, yet the scan still moves past the whole range.
            // Loop flags of parts inside the range are not looked at.
            for (int32_t R = 0; R < Part.Repeat; ++R)
                for (uint32_t J = I; J <= End; ++J)
                    if (Loaded(Theme->Parts[J]))
                        Entries.push_back(&Theme->Parts[J]);
            I = End;
        }
    }
}

const SndSequencePart* SndThemeElement::Entry(int32_t Index) const
{
    // The end part is not in Entries; this reserved index is how an FPart refers to it.
    if (Index == SndStreamSequencePlayer::EndEntry)
        return Theme->EndPart;
    return Index >= 0 && uint32_t(Index) < Entries.size() ? Entries[Index] : nullptr;
}

// Time receives the summed lengths of the entries before N: lengths 2.0 and 3.5 give 5.5 for N =
// 2. One unknown length turns the sum into -1 for good. An N past the end falls back to entry 0
// with time 0.
int32_t SndThemeElement::NthPart(uint32_t N, float& Time, float (*Length)(const _tdstBlockResourceMem*)) const
{
    Time = 0.0f;
    if (Entries.empty())
        return SndStreamSequencePlayer::NoEntry;
    if (N >= Entries.size())
        return 0;
    for (uint32_t I = 0; I < N; ++I)
    {
        const float Each = Length ? Length(Entries[I]->Resource) : -1.0f;
        Time = Each < 0.0f || Time < 0.0f ? -1.0f : Time + Each;
    }
    return int32_t(N);
}

int32_t SndThemeElement::FindNext(int32_t Index) const
{
    if (Index < 0)
        return SndStreamSequencePlayer::NoEntry;
    if (uint32_t(Index) + 1 < Entries.size())
        return Index + 1;
    // Finite repeats are already unrolled in Entries, so only an endless theme has a follower
    // after its last entry.
    if (Theme->RepeatCount == 0 && Theme->LoopStart < Entries.size())
        return int32_t(Theme->LoopStart);
    return SndStreamSequencePlayer::NoEntry;
}

// ---- the channel -----------------------------------------------------------------

const SndSequencePart* SndStreamSequencePlayer::FPart::Part() const
{
    return Element ? Element->Entry(Entry) : nullptr;
}

SndStreamSequencePlayer::SndStreamSequencePlayer(int32_t Channel, bool Linkable, const SndTransitionVoiceOps* Voices)
    : Ops(Voices), Channel(Channel), Linkable(Linkable)
{
}

SndStreamSequencePlayer::~SndStreamSequencePlayer()
{
    if (Voice != -1 && Ops->Finish)
        Ops->Finish(Voice);
}

SndThemeElement* SndStreamSequencePlayer::Find(int32_t Id) const
{
    for (const auto& Each : Owned)
        if (Each->GetId() == Id)
            return Each.get();
    return nullptr;
}

bool SndStreamSequencePlayer::Plays(int32_t Id) const
{
    const SndThemeElement* Element = Find(Id);
    return Element && (Element == Current || Element == Queued ||
                       std::find(Finished_.begin(), Finished_.end(), Element) != Finished_.end());
}

// Clears the caller's pointer but keeps the element in Owned, since Records may still refer to it
// until Free runs.
void SndStreamSequencePlayer::ToFinished(SndThemeElement*& Element)
{
    if (Element && std::find(Finished_.begin(), Finished_.end(), Element) == Finished_.end())
        Finished_.push_back(Element);
    Element = nullptr;
}

void SndStreamSequencePlayer::Free(SndThemeElement* Element)
{
    if (!Element)
        return;
    // These raw pointers have to go before Owned drops the element, which destroys it.
    std::erase(Finished_, Element);
    std::erase_if(Records, [Element](const FPart& Each) { return Each.Element == Element; });
    for (SndThemeElement** Each : {&Current, &Playing, &Queued, &Last})
        if (*Each == Element)
            *Each = nullptr;
    if (CurrentPart.Element == Element)
        CurrentPart = {};
    if (LastPart.Element == Element)
        LastPart = {};
    std::erase_if(Owned, [Element](const auto& Each) { return Each.get() == Element; });
}

float SndStreamSequencePlayer::Length(const FPart& Part) const
{
    const SndSequencePart* Stored = Part.Part();
    return Stored && Ops->PartLength ? Ops->PartLength(Stored->Resource) : -1.0f;
}

void SndStreamSequencePlayer::AddElement(std::unique_ptr<SndThemeElement> Element, uint32_t LoopIndex)
{
    SndThemeElement* Added = Element.get();
    Added->LoopIndex = LoopIndex;
    Owned.push_back(std::move(Element));
    if (!Current)
    {
        Current = Added;
        return;
    }
    // A second queued element drops the first.
    if (Queued)
    {
        Queued->Stop();
        ToFinished(Queued);
    }
    Queued = Added;
    // Transition type 3 swaps themes at the matching position, so the outgoing theme's masked
    // tracks are faded out ahead of the switch.
    if (Current->GetTheme()->TransitionType == 3)
        MuteTracks();
}

// Adds the skipped time to Offset, which becomes the element's StartTime once it is heard. As this
// changes state, NextPart should run once per step.
SndStreamSequencePlayer::FPart SndStreamSequencePlayer::PartAt(SndThemeElement* Element, uint32_t Index)
{
    float Skipped = 0.0f;
    const int32_t Entry = Element->NthPart(Index, Skipped, Ops->PartLength);
    Offset = Skipped < 0.0f || Offset < 0.0f ? -1.0f : Offset + Skipped;
    return {Element, Entry};
}

// Chooses what follows CurrentPart and reports through Kind how Advance must treat it. An empty
// part with Kind Finished means that nothing follows.
SndStreamSequencePlayer::FPart SndStreamSequencePlayer::NextPart(int32_t& Kind)
{
    Kind = Finished;
    if (State == Finished || !Current)
        return {};
    const bool HasEnd = Current->EndPart() && CurrentPart != FPart{Current, EndEntry};
    if (Queued)
    {
        const bool Matching = Current->GetTheme()->TransitionType == 3;
        if (Matching)
        {
            Kind = EState::Matching;
            // Without an index of its own, the queued theme enters one past the current position:
            // from 4 it starts at entry 5, or at entry 0 if it is too short. The current theme's
            // end part is skipped.
            return PartAt(Queued, Queued->LoopIndex != SndThemeElement::NoLoopIndex ? Queued->LoopIndex
                                                                                     : Current->LoopPosition + 1);
        }
        // The end part goes first; on the next call CurrentPart is that end part, HasEnd is false
        // and the switch follows.
        if (HasEnd)
        {
            Kind = EndPart;
            return {Current, EndEntry};
        }
        Kind = Switch;
        if (Queued->LoopIndex != SndThemeElement::NoLoopIndex)
            return PartAt(Queued, Queued->LoopIndex);
        return {Queued, Queued->EntryCount() ? 0 : NoEntry};
    }
    if (CurrentPart.Element != Current || CurrentPart.Entry == NoEntry)
    {
        Kind = Next;
        return {Current, Current->EntryCount() ? 0 : NoEntry};
    }
    const int32_t After = CurrentPart.Entry == EndEntry ? NoEntry : Current->FindNext(CurrentPart.Entry);
    if (After != NoEntry)
    {
        Kind = Next;
        return {Current, After};
    }
    if (!Current->StopRequested && HasEnd)
    {
        Kind = EndPart;
        return {Current, EndEntry};
    }
    return {};
}

// Leaves Voice and Records alone, so parts already handed over can play out and still be accounted
// for by OnTransition.
void SndStreamSequencePlayer::EndChannel()
{
    ToFinished(Current);
    State = Finished;
}

void SndStreamSequencePlayer::Advance()
{
    int32_t Kind = Finished;
    FPart Part = NextPart(Kind);
    if (Kind == Switch || Kind == EState::Matching)
    {
        Queued->LoopPosition = Queued->LoopIndex != SndThemeElement::NoLoopIndex ? Queued->LoopIndex
                               : Kind == EState::Matching                       ? Current->LoopPosition + 1
                                                                                 : 0;
        Queued->LoopPosition = Queued->SetLoopPosition(Queued->LoopPosition);
        // Last must be taken before ToFinished clears Current; RestoreTracks needs the outgoing
        // theme's mask and restore fade.
        Last = Current;
        ToFinished(Current);
        Current = Queued;
        Queued = nullptr;
    }
    else if (Kind == EndPart)
        Current->StopRequested = true;
    // When there is no part, no voice or the voice refuses the part, the channel ends. After a
    // switch this finishes the newly current element as well.
    if (!Part.Part() || Voice == -1 || !Ops->SetNextTransition(Voice, Part.Part()->Resource))
    {
        EndChannel();
        return;
    }
    CurrentPart = Part;
    Records.push_back(Part);
    State = Kind;
}

int32_t SndStreamSequencePlayer::Start(const _SoundParam* Params)
{
    if (!Current || Voice != -1)
        return -1;
    FPart Part;
    if (Current->LoopIndex != SndThemeElement::NoLoopIndex)
    {
        Part = PartAt(Current, Current->LoopIndex);
        Current->LoopPosition = Current->SetLoopPosition(Current->LoopIndex);
    }
    else
        Part = {Current, Current->EntryCount() ? 0 : NoEntry};
    if (!Part.Part())
    {
        EndChannel();
        return -1;
    }
    Voice = Ops->Play(Part.Part()->Resource, Params, Channel);
    if (Voice == -1)
    {
        EndChannel();
        return -1;
    }
    Playing = Current;
    Current->Active = true;
    // A start inside the theme counts the skipped parts: with LoopIndex 2 and lengths 4 and 3,
    // StartTime is 7.
    Current->StartTime = Offset;
    Offset = 0.0f;
    Records.push_back(Part);
    CurrentPart = LastPart = Part;
    State = Next;
    return Voice;
}

void SndStreamSequencePlayer::OnPartEnd()
{
    Advance();
}

void SndStreamSequencePlayer::OnTransition()
{
    if (Records.empty())
        return;
    const FPart Done = Records.front();
    SndThemeElement* Element = Done.Element;
    LastPart = Done;
    // Words stored by Command reach the voice here, at a part boundary.
    if (Ops->SetWords && Voice != -1)
        Ops->SetWords(Voice, Words);
    if (Element)
    {
        const uint32_t Count = Element->EntryCount();
        // Wraps after the last entry, for example from 3 to 0 with 4 entries; the test avoids a
        // division by zero.
        Element->LoopPosition = Count ? (Element->LoopPosition + 1) % Count : 0;
        const float PartLength = Length(Done);
        const SndSequenceTheme& Theme = *Element->GetTheme();
        auto Grow = [Element, PartLength] {
            if (!Element->IsActive())
                return;
            Element->StartTime = PartLength < 0.0f || Element->StartTime < 0.0f ? -1.0f : Element->StartTime + PartLength;
        };
        if (Done.Entry >= 0 && uint32_t(Done.Entry) + 1 == Count)
        {
            if (Theme.RepeatCount == 0)
            {
                // A theme that loops forever starts its time again at the loop start.
                float Before = 0.0f;
                if (Theme.LoopStart)
                    Element->NthPart(Theme.LoopStart, Before, Ops->PartLength);
                // With lengths 4, 3, 3 and LoopStart 1 the time goes back to 4, not to 0.
                Element->StartTime = Before;
            }
            else if (!Element->EndPart())
                Element->Stop();
            else
                Grow();
        }
        else if (Done.Entry == EndEntry)
            Element->Stop();
        else
            Grow();
    }
    Records.erase(Records.begin());
    // A different element at the front means the switch chosen earlier by Advance is now heard.
    // Playing moves on here, and the new element takes over the time collected in Offset.
    if (!Records.empty() && Records.front().Element != Element)
    {
        RestoreTracks();
        if (Element)
            Element->Active = false;
        Playing = Records.front().Element;
        if (Playing)
        {
            Playing->Active = true;
            Playing->StartTime = Offset;
        }
        Offset = 0.0f;
    }
}

void SndStreamSequencePlayer::VoiceEnded()
{
    // The voice is already gone, so it is not finished through Ops, and -1 keeps the destructor
    // from doing so. Its pending records can see no more transitions.
    Voice = -1;
    Records.clear();
    if (Current)
        EndChannel();
    State = Finished;
}

// Returns 1 while the element must stay. A finished element is kept as long as it is active on a
// live voice; otherwise it is freed and the answer is 0, as for an unknown Id.
int32_t SndStreamSequencePlayer::Release(int32_t Id)
{
    SndThemeElement* Element = Find(Id);
    if (!Element)
        return 0;
    if (std::find(Finished_.begin(), Finished_.end(), Element) != Finished_.end() &&
        !(Element->Active && Element->IsActive() && Voice != -1))
    {
        Free(Element);
        return 0;
    }
    return 1;
}

int32_t SndStreamSequencePlayer::Command(int32_t Id, const _SoundParam* Params, const uint32_t NewWords[2])
{
    SndThemeElement* Element = Find(Id);
    if (!Element)
        return 0;
    if (NewWords)
        std::copy_n(NewWords, 2, Words);
    // An element that is neither chosen from, queued nor heard has no claim on the voice, so the
    // command can merely release it.
    if (Element != Current && Element != Queued && Element != Playing)
        return Release(Id);
    const int32_t Answer = Voice != -1 && Ops->Continue ? Ops->Continue(Voice, Params) : 0;
    if (Answer)
        return Element == Queued ? Answer : 1;
    // The voice has gone: so has the element.
    Voice = -1;
    Free(Element);
    if (!Current && !Queued)
        State = Finished;
    return 0;
}

void SndStreamSequencePlayer::StopAll(int32_t Id)
{
    if (Voice != -1 && Ops->Finish)
        Ops->Finish(Voice);
    Voice = -1;
    // Both elements are retired first, then just the one named by Id is freed; the other stays
    // owned until it is released by its own Id.
    ToFinished(Current);
    ToFinished(Queued);
    Playing = nullptr;
    Free(Find(Id));
    Records.clear();
    FadePending = false;
    State = Finished;
}

void SndStreamSequencePlayer::Pause()
{
    if (Voice != -1 && Ops->Pause)
        Ops->Pause(Voice);
}

void SndStreamSequencePlayer::Resume()
{
    if (Voice != -1 && Ops->Resume)
        Ops->Resume(Voice);
}

float SndStreamSequencePlayer::GetPosition(int32_t Id) const
{
    const SndThemeElement* Element = Find(Id);
    if (!Element)
        return -1.0f;
    if (Element != Playing)
        return Element->StartTime;
    if (Voice == -1 || !Ops->GetPosition)
        return -1.0f;
    // A negative StartTime marks an unknown offset; adding the voice's position would make it look
    // like a real time.
    if (Element->StartTime < 0.0f)
        return Element->StartTime;
    const float Position = Ops->GetPosition(Voice);
    const float LastLength = Length(LastPart);
    return Element->StartTime + (LastLength >= 0.0f && Position > LastLength ? LastLength : Position);
}

// ---- track muting ----------------------------------------------------------------

uint32_t SndStreamSequencePlayer::TrackCount(const FPart& Of) const
{
    const SndSequencePart* Part = Of.Part();
    if (!Part || !Part->Resource || Part->Resource->Type != SndResMultitrack)
        return 0;
    return std::min(Part->Resource->Multitrack.TrackCount, MaxTracks);
}

void SndStreamSequencePlayer::MuteNow(float Fade)
{
    FadePending = false;
    Muted = true;
    if (Voice == -1 || !Ops->SetTrackLevel)
        return;
    // Bit N of the mask stands for track N, so a mask of 5 mutes tracks 0 and 2.
    const uint32_t Mask = Current ? Current->GetTheme()->TrackMask : 0;
    for (uint32_t Track = 0; Track < TrackCount(CurrentPart); ++Track)
        if (Mask & (1u << Track))
            Ops->SetTrackLevel(Voice, Track, MutedLevel, Fade);
}

void SndStreamSequencePlayer::MuteTracks()
{
    if (!Current || !TrackCount(CurrentPart))
        return;
    const SndSequenceTheme& Theme = *Current->GetTheme();
    if (Theme.Immediate)
    {
        MuteNow(Theme.MuteFade);
        return;
    }
    // Times the fade to finish with the part. With length 10 and MuteFade 2, position 7 leaves 3,
    // so Frame starts it later; position 9 leaves 1, so it starts now and lasts 1. An unknown
    // length makes Left negative and mutes without a fade.
    const float Left = Length(CurrentPart) - (Voice != -1 && Ops->GetPosition ? Ops->GetPosition(Voice) : 0.0f);
    if (Left > Theme.MuteFade)
        FadePending = true;
    else
        MuteNow(std::max(Left, 0.0f));
}

// Has to be called regularly while a fade is pending, as nothing else starts it. MuteNow clears
// FadePending, so it starts once.
void SndStreamSequencePlayer::Frame()
{
    if (!FadePending || !Current || Voice == -1)
        return;
    const float Left = Length(CurrentPart) - (Ops->GetPosition ? Ops->GetPosition(Voice) : 0.0f);
    if (Left <= Current->GetTheme()->MuteFade)
        MuteNow(std::max(Left, 0.0f));
}

void SndStreamSequencePlayer::RestoreTracks()
{
    if (!Muted && !FadePending)
        return;
    FadePending = false;
    Muted = false;
    // By the time a switch is heard, Current is already the new element, so the muting theme is
    // found in Last.
    const SndThemeElement* Owner = Last ? Last : Current;
    if (Voice == -1 || !Ops->SetTrackLevel || !Owner)
        return;
    const SndSequenceTheme& Theme = *Owner->GetTheme();
    // Resets the tracks outside the mask too, but at once; the masked ones return over
    // RestoreFade.
    for (uint32_t Track = 0; Track < TrackCount(LastPart); ++Track)
        Ops->SetTrackLevel(Voice, Track, 0, (Theme.TrackMask & (1u << Track)) ? Theme.RestoreFade : 0.0f);
}
