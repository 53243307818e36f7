/*
 * Compares an actor's replicated values with a shadow of what was last sent, transfers single
 * values, and packs, reads and runs remote calls. The value side rests on one slot table per
 * class, built from the class's RepSlots on first use and cached; its offsets hold for the actor
 * and for the shadow alike. A sender lists changed slots, writes each one and copies it to the
 * shadow, while a receiver finds the slot of an incoming value and then reads or skips it. Call
 * parameters are read into a zeroed block, which must be destroyed after use, even when reading
 * failed.
 */
#include "net/Replication.h"

#include "engine/actor/Actor.h"
#include "engine/actor/ActorNetSlots.h"
#include "engine/actor/ModuleReplication.h"
#include "net/ActorChannel.h"
#include "net/NetBunch.h"
#include "net/NetConnection.h"
#include "net/PackageMapLevel.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/SharedObjectRoutines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace
{
// The received call running now (its actor and function), or none.
const AActor* GReceivedCallActor = nullptr;
const UFunction* GReceivedCallFunction = nullptr;

// The slot table of one class. Slots runs parallel to the class's RepSlots, so a slot's index is
// its position there too, and RunEnd and RunBytes run parallel to Slots.
struct FClassSlots
{
    std::vector<FReplicatedSlot> Slots;
    std::vector<UProperty*> Properties; // each replicated property once
    // A shadow keeps the object's own offsets, so this covers the class's whole value block and
    // not just the replicated part.
    int32_t ShadowSize = 0;
    // Per slot: the end of the run of plain values lying back to back that
    // starts at it (the slot itself when it starts none), and the run's bytes:
    // one comparison passes over a run that did not change.
    std::vector<int32_t> RunEnd;
    std::vector<int32_t> RunBytes;
};

// Walks from the last slot to the first, so the run of the following slot is known and can be
// extended. Three plain 4-byte slots at offsets 100, 104 and 108 get RunEnd 3, 3, 3 and RunBytes
// 12, 8, 4.
void FindPlainRuns(FClassSlots& Entry)
{
    const size_t Count = Entry.Slots.size();
    Entry.RunEnd.assign(Count, 0);
    Entry.RunBytes.assign(Count, 0);
    for (size_t Index = Count; Index-- > 0;)
    {
        const FReplicatedSlot& Slot = Entry.Slots[Index];
        Entry.RunEnd[Index] = int32_t(Index);
        // A slot left out here also ends the run before it. One with a source shift compares its
        // shadow bytes with another place in the object, which one straight comparison over a run
        // cannot do.
        if (!Slot.Property || !Slot.Plain || Slot.Object || Slot.SourceShift != 0)
            continue;
        Entry.RunEnd[Index] = int32_t(Index + 1);
        Entry.RunBytes[Index] = Slot.Bytes;
        // The next slot must start a run itself and begin exactly where this one ends; a gap would
        // bring bytes that belong to neither slot into the comparison.
        if (Index + 1 < Count && Entry.RunEnd[Index + 1] > int32_t(Index + 1) &&
            Entry.Slots[Index + 1].Offset == Slot.Offset + Slot.Bytes)
        {
            Entry.RunEnd[Index] = Entry.RunEnd[Index + 1];
            Entry.RunBytes[Index] = Slot.Bytes + Entry.RunBytes[Index + 1];
        }
    }
}

UProperty* FindStructMember(UStruct* Struct, FName Name)
{
    for (FPropertyIterator It(Struct); It; ++It)
        if (It->GetFName() == Name)
            return *It;
    return nullptr;
}

// The result counts in ReplicatedMembers, as MemberIndex does, not in the order the struct
// declares its members; -1 when the name is not listed.
int32_t FindMemberPosition(const UStructProperty* Property, const char16_t* Name)
{
    for (int32_t Index = 0; Index < Property->ReplicatedMembers.Num(); ++Index)
        if (Property->ReplicatedMembers[Index] == FName(Name))
            return Index;
    return -1;
}

// Each table sits behind its own pointer, so GLastSlots and the references handed out stay good
// while other classes are added. Rebuilding the class's table or calling ResetReplicatedSlots ends
// them.
std::unordered_map<UClass*, std::unique_ptr<FClassSlots>>& SlotCache()
{
    static std::unordered_map<UClass*, std::unique_ptr<FClassSlots>> Cache;
    return Cache;
}

// The class asked for last (the pass asks for one class many times in a row).
UClass* GLastSlotsClass = nullptr;
FClassSlots* GLastSlots = nullptr;

// Looks at the class asked for last, then at the cache, and builds the table if neither fits. A
// table is stale when its slot count differs from RepSlots; a change that keeps the count is not
// noticed and needs ResetReplicatedSlots.
const FClassSlots& GetClassSlots(UClass* Class)
{
    if (Class == GLastSlotsClass && GLastSlots && GLastSlots->Slots.size() == size_t(Class->RepSlots.Num()))
        return *GLastSlots;
    std::unique_ptr<FClassSlots>& Entry = SlotCache()[Class];
    GLastSlotsClass = Class;
    if (Entry && Entry->Slots.size() == size_t(Class->RepSlots.Num()))
    {
        GLastSlots = Entry.get();
        return *Entry;
    }
    Entry = std::make_unique<FClassSlots>();
    GLastSlots = Entry.get();
    Entry->ShadowSize = std::max(Class->GetValueBlockSize(), Class->GetDefaultsCount());
    for (const FRepSlot& Rep : Class->RepSlots)
    {
        FReplicatedSlot Slot;
        Slot.Property = Rep.Property;
        Slot.Element = Rep.ElementIndex;
        Slot.Member = Rep.MemberIndex;
        UProperty* Property = Rep.Property;
        // Comparing with the last entry is enough as long as the slots of one property lie next to
        // each other in RepSlots. A property listed twice would have its shadow value destroyed
        // twice.
        if (Property && (Entry->Properties.empty() || Entry->Properties.back() != Property))
            Entry->Properties.push_back(Property);
        if (!Property)
        {
            // An entry without a property keeps its place as an empty slot, so later indexes still
            // match RepSlots.
            Entry->Slots.push_back(Slot);
            continue;
        }
        // For a property at 200 with 12-byte elements, element 2 starts at 224; a struct member at
        // offset 4 then moves the slot to 228.
        Slot.Offset = Property->ValueOffset + Rep.ElementIndex * Property->ElementBytes;
        Slot.Bytes = Property->ElementBytes;
        UProperty* Compared = Property;
        auto* Struct = Cast<UStructProperty>(Property);
        if (Struct && Rep.MemberIndex >= 0 && Rep.MemberIndex < Struct->ReplicatedMembers.Num() && Struct->StructType)
        {
            Slot.MemberProperty = FindStructMember(Struct->StructType, Struct->ReplicatedMembers[Rep.MemberIndex]);
            if (Slot.MemberProperty)
            {
                Compared = Slot.MemberProperty;
                Slot.Offset += Slot.MemberProperty->ValueOffset;
                // A member slot spans the whole member, with all its elements if it is an array,
                // while a slot without a member spans one element of the property.
                Slot.Bytes = Slot.MemberProperty->ElementBytes * Slot.MemberProperty->ElementCount;
            }
            Slot.SentMember = Rep.MemberIndex;
            // The receiver stores the sender's remote role as its own role:
            // the Role slot carries, and compares with what was last sent
            // under it, the value of RemoteRole, and the other way round.
            if (Property->GetFName() == FName(u"msNetwork"))
            {
                const int32_t RolePos = FindMemberPosition(Struct, u"Role");
                const int32_t RemotePos = FindMemberPosition(Struct, u"RemoteRole");
                if (RolePos >= 0 && RemotePos >= 0)
                {
                    if (Rep.MemberIndex == RolePos)
                        Slot.SentMember = RemotePos;
                    else if (Rep.MemberIndex == RemotePos)
                        Slot.SentMember = RolePos;
                }
                UProperty* Sent = Slot.SentMember != Rep.MemberIndex
                                      ? FindStructMember(Struct->StructType, Struct->ReplicatedMembers[Slot.SentMember])
                                      : nullptr;
                // The shift is set only when both members have the same property class and size,
                // since the slot's own property compares and copies the other's bytes. With the
                // struct at 200, Role at 4 and RemoteRole at 5, the Role slot has offset 204 and
                // shift 205 - 204 = 1, and the RemoteRole slot has offset 205 and shift -1.
                if (Sent && Slot.MemberProperty && Sent->GetClass() == Slot.MemberProperty->GetClass() &&
                    Sent->ElementBytes * Sent->ElementCount == Slot.Bytes)
                    Slot.SourceShift = Property->ValueOffset + Rep.ElementIndex * Property->ElementBytes +
                                       Sent->ValueOffset - Slot.Offset;
            }
        }
        Slot.Object = Cast<UObjectProperty>(Compared) != nullptr && Compared->ElementCount == 1;
        // Plain slots are compared and copied as raw bytes; bools, structs, arrays and strings go
        // through their property's own compare and copy.
        Slot.Plain = Compared->HasPlainValue() && !Cast<UBoolProperty>(Compared) && !Cast<UStructProperty>(Compared) &&
                     !Cast<UArrayProperty>(Compared) && !Cast<UStrProperty>(Compared);
        Entry->Slots.push_back(Slot);
    }
    FindPlainRuns(*Entry);
    return *Entry;
}

// Current is the object; its value is the one the slot writes (Offset + SourceShift).
bool SlotDiffers(const FReplicatedSlot& Slot, const uint8_t* Current, const uint8_t* Recent)
{
    // Only the object side is shifted, because the shadow keeps the sent value under the slot's
    // own offset: a Role slot at 204 with shift 1 compares object byte 205 with shadow byte 204.
    Current += Slot.SourceShift;
    if (Slot.Plain)
    {
        const uint8_t* A = Current + Slot.Offset;
        const uint8_t* B = Recent + Slot.Offset;
        // The common sizes skip the memcmp call; memcpy into locals lets the values lie at
        // unaligned addresses.
        switch (Slot.Bytes)
        {
        case 1: return *A != *B;
        case 4:
        {
            uint32_t X, Y;
            std::memcpy(&X, A, 4);
            std::memcpy(&Y, B, 4);
            return X != Y;
        }
        case 8:
        {
            uint64_t X, Y;
            std::memcpy(&X, A, 8);
            std::memcpy(&Y, B, 8);
            return X != Y;
        }
        default: return std::memcmp(A, B, size_t(Slot.Bytes)) != 0;
        }
    }
    UProperty* Compared = Slot.MemberProperty ? Slot.MemberProperty : Slot.Property;
    // A member slot checks each element of the member; a slot without a member checks its one
    // element, since the property's other elements have slots of their own.
    for (int32_t Index = 0; Index < (Slot.MemberProperty ? Compared->ElementCount : 1); ++Index)
        if (!Compared->IdenticalValues(Current + Slot.Offset + Index * Compared->ElementBytes,
                                       Recent + Slot.Offset + Index * Compared->ElementBytes))
            return true;
    return false;
}
} // namespace

