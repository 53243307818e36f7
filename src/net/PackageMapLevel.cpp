/*
 * Writes object references and names to a connection's bit stream and reads them back, each in the
 * shortest form the other side can resolve: a bounded index for listed ones, a path or text for
 * the rest. Dynamic actors have no listed index, so a server names them by id and a client by
 * channel index. StreamObject notes ids it read but could not resolve; WaitForActorId and
 * DeferCall then keep the property or call that needs them. SetActorForId fills the waiting
 * properties when the actor arrives, and RunReadyCalls runs the kept calls. RemoveActor has to
 * drop an actor from all of these, since they hold plain pointers.
 */
#include "net/PackageMapLevel.h"

#include "core/BitStream.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorNetSlots.h"
#include "engine/level/PendingActors.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/Replication.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"

#include <algorithm>
#include <string>
#include <utility>

MG_IMPLEMENT_CLASS(UPackageMapLevel)

namespace
{
constexpr uint32_t ActorIdBound = 0xFFFFFFFFu;
// Written by a server for an object it cannot name. The reader ends up with null, but unlike id 0
// this does not count as an explicit none.
constexpr uint32_t UnknownActorId = 0x7FFFFFFFu;
} // namespace

// One is added to the slot so that 0 stays free for "no actor": slot 0 gives id 1.
uint32_t UPackageMapLevel::GetActorId(const AActor* Actor)
{
    // The actor's slot among the live objects: unique while it lives.
    return Actor && Actor->ObjectIndex >= 0 ? uint32_t(Actor->ObjectIndex) + 1 : 0;
}

bool UPackageMapLevel::IsDynamicActor(const UObject* Object)
{
    const AActor* Actor = Cast<AActor>(const_cast<UObject*>(Object));
    // An actor with either flag is not dynamic and travels by index like other listed objects.
    return Actor && !(Actor->ActorFlags2 & (AF2_Static | AF2_NoDelete));
}

void UPackageMapLevel::AddCodePackage(UObject* Package)
{
    if (Package && std::find(CodePackages.begin(), CodePackages.end(), Package) == CodePackages.end())
        CodePackages.push_back(Package);
}

void UPackageMapLevel::ClearCodePackages()
{
    CodePackages.clear();
}

void UPackageMapLevel::ShareNumbering(UPackageMapLevel* Other)
{
    if (!Other)
        return;
    // The package list is taken as it stands now, so a package added to Other later has to be
    // added here too.
    Data = Other->Data;
    CodePackages = Other->CodePackages;
}

// A code object is a field without a linker whose outermost object was registered through
// AddCodePackage. Both sides must register matching packages for its path to resolve.
bool UPackageMapLevel::IsCodeObject(UObject* Object) const
{
    auto* Field = Cast<UField>(Object);
    return Field && !Field->GetLinker() &&
           std::find(CodePackages.begin(), CodePackages.end(), UObject::FindOutermost(Field)) != CodePackages.end();
}

UObject* UPackageMapLevel::FindCodeObject(const FString& Path) const
{
    if (Path.Len() == 0)
        return nullptr;
    // The result is checked again, so a path from the peer that leads outside the registered
    // packages gives null.
    UObject* Found = UObject::FindObjectByPath(UField::StaticClass(), nullptr, Path.CharsOrEmpty(), false);
    return IsCodeObject(Found) ? Found : nullptr;
}

int32_t UPackageMapLevel::GetObjectTotal()
{
    // One more than the listed objects: the extra last value announces a path. With 200 listed
    // objects the total is 201, and value 200 means that a path follows.
    return (Data ? Data->ObjectTotal : 0) + 1;
}

int32_t UPackageMapLevel::GetNameTotal()
{
    return (Data ? Data->NameTotal : 0) + 1;
}

// A listed name is sent as its index, any other as the value Listed followed by its text. With 50
// listed names the bound is 51: index 7 is sent as 7, an unlisted name as 50 plus text. Both sides
// need the same NameTotal, or the bounds and the escape value disagree.
int32_t UPackageMapLevel::StreamName(FSerializer& Ar, FName& Name)
{
    const uint32_t Listed = uint32_t(Data ? Data->NameTotal : 0);
    uint32_t Value = Listed;
    if (!Ar.IsLoading())
    {
        const int32_t Index = ListedIndexForName(Name);
        if (Index != -1)
            Value = uint32_t(Index);
        Ar.TransferBoundedInt(Value, Listed + 1);
        if (Value == Listed)
        {
            // An unlisted none goes out as empty text, which the reader leaves as the default
            // name.
            FString Text = Name.IsNone() ? FString() : Name.ToString();
            Ar << Text;
        }
        return 1;
    }

    Ar.TransferBoundedInt(Value, Listed + 1);
    Name = FName();
    if (Ar.Error)
        return 1;
    if (Value < Listed)
    {
        Name = ListedNameForIndex(int32_t(Value));
        return 1;
    }
    // Only a name this side already has: text from a peer never adds one.
    FString Text;
    Ar << Text;
    if (!Ar.Error && Text.Len() > 0)
        Name = FName(Text.CharsOrEmpty(), FNAME_Find);
    return 1;
}

