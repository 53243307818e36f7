// The manager's world: zones, portals, the portal route table and the
// route searches between portals.
#include "sound_engine/propagation/SndPropagationManager.h"

#include "sound_engine/base/SndError.h"

#include <algorithm>
#include <cmath>
#include <new>

// ---------------------------------------------------------------------------
// Listening points and portals

const SndVisibleSet& SNDListeningPoint::GetVisibleNodes(const SNDZone* Zone)
{
    // The cached set is reused only for the same zone at the same Generation. The position is not
    // compared, so code that moves the point must invalidate the set itself, as CopyMicroToThread
    // does.
    if (Visible.Valid && Visible.Zone == Zone && Zone && Visible.Generation == Zone->Generation)
        return Visible;
    if (SndIsRealZone(Zone))
        Zone->CollectVisibleNodes(Position.X, Position.Y, InaudibleDistance2, Visible);
    else
    {
        Visible.Nodes.Empty();
        Visible.Distances.Empty();
        Visible.Valid = false;
    }
    return Visible;
}

// Both checks come before any assignment, so a refused description leaves the portal as it was.
// Zones are compared by id, which means two different zone objects with equal ids are refused too.
bool SNDPortal::Build(const SNDPortalDescription& Description)
{
    if (!Description.ZoneA || !Description.ZoneB)
    {
        SND_fn_vDisplayError(SndErrMemory, "The portal references an invalid zone.");
        return false;
    }
    if (Description.ZoneA->ZoneId == Description.ZoneB->ZoneId)
    {
        SND_fn_vDisplayError(SndErrMemory, "The portal references two times the same zone id.");
        return false;
    }
    ZoneA = Description.ZoneA;
    ZoneB = Description.ZoneB;
    OccluderId = Description.OccluderId;
    // Each point names this portal as its owner and carries SndPortalPointZone() in place of one
    // of the joined zones. The portal must therefore stay at the same address while copies of its
    // points are in use.
    auto Point = [this](float X, float Y) {
        SNDNode Node;
        Node.X = X;
        Node.Y = Y;
        Node.Zone = SndPortalPointZone();
        Node.Owner = this;
        Node.OccluderId = OccluderId;
        return Node;
    };
    End1 = Point(Description.X1, Description.Y1);
    End2 = Point(Description.X2, Description.Y2);
    // The middle of the two ends stands for the portal in the distance and path calculations: ends
    // (2, 0) and (4, 6) give (3, 3).
    Centre = Point((Description.X1 + Description.X2) / 2, (Description.Y1 + Description.Y2) / 2);
    Position = Centre;
    BottomHeight = Description.BottomHeight;
    TopHeight = Description.TopHeight;
    // Set before the two collections below, which take it as their range. The no-path value is so
    // large that distance does not limit what a portal sees.
    InaudibleDistance2 = SndNoPath;
    ZoneA->CollectVisibleNodes(Centre.X, Centre.Y, InaudibleDistance2, VisibleA);
    ZoneB->CollectVisibleNodes(Centre.X, Centre.Y, InaudibleDistance2, VisibleB);
    VisibleOther.Invalidate();
    VisibleOther.Zone = nullptr;
    return true;
}

const SndVisibleSet& SNDPortal::GetVisibleNodes(const SNDZone* Zone)
{
    // The two joined zones have a slot each, so they do not push each other out. All other zones,
    // such as those of a vertical chain, share the third slot, and asking for two of them in turn
    // collects again each time.
    SndVisibleSet& Slot = Zone == ZoneA ? VisibleA : Zone == ZoneB ? VisibleB : VisibleOther;
    if (!Slot.Valid || Slot.Zone != Zone || !Zone || Slot.Generation != Zone->Generation)
    {
        if (SndIsRealZone(Zone))
            Zone->CollectVisibleNodes(Centre.X, Centre.Y, InaudibleDistance2, Slot);
        else
            Slot.Nodes.Empty(), Slot.Distances.Empty();
    }
    return Slot;
}

// ---------------------------------------------------------------------------
// The manager

SNDPropagationManager::SNDPropagationManager()
{
    Timer = SND_fn_hCreateTimer();
    MicroA.InaudibleDistance2 = MicroB.InaudibleDistance2 = SndNoPath;
}

// The thread is stopped first, since it works on the objects, zones and portals released here.
// Portals are deleted directly and not through DestroyPortal, because the zones that list them go
// right after.
SNDPropagationManager::~SNDPropagationManager()
{
    StopThread(SndPropagationJoinLimitMs);
    if (!Objects.IsEmpty())
        SND_fn_vDisplayError(SndErrWarning, "Some sound are still active you should kill theme before calling "
                                            "RPSP_DesinitSoundPropagation()");
    while (!Objects.IsEmpty())
        DestroyObject(Objects.Last());
    for (SNDPropagatedType* Type : Types)
        delete Type;
    ReleasePortalTable();
    for (SNDPortal* Portal : Portals)
        delete Portal;
    for (SNDZone* Zone : Zones)
        delete Zone;
    delete Working;
    SND_fn_vDestroyTimer(Timer);
}