// The last-class pair has to be cleared together with the cache, or GLastSlots would point into a
// freed table. References from GetReplicatedSlots end here as well.
void ResetReplicatedSlots()
{
    SlotCache().clear();
    GLastSlotsClass = nullptr;
    GLastSlots = nullptr;
}

const std::vector<FReplicatedSlot>& GetReplicatedSlots(UClass* Class)
{
    return GetClassSlots(Class).Slots;
}

int32_t GetShadowSize(UClass* Class)
{
    return GetClassSlots(Class).ShadowSize;
}

// Copies whole properties, not slots, so the role pair starts unswapped. From a source with Role 4
// and RemoteRole 1 the shadow holds 4 under Role, while the Role slot compares the object's 1 with
// it and so counts as changed until CopySlotToShadow stores what was sent.
void MakeShadow(std::vector<uint8_t>& Shadow, UClass* Class, const uint8_t* Source)
{
    const FClassSlots& Slots = GetClassSlots(Class);
    // The old bytes are overwritten without being destroyed, so a shadow that was filled before
    // must go through DestroyShadow first. The zeros are the empty values the copies below are
    // assigned over, and all a shadow without a source holds.
    Shadow.assign(size_t(Slots.ShadowSize), 0);
    if (!Source)
        return;
    for (UProperty* Property : Slots.Properties)
        if (Property->ValueOffset + Property->GetValueBytes() <= Slots.ShadowSize)
            Property->CopyAllElements(Shadow.data() + Property->ValueOffset, Source + Property->ValueOffset, nullptr);
}

