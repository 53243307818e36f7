/*
 * Keeps heartbeat entries per remote address and kind, and runs the small request and reply
 * exchange that shows whether a peer still answers. UseEntry creates an entry that is due for a
 * request, Tick sends requests and judges silence, and HandleMessage answers the peer's requests
 * and records its replies in the matching entry. Tick and HandleMessage meet only in the entry's
 * times and remote state, which they touch under the table's lock. Replies are stamped with
 * HeartbeatNow, so the time given to Tick must come from the same clock.
 */
#include "net/NetPlayerSlotTable.h"

#include "platform/win32/Clock.h"

namespace
{
// Both fields are compared as stored, in network byte order. The port counts, so two players
// behind one IP address have separate slots.
bool SameAddress(const sockaddr_in& A, const sockaddr_in& B)
{
    return A.sin_addr.s_addr == B.sin_addr.s_addr && A.sin_port == B.sin_port;
}

// LastSent of a new entry: far enough back that the first request is due at once.
constexpr double FirstRequestBacklog = 50.0;
constexpr double FastProbeInterval = 0.1;
constexpr double FastProbeSilence = 10.0;
} // namespace

double HeartbeatNow()
{
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

NetPlayerSlotTable::~NetPlayerSlotTable()
{
    for (Slot& Record : Slots)
        DestroyEntries(Record);
}

bool NetPlayerSlotTable::Usable(const sockaddr_in& Address)
{
    return Address.sin_port != 0 && Address.sin_addr.s_addr != 0;
}

void NetPlayerSlotTable::DestroyEntries(Slot& Record)
{
    for (HeartbeatEntry*& Entry : Record.Entries)
    {
        delete Entry;
        Entry = nullptr;
    }
}

NetPlayerSlotTable::Slot* NetPlayerSlotTable::FindSlot(const sockaddr_in& Address)
{
    for (Slot& Record : Slots)
        if (SameAddress(Record.Address, Address))
            return &Record;
    return nullptr;
}

void NetPlayerSlotTable::AddAddress(const sockaddr_in& Address)
{
    if (!Usable(Address))
        return;
    // The lookup and the insertion share one lock, which keeps addresses unique; RemoveAddress
    // relies on that when it stops at the first match.
    plat::ScopeLock Guard(SlotLock);
    if (FindSlot(Address))
        return;
    Slot Record;
    Record.Address = Address;
    Slots.push_back(Record);
}

void NetPlayerSlotTable::RemoveAddress(const sockaddr_in& Address)
{
    if (!Usable(Address))
        return;
    plat::ScopeLock Guard(SlotLock);
    for (size_t Index = 0; Index < Slots.size(); ++Index)
        if (SameAddress(Slots[Index].Address, Address))
        {
            // A slot has no destructor that frees its entries, so they must be deleted before the
            // slot is erased. Pointers that callers got from UseEntry or FindEntry for this
            // address end here.
            DestroyEntries(Slots[Index]);
            Slots.erase(Slots.begin() + std::ptrdiff_t(Index));
            return;
        }
}

HeartbeatEntry* NetPlayerSlotTable::UseEntry(const sockaddr_in& Address, int32_t Kind)
{
    if (!Usable(Address) || Kind < 0 || Kind >= HeartbeatKindCount)
        return nullptr;
    plat::ScopeLock Guard(SlotLock);
    Slot* Record = FindSlot(Address);
    if (!Record)
    {
        Slot NewRecord;
        NewRecord.Address = Address;
        Slots.push_back(NewRecord);
        Record = &Slots.back();
    }
    // Entries are separate heap objects: when the vector grows, slots move but entry pointers
    // handed out earlier stay valid. The reference into the slot itself is good only while the
    // lock is held.
    HeartbeatEntry*& Entry = Record->Entries[Kind];
    if (!Entry)
    {
        Entry = new HeartbeatEntry();
        Entry->Kind = Kind;
        Entry->LastSent = HeartbeatNow() - FirstRequestBacklog;
        Entry->LastReply = -1.0;
        Entry->RemoteState = 1;
        if (Kind == 0)
            ReadyFlag = 1;
    }
    return Entry;
}

void NetPlayerSlotTable::FreeEntry(const sockaddr_in& Address, int32_t Kind)
{
    if (!Usable(Address) || Kind < 0 || Kind >= HeartbeatKindCount)
        return;
    plat::ScopeLock Guard(SlotLock);
    if (Slot* Record = FindSlot(Address))
    {
        delete Record->Entries[Kind];
        Record->Entries[Kind] = nullptr;
    }
}

HeartbeatEntry* NetPlayerSlotTable::FindEntry(const sockaddr_in& Address, int32_t Kind)
{
    if (!Usable(Address) || Kind < 0 || Kind >= HeartbeatKindCount)
        return nullptr;
    plat::ScopeLock Guard(SlotLock);
    Slot* Record = FindSlot(Address);
    return Record ? Record->Entries[Kind] : nullptr;
}

bool NetPlayerSlotTable::HasSlot(const sockaddr_in& Address)
{
    plat::ScopeLock Guard(SlotLock);
    return FindSlot(Address) != nullptr;
}

void NetPlayerSlotTable::HandleMessage(const sockaddr_in& From, const uint8_t* Message, uint32_t Length,
                                       FControlSender& Sender)
{
    // The kind is an unsigned byte that later indexes the entry array, so the upper bound alone is
    // enough.
    if (Length < 3 || Message[0] != NET_DATAGRAM_CONTROL || Message[2] >= HeartbeatKindCount)
        return;
    const int32_t Kind = Message[2];
    plat::ScopeLock Guard(SlotLock);
    if (Message[1] == 0)
    {
        uint8_t Reply[4] = {NET_DATAGRAM_CONTROL, 1, uint8_t(Kind), 0};
        uint32_t ReplyLength = 3;
        if (Kind == 0 || Kind == 2)
        {
            Reply[3] = Kind == 0 ? ReadyFlag.load() : GameFlag.load();
            ReplyLength = 4;
        }
        Sender.SendControl(From, Reply, ReplyLength);
        return;
    }
    if (Message[1] != 1)
        return;
    Slot* Record = FindSlot(From);
    HeartbeatEntry* Entry = Record ? Record->Entries[Kind] : nullptr;
    if (!Entry)
        return;
    if (Kind == 0 || Kind == 2)
    {
        // Returning before LastReply is set means that a reply without its value byte does not
        // count as a sign of life.
        if (Length < 4)
            return;
        Entry->RemoteState = Message[3];
    }
    Entry->LastReply = HeartbeatNow();
}

void NetPlayerSlotTable::Tick(double Now, FControlSender& Sender)
{
    plat::ScopeLock Guard(SlotLock);
    for (Slot& Record : Slots)
        for (HeartbeatEntry* Entry : Record.Entries)
        {
            if (!Entry)
                continue;
            double Interval = 0.0;
            bool Expired = false;
            switch (Entry->Kind)
            {
            case 0: Interval = Settings.A; break;
            case 1:
                Interval = Settings.C;
                // LastReply starts at -1, so an entry that never had a reply does not expire and
                // goes on asking. With the default 5 seconds, a last reply at 10.0 expires the
                // entry once Now passes 15.0.
                Expired = Entry->LastReply > 0.0 && Now - Entry->LastReply > Settings.B;
                break;
            case 2:
                Interval = Settings.E;
                Expired = Entry->LastReply > 0.0 && Now - Entry->LastReply > Settings.D;
                break;
            default:
                Interval = FastProbeInterval;
                Expired = Entry->LastReply > 0.0 && Now - Entry->LastReply > FastProbeSilence;
                break;
            }
            if (Expired)
            {
                // Expiry stops the requests but keeps the entry. A late reply still refreshes
                // LastReply in HandleMessage, after which the requests resume and the remote state
                // is the peer's value again.
                if (Entry->Kind == 2)
                    Entry->RemoteState = 2;
                continue;
            }
            if (Now - Entry->LastSent > Interval)
            {
                const uint8_t Request[3] = {NET_DATAGRAM_CONTROL, 0, uint8_t(Entry->Kind)};
                Sender.SendControl(Record.Address, Request, sizeof(Request));
                // Set whatever SendControl answered, so a failed send is tried again only after a
                // full interval.
                Entry->LastSent = Now;
            }
        }
}