int32_t UPackageMapLevel::IndexForObject(UObject* Object)
{
    const int32_t Listed = UPackageMap::IndexForObject(Object);
    if (Listed != -1 || !Object)
        return Listed;
    // All code objects share this one index past the listed ones; StreamObject adds the path that
    // tells them apart.
    return IsCodeObject(Object) ? (Data ? Data->ObjectTotal : 0) : -1;
}

UObject* UPackageMapLevel::ObjectForIndex(int32_t NetIndex, int32_t Load)
{
    // A code object travels by its path, not by an index.
    const int32_t ListedTotal = Data ? Data->ObjectTotal : 0;
    return NetIndex >= 0 && NetIndex < ListedTotal ? UPackageMap::ObjectForIndex(NetIndex, Load) : nullptr;
}

int32_t UPackageMapLevel::CanStreamObject(UObject* Object)
{
    return Object != nullptr;
}

// Goes from the given class towards its bases, so the entry nearest to the given class wins.
const FFieldNetIndex* UPackageMapLevel::FindFieldInChain(const FClassNetMembers* Cache, UField* Field)
{
    for (; Cache; Cache = Cache->SuperCache)
        if (const FFieldNetIndex* Found = Cache->FindField(Field))
            return Found;
    return nullptr;
}

void UPackageMapLevel::SetActorForId(uint32_t Id, AActor* Actor)
{
    if (Id == 0 || Id == UnknownActorId)
        return;
    // A null Actor is stored too, and FindActorById then answers as for an id never seen.
    // References waiting for the id stay in the list.
    ActorsById[Id] = Actor;
    if (!Actor)
        return;
    for (auto It = Waiting.begin(); It != Waiting.end();)
    {
        if (It->Id != Id)
        {
            ++It;
            continue;
        }
        // The cast holds because WaitForActorId admits only object properties.
        auto* Property = static_cast<UObjectProperty*>(It->Property);
        if (!Property->ObjectClass || Actor->IsA(Property->ObjectClass))
            *reinterpret_cast<UObject**>(Property->ElementIn(reinterpret_cast<uint8_t*>(It->Actor), It->Element)) =
                Actor;
        // The entry goes even when the actor's class did not fit and nothing was written.
        It = Waiting.erase(It);
    }
}

bool UPackageMapLevel::IsAwaitableId(uint32_t Id)
{
    return Id != 0 && Id != UnknownActorId;
}

void UPackageMapLevel::WaitForActorId(AActor* Actor, UProperty* Property, int32_t Element, uint32_t Id)
{
    // The older wait for this element is dropped before the new id is checked. If the element
    // waited for id 12 and the server now sends 0, a late actor 12 must not overwrite the newer
    // none.
    Waiting.erase(std::remove_if(Waiting.begin(), Waiting.end(),
                                 [&](const FWaitingReference& Entry) {
                                     return Entry.Actor == Actor && Entry.Property == Property &&
                                            Entry.Element == Element;
                                 }),
                  Waiting.end());
    // Only a single object reference can be filled in later.
    if (!Actor || !IsAwaitableId(Id) || !Cast<UObjectProperty>(Property) || Element < 0 ||
        Element >= Property->ElementCount)
        return;
    Waiting.push_back({Actor, Property, Element, Id});
}

AActor* UPackageMapLevel::FindActorById(uint32_t Id) const
{
    auto Found = ActorsById.find(Id);
    return Found == ActorsById.end() ? nullptr : Found->second;
}