// Class must be the one the shadow was made for, as the offsets of the values to destroy come from
// its table. The shadow ends up empty, so a second call does nothing.
void DestroyShadow(std::vector<uint8_t>& Shadow, UClass* Class)
{
    if (!Class || Shadow.empty())
        return;
    const FClassSlots& Slots = GetClassSlots(Class);
    for (UProperty* Property : Slots.Properties)
        if (Property->NeedsConstruct() && Property->ValueOffset + Property->GetValueBytes() <= int32_t(Shadow.size()))
            Property->DestroyElements(Shadow.data() + Property->ValueOffset);
    Shadow.clear();
}

namespace
{
// One replicated value from one block of the class's layout into another
// (From shifted to the value the slot writes when FromObject).
void CopySlotValue(const FReplicatedSlot& Slot, uint8_t* To, const uint8_t* From, bool FromObject = false)
{
    if (FromObject)
        From += Slot.SourceShift;
    // Three widths of copy: the slot's raw bytes, all elements of a struct member, or a single
    // element of the property.
    if (Slot.Plain)
        std::memcpy(To + Slot.Offset, From + Slot.Offset, size_t(Slot.Bytes));
    else if (Slot.MemberProperty)
        Slot.MemberProperty->CopyAllElements(To + Slot.Offset, From + Slot.Offset, nullptr);
    else
        Slot.Property->CopyOneElement(To + Slot.Offset, From + Slot.Offset, nullptr, -1);
}
} // namespace

