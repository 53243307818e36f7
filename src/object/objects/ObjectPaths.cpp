// Path names, class-and-path texts and the lookup of objects in memory by
// name and by dotted path.

#include "object/objects/Object.h"

#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

namespace
{
// Longer texts are cut at 511 characters, which leaves room for the terminator.
constexpr int32_t SharedTextLength = 512;
constexpr int32_t MaxPathDepth = 256; // outer chains are never this deep; a guard against cycles
constexpr int32_t MaxNamePart = 256;

// GetPathText and GetClassAndPath both return this buffer, so the next call to either overwrites
// the earlier text. Copy a text that must outlive that call.
char16_t GSharedText[SharedTextLength];

// Appends Text at Position, keeping room for the terminator; returns the new position.
int32_t AppendClipped(char16_t* Buffer, int32_t Length, int32_t Position, const char16_t* Text)
{
    // With Length 8 and Position 5, two more characters fit, at 5 and 6, and the terminator lands
    // at 7. The result never passes Length - 1, so a full buffer turns further appends into
    // no-ops.
    while (*Text && Position < Length - 1)
        Buffer[Position++] = *Text++;
    Buffer[Position] = 0;
    return Position;
}

bool MatchesClass(const UObject* Object, const UClass* Class, bool ExactClass)
{
    return !Class || (ExactClass ? Object->Class == Class : Object->IsA(Class));
}

// The hash walk shared by both lookups. AnyOuter: the caller asked for any
// package; Outer: the resolved outer (null = none); Narrowed: a package or
// path narrowed the outer.
UObject* FindInBucket(UClass* Class, UObject* Outer, bool AnyOuter, bool Narrowed, FName Name, bool ExactClass)
{
    // The mask picks a bucket because the bucket count is a power of two. New links go to the head
    // of a chain, so among several matches the most recently linked object wins.
    for (UObject* Object = GetObjectHashBucket(Name.GetIndex() & (ObjectHashBucketCount - 1)); Object;
         Object = Object->ChainNext)
    {
        if (Object->Name != Name)
            continue;
        // Without AnyOuter only direct children of Outer match, and a null Outer then means
        // objects that have no outer. With AnyOuter, a narrowed search also accepts objects nested
        // deeper in Outer.
        const bool OuterMatches = (AnyOuter && !Narrowed) || Object->Outer == Outer ||
                                  (AnyOuter && Narrowed && UObject::IsInside(Object, Outer));
        if (OuterMatches && MatchesClass(Object, Class, ExactClass))
            return Object;
    }
    return nullptr;
}

// A package of that name in the outer, else an object of any class of that name there.
UObject* ResolvePart(UObject* Outer, bool AnyOuter, FName Name)
{
    if (Name.IsNone())
        return nullptr;
    // Packages are tried first, since another object of the same name may stand earlier in the
    // chain.
    if (UObject* Package = FindInBucket(UPackage::StaticClass(), Outer, AnyOuter, false, Name, false))
        return Package;
    return FindInBucket(nullptr, Outer, AnyOuter, false, Name, false);
}
} // namespace

char16_t* UObject::WritePathName(const UObject* StopOuter, char16_t* Buffer, int32_t Length) const
{
    if (!Buffer || Length <= 0)
        return Buffer;
    Buffer[0] = 0;
    if (this == StopOuter)
    {
        AppendClipped(Buffer, Length, 0, u"None");
        return Buffer;
    }
    const UObject* Chain[MaxPathDepth];
    int32_t Depth = 0;
    for (const UObject* Object = this; Object && Object != StopOuter && Depth < MaxPathDepth; Object = Object->Outer)
        Chain[Depth++] = Object;
    int32_t Position = 0;
    // The chain was collected from the inside out, so it is written backwards: C in B in A is
    // stored as C, B, A and gives "A.B.C", or "B.C" when StopOuter is A.
    for (int32_t I = Depth - 1; I >= 0; --I)
    {
        Position = AppendClipped(Buffer, Length, Position, Chain[I]->GetName());
        if (I > 0)
            Position = AppendClipped(Buffer, Length, Position, u".");
    }
    return Buffer;
}

const char16_t* UObject::GetPathText() const
{
    return WritePathName(nullptr, GSharedText, SharedTextLength);
}