// The thread is created suspended and resumed once Start has returned, so ThreadMain does not run
// while the Thread member is still being set up.
bool SNDPropagationManager::StartThread()
{
    plat::ThreadOptions Options;
    Options.Name = u"Sound propagation";
    Options.StackSize = 0x8000;
    Options.StartSuspended = true;
    if (!Thread.Start(&SNDPropagationManager::ThreadMain, this, Options))
        return false;
    Thread.Resume();
    return true;
}

void SNDPropagationManager::StopThread(uint32_t LimitMilliseconds)
{
    StopFlag.store(1);
    if (!Thread.IsStarted())
        return;
    // The thread sleeps at most one period per pass: it sees the flag soon.
    // The limit is for the log: the state is released only after the join.
    const int64_t Start = plat::ReadPerformanceCounter();
    Thread.Join();
    // Counter ticks become milliseconds by dividing by the ticks in one millisecond. At 10,000,000
    // ticks per second that is 10,000, so 25,000,000 ticks count as 2500 ms.
    const int64_t Elapsed = (plat::ReadPerformanceCounter() - Start) / (plat::PerformanceFrequency / 1000);
    if (Elapsed > int64_t(LimitMilliseconds))
        SndReportFormatted(false, SndErrWarning, "The sound propagation thread took %lld ms to stop.",
                           static_cast<long long>(Elapsed));
}

// Takes ownership of the zone whatever happens: it either joins Zones or is deleted and null is
// returned. The caller must not touch its pointer after a null result.
SNDZone* SNDPropagationManager::Adopt(SNDZone* Zone, bool Built)
{
    // The id is checked after the build, as the zone's own checks come first.
    for (const SNDZone* Other : Zones)
        if (Built && Other->ZoneId == Zone->ZoneId)
        {
            SND_fn_vDisplayError(SndErrFatal, "The zone Id is already used.");
            Built = false;
        }
    if (!Built || !Zones.Add(Zone))
    {
        delete Zone;
        return nullptr;
    }
    return Zone;
}

SNDZone* SNDPropagationManager::AddZone(const SNDZoneDescription& Description)
{
    // While a cell callback is set, a zone's contents arrive through QueryCells. A new zone must
    // then be an Extern one and start empty.
    if (CellQuery)
    {
        if (!Description.Extern)
        {
            SND_fn_vDisplayErrorEx(SndErrFatal, "Only Extern zones supported in dynamic loading mode.");
            return nullptr;
        }
        if (Description.NodeCount || Description.WallCount || Description.OpeningCount)
        {
            SND_fn_vDisplayErrorEx(SndErrFatal,
                                   "In Dynamic loading mode, the new zones must contain no walls or dynamic opening.");
            return nullptr;
        }
    }
    SNDZone* Zone = new SNDZone;
    if (!Zone)
        return nullptr;
    return Adopt(Zone, Zone->Build(Description, Zones, ReceptionDistance, nullptr, 0));
}

SNDZone* SNDPropagationManager::AddBinaryZone(const uint8_t* Data, size_t Size)
{
    SndZnbContents Read;
    if (!SNDZone::ReadBinaryDescription(Data, Size, Read, false))
        return nullptr;
    // The first zone decides the reception distance and each later one must match it exactly. If
    // the first zone then fails to build, the list is still empty and the next zone decides again.
    if (Zones.IsEmpty())
        ReceptionDistance = Read.ReceptionDistance;
    else if (Read.ReceptionDistance != ReceptionDistance)
    {
        SND_fn_vDisplayError(SndErrFatal,
                             "The zone does not have the same listener reception distance value as the other zones.");
        return nullptr;
    }
    SNDZone* Zone = new SNDZone;
    if (!Zone)
        return nullptr;
    // Read owns the pairs handed over here and lives until the function returns, so they are valid
    // for the whole build.
    return Adopt(Zone, Zone->Build(Read.Description, Zones, ReceptionDistance, Read.Pairs.begin(),
                                   uint32_t(Read.Pairs.Num())));
}