// Records the slot's present value as sent, so the next comparison finds no difference. An index
// out of range, a slot without a property or a shadow too short for the slot is ignored.
void CopySlotToShadow(std::vector<uint8_t>& Shadow, AActor* Actor, int32_t Index)
{
    const std::vector<FReplicatedSlot>& Slots = GetReplicatedSlots(Actor->GetClass());
    if (Index < 0 || size_t(Index) >= Slots.size() || !Slots[size_t(Index)].Property)
        return;
    const FReplicatedSlot& Slot = Slots[size_t(Index)];
    if (Slot.Offset + Slot.Bytes > int32_t(Shadow.size()))
        return;
    CopySlotValue(Slot, Shadow.data(), reinterpret_cast<const uint8_t*>(Actor), true);
}

// Writes the values last sent into Destination, a block in the layout of the actor's class whose
// other values stay as they are. Roles come out as the receiver holds them, since the shadow keeps
// the sent RemoteRole under Role. Without a channel given, the connection's entry for the actor is
// used; false means nothing was written.
bool RestoreFromShadow(UActorChannel* Channel, AActor* Actor, UObject* Connection, uint8_t* Destination)
{
    if (!Actor || !Destination)
        return false;
    if (!Channel)
        Channel = Cast<UActorChannel>(FindConnectionEntry(Actor, Connection));
    // A shadow laid out for another class is never read as this one's.
    if (!Channel || Channel->ShadowClass != Actor->GetClass())
        return false;
    for (const FReplicatedSlot& Slot : GetReplicatedSlots(Actor->GetClass()))
        if (Slot.Property && Slot.Offset + Slot.Bytes <= int32_t(Channel->Recent.size()))
            CopySlotValue(Slot, Destination, Channel->Recent.data());
    return true;
}