char16_t* UObject::WriteClassAndPath(const UObject* Object, char16_t* Buffer, int32_t Length)
{
    if (!Buffer || Length <= 0)
        return Buffer;
    Buffer[0] = 0;
    if (!Object)
    {
        AppendClipped(Buffer, Length, 0, u"None");
        return Buffer;
    }
    int32_t Position = AppendClipped(Buffer, Length, 0, Object->Class ? Object->Class->GetName() : u"Unknown");
    Position = AppendClipped(Buffer, Length, Position, u" ");
    // The path gets only the rest of the buffer, so it clips and terminates itself there without
    // touching the class name.
    if (Position < Length - 1)
        Object->WritePathName(nullptr, Buffer + Position, Length - Position);
    return Buffer;
}

const char16_t* UObject::GetClassAndPath(const UObject* Object)
{
    return WriteClassAndPath(Object, GSharedText, SharedTextLength);
}

UObject* UObject::FindOutermost(UObject* Object)
{
    int32_t Depth = 0;
    while (Object && Object->Outer && Depth++ < MaxPathDepth)
        Object = Object->Outer;
    return Object;
}

// The walk starts at the object's outer, so an object is not inside itself. A null InOuter
// contains everything, even a null Object.
bool UObject::IsInside(const UObject* Object, const UObject* InOuter)
{
    if (!InOuter)
        return true;
    int32_t Depth = 0;
    for (const UObject* Candidate = Object ? Object->Outer : nullptr; Candidate && Depth < MaxPathDepth;
         Candidate = Candidate->Outer, ++Depth)
        if (Candidate == InOuter)
            return true;
    return false;
}

// GroupName counts only together with PackageName; without a package name it is ignored.
UObject* UObject::FindObjectByName(UClass* ObjectClass, UObject* InOuter, FName PackageName, FName GroupName,
                                   FName ObjectName, bool ExactClass)
{
    const bool AnyOuter = InOuter == ANY_PACKAGE;
    UObject* Outer = AnyOuter ? nullptr : InOuter;
    bool Narrowed = false;
    if (!PackageName.IsNone())
    {
        // Under ANY_PACKAGE Outer is null here, so the package must itself have no outer.
        Outer = ResolvePart(Outer, false, PackageName);
        if (!Outer)
            return nullptr;
        if (!GroupName.IsNone())
        {
            Outer = ResolvePart(Outer, false, GroupName);
            if (!Outer)
                return nullptr;
        }
        Narrowed = true;
    }
    return FindInBucket(ObjectClass, Outer, AnyOuter, Narrowed, ObjectName, ExactClass);
}

UObject* UObject::FindObjectByPath(UClass* ObjectClass, UObject* InOuter, const char16_t* Path, bool ExactClass)
{
    if (!Path)
        return nullptr;
    const bool AnyOuter = InOuter == ANY_PACKAGE;
    UObject* Outer = AnyOuter ? nullptr : InOuter;
    bool OuterAny = AnyOuter; // the first part of a path may be found in any package
    bool Narrowed = false;
    char16_t Part[MaxNamePart];
    const char16_t* Position = Path;
    for (;;)
    {
        int32_t Length = 0;
        while (Position[Length] && Position[Length] != u'.')
        {
            // An overlong part fails the whole lookup, because a clipped one could match a
            // different name.
            if (Length >= MaxNamePart - 1)
                return nullptr;
            Part[Length] = Position[Length];
            ++Length;
        }
        Part[Length] = 0;
        if (Position[Length] != u'.')
            break;
        // A part before a dot names an outer inside the current one.
        Outer = ResolvePart(Outer, OuterAny, FName(Part, FNAME_Find));
        if (!Outer)
            return nullptr;
        // Under ANY_PACKAGE, "A.B.C" takes A from any outer, B directly in A, and C at any depth
        // in B. With a given outer, each part must be a direct child of the one before.
        OuterAny = false;
        Narrowed = true;
        Position += Length + 1;
    }
    const FName LastName(Part, FNAME_Find);
    if (LastName.IsNone())
        return nullptr;
    return FindInBucket(ObjectClass, Outer, AnyOuter, Narrowed, LastName, ExactClass);
}
