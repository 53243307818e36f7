/*
 * Hands out 32-bit numbers for pointers and turns them back, using one table created on first use.
 * Two maps mirror each other, one by number and one by target, so both must change together when a
 * handle is made or released.
 */
#include "menus/content/MenuHandles.h"

#include <unordered_map>

namespace
{
struct FHandleEntry
{
    const void* Target = nullptr;
    EMenuHandleKind Kind = EMenuHandleKind::Object;
};

struct FHandleTable
{
    std::unordered_map<int32_t, FHandleEntry> ByHandle;
    std::unordered_map<const void*, int32_t> ByTarget;
    int32_t Next = MenuHandleFirst;
};

FHandleTable& Table()
{
    static FHandleTable Instance;
    return Instance;
}
} // namespace

int32_t MenuHandleOf(const void* Target, EMenuHandleKind Kind)
{
    if (!Target)
        return -1;
    FHandleTable& T = Table();
    if (const auto Found = T.ByTarget.find(Target); Found != T.ByTarget.end())
    {
        // The latest kind wins: a target first registered as Object and then as Page keeps its
        // number but resolves only as Page.
        T.ByHandle[Found->second].Kind = Kind;
        return Found->second;
    }
    // The range holds a billion handles; after a wrap the numbers still in
    // use are skipped.
    int32_t Handle = T.Next;
    while (T.ByHandle.count(Handle))
        Handle = Handle == MenuHandleLast ? MenuHandleFirst : Handle + 1;
    T.Next = Handle == MenuHandleLast ? MenuHandleFirst : Handle + 1;
    T.ByHandle[Handle] = FHandleEntry{Target, Kind};
    T.ByTarget[Target] = Handle;
    return Handle;
}

void* ResolveMenuHandle(int32_t Handle, EMenuHandleKind Kind)
{
    if (!IsInMenuHandleRange(Handle))
        return nullptr;
    const FHandleTable& T = Table();
    const auto Found = T.ByHandle.find(Handle);
    // The kind must match because ResolveMenuHandleAs casts the result without a check of its own.
    if (Found == T.ByHandle.end() || Found->second.Kind != Kind)
        return nullptr;
    return const_cast<void*>(Found->second.Target);
}

bool IsLiveMenuHandle(int32_t Value)
{
    return IsInMenuHandleRange(Value) && Table().ByHandle.count(Value) != 0;
}

void ReleaseMenuHandle(const void* Target)
{
    FHandleTable& T = Table();
    const auto Found = T.ByTarget.find(Target);
    if (Found == T.ByTarget.end())
        return;
    // The number is read through Found, so this erase must come before the one that invalidates
    // Found. Next stays where it is, so a released number isn't given out again until the counter
    // wraps.
    T.ByHandle.erase(Found->second);
    T.ByTarget.erase(Found);
}

int32_t CountMenuHandles()
{
    return int32_t(Table().ByHandle.size());
}