// Appends the changed slots in slot order, without clearing Changed or updating the shadow. A
// shadow shorter than the class needs gives no changes at all.
void FindChangedSlots(AActor* Actor, const std::vector<uint8_t>& Shadow, UPackageMapLevel* Map, UActorChannel* Channel,
                      std::vector<int32_t>& Changed)
{
    const FClassSlots& Slots = GetClassSlots(Actor->GetClass());
    if (int32_t(Shadow.size()) < Slots.ShadowSize)
        return;
    const uint8_t* Current = reinterpret_cast<const uint8_t*>(Actor);
    // Next is the slot to visit after this one, and an unchanged run moves it forward: at slot 3
    // with RunEnd 7, equal bytes lead straight to slot 7. If the run differs, slot 3 is tested
    // alone and slot 4 tries its own shorter run.
    for (size_t Index = 0, Next = 1; Index < Slots.Slots.size(); Index = Next++)
    {
        const FReplicatedSlot& Slot = Slots.Slots[Index];
        const size_t RunEnd = size_t(Slots.RunEnd[Index]);
        if (RunEnd > Index + 1 &&
            std::memcmp(Current + Slot.Offset, Shadow.data() + Slot.Offset, size_t(Slots.RunBytes[Index])) == 0)
        {
            Next = RunEnd;
            continue;
        }
        if (!Slot.Property || !SlotDiffers(Slot, Current, Shadow.data()))
            continue;
        if (Slot.Object)
        {
            UObject* Now = *reinterpret_cast<UObject* const*>(Current + Slot.Offset);
            UObject* Was = *reinterpret_cast<UObject* const*>(Shadow.data() + Slot.Offset);
            // A reference the connection cannot name yet leaves the channel's actor marked dirty,
            // as the value is still owed. If the shadow holds none there is nothing to send now;
            // if it holds an object, the slot is sent all the same so the peer does not keep the
            // old reference.
            if (Map && !Map->CanSendObject(Channel, Now))
            {
                if (Channel)
                    Channel->bActorDirty = 1;
                if (!Was)
                    continue;
            }
        }
        Changed.push_back(int32_t(Index));
    }
}

namespace
{
// What the connection of a channel can name.
class FChannelReferences final : public FRepReferenceContext
{
public:
    FChannelReferences(UActorChannel* InChannel, UPackageMapLevel* InMap) : Channel(InChannel), Map(InMap) {}
    // Without a map every object counts as one that can be sent.
    bool CanSendObject(UObject* Object) override { return !Map || Map->CanSendObject(Channel, Object); }
    void MarkUnmappedReference() override
    {
        if (Channel)
            Channel->bActorDirty = 1;
    }
    UObject* GetReceivingController() override { return Channel ? GetConnectionActor(Channel->Connection) : nullptr; }

private:
    UActorChannel* Channel;
    UPackageMapLevel* Map;
};
} // namespace

// Has the actor's own BuildReplicationList name the slots when replication lists are in use, and
// otherwise compares every slot through FindChangedSlots. Both ways append to Changed.
void ListChangedSlots(AActor* Actor, const std::vector<uint8_t>& Shadow, UPackageMapLevel* Map, UActorChannel* Channel,
                      std::vector<int32_t>& Changed)
{
    UClass* Class = Actor ? Actor->GetClass() : nullptr;
    if (!Class || !UsesReplicationLists())
    {
        if (Actor)
            FindChangedSlots(Actor, Shadow, Map, Channel, Changed);
        return;
    }
    const FClassSlots& Slots = GetClassSlots(Class);
    if (int32_t(Shadow.size()) < Slots.ShadowSize)
        return;
    // Room for every slot, and for the few a builder may name twice.
    std::vector<int32_t> List(Slots.Slots.size() * 2 + 16);
    const uint32_t SavedFlags = Actor->msNetwork.NetFlags;
    // The dirty flag is raised just for the builder, when the channel is dirty or the actor is in
    // its initial replication.
    if (Channel && (Channel->bDirty || Channel->bActorMustStayDirty))
        Actor->msNetwork.NetFlags |= NF_NetDirty;
    if (SavedFlags & NF_InitialReplication)
        Actor->msNetwork.NetFlags |= NF_NetDirty;
    FChannelReferences References(Channel, Map);
    // The builder is told no length, so it must stay within List: a class with 10 slots gives it
    // room for 36 entries.
    const int32_t* End = Actor->BuildReplicationList(Shadow.data(), List.data(), &References);
    // Puts back the dirty bit alone, so changes the builder made to other flags are kept.
    Actor->msNetwork.NetFlags = (Actor->msNetwork.NetFlags & ~NF_NetDirty) | (SavedFlags & NF_NetDirty);
    std::vector<bool> Seen(Slots.Slots.size(), false);
    for (const int32_t* It = List.data(); It != End; ++It)
    {
        const int32_t Slot = *It;
        // Entries outside the table, repeats and slots without a property are dropped: a list of
        // 3, 3, 5 adds 3 and 5.
        if (Slot < 0 || size_t(Slot) >= Slots.Slots.size() || Seen[size_t(Slot)] || !Slots.Slots[size_t(Slot)].Property)
            continue;
        Seen[size_t(Slot)] = true;
        Changed.push_back(Slot);
    }
}

