/*
 * Lets impact, rolling and scraping plays started under one key share a single voice. SndSynthPlay
 * takes the voice of a live play of the key or creates one, then links a new record into both the
 * global list and the key's group. Later calls reach the voice through the record. When the voice
 * ends, the key's live records are marked finished and lose their voice pointer together. A marked
 * record stays allocated until a later call frees it, and a group goes with its last record.
 */
#include "sound_engine/plays/SndSynthPlays.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndLists.h"
#include "sound_engine/base/SndThread.h"

#include <new>

struct SndSynthGroup
{
    uint32_t Key = 0;
    // Holds finished records too until they are freed, so its Count can exceed the number of live
    // plays.
    SndPtrList Plays;
};

namespace
{

SndPtrList GPlays; // newest at the head
// At most one group per key, because SndSynthPlay looks the key up before adding one.
SndPtrList GGroups;

SndSynthTool* ToolOf(SndVoice* Voice)
{
    return Voice && Voice->ToolKind == SndToolSynth ? static_cast<SndSynthTool*>(Voice->Tool) : nullptr;
}

bool Live(const SndSynthPlayRecord* Play)
{
    return Play && !Play->Finished;
}

SndSynthGroup* FindGroup(uint32_t Key)
{
    for (SndPtrNode* Node = GGroups.Head; Node; Node = Node->Next)
        if (static_cast<SndSynthGroup*>(Node->Data)->Key == Key)
            return static_cast<SndSynthGroup*>(Node->Data);
    return nullptr;
}

// The group was built by placement new in sound memory, hence the explicit destructor call before
// the free. Its node leaves the list first, so no lookup can reach a dead group.
void FreeGroup(SndSynthGroup* Group)
{
    for (SndPtrNode* Node = GGroups.Head; Node; Node = Node->Next)
    {
        if (Node->Data == Group)
        {
            GGroups.Remove(Node);
            break;
        }
    }
    Group->~SndSynthGroup();
    SND_fn_vFreeSnd(Group);
}

// Every live play of the key (of the kind, unless -1) is over.
void FinishKey(uint32_t Key, int32_t Kind)
{
    for (SndPtrNode* Node = GPlays.Head; Node; Node = Node->Next)
    {
        auto* Play = static_cast<SndSynthPlayRecord*>(Node->Data);
        if (Live(Play) && Play->Key == Key && (Kind == -1 || Play->Kind == Kind))
        {
            // The record is only marked, since its caller may still hold the pointer. Clearing
            // Voice keeps later calls off a voice that has ended or now belongs to a newer play.
            Play->Finished = 1;
            Play->Voice = nullptr;
        }
    }
}

// Counts marks rather than nodes: after a rolling play replaces another of its key, the group may
// hold two records but only one is live.
uint32_t LivePlaysOfGroup(const SndSynthGroup* Group)
{
    uint32_t Count = 0;
    for (SndPtrNode* Node = Group->Plays.Head; Node; Node = Node->Next)
        Count += Live(static_cast<SndSynthPlayRecord*>(Node->Data));
    return Count;
}

void Unlink(SndPtrList& List, void* Data)
{
    for (SndPtrNode* Node = List.Head; Node; Node = Node->Next)
    {
        if (Node->Data == Data)
        {
            List.Remove(Node);
            return;
        }
    }
}

// Leaves the voice alone: the caller stops it first or leaves it to the key's other plays. The
// group may be freed here too, so neither pointer may be used afterwards.
void FreePlay(SndSynthPlayRecord* Play)
{
    Unlink(GPlays, Play);
    if (SndSynthGroup* Group = Play->Group)
    {
        Unlink(Group->Plays, Play);
        if (Group->Plays.Count == 0)
            FreeGroup(Group);
    }
    Play->~SndSynthPlayRecord();
    SND_fn_vFreeSnd(Play);
}

// A null voice or one without a synth tool counts as idle; that test comes first, so ToolState is
// read only on a real synth voice.
bool VoiceIdle(SndVoice* Voice)
{
    return !ToolOf(Voice) || Voice->ToolState == 2;
}

} // namespace

SndVoice* SndPlaySynthVoice(SndVoice* Shared, const _tdstBlockResourceMem* Resource, const _SoundParam* Params,
                            const SndSynthRequest& Request, int32_t Priority, int32_t QuietDrop)
{
    // With a shared voice, Resource, Params, Priority and QuietDrop go unused; only the request
    // reaches it.
    SndVoice* Voice = Shared ? Shared : g_SndVoiceManager.CreateSynthVoice(Resource, Params, Priority, QuietDrop);
    if (!Voice)
        return nullptr;
    if (g_SndVoiceManager.PlaySynth(Voice, Request))
        return Voice;
    // A voice created here has no other user and is stopped on failure, while a shared one may
    // still carry other plays.
    if (!Shared)
        g_SndVoiceManager.Stop(Voice);
    return nullptr;
}

int32_t SndUpdateSynthComponent(SndVoice* Voice, const SndSynthRequest& Request)
{
    return g_SndVoiceManager.UpdateSynth(Voice, Request);
}