bool SNDPropagationManager::RemoveZone(SNDZone* Zone)
{
    if (!HasZone(Zone))
        return false;
    // DestroyPortal takes the portal out of both of its zones' lists, so index 0 names the next
    // one each time. Portals go first because they point at their zones.
    while (!Zone->Portals.IsEmpty())
        if (!DestroyPortal(Zone->Portals[0]))
            return false;
    // Objects and the microphone in the zone lose it rather than keep a
    // dangling pointer; the next update gives them their new zone.
    for (SNDSoundObject* Object : Objects)
        if (Object->Zone == Zone)
            Object->Zone = nullptr, Object->Position.Zone = nullptr, Object->InvalidateVisible();
    if (MicroA.Position.Zone == Zone)
        MicroA.Position.Zone = nullptr, MicroA.InvalidateVisible();
    if (MicroB.Position.Zone == Zone)
        MicroB.Position.Zone = nullptr, MicroB.InvalidateVisible();
    Zones.Remove(Zone);
    delete Zone;
    return true;
}

SNDPortal* SNDPropagationManager::CreatePortal(const SNDPortalDescription& Description)
{
    SNDPortal* Portal = new SNDPortal;
    if (!Portal)
        return nullptr;
    // A zone the manager does not know is never touched.
    SNDPortalDescription Checked = Description;
    // Checked before Build, which follows both zone pointers.
    const bool Known = HasZone(Description.ZoneA) && HasZone(Description.ZoneB);
    if (!Known)
    {
        SND_fn_vDisplayError(SndErrWarning, "An invalid zone was given in the Portal description.\n");
        delete Portal;
        return nullptr;
    }
    if (!Portal->Build(Checked) || !Portals.Add(Portal))
    {
        delete Portal;
        return nullptr;
    }
    // The index selects the portal's row and column in the route table. A table built for 3
    // portals has no row for index 3, and TableEntry returns null for it, so BuildPortalGraph has
    // to run before routes can use the new portal.
    Portal->Index = uint32_t(Portals.Num() - 1);
    // If either zone cannot list the portal, it is taken out of every list it may have reached
    // before it is deleted.
    if (!Portal->ZoneA->Portals.Add(Portal) || !Portal->ZoneB->Portals.Add(Portal))
    {
        Portal->ZoneA->Portals.Remove(Portal);
        Portals.Remove(Portal);
        delete Portal;
        return nullptr;
    }
    return Portal;
}

bool SNDPropagationManager::DestroyPortal(SNDPortal* Portal)
{
    if (!Portals.Remove(Portal))
        return false;
    if (!Portal->ZoneA->Portals.Remove(Portal) || !Portal->ZoneB->Portals.Remove(Portal))
        return false;
    // The table's rows and the objects' last portals may name it.
    ReleasePortalTable();
    // Dropping the whole table means that FindPortalRoute finds no route until BuildPortalGraph
    // runs again. The portals that remain keep their old indices until then as well.
    for (SNDSoundObject* Object : Objects)
        if (Object->LastPortal == Portal)
            Object->LastPortal = nullptr;
    delete Portal;
    return true;
}

void SNDPropagationManager::ReleasePortalTable()
{
    if (!PortalTable)
        return;
    // The entries were constructed in place in one raw block, so each is destroyed by hand before
    // the block is freed. PortalRows must still hold the size used when the table was built.
    for (uint32_t Index = 0; Index < PortalRows * PortalRows; ++Index)
        PortalTable[Index].~SNDPortalPathEntry();
    SND_fn_vFreeSnd(PortalTable);
    PortalTable = nullptr;
    PortalRows = 0;
}

// The table is stored row by row, with the start portal choosing the row. With 3 portals, the
// entry from 1 to 2 is at 1 * 3 + 2 = 5. Null means there is no table or it is too small for one
// of the indices.
SNDPortalPathEntry* SNDPropagationManager::TableEntry(const SNDPortal* From, const SNDPortal* To)
{
    if (!PortalTable || From->Index >= PortalRows || To->Index >= PortalRows)
        return nullptr;
    return &PortalTable[From->Index * PortalRows + To->Index];
}

// ---------------------------------------------------------------------------
// Portal graph

void SNDPropagationManager::PortalNeighbours(const SNDPortal* X, const SNDPortal* From, SndPropArray<SNDPortal*>& Out) const
{
    Out.Empty();
    // The zone through which the search reached X is left out. Its portals could be reached from
    // the previous portal directly, so going on through the same zone would only add a detour at
    // X.
    const SNDZone* Skip = From ? SharedZone(X, From) : nullptr;
    auto AddZone = [&](const SNDZone* Zone) {
        for (SNDPortal* Portal : Zone->Portals)
            if (Portal != X)
                Out.AddUnique(Portal);
    };
    for (const SNDZone* Zone : {X->ZoneA, X->ZoneB})
    {
        if (!Zone || Zone == Skip)
            continue;
        AddZone(Zone);
        if (!Zone->Extern)
            continue;
        // An Extern zone also offers the portals of the zones stacked above and below it. The walk
        // ends at null or when it comes back to the starting zone, so a chain closed into a ring
        // does not loop for ever.
        for (const SNDZone* At = Zone->ZoneAbove; At && At != Zone; At = At->ZoneAbove)
            AddZone(At);
        for (const SNDZone* At = Zone->ZoneBelow; At && At != Zone; At = At->ZoneBelow)
            AddZone(At);
    }
}