void UPackageMapLevel::DeferCall(AActor* Actor, UFunction* Function, const FBitStreamReader& Bunch, int32_t StartBit,
                                 int32_t EndBit, const std::vector<uint32_t>& Awaited, double Now)
{
    if (!Actor || !Function || StartBit < 0 || EndBit < StartBit || EndBit > Bunch.GetNumBits())
        return;
    // Whole bytes are kept, so the first may hold bits from before the call. For StartBit 19 and
    // EndBit 45, bytes 2 to 5 are copied, 3 bits are skipped, and the bit count is 45 - 16 = 29,
    // which includes the skipped ones.
    FDeferredNetCall Call{Actor, Function, {}, StartBit % 8, EndBit - (StartBit / 8) * 8, Awaited, Now};
    const uint8_t* Data = Bunch.GetData();
    Call.Bytes.assign(Data + StartBit / 8, Data + (EndBit + 7) / 8);
    DeferredCalls.push_back(std::move(Call));
}

bool UPackageMapLevel::HasDeferredCalls(const AActor* Actor) const
{
    return std::any_of(DeferredCalls.begin(), DeferredCalls.end(),
                       [Actor](const FDeferredNetCall& Call) { return Call.Actor == Actor; });
}

// Runs each kept call whose awaited actors have all arrived, or whose patience has run out. Calls
// of one actor keep their order: once one has to wait, the later ones of that actor wait as well,
// while other actors' calls may pass.
void UPackageMapLevel::RunReadyCalls(double Now)
{
    std::vector<AActor*> Blocked;
    for (size_t Index = 0; Index < DeferredCalls.size();)
    {
        FDeferredNetCall& Call = DeferredCalls[Index];
        const bool Arrived = std::all_of(Call.Awaited.begin(), Call.Awaited.end(),
                                         [this](uint32_t Id) { return FindActorById(Id) != nullptr; });
        const bool Waits = std::find(Blocked.begin(), Blocked.end(), Call.Actor) != Blocked.end();
        // An actor still among the level's pending actors first joins the
        // level (and runs the calls it kept there, which came earlier).
        const bool Pending = (Call.Actor->msNetwork.NetFlags & NF_PendingActor) != 0;
        // Patience limits only the wait for ids; a call whose own actor is still pending is held
        // however long that takes.
        if (Waits || Pending || (!Arrived && Now - Call.Since <= PendingActorPatience))
        {
            if (!Waits)
                Blocked.push_back(Call.Actor);
            ++Index;
            continue;
        }
        // Taken out first: the call may defer or drop others.
        FDeferredNetCall Ready = std::move(Call);
        // Call no longer refers to this entry after the erase, so only Ready is used below.
        DeferredCalls.erase(DeferredCalls.begin() + std::ptrdiff_t(Index));
        RunStoredCall(Connection, Ready.Actor, Ready.Function, Ready.Bytes.data(), Ready.BitCount, Ready.SkipBits);
        // Start again: the call may have changed the list.
        Index = 0;
        // The new scan works out afresh which actors are blocked.
        Blocked.clear();
    }
}

// Must run while the actor still exists, because RunReadyCalls and SetActorForId dereference the
// pointers stored here.
void UPackageMapLevel::RemoveActor(AActor* Actor)
{
    DeferredCalls.erase(std::remove_if(DeferredCalls.begin(), DeferredCalls.end(),
                                       [Actor](const FDeferredNetCall& Call) { return Call.Actor == Actor; }),
                        DeferredCalls.end());
    for (auto It = ActorsById.begin(); It != ActorsById.end();)
        It = It->second == Actor ? ActorsById.erase(It) : std::next(It);
    Waiting.erase(std::remove_if(Waiting.begin(), Waiting.end(),
                                 [Actor](const FWaitingReference& Entry) { return Entry.Actor == Actor; }),
                  Waiting.end());
}

bool UPackageMapLevel::CanSendObject(UActorChannel*, UObject* Object)
{
    if (!Object)
        return true;
    if (!IsDynamicActor(Object))
        return IndexForObject(Object) != -1;
    // A dynamic actor can be named once its channel on this connection is open-acknowledged.
    FNetConnection* Net = FNetConnection::Of(Connection);
    // Without a net connection there are no channels to ask, so nothing is held back.
    if (!Net)
        return true;
    UActorChannel* Channel = FindActorChannel(Connection, static_cast<AActor*>(Object));
    return Channel && Channel->HasFlag(CHF_OpenAcked);
}