int32_t SndStopSynthComponent(SndVoice* Voice, int32_t Kind)
{
    return g_SndVoiceManager.StopComponent(Voice, Kind);
}

bool SndSynthComponentPlaying(SndVoice* Voice, int32_t Kind)
{
    return Kind == SndSynthImpact    ? g_SndVoiceManager.ImpactPlaying(Voice)
           : Kind == SndSynthRolling ? g_SndVoiceManager.RollingPlaying(Voice)
                                     : g_SndVoiceManager.ScrapingPlaying(Voice);
}

SndSynthPlayRecord* SndSynthPlay(uint32_t Key, const _tdstBlockResourceMem* Resource, const _SoundParam* Params,
                                 const SndSynthRequest& Request, int32_t Priority, int32_t QuietDrop)
{
    if (!Resource || !Params)
        return nullptr;
    // The voice to share: the key's play of this kind (which the new play
    // replaces), else any live play of the key.
    SndVoice* Shared = nullptr;
    for (SndPtrNode* Node = GPlays.Head; Node && !Shared; Node = Node->Next)
    {
        auto* Play = static_cast<SndSynthPlayRecord*>(Node->Data);
        if (Live(Play) && Play->Key == Key && Play->Kind == Request.Kind)
            Shared = Play->Voice;
    }
    // Must run before the new record is linked, or the new play, having the same key and kind,
    // would be marked finished as well.
    if (Shared)
        FinishKey(Key, Request.Kind);
    // Example: with a rolling play live on key 7, a new impact finds no impact to replace and
    // takes the rolling play's voice here; both records then stay live.
    for (SndPtrNode* Node = GPlays.Head; Node && !Shared; Node = Node->Next)
    {
        auto* Play = static_cast<SndSynthPlayRecord*>(Node->Data);
        if (Live(Play) && Play->Key == Key)
            Shared = Play->Voice;
    }
    SndSynthGroup* Group = FindGroup(Key);
    const bool Created = Group == nullptr;
    if (Created)
    {
        void* Memory = SND_fn_pvMallocSnd(sizeof(SndSynthGroup));
        if (!Memory)
            return nullptr;
        Group = new (Memory) SndSynthGroup();
        Group->Key = Key;
        if (!GGroups.Append(Group))
        {
            Group->~SndSynthGroup();
            SND_fn_vFreeSnd(Memory);
            return nullptr;
        }
    }
    SndVoice* Voice = SndPlaySynthVoice(Shared, Resource, Params, Request, Priority, QuietDrop);
    void* Memory = Voice ? SND_fn_pvMallocSnd(sizeof(SndSynthPlayRecord)) : nullptr;
    SndSynthPlayRecord* Play = Memory ? new (Memory) SndSynthPlayRecord() : nullptr;
    if (Play)
    {
        Play->Kind = Request.Kind;
        Play->Key = Key;
        Play->Voice = Voice;
        Play->Group = Group;
        Play->Resource = Resource;
        // The node is reserved before the group append, so the record ends up in both lists or in
        // neither.
        SndPtrNode* Head = GPlays.NewNode(nullptr, GPlays.Head);
        if (Head && Group->Plays.Append(Play))
        {
            Head->Data = Play;
            (GPlays.Head ? GPlays.Head->Previous : GPlays.Tail) = Head;
            GPlays.Head = Head;
            return Play;
        }
        if (Head)
        {
            // NewNode has already counted the node, which was never linked, so the count is taken
            // back by hand.
            --GPlays.Count;
            SND_fn_vFreeSnd(Head);
        }
        Play->~SndSynthPlayRecord();
        SND_fn_vFreeSnd(Play);
    }
    if (Voice && !Shared)
        g_SndVoiceManager.Stop(Voice);
    // Only a group made by this call can be empty here; an older one still has its records.
    if (Created && Group->Plays.Count == 0)
        FreeGroup(Group);
    return nullptr;
}

// Polling also cleans up: an answer of 1 means the record has been freed and the pointer must be
// dropped, while 0 keeps it valid.
int32_t SndSynthIsOver(SndSynthPlayRecord* Play)
{
    if (!Play)
        return 1;
    if (Live(Play) && Play->Voice && g_SndVoiceManager.IsPlaying(Play->Voice, SndMarkerRequest{}))
        return 0;
    FinishKey(Play->Key, -1);
    FreePlay(Play);
    return 1;
}

// An answer of 1 keeps the record, and the caller has to ask again; 0 means it is gone. Example:
// on a busy voice with no impact sounding, a rolling play beside a live scraping play is freed at
// once, but a rolling play alone answers 1.
int32_t SndSynthStop(SndSynthPlayRecord* Play)
{
    if (!Play)
        return 0;
    if (Live(Play) && Play->Voice)
    {
        const bool Only = LivePlaysOfGroup(Play->Group) == 1;
        if (VoiceIdle(Play->Voice))
        {
            if (Only)
            {
                g_SndVoiceManager.Stop(Play->Voice);
                Play->Voice = nullptr;
            }
            FinishKey(Play->Key, SndSynthImpact);
        }
        else if (SndSynthComponentPlaying(Play->Voice, SndSynthImpact) || Only)
            return 1;
    }
    FreePlay(Play);
    return 0;
}