// Finds the zone in which one can go from one portal to the other. A zone that both touch directly
// wins, with X's ZoneA tried first. Otherwise, two zones of the same vertical chain will do, and
// null means the portals are not neighbours.
SNDZone* SNDPropagationManager::SharedZone(const SNDPortal* X, const SNDPortal* Y)
{
    if (Y->Touches(X->ZoneA))
        return X->ZoneA;
    if (Y->Touches(X->ZoneB))
        return X->ZoneB;
    for (SNDZone* Own : {X->ZoneA, X->ZoneB})
    {
        if (!Own || !Own->Extern)
            continue;
        // Of two stacked zones, the one with the higher ceiling is returned, and X's own on a tie.
        // Ceilings of 3 and 8 give the zone with 8.
        for (SNDZone* Theirs : {Y->ZoneA, Y->ZoneB})
            if (Theirs && Own->IsOnVerticalChain(Theirs))
                return Own->CeilingHeight >= Theirs->CeilingHeight ? Own : Theirs;
    }
    return nullptr;
}

float SNDPropagationManager::PortalDistance(const SNDPortal* X, const SNDPortal* Y)
{
    SNDZone* Zone = Y->Touches(X->ZoneA) ? X->ZoneA : Y->Touches(X->ZoneB) ? X->ZoneB : SharedZone(X, Y);
    if (!Zone)
        Zone = X->ZoneB;
    SndPointList Crossings;
    // The path search is needed only when a wall lies between the two centres. Otherwise the
    // straight distance is the answer.
    Zone->CollectWallCrossings(X->Centre.X, X->Centre.Y, Y->Centre.X, Y->Centre.Y, Crossings);
    if (Crossings.IsEmpty())
        return SndDistance(X->Centre, Y->Centre);
    // The casts are there because GetVisibleNodes may refill the portal's cached sets. The
    // portal's geometry is not changed.
    SNDPortal* MX = const_cast<SNDPortal*>(X);
    SNDPortal* MY = const_cast<SNDPortal*>(Y);
    const float Length = Zone->FindPath(X->Centre.X, X->Centre.Y, MX->GetVisibleNodes(Zone), Y->Centre.X, Y->Centre.Y,
                                        MY->GetVisibleNodes(Zone), true, nullptr);
    // -1 is turned into SndNoPath because the costs are added up and compared. Left as it is, -1
    // would make a blocked way the cheapest one.
    if (Length == -1.f)
    {
        SndReportFormatted(true, SndErrWarning,
                           "No path has been found between the following two points:\n\n    - Portal(Id=%d)\n    - "
                           "Portal(Id=%d)\n\nOne of the portal may be enclosed inside a closed surface.",
                           int(X->Index), int(Y->Index));
        return SndNoPath;
    }
    return Length;
}

namespace
{

// Order is the sequence number of the insertion. Parent points into the closed list, which only
// grows during one search, so the index stays valid; -1 marks the start.
struct PortalOpen
{
    float Cost;
    uint32_t Order;
    SNDPortal* Portal;
    int32_t Parent; // index in the closed list
};

} // namespace