// Writes the field's number, the element for an array property, then the value. A slot that cannot
// be sent writes nothing and still returns true; false means the property reported -2.
bool WriteReplicatedSlot(FSerializer& Bunch, AActor* Actor, FClassNetMembers* ClassInfo, UPackageMapLevel* Map,
                         int32_t Index)
{
    const std::vector<FReplicatedSlot>& Slots = GetReplicatedSlots(Actor->GetClass());
    if (Index < 0 || size_t(Index) >= Slots.size() || !Slots[size_t(Index)].Property)
        return true;
    const FReplicatedSlot& Slot = Slots[size_t(Index)];
    const FFieldNetIndex* Field = UPackageMapLevel::FindFieldInChain(ClassInfo, Slot.Property);
    if (!Field)
        return true; // the other side does not know the property: nothing to send
    uint32_t NetIndex = uint32_t(Field->NetIndex);
    Bunch.TransferBoundedInt(NetIndex, uint32_t(ClassInfo->GetMaxIndex()));
    if (Slot.Property->ElementCount != 1)
    {
        // The element travels in 8 bits, so it has to lie between 0 and 255.
        uint8_t Element = uint8_t(Slot.Element);
        Bunch.TransferBits(&Element, 8);
    }
    uint8_t* Value =
        reinterpret_cast<uint8_t*>(Actor) + Slot.Property->ValueOffset + Slot.Element * Slot.Property->ElementBytes;
    // The property gets the start of the element and picks the member itself. Carried is the
    // member named to the peer and SentMember the one whose value goes out; they differ for the
    // role pair.
    const int32_t Carried = Slot.Member >= 0 ? Slot.Member : -1;
    const int32_t Result = Slot.Property->NetSerializeValue(Bunch, Map, Value, Carried, Slot.SentMember);
    return Result != -2;
}

// Turns a received property and element into a slot index, or -1. With ReplicationIndex 40, three
// replicated members, element 2 and selector 1 it gives 40 + 2 * 3 + 1 = 47.
int32_t FindReceivedSlot(FInBunch& Bunch, UProperty* Property, int32_t Element)
{
    UClass* Owner = Property ? Property->FindOwningClass() : nullptr;
    if (!Owner)
        return -1;
    int32_t Member = 0;
    int32_t Members = 1;
    auto* Struct = Cast<UStructProperty>(Property);
    if (Struct && Struct->ReplicatedMembers.Num() > 0)
    {
        Members = Struct->ReplicatedMembers.Num();
        const uint16_t Position = Bunch.Position;
        uint8_t Selector = 0;
        Bunch.TransferBits(&Selector, 8);
        // The member selector is only peeked at: the position goes back so that the value's own
        // read finds it again.
        Bunch.Position = Position;
        if (Bunch.Error || Selector >= Members)
            return -1;
        Member = Selector;
    }
    const int32_t Index = Property->ReplicationIndex + Element * Members + Member;
    // An element past the property's end can still land inside the table, on another property's
    // slot, so the slot found must belong to this property.
    if (Index < 0 || Index >= Owner->RepSlots.Num() || Owner->RepSlots[Index].Property != Property)
        return -1;
    return Index;
}

// Reads straight into the actor without checking Element, so the caller must have made sure it
// lies within the property, as FindReceivedSlot does.
bool ReadReceivedValue(FInBunch& Bunch, AActor* Actor, UProperty* Property, int32_t Element, UPackageMapLevel* Map)
{
    uint8_t* Value = reinterpret_cast<uint8_t*>(Actor) + Property->ValueOffset + Element * Property->ElementBytes;
    Property->NetSerializeValue(Bunch, Map, Value, -1, -1);
    return !Bunch.Error;
}

