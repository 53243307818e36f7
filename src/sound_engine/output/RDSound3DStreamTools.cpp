// The renderer's list of hardware stream tools: created and released by
// the game thread, fed by the mixer thread once they stream.

#include "sound_engine/output/RDSound3D.h"

#include "sound_engine/base/SndMemory.h"

namespace
{

using FNode = SndHWStreamToolList::Node;

// Each conditional picks the place that points at the node, either the neighbour's link or the
// list's own end, so first, last and sole nodes need no special case. The node itself is not
// freed.
void Unlink(SndHWStreamToolList& List, FNode* N)
{
    (N->Previous ? N->Previous->Next : List.Head) = N->Next;
    (N->Next ? N->Next->Previous : List.Tail) = N->Previous;
    --List.Count;
}

// Compares addresses only and does not look inside the tool, so a tool that has already been
// deleted simply is not found.
FNode* NodeOf(const SndHWStreamToolList& List, const CHWStreamToolPC* Tool)
{
    for (FNode* N = List.Head; N; N = N->Next)
        if (N->Tool == Tool)
            return N;
    return nullptr;
}

} // namespace

int32_t RDSound3D::CreateHardwareStreamTool(SndNode* Source, const _tdstBlockResourceMem* Resource,
                                            uint32_t Priority, int32_t Mode, CHWStreamToolPC** Out)
{
    if (Out)
        *Out = nullptr;
    if (!Source || !Resource)
        return -1;
    auto* Tool = new CHWStreamToolPC;
    auto* N = Tool ? static_cast<FNode*>(SND_fn_pvMallocSnd(sizeof(FNode))) : nullptr;
    // The tool is opened before it is linked, so the list holds only opened tools and a failure
    // has nothing to unlink.
    if (!N || !Tool->Open(Source, Resource, Priority, Mode))
    {
        if (N)
            SND_fn_vFreeSnd(N);
        delete Tool;
        return -1;
    }
    *N = FNode{nullptr, StreamTools.Tail, Tool};
    (StreamTools.Tail ? StreamTools.Tail->Next : StreamTools.Head) = N;
    StreamTools.Tail = N;
    ++StreamTools.Count;
    if (Out)
        *Out = Tool;
    return 0;
}

int32_t RDSound3D::ReleaseHardwareStreamTool(CHWStreamToolPC* Tool)
{
    if (!NodeOf(StreamTools, Tool))
        return 0;
    // Only the state changes here; the tool is freed by ServiceHardwareStreamTools. One still in
    // Created goes straight to Delete, while any other gets further service first.
    Tool->State = Tool->State == CHWStreamToolPC::Created ? CHWStreamToolPC::Delete : CHWStreamToolPC::ReleaseRequested;
    return 1;
}

int32_t RDSound3D::SetHardwareStreamToolParam(CHWStreamToolPC* Tool, const _SoundParam* Params)
{
    if (!Tool || !Params || !NodeOf(StreamTools, Tool))
        return 0;
    // The first parameters prepare the buffer; until that succeeds each call tries again and
    // returns 0.
    if (!Tool->Prepared && !Tool->PrepareBufferParam(*Params))
        return 0;
    if (Tool->State == CHWStreamToolPC::StopAndDelete || Tool->State == CHWStreamToolPC::Delete)
        return 0;
    DSBufferEx::SetParam(Tool->Buffer, Params, Tool->Rate);
    return 1;
}

int32_t RDSound3D::ServiceHardwareStreamTools(int32_t MixerFlag)
{
    for (FNode* N = StreamTools.Head; N;)
    {
        // The next node is read first because this one may be freed below.
        FNode* Next = N->Next;
        CHWStreamToolPC* Tool = N->Tool;
        // The flag is compared with the state itself, so each caller serves the tools in its own
        // state, and both serve tools asked to release. A failure ends the pass and leaves the
        // later tools for the next call.
        if ((Tool->State == MixerFlag || Tool->State == CHWStreamToolPC::ReleaseRequested) && !Tool->Service())
            return 0;
        if (Tool->State == CHWStreamToolPC::StopAndDelete)
        {
            if (Tool->Buffer)
                Tool->Buffer->Stop();
            Tool->State = CHWStreamToolPC::Delete;
        }
        if (Tool->State == CHWStreamToolPC::Delete)
        {
            Unlink(StreamTools, N);
            delete Tool;
            SND_fn_vFreeSnd(N);
        }
        N = Next;
    }
    return 1;
}

void RDSound3D::DestroyStreamTools()
{
    while (FNode* N = StreamTools.Head)
    {
        Unlink(StreamTools, N);
        delete N->Tool;
        SND_fn_vFreeSnd(N);
    }
    // The handles point at the tools just deleted, so they must go too.
    ToolHandles.clear();
    // The lead the tools share, and its clock, go with the last of them.
    CHWStreamToolPC::ResetLeadState();
}
