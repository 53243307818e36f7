/*
 * Links datagram records into intrusive first-in, first-out lists without copying or freeing them;
 * the public calls take Lock themselves, while the Locked forms expect the caller to hold it, so
 * one walk can combine several.
 */
#include "net/NetDatagram.h"

void FDatagramQueue::PushBackLocked(NetDatagram* Record)
{
    Record->Next = nullptr;
    if (Tail)
        Tail->Next = Record;
    else
        Head = Record;
    Tail = Record;
    ++Count;
}

NetDatagram* FDatagramQueue::PopFrontLocked()
{
    NetDatagram* Record = Head;
    if (!Record)
        return nullptr;
    Head = Record->Next;
    if (!Head)
        Tail = nullptr;
    Record->Next = nullptr;
    --Count;
    return Record;
}

void FDatagramQueue::UnlinkLocked(NetDatagram* Previous, NetDatagram* Record)
{
    if (Previous)
        Previous->Next = Record->Next;
    else
        Head = Record->Next;
    // Removing the last record moves Tail back to its predecessor. For a lone record Previous is
    // null, so Head and Tail both end up null.
    if (Tail == Record)
        Tail = Previous;
    Record->Next = nullptr;
    --Count;
}

void FDatagramQueue::PushBack(NetDatagram* Record)
{
    plat::ScopeLock Guard(Lock);
    PushBackLocked(Record);
}

void FDatagramQueue::PushFront(NetDatagram* Record)
{
    plat::ScopeLock Guard(Lock);
    Record->Next = Head;
    Head = Record;
    if (!Tail)
        Tail = Record;
    ++Count;
}

NetDatagram* FDatagramQueue::PopFront()
{
    plat::ScopeLock Guard(Lock);
    return PopFrontLocked();
}

uint32_t FDatagramQueue::GetCount()
{
    plat::ScopeLock Guard(Lock);
    return Count;
}