// Reads the value into a scratch block and throws it away, so that the bunch stands at the next
// field.
bool SkipReceivedValue(FInBunch& Bunch, UProperty* Property, UPackageMapLevel* Map)
{
    // 64-bit words keep the block aligned for 8-byte values, and zeros make it a valid empty
    // value. A 12-byte property gets (12 + 7) / 8 + 1 = 3 words.
    std::vector<uint64_t> Scratch(size_t(Property->GetValueBytes() + 7) / 8 + 1, 0);
    uint8_t* Value = reinterpret_cast<uint8_t*>(Scratch.data());
    Property->NetSerializeValue(Bunch, Map, Value, -1, -1);
    if (Property->NeedsConstruct())
        Property->DestroyElements(Value);
    return !Bunch.Error;
}

// ---------------------------------------------------------------------------
// Remote calls.

namespace
{
// Writing and reading both walk the parameters through here, which keeps their order the same on
// both sides. The struct check stops the iterator before it goes on to a parent's properties.
template <class F>
void ForEachSentParameter(UFunction* Function, UPackageMapLevel* Map, F&& Visit)
{
    for (FPropertyIterator It(Function); It && It.GetStruct() == Function; ++It)
    {
        UProperty* Parameter = *It;
        // Stops at the first local or the return value, so the parameters sent must come before
        // these.
        if (!(Parameter->PropFlags & PropParameter) || (Parameter->PropFlags & PropReturnValue))
            break;
        // A parameter the map cannot number takes no bits, and on the reading side its value stays
        // zero.
        if (Map && Map->IndexForObject(Parameter) == -1)
            continue;
        Visit(Parameter);
    }
}
} // namespace

void WriteCallParameters(FSerializer& Bunch, UFunction* Function, UPackageMapLevel* Map, uint8_t* Params)
{
    ForEachSentParameter(Function, Map,
                         [&](UProperty* Parameter)
                         {
                             for (int32_t Index = 0; Index < Parameter->ElementCount; ++Index)
                             {
                                 uint8_t* Value = Params + Parameter->ValueOffset + Index * Parameter->ElementBytes;
                                 if (Cast<UBoolProperty>(Parameter))
                                 {
                                     Parameter->NetSerializeValue(Bunch, Map, Value, -1, -1);
                                     continue;
                                 }
                                 // Comparing with null tests for the empty value, which then costs
                                 // one 0 bit. An int array of 0 and 7 goes out as a 0 bit, then a
                                 // 1 bit and the 7.
                                 uint8_t Present = Parameter->IdenticalValues(Value, nullptr) ? 0 : 1;
                                 Bunch.TransferBits(&Present, 1);
                                 if (Present)
                                     Parameter->NetSerializeValue(Bunch, Map, Value, -1, -1);
                             }
                         });
}

// Fills Params with a zeroed block, so values marked absent stay zero. DestroyCallParameters must
// run on the block even when this returns false, because parameters read before the error may own
// memory.
bool ReadCallParameters(FInBunch& Bunch, UFunction* Function, UPackageMapLevel* Map, std::vector<uint8_t>& Params)
{
    Params.assign(size_t(std::max<int32_t>(Function->ParamBlockSize, Function->GetValueBlockSize())) + 16, 0);
    uint8_t* Block = Params.data();
    ForEachSentParameter(Function, Map,
                         [&](UProperty* Parameter)
                         {
                             if (Parameter->ValueOffset + Parameter->GetValueBytes() > int32_t(Params.size()))
                             {
                                 // The error also stops the parameters that follow, whose loops
                                 // test it before reading.
                                 Bunch.Error = 1;
                                 return;
                             }
                             for (int32_t Index = 0; Index < Parameter->ElementCount && !Bunch.Error; ++Index)
                             {
                                 uint8_t* Value = Block + Parameter->ValueOffset + Index * Parameter->ElementBytes;
                                 if (Cast<UBoolProperty>(Parameter))
                                 {
                                     Parameter->NetSerializeValue(Bunch, Map, Value, -1, -1);
                                     continue;
                                 }
                                 uint8_t Present = 0;
                                 Bunch.TransferBits(&Present, 1);
                                 if (Present)
                                     Parameter->NetSerializeValue(Bunch, Map, Value, -1, -1);
                             }
                         });
    return !Bunch.Error;
}

// Goes past the return value, where ForEachSentParameter stops, because the call may have filled
// it in; it ends at the first local.
void DestroyCallParameters(UFunction* Function, uint8_t* Params)
{
    for (FPropertyIterator It(Function); It && It.GetStruct() == Function; ++It)
    {
        if (!(It->PropFlags & PropParameter))
            break;
        if (It->NeedsConstruct())
            It->DestroyElements(Params + It->ValueOffset);
    }
}

