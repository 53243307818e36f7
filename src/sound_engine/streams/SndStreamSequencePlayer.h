#pragma once
// One theme channel: interactive music played as a sequence of streamed
// parts on one transition voice. While a part plays, the next one is
// already queued on the voice so the streams join without a gap. The
// channel plays a current theme element, may hold one queued element that
// takes over at the next transition, decides which part comes next, keeps
// the time offsets of parts that were skipped, and mutes or restores the
// tracks of multitrack parts around a switch. A theme element is one
// started theme: its parts expanded into entries, loops and repeats
// resolved. Everything runs under the sound engine's tool lock.

#include "sound_engine/base/SndReal.h"
#include "sound_engine/params/SndSoundParam.h"

#include <cstdint>
#include <memory>
#include <vector>

struct _tdstBlockResourceMem;

// A theme as the sequence reads it.
struct SndSequencePart
{
    const _tdstBlockResourceMem* Resource = nullptr;
    uint32_t Loop = 0;   // repeated Repeat times...
    uint32_t Group = 0;  // ...alone when set, else with the parts up to the next grouped one
    int32_t Repeat = 1;
};

struct SndSequenceTheme
{
    uint32_t LoopStart = 0;
    uint32_t RepeatCount = 0;    // 0: loops forever
    uint32_t Immediate = 0;      // a switch mutes the tracks at once
    uint32_t TransitionType = 0; // 3: switch at the matching position
    uint32_t TrackMask = 0;      // bit i: track i of a multitrack part
    float RestoreFade = 0.0f;
    float MuteFade = 0.0f;
    const SndSequencePart* EndPart = nullptr;
    const SndSequencePart* Parts = nullptr;
    uint32_t PartCount = 0;
};

// The sound engine's transition voice, as the channel drives it. A voice
// plays a part and asks its channel for the next one when the part nears
// its end (the theme manager's part-end callback), then reports that it
// moved on (the transition callback).
struct SndTransitionVoiceOps
{
    // A voice playing First: its handle, or -1.
    int32_t (*Play)(const _tdstBlockResourceMem* First, const _SoundParam* Params, int32_t Channel) = nullptr;
    // Non-zero, or 0 when the voice has ended.
    int32_t (*Continue)(int32_t Voice, const _SoundParam* Params) = nullptr;
    // 1 when the voice takes the part as its next one.
    int32_t (*SetNextTransition)(int32_t Voice, const _tdstBlockResourceMem* Part) = nullptr;
    void (*Finish)(int32_t Voice) = nullptr;
    void (*Pause)(int32_t Voice) = nullptr;
    void (*Resume)(int32_t Voice) = nullptr;
    // Seconds into the current part, -1 without a voice.
    float (*GetPosition)(int32_t Voice) = nullptr;
    // A part's length in seconds, -1 when it cannot be evaluated.
    float (*PartLength)(const _tdstBlockResourceMem* Part) = nullptr;
    // One track of a multitrack voice to a level (16.16 dB) over a fade.
    void (*SetTrackLevel)(int32_t Voice, uint32_t Track, SndReal Level, float Fade) = nullptr;
    // The two words of the last command, handed on at every transition.
    void (*SetWords)(int32_t Voice, const uint32_t Words[2]) = nullptr;
    // The voices' own per-frame step, ahead of the channels' checks.
    void (*Frame)() = nullptr;
};

class SndThemeElement
{
public:
    static constexpr uint32_t NoLoopIndex = 4095;
    static constexpr float Stopped = -2.0f;

    // Expands the theme: the parts once, then from the loop start for every
    // further repetition (once when the theme loops forever); parts whose
    // resource is not loaded are left out.
    SndThemeElement(const SndSequenceTheme* Theme, int32_t Id);

    int32_t GetId() const { return Id; }
    const SndSequenceTheme* GetTheme() const { return Theme; }
    uint32_t EntryCount() const { return uint32_t(Entries.size()); }
    const SndSequencePart* Entry(int32_t Index) const;
    const SndSequencePart* EndPart() const { return Theme->EndPart; }
    // The entry N from the first (the first at or beyond the count), with
    // the summed lengths of the entries before it (-1 when one is unknown).
    int32_t NthPart(uint32_t N, float& Time, float (*Length)(const _tdstBlockResourceMem*)) const;
    // The entry after Index: at the end, the loop start for a theme that
    // loops forever, else -1.
    int32_t FindNext(int32_t Index) const;
    uint32_t SetLoopPosition(uint32_t N) const { return N < Entries.size() ? N : 0; }
    void Stop() { StartTime = Stopped; }
    bool IsActive() const { return StartTime != Stopped; }

