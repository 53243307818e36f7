/*
 * Implements sequence, switch and random plays as small instances, each of which drives one child
 * through its play slot. Starting a play builds an instance and starts the child with
 * SndPlayResource; update and query calls are forwarded to the child and decide whether the play
 * goes on. An instance is freed by its stop, by an update that returns null or by a query that
 * returns 0, so its pointer must not be used after those. Sequences also sit in GSequences, which
 * lets SndClearSequencePlays stop those still alive. SndRegisterContainerPlays hands the three
 * operation tables to the play layer.
 */
#include "sound_engine/plays/SndContainerPlays.h"

#include "sound_engine/base/SndLists.h"
#include "sound_engine/base/SndMemory.h"

#include <new>

namespace
{

SndPtrList GSequences;

template <class T>
T* NewInstance()
{
    void* Memory = SND_fn_pvMallocSnd(sizeof(T));
    return Memory ? new (Memory) T() : nullptr;
}

template <class T>
void FreeInstance(T* Instance)
{
    if (!Instance)
        return;
    Instance->~T();
    SND_fn_vFreeSnd(Instance);
}

SndPlayRequest ChildRequest(int32_t Priority, int32_t QuietDrop, const SndParamValues* Values, const void* State3D)
{
    SndPlayRequest Request;
    Request.Priority = Priority;
    Request.QuietDrop = QuietDrop;
    Request.Values = Values;
    Request.State3D = State3D;
    return Request;
}

// ---- sequence ---------------------------------------------------------------

void FreeSequence(SndSequenceInstance* Instance)
{
    // The node goes first, as the list must not keep pointing at freed memory. Instances without a
    // node go through FreeInstance instead.
    GSequences.Remove(Instance->Node);
    FreeInstance(Instance);
}

// Starts the child under the cursor and returns its slot, or -1 when the record is missing, the
// cursor lies outside the children or the start fails.
int32_t PlaySequenceChild(SndSequenceInstance& Instance)
{
    const SndSequenceRecord* Sequence = SndSequenceOf(Instance.Resource);
    if (!Sequence || Instance.Cursor.Index < 0 || uint32_t(Instance.Cursor.Index) >= Sequence->ChildCount)
        return -1;
    const SndPlayRequest Request = ChildRequest(Instance.Priority, Instance.QuietDrop,
                                                Instance.HasValues ? &Instance.Values : nullptr, Instance.State3D);
    // Instance.Params already carries the sequence's own volume, added by SndPlayResource or
    // SndResourcePlayUpdate; SndPlayResource adds the child's on top. A sequence at -3 dB with a
    // child at -2 dB therefore plays 5 dB lower.
    return SndPlayResource(Sequence->Children[Instance.Cursor.Index], -1, &Instance.Params, Request);
}

// The current child ended: the next one plays; false when the sequence ended.
bool AdvanceSequence(SndSequenceInstance& Instance)
{
    // The ended child has released its slot, and that number may soon belong to another play, so
    // it is forgotten before anything else.
    Instance.Child = -1;
    const SndSequenceRecord* Sequence = SndSequenceOf(Instance.Resource);
    if (!Sequence || !SndSequenceNext(*Sequence, Instance.Cursor))
        return false;
    Instance.Child = PlaySequenceChild(Instance);
    // A child that cannot start ends the whole sequence rather than being skipped. Callers read
    // Cursor.Active, not the slot, to learn this.
    if (Instance.Child < 0)
        Instance.Cursor.Active = false;
    return Instance.Cursor.Active;
}

void* PlaySequence(const _tdstBlockResourceMem* Resource, int32_t, const _SoundParam* Params,
                   const SndPlayRequest& Request)
{
    if (!SndSequenceOf(Resource))
        return nullptr;
    SndSequenceInstance* Instance = NewInstance<SndSequenceInstance>();
    if (!Instance)
        return nullptr;
    Instance->Node = GSequences.Append(Instance);
    // No node exists yet, so FreeSequence cannot be used here.
    if (!Instance->Node)
    {
        FreeInstance(Instance);
        return nullptr;
    }
    Instance->Resource = Resource;
    Instance->Priority = Request.Priority;
    Instance->QuietDrop = Request.QuietDrop;
    // Params and Values are copied because later children start from them long after this call.
    // State3D is kept as a bare pointer, so what it points at has to stay valid while children may
    // still start.
    Instance->Params = *Params;
    Instance->State3D = Request.State3D;
    if (Request.Values)
    {
        Instance->HasValues = 1;
        Instance->Values = *Request.Values;
    }
    Instance->Child = PlaySequenceChild(*Instance);
    if (Instance->Child < 0)
    {
        FreeSequence(Instance);
        return nullptr;
    }
    return Instance;
}

void SequencePause(void* Play)
{
    SndResourcePlayPause(static_cast<SndSequenceInstance*>(Play)->Child);
}

void SequenceResume(void* Play)
{
    SndResourcePlayResume(static_cast<SndSequenceInstance*>(Play)->Child);
}

// Keeps the switch values the play started with when the update carries none.
void SaveUpdate(SndSequenceInstance& Instance, _SoundParam& Params, const SndParamValues* Values, const void* State3D)
{
    // Word 0 tells whether switch values are present. The whole block is copied, since word 0
    // alone would announce values that are not there, and it is written into the caller's Params
    // as well.
    if (Instance.Params.Switches[0] && !Params.Switches[0])
    {
        for (uint32_t Word = 0; Word < SndSwitchBlockWords; ++Word)
            Params.Switches[Word] = Instance.Params.Switches[Word];
    }
    // The new set replaces the stored one instead of adding to it, so volume offsets do not pile
    // up over repeated updates.
    Instance.Params = Params;
    Instance.State3D = State3D;
    if (Values)
    {
        Instance.HasValues = 1;
        Instance.Values = *Values;
    }
}

void* SequenceUpdate(void* Play, _SoundParam* Params, const SndParamValues* Values, const void* State3D)
{
    auto* Instance = static_cast<SndSequenceInstance*>(Play);
    if (Instance->Cursor.Active)
    {
        // Saving comes before the child's update so that a following child, started by
        // AdvanceSequence in the same call, already uses the new parameters.
        SaveUpdate(*Instance, *Params, Values, State3D);
        if (!SndResourcePlayUpdate(Instance->Child, &Instance->Params,
                                   Instance->HasValues ? &Instance->Values : nullptr, Instance->State3D))
            AdvanceSequence(*Instance);
        if (Instance->Cursor.Active)
            return Instance;
    }
    FreeSequence(Instance);
    return nullptr;
}

int32_t SequenceIsPlaying(void* Play, const SndMarkerRequest& Request)
{
    auto* Instance = static_cast<SndSequenceInstance*>(Play);
    if (Instance->Cursor.Active)
    {
        // The query also moves a sequence on: when the current child has ended, the next one
        // starts here, and the answer is 1 as long as the cursor is still active.
        if (!SndResourcePlayQuery(Instance->Child, Request))
            AdvanceSequence(*Instance);
        if (Instance->Cursor.Active)
            return 1;
    }
    FreeSequence(Instance);
    return 0;
}

void SequenceStop(void* Play)
{
    auto* Instance = static_cast<SndSequenceInstance*>(Play);
    Instance->Cursor.Active = false;
    SndResourcePlayStop(Instance->Child);
    FreeSequence(Instance);
}

float NoPlayTime(void*)
{
    return -1.0f;
}

int32_t SequenceScanMarkers(void* Play, const SndMarkerRequest& Request)
{
    auto* Instance = static_cast<SndSequenceInstance*>(Play);
    return Instance->Cursor.Active ? SndResourcePlayScanMarkers(Instance->Child, Request) : 1;
}

// ---- switch ------------------------------------------------------------------

const _tdstBlockResourceMem* ChooseCase(const SndSwitchRecord& Switch, const _SoundParam& Params)
{
    const int32_t Case = SndSwitchChoose(Switch, SndSwitchValueOf(Params, Switch.Variable));
    return Case >= 0 ? Switch.Cases[Case].Resource : nullptr;
}

void* PlaySwitch(const _tdstBlockResourceMem* Resource, int32_t Parent, const _SoundParam* Params,
                 const SndPlayRequest& Request)
{
    const SndSwitchRecord* Switch = SndSwitchOf(Resource);
    if (!Switch)
        return nullptr;
    SndSwitchInstance* Instance = NewInstance<SndSwitchInstance>();
    if (!Instance)
        return nullptr;
    Instance->Resource = Resource;
    Instance->Priority = Request.Priority;
    Instance->QuietDrop = Request.QuietDrop;
    Instance->Chosen = ChooseCase(*Switch, *Params);
    if (!Instance->Chosen)
    {
        // Having no case for the value is not a failure: the play starts and counts as ended, so
        // the next update or query frees it. Null would instead report a failed start.
        Instance->Ended = 1;
        return Instance;
    }
    Instance->Child = SndPlayResource(Instance->Chosen, Parent, Params, Request);
    if (Instance->Child < 0)
    {
        FreeInstance(Instance);
        return nullptr;
    }
    return Instance;
}

void SwitchPause(void* Play)
{
    auto* Instance = static_cast<SndSwitchInstance*>(Play);
    if (!Instance->Ended)
        SndResourcePlayPause(Instance->Child);
}

void SwitchResume(void* Play)
{
    auto* Instance = static_cast<SndSwitchInstance*>(Play);
    if (!Instance->Ended)
        SndResourcePlayResume(Instance->Child);
}

void* SwitchUpdate(void* Play, _SoundParam* Params, const SndParamValues* Values, const void* State3D)
{
    auto* Instance = static_cast<SndSwitchInstance*>(Play);
    if (!Instance->Ended)
    {
        const SndSwitchRecord* Switch = SndSwitchOf(Instance->Resource);
        // Only a dynamic switch chooses again; a fixed one keeps its case whatever the switch
        // values become.
        const _tdstBlockResourceMem* Chosen =
            Switch && Switch->Dynamic ? ChooseCase(*Switch, *Params) : Instance->Chosen;
        if (Chosen == Instance->Chosen)
        {
            if (SndResourcePlayUpdate(Instance->Child, Params, Values, State3D))
                return Instance;
        }
        else if (Chosen)
        {
            // Moves to another case: with key 1 for A and key 2 for B, a change from 1 to 2 stops
            // A and then starts B. The old child goes first, which frees its slot for the new one.
            SndResourcePlayStop(Instance->Child);
            Instance->Chosen = Chosen;
            Instance->Child = SndPlayResource(Chosen, -1, Params,
                                              ChildRequest(Instance->Priority, Instance->QuietDrop, Values, State3D));
            if (Instance->Child >= 0)
                return Instance;
        }
        else
            SndResourcePlayStop(Instance->Child);
    }
    // Reached when the play had ended, the child ended, the new case failed to start or no case
    // applies. In each of these no child slot is held any more.
    FreeInstance(Instance);
    return nullptr;
}

void SwitchStop(void* Play)
{
    auto* Instance = static_cast<SndSwitchInstance*>(Play);
    if (!Instance->Ended)
        SndResourcePlayStop(Instance->Child);
    FreeInstance(Instance);
}

float SwitchPlayTime(void* Play)
{
    auto* Instance = static_cast<SndSwitchInstance*>(Play);
    return Instance->Ended ? -1.0f : SndResourcePlayGetTime(Instance->Child);
}

int32_t SwitchIsPlaying(void* Play, const SndMarkerRequest& Request)
{
    auto* Instance = static_cast<SndSwitchInstance*>(Play);
    const int32_t Answer = Instance->Ended ? 0 : SndResourcePlayQuery(Instance->Child, Request);
    if (!Answer)
        FreeInstance(Instance);
    return Answer;
}

int32_t SwitchScanMarkers(void* Play, const SndMarkerRequest& Request)
{
    auto* Instance = static_cast<SndSwitchInstance*>(Play);
    return Instance->Ended ? 1 : SndResourcePlayScanMarkers(Instance->Child, Request);
}

// ---- random ------------------------------------------------------------------

void* PlayRandom(const _tdstBlockResourceMem* Resource, int32_t Parent, const _SoundParam* Params,
                 const SndPlayRequest& Request)
{
    SndRandomRecord* Random = SndRandomOf(Resource);
    if (!Random)
        return nullptr;
    SndRandomInstance* Instance = NewInstance<SndRandomInstance>();
    if (!Instance)
        return nullptr;
    Instance->Resource = Resource;
    // The draw happens once, at the start; updates keep the child that was drawn.
    const int32_t Choice = SndRandomChoose(*Random);
    if (Choice < 0)
    {
        // Silence (or nothing to choose): a play that has ended already.
        Instance->Ended = 1;
        return Instance;
    }
    Instance->Child = SndPlayResource(Random->Entries[Choice].Resource, Parent, Params, Request);
    if (Instance->Child < 0)
    {
        FreeInstance(Instance);
        return nullptr;
    }
    return Instance;
}

void RandomPause(void* Play)
{
    auto* Instance = static_cast<SndRandomInstance*>(Play);
    if (!Instance->Ended)
        SndResourcePlayPause(Instance->Child);
}

void RandomResume(void* Play)
{
    auto* Instance = static_cast<SndRandomInstance*>(Play);
    if (!Instance->Ended)
        SndResourcePlayResume(Instance->Child);
}

void* RandomUpdate(void* Play, _SoundParam* Params, const SndParamValues* Values, const void* State3D)
{
    auto* Instance = static_cast<SndRandomInstance*>(Play);
    if (!Instance->Ended && SndResourcePlayUpdate(Instance->Child, Params, Values, State3D))
        return Instance;
    FreeInstance(Instance);
    return nullptr;
}

void RandomStop(void* Play)
{
    auto* Instance = static_cast<SndRandomInstance*>(Play);
    if (!Instance->Ended)
        SndResourcePlayStop(Instance->Child);
    FreeInstance(Instance);
}

float RandomPlayTime(void* Play)
{
    auto* Instance = static_cast<SndRandomInstance*>(Play);
    return Instance->Ended ? -1.0f : SndResourcePlayGetTime(Instance->Child);
}

int32_t RandomIsPlaying(void* Play, const SndMarkerRequest& Request)
{
    auto* Instance = static_cast<SndRandomInstance*>(Play);
    const int32_t Answer = Instance->Ended ? 0 : SndResourcePlayQuery(Instance->Child, Request);
    if (!Answer)
        FreeInstance(Instance);
    return Answer;
}

int32_t RandomScanMarkers(void* Play, const SndMarkerRequest& Request)
{
    auto* Instance = static_cast<SndRandomInstance*>(Play);
    return Instance->Ended ? 1 : SndResourcePlayScanMarkers(Instance->Child, Request);
}

// The entries are positional: play, pause, resume, update, stop, time, query, markers. Pause,
// resume and stop share one signature, so a swap among them would still compile.
const SndPlayTypeOps GSequenceOps{PlaySequence, SequencePause, SequenceResume,    SequenceUpdate,
                                  SequenceStop, NoPlayTime,    SequenceIsPlaying, SequenceScanMarkers};
const SndPlayTypeOps GSwitchOps{PlaySwitch, SwitchPause,    SwitchResume,    SwitchUpdate,
                                SwitchStop, SwitchPlayTime, SwitchIsPlaying, SwitchScanMarkers};
const SndPlayTypeOps GRandomOps{PlayRandom, RandomPause,    RandomResume,    RandomUpdate,
                                RandomStop, RandomPlayTime, RandomIsPlaying, RandomScanMarkers};

} // namespace

void SndRegisterContainerPlays()
{
    SndRegisterPlayTypeOps(SndResSequence, &GSequenceOps);
    SndRegisterPlayTypeOps(SndResSwitch, &GSwitchOps);
    SndRegisterPlayTypeOps(SndResRandom, &GRandomOps);
}

uint32_t SndSequencePlayCount()
{
    return GSequences.Count;
}

void SndClearSequencePlays()
{
    // SequenceStop removes the node, so the loop ends. Head is read afresh each time because
    // stopping a sequence can also free one nested in its child, which would invalidate a saved
    // next node.
    while (GSequences.Head)
        SequenceStop(GSequences.Head->Data);
}

uint32_t SndSwitchValueOf(const _SoundParam& Params, uint32_t Variable)
{
    // Word 0 is the presence mark, so variable 2 is read from word 3.
    return Params.Switches[0] && Variable + 1 < SndSwitchBlockWords ? Params.Switches[Variable + 1] : 0;
}