// The first bit picks the form: 0 for an index, with a path after the last value; 1 for a dynamic
// actor, a none or an unnameable object. When writing, a result of 0 means the bits are complete
// but the peer may not resolve them. When reading, 0 means the first bit could not be read.
int32_t UPackageMapLevel::StreamObject(FSerializer& Ar, UClass* ObjectClass, UObject*& Object)
{
    FNetConnection* Net = FNetConnection::Of(Connection);
    // True unless this connection is the driver's link to its server. It decides between actor ids
    // and channel indices, so both ends must come to opposite answers.
    const bool FromServer = !Net || !Net->Driver || Net->Driver->ServerConnection != Connection;
    if (!Ar.IsLoading())
    {
        // Writing: the side this map writes from.
        const bool Server = FromServer;
        if (Object && IsDynamicActor(Object))
        {
            AActor* Actor = static_cast<AActor*>(Object);
            uint8_t Bit = 1;
            Ar.TransferBits(&Bit, 1);
            UActorChannel* Channel = FindActorChannel(Connection, Actor);
            const bool Acked = Channel && Channel->HasFlag(CHF_OpenAcked);
            if (Server)
            {
                uint32_t Id = GetActorId(Actor);
                Ar.TransferBoundedInt(Id, ActorIdBound);
            }
            else
            {
                // An actor without a channel is written as 0, which the server reads as none when
                // channel 0 holds no actor channel.
                uint32_t Index = Channel ? uint32_t(Channel->ChIndex) : 0;
                Ar.TransferBoundedInt(Index, NetMaxChannels);
            }
            return Acked ? 1 : 0;
        }
        const int32_t Index = Object ? IndexForObject(Object) : -1;
        if (Index >= 0)
        {
            uint8_t Bit = 0;
            Ar.TransferBits(&Bit, 1);
            uint32_t Value = uint32_t(Index);
            Ar.TransferBoundedInt(Value, uint32_t(GetObjectTotal()));
            if (Value == uint32_t(GetObjectTotal() - 1))
            {
                FString Path(Object->GetPathText());
                Ar << Path;
            }
            return 1;
        }
        uint8_t Bit = 1;
        Ar.TransferBits(&Bit, 1);
        if (Server)
        {
            // Null and an unnameable object stay distinct here, whereas a client writes 0 for both
            // and only the return value differs.
            uint32_t Value = Object ? UnknownActorId : 0;
            Ar.TransferBoundedInt(Value, ActorIdBound);
        }
        else
        {
            uint32_t Value = 0;
            Ar.TransferBoundedInt(Value, NetMaxChannels);
        }
        return Object ? 0 : 1;
    }

    // Reading: what the other side wrote. A client reads from the server.
    Object = nullptr;
    // These two describe the latest read only, so a caller has to look at them before streaming
    // the next object.
    LastWasExplicitNone = false;
    LastLookedUpId = 0;
    uint8_t Bit = 0;
    Ar.TransferBits(&Bit, 1);
    if (Ar.Error)
        return 0;
    const bool ReadingFromServer = !FromServer;
    if (Bit)
    {
        if (ReadingFromServer)
        {
            uint32_t Id = 0;
            Ar.TransferBoundedInt(Id, ActorIdBound);
            LastLookedUpId = Id;
            if (Id == 0)
                LastWasExplicitNone = true;
            else
                Object = FindActorById(Id);
            // The ids pile up across reads and are not cleared here.
            if (!Object && Id != 0 && Id != UnknownActorId && !Ar.Error)
                UnknownIdsRead.push_back(Id);
        }
        else
        {
            uint32_t Index = 0;
            Ar.TransferBoundedInt(Index, NetMaxChannels);
            UChannel* Channel = Net && Index < uint32_t(NetMaxChannels) ? Net->Channels[Index] : nullptr;
            auto* ActorChannel = Cast<UActorChannel>(Channel);
            if (Index == 0 && !ActorChannel)
                LastWasExplicitNone = true;
            // A closing channel's actor is read as null, without being marked as an explicit none.
            if (ActorChannel && !ActorChannel->HasFlag(CHF_Closing))
                Object = ActorChannel->Actor;
        }
    }
    else
    {
        uint32_t Value = 0;
        const uint32_t Total = uint32_t(GetObjectTotal());
        Ar.TransferBoundedInt(Value, Total);
        // Values below the last are listed indices, the last one brings a path: with a total of
        // 201, 0 to 199 are looked up and 200 reads a path.
        if (!Ar.Error && Value + 1 < Total)
            Object = ObjectForIndex(int32_t(Value), 1);
        else if (!Ar.Error && Value + 1 == Total)
        {
            FString Path;
            Ar << Path;
            if (!Ar.Error)
                Object = FindCodeObject(Path);
        }
    }
    // An object of the wrong class becomes null, though LastLookedUpId keeps the id that was read.
    if (Object && ObjectClass && !Object->IsA(ObjectClass))
        Object = nullptr;
    return 1;
}