bool IsRunningReceivedCall(const AActor* Actor, const UFunction* Function)
{
    // The null test keeps a null actor and function from matching while no received call is
    // running.
    return Actor == GReceivedCallActor && Function == GReceivedCallFunction && Function != nullptr;
}

void RunReceivedCall(AActor* Actor, UFunction* Function, uint8_t* Params)
{
    // Only the received call itself runs here and goes nowhere: the calls
    // its body makes are this side's own and travel as usual (a server's
    // answer to a client's request).
    const AActor* WasActor = GReceivedCallActor;
    const UFunction* WasFunction = GReceivedCallFunction;
    // The earlier pair is put back after the call, so received calls can nest. The match is by
    // actor and function, so a body that calls its own function on the same actor again also stays
    // on this side.
    GReceivedCallActor = Actor;
    GReceivedCallFunction = Function;
    Actor->CallScriptFunction(Function, Params, Function->OptionalParmBits());
    GReceivedCallActor = WasActor;
    GReceivedCallFunction = WasFunction;
}

// Replays a call from its kept bits. BitCount counts from the start of Bytes and includes the
// SkipBits that lie before the first parameter.
void RunStoredCall(UNetConnection* Connection, AActor* Actor, UFunction* Function, const uint8_t* Bytes,
                   int32_t BitCount, int32_t SkipBits)
{
    UPackageMapLevel* Map = ConnectionPackageMap(Connection);
    // A call without parameters keeps no bits.
    if (!Map || !Actor || !Function || (!Bytes && BitCount > 0) || BitCount < 0 || BitCount > MaxBitStreamBits ||
        SkipBits < 0 || SkipBits > BitCount || Actor->IsBeingDeleted())
        return;
    FInBunch Bunch(Connection);
    // Replaces just the reader part of the bunch, so its connection stays. The string limit and
    // the position are set afterwards because this assignment overwrites the whole base.
    static_cast<FBitStreamReader&>(Bunch) = FBitStreamReader(BitCount > 0 ? Bytes : nullptr, BitCount);
    Bunch.MaxStringLength = NetMaxBunchString;
    Bunch.Position = uint16_t(SkipBits);
    std::vector<uint8_t> Params;
    if (ReadCallParameters(Bunch, Function, Map, Params))
        RunReceivedCall(Actor, Function, Params.data());
    // Runs after a failed read too, to free the parameters that were read before the error.
    DestroyCallParameters(Function, Params.data());
}

// Role and RemoteRole are those of the side that sends; an unknown code is never sent.
bool CheckNetCondition(uint8_t Code, uint8_t Role, uint8_t RemoteRole, bool Initial)
{
    switch (Code)
    {
    case NETCOND_Never: return false;
    case NETCOND_Always: return true;
    case NETCOND_NotAuthority: return Role < ROLE_Authority;
    case NETCOND_Authority: return Role == ROLE_Authority;
    case NETCOND_RemoteAutonomous: return RemoteRole == ROLE_AutonomousProxy;
    case NETCOND_AuthorityInitial: return Role == ROLE_Authority && Initial;
    default: return false;
    }
}

bool AcceptsClientCall(AActor* Actor, UFunction* Function, UNetConnection* Connection)
{
    if (!Actor || !Function || !Connection)
        return false;
    UFunction* Root = Function->ReplicatedRoot ? Function->ReplicatedRoot : Function;
    const bool Initial = (Actor->msNetwork.NetFlags & NF_InitialReplication) != 0;
    // The roles are swapped to judge the call as the client did, since this side's RemoteRole is
    // the client's Role. For an actor with Role authority and RemoteRole autonomous proxy here,
    // NETCOND_NotAuthority passes and NETCOND_Authority is refused.
    if (!CheckNetCondition(Root->ReplicationOffset, Actor->msNetwork.RemoteRole, Actor->msNetwork.Role, Initial))
        return false;
    // Only the player that owns the actor may call on it.
    AActor* Player = Connection->Actor;
    // A connection that has no player actor yet is refused every call.
    return Player && IsInOwnerChain(Actor, Player);
}
