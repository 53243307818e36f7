/*
 * Loading a record puts it on a process-wide list that keeps it rooted, and tearing it down takes
 * it off again. The flag read from the package decides whether it becomes the default or an
 * ordinary entry.
 */
#include "engine/maps/LiveZoneInfo.h"

#include "core/Serializer.h"
#include "core/SerializeTypes.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"

MG_IMPLEMENT_CLASS(ULiveZoneInfo)

void ULiveZoneInfo::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    Ar.TransferBytes(&DefaultFlag, 4);
    for (FName& Name : Names)
        Ar << Name;
    uint32_t Copy = Value;
    Ar.TransferBytes(&Copy, 4);
    Value = Copy;
    // Saving runs through the same function and must not list the object. The add comes last
    // because it reads DefaultFlag.
    if (Ar.IsLoading())
        LiveZoneInfoList::Add(GetLiveZoneInfoList(), this);
}

void ULiveZoneInfo::TearDown()
{
    LiveZoneInfoList::Remove(GetLiveZoneInfoList(), this);
    UObject::TearDown();
}

void LiveZoneInfoList::Add(LiveZoneInfoList& List, ULiveZoneInfo* Object)
{
    if (!Object)
        return;
    Object->SetFlags(OF_Rooted);
    if (Object->DefaultFlag)
    {
        // A replaced default loses its root unless it is also an entry, which still needs it.
        if (List.Default && List.Default != Object && !List.Entries.ContainsItem(List.Default))
            List.Default->ClearFlags(OF_Rooted);
        List.Default = Object;
        return;
    }
    List.Entries.AddUniqueItem(Object);
}

void LiveZoneInfoList::Remove(LiveZoneInfoList& List, ULiveZoneInfo* Object)
{
    if (List.Default == Object)
        List.Default = nullptr;
    List.Entries.RemoveItem(Object);
}

LiveZoneInfoList& GetLiveZoneInfoList()
{
    // Never deleted, so objects torn down late in shut-down still find a list.
    static LiveZoneInfoList* List = new LiveZoneInfoList();
    return *List;
}

void ResetLiveZoneInfoList()
{
    LiveZoneInfoList& List = GetLiveZoneInfoList();
    for (ULiveZoneInfo* Object : List.Entries)
        Object->ClearFlags(OF_Rooted);
    if (List.Default)
        List.Default->ClearFlags(OF_Rooted);
    List.Entries.Empty();
    List.Default = nullptr;
}