// Runs a cheapest-first search from each portal and fills that portal's row with the total
// distance to each portal reached and the first portal to head for. A whole route is later read by
// following Next from row to row. With no portals, the result is true and no table exists.
bool SNDPropagationManager::BuildPortalGraph()
{
    plat::ScopeLock Guard(PathLock);
    ReleasePortalTable();
    const uint32_t Count = uint32_t(Portals.Num());
    // Indices are renumbered from the current list order, since removing portals leaves gaps and
    // the table needs 0 to Count - 1.
    for (uint32_t Index = 0; Index < Count; ++Index)
        Portals[int32_t(Index)]->Index = Index;
    if (Count == 0)
        return true;
    void* Block = SND_fn_pvMallocSnd(sizeof(SNDPortalPathEntry) * Count * Count);
    if (!Block)
    {
        SND_fn_vDisplayError(SndErrFatal, "Allocation failed.");
        return false;
    }
    PortalTable = static_cast<SNDPortalPathEntry*>(Block);
    PortalRows = Count;
    // All entries are constructed before the search starts. The early returns below can then leave
    // the table to ReleasePortalTable, which destroys each entry.
    for (uint32_t Index = 0; Index < Count * Count; ++Index)
        new (&PortalTable[Index]) SNDPortalPathEntry();

    SndPropArray<PortalOpen> Open, Closed;
    SndPropArray<SNDPortal*> Neighbours;
    // Per portal (by index): closed, and the position of its open entry.
    SndPropArray<int32_t> OpenAt;
    SndPropArray<uint8_t> IsClosed;
    if (!OpenAt.ReserveExact(int32_t(Count)) || !IsClosed.ReserveExact(int32_t(Count)))
        return false;
    for (uint32_t Index = 0; Index < Count; ++Index)
        OpenAt.Add(-1), IsClosed.Add(0);
    for (SNDPortal* Start : Portals)
    {
        Open.Empty();
        Closed.Empty();
        for (uint32_t Index = 0; Index < Count; ++Index)
            OpenAt[int32_t(Index)] = -1, IsClosed[int32_t(Index)] = 0;
        uint32_t Order = 0;
        Open.Add({0.f, ++Order, Start, -1});
        OpenAt[int32_t(Start->Index)] = 0;
        while (!Open.IsEmpty())
        {
            // The cheapest open entry, the earliest on a tie; when nothing
            // below 1e19 is left, the earliest entry. The open list stays in
            // insertion order.
            int32_t Pick = 0;
            for (int32_t At = 1; At < Open.Num(); ++At)
                if (Open[At].Cost < Open[Pick].Cost)
                    Pick = At;
            if (Open[Pick].Cost >= SndNoPath)
            {
                Pick = 0;
                SndReportFormatted(true, SndErrWarning, "There is no path found between portal %p and %p",
                                   static_cast<void*>(Start), static_cast<void*>(Open[0].Portal));
            }
            const PortalOpen Popped = Open[Pick];
            Open.RemoveAt(Pick);
            // Removing an entry moves the later ones down by one, so their recorded positions are
            // set again. Taking index 1 out of four entries turns 2 and 3 into 1 and 2.
            for (int32_t At = Pick; At < Open.Num(); ++At)
                OpenAt[int32_t(Open[At].Portal->Index)] = At;
            OpenAt[int32_t(Popped.Portal->Index)] = -1;
            IsClosed[int32_t(Popped.Portal->Index)] = 1;
            if (!Closed.Add(Popped))
                return false;
            const int32_t Self = Closed.Num() - 1;
            // The previous portal tells PortalNeighbours which zone the search came through. The
            // start has no parent, so both of its zones are searched.
            const SNDPortal* From = Popped.Parent >= 0 ? Closed[Popped.Parent].Portal : nullptr;
            PortalNeighbours(Popped.Portal, From, Neighbours);
            for (SNDPortal* Next : Neighbours)
            {
                if (IsClosed[int32_t(Next->Index)])
                    continue;
                const float Edge = PortalDistance(Popped.Portal, Next);
                const float Cost = Popped.Cost + Edge;
                if (Cost == 0.f || Edge == 0.f)
                    continue;
                const int32_t Existing = OpenAt[int32_t(Next->Index)];
                // An open entry is replaced only by a strictly cheaper way. If Next is open at 12,
                // a new cost of 10 removes that entry and adds another at the end, while a second
                // 12 changes nothing.
                if (Existing >= 0 && Open[Existing].Cost <= Cost)
                    continue;
                if (Existing >= 0)
                {
                    Open.RemoveAt(Existing);
                    for (int32_t At = Existing; At < Open.Num(); ++At)
                        OpenAt[int32_t(Open[At].Portal->Index)] = At;
                }
                if (!Open.Add({Cost, ++Order, Next, Self}))
                    return false;
                OpenAt[int32_t(Next->Index)] = Open.Num() - 1;
            }
        }
        // A portal reaches itself at distance 0. This lets the route searches use one portal both
        // to leave the first zone and to enter the second.
        SNDPortalPathEntry* Diagonal = TableEntry(Start, Start);
        Diagonal->Distance = 0.f;
        Diagonal->Next = Start;
        // Index 0 is the start itself. For the others, the parents are followed back to the entry
        // whose parent is 0, which is the first hop. With S, A, B, C closed in a chain and parents
        // -1, 0, 1, 2, the entry for C goes 3, 2, 1 and ends at A.
        for (int32_t Index = 1; Index < Closed.Num(); ++Index)
        {
            SNDPortal* Target = Closed[Index].Portal;
            int32_t Hop = Index;
            while (Closed[Hop].Parent > 0)
                Hop = Closed[Hop].Parent;
            SNDPortal* First = Closed[Hop].Portal;
            SNDPortalPathEntry* Entry = TableEntry(Start, Target);
            Entry->Distance = Closed[Index].Cost;
            Entry->Next = First;
            // The points begin at the start's centre and end at the target's. Nodes are put
            // between them when a wall blocks the straight line to the first hop and a way round
            // was found.
            Entry->Points.Empty();
            Entry->Points.ReserveExact(2);
            Entry->Points.Add(Start->Centre);
            if (SNDZone* Zone = SharedZone(Start, First))
            {
                SndPointList Crossings;
                Zone->CollectWallCrossings(Start->Centre.X, Start->Centre.Y, First->Centre.X, First->Centre.Y, Crossings);
                if (!Crossings.IsEmpty())
                {
                    SndPointList Nodes;
                    const float Length = Zone->FindPath(Start->Centre.X, Start->Centre.Y, Start->GetVisibleNodes(Zone),
                                                        First->Centre.X, First->Centre.Y, First->GetVisibleNodes(Zone),
                                                        true, &Nodes);
                    if (Length == -1.f)
                        SndReportFormatted(true, SndErrWarning,
                                           "No path has been found between the following two points:\n\n    - "
                                           "Portal(Id=%d)\n    - Portal(Id=%d)\n\nOne of the portal may be enclosed "
                                           "inside a closed surface.",
                                           int(Start->Index), int(First->Index));
                    else if (Length < SndNoPath)
                        Entry->Points.Append(Nodes);
                }
            }
            Entry->Points.Add(Target->Centre);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Routes between portals

namespace
{

// Cost is the length of the leg between the sound or the microphone and this portal. Nodes are the
// corners on that leg, empty when the straight line is clear.
struct Candidate
{
    SNDPortal* Portal;
    float Cost;
    SndPointList Nodes;
};

void CollectCandidates(const SNDZone* Zone, SndPropArray<SNDPortal*>& Out)
{
    Out.Empty();
    if (!SndIsRealZone(Zone))
        return;
    for (SNDPortal* Portal : Zone->Portals)
        Out.AddUnique(Portal);
    if (!Zone->Extern)
        return;
    // Only the zones directly above and below are added here, while PortalNeighbours walks the
    // whole chain. AddUnique keeps a portal that joins two of these zones from being listed twice.
    for (const SNDZone* Other : {Zone->ZoneAbove, Zone->ZoneBelow})
        if (Other)
            for (SNDPortal* Portal : Other->Portals)
                Out.AddUnique(Portal);
}

} // namespace

// Returns the straight distance with no nodes when nothing blocks the line, and otherwise the
// length of the path found. Point.Zone must not be null. Cache is used only when BetweenPoints is
// false and may be null otherwise.
float SNDPropagationManager::CostToPortal(const SNDPosition& Point, SNDListeningPoint* Cache, SNDPortal* Portal,
                                          SndPointList& Nodes, bool BetweenPoints)
{
    Nodes.Empty();
    SNDZone* Zone = Point.Zone;
    if (Zone->IsSegmentClear(Point.X, Point.Y, Portal->Centre.X, Portal->Centre.Y))
        return SndDistance(Point, Portal->Centre);
    if (BetweenPoints)
        return Zone->FindPathBetweenPoints(Point.X, Point.Y, Portal->Centre.X, Portal->Centre.Y, &Nodes);
    return Zone->FindPath(Point.X, Point.Y, Cache->GetVisibleNodes(Zone), Portal->Centre.X, Portal->Centre.Y,
                          Portal->GetVisibleNodes(Zone), true, &Nodes);
}

namespace
{

// The route from portal H to portal J through the table.
bool FollowTable(SNDPropagationManager& Manager, SNDPortal* H, SNDPortal* J, SndPortalRoute& Route)
{
    Route.Portals.Empty();
    Route.Points.Empty();
    Route.Portals.Add(H);
    SNDPortal* At = H;
    // Follows the first hops until J is reached. The count stops a table whose hops lead round in
    // a circle, and an entry without a next portal, or one pointing to itself, means there is no
    // route.
    for (uint32_t Guard = 0; At != J && Guard <= Manager.PortalRows; ++Guard)
    {
        SNDPortalPathEntry* Entry = Manager.TableEntry(At, J);
        if (!Entry || !Entry->Next || Entry->Next == At)
            return false;
        At = Entry->Next;
        Route.Portals.Add(At);
    }
    if (At != J)
        return false;
    if (Route.Portals.Num() >= 2)
    {
        // Joins the points of each hop and drops the last, which is J's own centre. For H, M, J
        // with clear lines the hops give H, M and M, J, so H, M, M remains. When H is J, the route
        // has one portal and no points.
        for (int32_t Index = 0; Index + 1 < Route.Portals.Num(); ++Index)
            Route.Points.Append(Manager.TableEntry(Route.Portals[Index], Route.Portals[Index + 1])->Points);
        if (!Route.Points.IsEmpty())
            Route.Points.RemoveAt(Route.Points.Num() - 1);
    }
    return true;
}

// Whether the route turns back into one of the two zones or ends in the
// target's zone before its last portal.
bool RouteRevisits(const SndPortalRoute& Route, const SNDZone* First, const SNDZone* Second, const SNDZone* EndZone)
{
    // Two neighbouring portals that share one of the given zones mean the route crosses that zone
    // from portal to portal, so it would leave or enter it more than once.
    for (int32_t Index = 0; Index + 1 < Route.Portals.Num(); ++Index)
    {
        const SNDZone* Shared = SNDPropagationManager::SharedZone(Route.Portals[Index], Route.Portals[Index + 1]);
        if (Shared && (Shared == First || Shared == Second))
            return true;
    }
    // Portal centres carry SndPortalPointZone(), so a match here comes from a node that was added
    // to get round a wall.
    return Route.Points.Num() >= 2 && Route.Points[Route.Points.Num() - 2].Zone == EndZone;
}

} // namespace

// Chooses the way from the object to the microphone through the portals. Each portal near either
// end gets the cost of its own leg, the table supplies the distance between portals, and all pairs
// are compared. Second is filled only when another route is close enough to matter. False means no
// route was found.
bool SNDPropagationManager::FindPortalRoute(SNDSoundObject& Object, SNDMicroState& Micro, SndPortalRoute& Best,
                                            SndPortalRoute& Second)
{
    Best.Reset();
    Second.Reset();
    SndPropArray<SNDPortal*> FromPortals, ToPortals;
    CollectCandidates(Object.Zone, FromPortals);
    CollectCandidates(Micro.Position.Zone, ToPortals);
    if (FromPortals.IsEmpty() || ToPortals.IsEmpty() || !PortalTable)
        return false;

    // Candidate holds a list of points, so these raw blocks need construction in place below and a
    // destructor call for each element before they are freed.
    Candidate* From = static_cast<Candidate*>(SND_fn_pvMallocSnd(sizeof(Candidate) * size_t(FromPortals.Num())));
    Candidate* To = static_cast<Candidate*>(SND_fn_pvMallocSnd(sizeof(Candidate) * size_t(ToPortals.Num())));
    if (!From || !To)
    {
        SND_fn_vFreeSnd(From);
        SND_fn_vFreeSnd(To);
        return false;
    }
    for (int32_t Index = 0; Index < FromPortals.Num(); ++Index)
    {
        Candidate& C = *new (&From[Index]) Candidate{FromPortals[Index], 0.f, {}};
        C.Cost = CostToPortal(Object.Position, &Object, C.Portal, C.Nodes, false);
        if (C.Cost == -1.f)
        {
            SndReportFormatted(true, SndErrWarning,
                               "No path has been found between the following two points:\n\n    - "
                               "SoundObject(Id=%d,x=%f,y=%f,z=%f,ZoneId=%d)\n    - Portal(Id=%d)\n\nThe sound object "
                               "or the portal may be enclosed inside a closed surface.",
                               int(Object.GameHandle), double(Object.Position.X), double(Object.Position.Y),
                               double(Object.Z), int(Object.Zone->ZoneId), int(C.Portal->Index));
            // As in PortalDistance, the -1 for a blocked leg must not enter the sums. With
            // SndNoPath the pair's total cannot fall below the starting value of BestTotal.
            C.Cost = SndNoPath;
        }
    }
    for (int32_t Index = 0; Index < ToPortals.Num(); ++Index)
    {
        Candidate& C = *new (&To[Index]) Candidate{ToPortals[Index], 0.f, {}};
        C.Cost = CostToPortal(Micro.Position, &Micro, C.Portal, C.Nodes, false);
        if (C.Cost == -1.f)
        {
            SndReportFormatted(true, SndErrWarning,
                               "No path has been found between the following two points:\n\n    - "
                               "Micro(x=%f,y=%f,z=%f,ZoneId=%d)\n    - Portal(Id=%d)\n\nThe micro or the portal may "
                               "be enclosed inside a closed surface.",
                               double(Micro.Position.X), double(Micro.Position.Y), double(Micro.Z),
                               int(Micro.Position.Zone->ZoneId), int(C.Portal->Index));
            C.Cost = SndNoPath;
        }
    }

    int32_t BestFrom = -1, BestTo = -1, SecondFrom = -1, SecondTo = -1;
    float BestTotal = SndNoPath, SecondTotal = SndNoPath;
    for (int32_t I = 0; I < FromPortals.Num(); ++I)
        for (int32_t J = 0; J < ToPortals.Num(); ++J)
        {
            SNDPortal* H = From[I].Portal;
            SNDPortal* K = To[J].Portal;
            // If both portals meet in the object's own zone, the way would cross that zone again
            // between them, although K can be reached directly. The same portal at both ends is
            // allowed: it joins the two zones.
            if (H != K && SharedZone(H, K) == Object.Zone)
                continue;
            // The three parts are the leg to H, the table's distance and the leg from K. Legs of 3
            // and 4 through one shared portal give 3 + 0 + 4 = 7, which beats 2 + 6 + 1 = 9
            // through two.
            const float Total = From[I].Cost + TableEntry(H, K)->Distance + To[J].Cost;
            if (Total < BestTotal)
            {
                if (BestFrom >= 0)
                    SecondTotal = BestTotal, SecondFrom = BestFrom, SecondTo = BestTo;
                BestTotal = Total, BestFrom = I, BestTo = J;
            }
        }

    bool Found = false;
    if (BestFrom >= 0 && BestTotal < SndNoPath && FollowTable(*this, From[BestFrom].Portal, To[BestTo].Portal, Best))
    {
        Found = true;
        Best.Total = BestTotal;
        // Copied out because the candidates are destroyed before the function returns.
        Best.FromNodes = From[BestFrom].Nodes;
        Best.ToNodes = To[BestTo].Nodes;
        // The second route is kept only while it is shorter than 1.25 times the best. With a best
        // of 100, a second of 120 gives 96 and stays, while 130 gives 104 and is dropped.
        // FollowTable may already have filled Second when a later test refuses it, hence the
        // reset.
        if (SecondFrom >= 0 && SecondTotal < SndNoPath && SecondTotal * 0.8f < BestTotal &&
            FollowTable(*this, From[SecondFrom].Portal, To[SecondTo].Portal, Second) &&
            !RouteRevisits(Second, Object.Zone, Micro.Position.Zone, Micro.Position.Zone))
        {
            Second.Total = SecondTotal;
            Second.FromNodes = From[SecondFrom].Nodes;
            Second.ToNodes = To[SecondTo].Nodes;
        }
        else
            Second.Reset();
    }
    for (int32_t Index = 0; Index < FromPortals.Num(); ++Index)
        From[Index].~Candidate();
    for (int32_t Index = 0; Index < ToPortals.Num(); ++Index)
        To[Index].~Candidate();
    SND_fn_vFreeSnd(From);
    SND_fn_vFreeSnd(To);
    return Found;
}

// The same search for two plain positions. It has no listening point whose visible nodes could be
// reused, so the legs are computed without a cache. Their corner nodes are discarded: the routes
// carry portals, points and totals, but no FromNodes or ToNodes.
bool SNDPropagationManager::FindPortalRouteBetweenPoints(const SNDPosition& A, const SNDPosition& B,
                                                         SndPortalRoute& Best, SndPortalRoute& Second)
{
    Best.Reset();
    Second.Reset();
    SndPropArray<SNDPortal*> FromPortals, ToPortals;
    CollectCandidates(A.Zone, FromPortals);
    CollectCandidates(B.Zone, ToPortals);
    if (FromPortals.IsEmpty() || ToPortals.IsEmpty() || !PortalTable)
        return false;
    SndPropArray<float> FromCost, ToCost;
    SndPointList Scratch;
    for (SNDPortal* Portal : FromPortals)
        FromCost.Add(CostToPortal(A, nullptr, Portal, Scratch, true));
    for (SNDPortal* Portal : ToPortals)
        ToCost.Add(CostToPortal(B, nullptr, Portal, Scratch, true));

    int32_t BestFrom = -1, BestTo = -1, SecondFrom = -1, SecondTo = -1;
    float BestTotal = SndNoPath, SecondTotal = SndNoPath;
    for (int32_t I = 0; I < FromPortals.Num(); ++I)
        for (int32_t J = 0; J < ToPortals.Num(); ++J)
        {
            SNDPortal* H = FromPortals[I];
            SNDPortal* K = ToPortals[J];
            if (H != K && SharedZone(H, K) == A.Zone)
                continue;
            const float Total = FromCost[I] + TableEntry(H, K)->Distance + ToCost[J];
            // Keeps the two smallest totals. For 10, 8 and 9 in turn, 8 moves 10 into second
            // place, and then 9 replaces it there without touching the best.
            if (Total < BestTotal)
            {
                if (BestFrom >= 0)
                    SecondTotal = BestTotal, SecondFrom = BestFrom, SecondTo = BestTo;
                BestTotal = Total, BestFrom = I, BestTo = J;
            }
            else if (Total < SecondTotal)
                SecondTotal = Total, SecondFrom = I, SecondTo = J;
        }
    if (BestFrom < 0 || BestTotal >= SndNoPath || !FollowTable(*this, FromPortals[BestFrom], ToPortals[BestTo], Best))
        return false;
    Best.Total = BestTotal;
    // There is no limit on the length compared with the best route here, unlike in
    // FindPortalRoute. A second route that fails any of these tests is cleared, and the call still
    // succeeds with the best one.
    if (SecondFrom >= 0 && SecondTotal < SndNoPath && FollowTable(*this, FromPortals[SecondFrom], ToPortals[SecondTo], Second) &&
        !RouteRevisits(Second, A.Zone, A.Zone, B.Zone))
        Second.Total = SecondTotal;
    else
        Second.Reset();
    return true;
}