int32_t SndSynthUpdate(SndSynthPlayRecord* Play, const _SoundParam* Params)
{
    if (!Play)
        return 0;
    if (Live(Play) && Play->Voice)
    {
        // A null answer means the shared voice has ended, so the key's other plays are finished
        // along with this one.
        if (g_SndVoiceManager.Update(Play->Voice, Params, nullptr))
            return 1;
        FinishKey(Play->Key, -1);
    }
    FreePlay(Play);
    return 0;
}

int32_t SndSynthUpdateComponent(SndSynthPlayRecord* Play, const SndSynthRequest& Request)
{
    if (!Play)
        return 0;
    // A play whose component has gone silent is dropped if others of its key are live; as the sole
    // live play it still passes the request on, which can start its component again.
    if (Live(Play) && Play->Voice &&
        (SndSynthComponentPlaying(Play->Voice, Request.Kind) || LivePlaysOfGroup(Play->Group) == 1))
    {
        if (SndUpdateSynthComponent(Play->Voice, Request) == 1)
            return 1;
        FinishKey(Play->Key, -1);
    }
    FreePlay(Play);
    return 0;
}

// Stopping the shared voice silences the key's other kinds too; their records are marked finished
// and remain for their own callers to free.
void SndSynthStopNow(SndSynthPlayRecord* Play)
{
    if (!Play)
        return;
    if (Live(Play) && Play->Voice)
        g_SndVoiceManager.Stop(Play->Voice);
    FinishKey(Play->Key, -1);
    FreePlay(Play);
}

int32_t SndSynthRelease(SndSynthPlayRecord* Play)
{
    if (!Play || !Live(Play) || !Play->Voice)
        return 0;
    Play->Released = 1;
    SndVoice* Voice = Play->Voice;
    if (SndStopSynthComponent(Voice, Play->Kind) == 0)
    {
        FinishKey(Play->Key, -1);
        FreePlay(Play);
        return 0;
    }
    // The voice is kept while it is still busy or another play of the key needs it, and so is this
    // record.
    if (!VoiceIdle(Voice) || LivePlaysOfGroup(Play->Group) > 1)
        return 1;
    g_SndVoiceManager.Stop(Voice);
    FinishKey(Play->Key, -1);
    FreePlay(Play);
    return 0;
}

// Acts on the whole voice, so the key's other components pause as well. Live also screens out
// null.
void SndSynthPause(SndSynthPlayRecord* Play)
{
    if (Live(Play) && Play->Voice)
        g_SndVoiceManager.Pause(Play->Voice);
}

void SndSynthResume(SndSynthPlayRecord* Play)
{
    if (Live(Play) && Play->Voice)
        g_SndVoiceManager.Resume(Play->Voice);
}

float SndSynthGetTime(SndSynthPlayRecord*, int32_t)
{
    return -1.0f;
}

uint32_t SndSynthIsFinished(const SndSynthPlayRecord* Play)
{
    return Play ? Play->Finished : 1;
}

void SndSynthStopBeforeUnload(const _tdstBlockResourceMem* Resource)
{
    for (SndPtrNode* Node = GPlays.Head; Node;)
    {
        auto* Play = static_cast<SndSynthPlayRecord*>(Node->Data);
        Node = Node->Next;
        if (Play->Resource != Resource)
            continue;
        // Resource cannot be null here: SndSynthPlay refuses a null resource, so a null argument
        // matches no record.
        SndReportFormatted(false, SndErrWarning,
                           "WARNING: Resource 0x%x needed to be stopped because an unload needs to be done. The "
                           "gamedata should be modified so that never happens again.",
                           Resource->Id);
        if (Play->Kind >= SndSynthImpact && Play->Kind <= SndSynthScraping)
        {
            // The next node may be freed with this play's key: start again.
            SndSynthStopNow(Play);
            Node = GPlays.Head;
        }
        else
        {
            Play->Finished = 1;
            Play->Voice = nullptr;
        }
    }
}

void SndSynthShutdown()
{
    while (GPlays.Head)
    {
        auto* Play = static_cast<SndSynthPlayRecord*>(GPlays.Head->Data);
        if (Live(Play) && Play->Voice && g_SndVoiceManager.IsPlaying(Play->Voice, SndMarkerRequest{}))
        {
            g_SndVoiceManager.Stop(Play->Voice);
            // Clears the voice from the key's remaining records, so later rounds do not stop it
            // again.
            FinishKey(Play->Key, -1);
        }
        FreePlay(Play);
    }
    // FreePlay has already freed each group it emptied; this takes whatever is left.
    while (GGroups.Head)
        FreeGroup(static_cast<SndSynthGroup*>(GGroups.Head->Data));
}

uint32_t SndSynthPlayCount()
{
    return GPlays.Count;
}

uint32_t SndSynthGroupCount()
{
    return GGroups.Count;
}