    float StartTime = 0.0f;
    bool StopRequested = false;
    bool Active = false;
    uint32_t LoopPosition = 0;
    uint32_t LoopIndex = NoLoopIndex;

private:
    const SndSequenceTheme* Theme;
    int32_t Id;
    std::vector<const SndSequencePart*> Entries;
};

class SndStreamSequencePlayer
{
public:
    enum EState
    {
        New = 1,
        Next = 2,       // the next part of the same element
        Switch = 3,     // the queued element from its start
        EndPart = 4,    // the current element's end part
        Matching = 5,   // the queued element at the matching position
        Finished = 6,
    };
    static constexpr int32_t EndEntry = -1;
    static constexpr int32_t NoEntry = -2;

    SndStreamSequencePlayer(int32_t Channel, bool Linkable, const SndTransitionVoiceOps* Voices);
    ~SndStreamSequencePlayer();

    int32_t GetChannel() const { return Channel; }
    bool IsLinkable() const { return Linkable; }
    int32_t GetState() const { return State; }
    int32_t GetVoice() const { return Voice; }

    // The channel takes the element (made by the caller for it).
    void AddElement(std::unique_ptr<SndThemeElement> Element, uint32_t LoopIndex);
    // Plays the current element: the voice, or -1.
    int32_t Start(const _SoundParam* Params);
    // The voice's callbacks: it needs its next part; it moved on to it.
    void OnPartEnd();
    void OnTransition();
    // The per-frame check of a pending mute.
    void Frame();
    // 0 when the element was finished and is freed now, else 1.
    int32_t Release(int32_t Element);
    int32_t Command(int32_t Element, const _SoundParam* Params, const uint32_t Words[2]);
    void StopAll(int32_t Element);
    void Pause();
    void Resume();
    float GetPosition(int32_t Element) const;
    bool IsIdle() const { return !Current && !Queued && Finished_.empty(); }
    bool Plays(int32_t Element) const;
    // State 6 with its voice ended, or nothing left to play.
    bool IsFinished() const { return IsIdle() || (State == Finished && Voice == -1); }
    // The voice reported the end of its last part.
    void VoiceEnded();

    // Tests.
    float TimeOffset() const { return Offset; }
    bool TracksMuted() const { return Muted; }
    bool MutePending() const { return FadePending; }
    const SndThemeElement* CurrentElement() const { return Current; }
    const SndThemeElement* QueuedElement() const { return Queued; }
    const SndThemeElement* PlayingElement() const { return Playing; }

private:
    struct FPart
    {
        SndThemeElement* Element = nullptr;
        int32_t Entry = NoEntry; // EndEntry for the element's end part
        const SndSequencePart* Part() const;
        bool operator==(const FPart& Other) const = default;
    };
    FPart NextPart(int32_t& Kind);
    FPart PartAt(SndThemeElement* Element, uint32_t Index);
    void Advance();
    void ToFinished(SndThemeElement*& Element);
    void Free(SndThemeElement* Element);
    SndThemeElement* Find(int32_t Id) const;
    float Length(const FPart& Part) const;
    void MuteTracks();
    void MuteNow(float Fade);
    void RestoreTracks();
    uint32_t TrackCount(const FPart& Of) const;
    void EndChannel();

    const SndTransitionVoiceOps* Ops;
    int32_t State = New;
    int32_t Voice = -1;
    int32_t Channel;
    float Offset = 0.0f;
    SndThemeElement* Current = nullptr;
    SndThemeElement* Playing = nullptr;
    SndThemeElement* Queued = nullptr;
    SndThemeElement* Last = nullptr;
    std::vector<SndThemeElement*> Finished_;
    FPart CurrentPart;
    FPart LastPart;
    std::vector<FPart> Records;
    bool FadePending = false;
    bool Muted = false;
    bool Linkable;
    uint32_t Words[2] = {};
    std::vector<std::unique_ptr<SndThemeElement>> Owned;
};
