#include "net/ActorChannel.h"

#include "core/LogOutput.h"
#include "core/Memory.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorNetSlots.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/NetRelevance.h"
#include "engine/actor/ReplicatedState.h"
#include "engine/level/Level.h"
#include "engine/level/PendingActors.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/PackageMapLevel.h"
#include "net/Replication.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MG_IMPLEMENT_CLASS(UActorChannel)

namespace
{
// The reusable out bunch of every actor update and remote call.
FOutBunch& SharedBunch()
{
    static FOutBunch* Bunch = new FOutBunch();
    return *Bunch;
}

// Compressed location: whole units, a bit width B with bound 20, then each
// coordinate offset by 2^(B+1) with bound 2^(B+2).
void WriteCompressedVector(FSerializer& Ar, const FVector& V)
{
    int32_t X = int32_t(std::floor(V.X)), Y = int32_t(std::floor(V.Y)), Z = int32_t(std::floor(V.Z));
    constexpr int32_t Limit = (1 << 20) - 1;
    X = std::clamp(X, -Limit, Limit);
    Y = std::clamp(Y, -Limit, Limit);
    Z = std::clamp(Z, -Limit, Limit);
    const uint32_t M = uint32_t(std::max({std::abs(X), std::abs(Y), std::abs(Z)}));
    uint32_t Bits = 0;
    if (M > 0)
    {
        uint32_t Width = 0;
        while ((1u << Width) < M + 1)
            ++Width;
        Bits = std::min<uint32_t>(Width, 20) - 1;
    }
    Ar.TransferBoundedInt(Bits, 20);
    const int32_t Bias = 1 << (Bits + 1);
    const uint32_t Max = 1u << (Bits + 2);
    for (int32_t C : {X, Y, Z})
    {
        uint32_t Value = uint32_t(C + Bias);
        Ar.TransferBoundedInt(Value, Max);
    }
}

FVector ReadCompressedVector(FSerializer& Ar)
{
    uint32_t Bits = 0;
    Ar.TransferBoundedInt(Bits, 20);
    const int32_t Bias = 1 << (Bits + 1);
    const uint32_t Max = 1u << (Bits + 2);
    float C[3];
    for (float& Each : C)
    {
        uint32_t Value = 0;
        Ar.TransferBoundedInt(Value, Max);
        Each = float(int32_t(Value) - Bias);
    }
    return FVector(C[0], C[1], C[2]);
}

void SerializeCompressedRotator(FSerializer& Ar, FRotator& R)
{
    int32_t* Angles[3] = {&R.Pitch, &R.Yaw, &R.Roll};
    for (int32_t* Angle : Angles)
    {
        uint8_t Byte = uint8_t((*Angle >> 8) & 0xFF);
        uint8_t Present = Byte != 0;
        Ar.TransferBits(&Present, 1);
        if (Present)
            Ar.TransferBits(&Byte, 8);
        else
            Byte = 0;
        if (Ar.IsLoading())
            *Angle = int32_t(Byte) << 8;
    }
}
} // namespace

UActorChannel::~UActorChannel()
{
    // At the object system's exit the actor, the connection and the shadow's
    // class may be destroyed before this channel: nothing of them is touched.
    if (IsPurgingAll())
    {
        Actor = nullptr;
        ShadowClass = nullptr;
        return;
    }
    DetachActor();
}

void UActorChannel::Init(UNetConnection* InConnection, int32_t InChIndex, bool InOpenedLocally)
{
    UChannel::Init(InConnection, InChIndex, InOpenedLocally);
    FNetDriver* Driver = Net() ? Net()->GetDriver() : nullptr;
    Level = Driver ? Driver->Level : nullptr;
    RelevantTime = Net() ? Net()->DriverTime() - (Driver ? Driver->SpawnPrioritySeconds : 0.0f) : 0.0;
    bRelevant = 1;
}

uint32_t UActorChannel::GetActorId() const
{
    return UPackageMapLevel::GetActorId(Actor);
}

void UActorChannel::DetachActor()
{
    if (Actor)
    {
        if (FindConnectionEntry(Actor, Connection) == this)
            ClearConnectionEntry(Actor, Connection);
        if (FNetConnection* Net = this->Net())
        {
            auto Found = Net->ActorChannels.find(Actor);
            if (Found != Net->ActorChannels.end() && Found->second == this)
                Net->ActorChannels.erase(Found);
        }
        Actor = nullptr;
    }
    if (ClassInfo && !Recent.empty())
        DestroyShadow(Recent, ShadowClass);
    Recent.clear();
    ShadowClass = nullptr;
}

void UActorChannel::Close()
{
    UChannel::Close();
}

void UActorChannel::SetClosingFlag()
{
    if (Actor && FindConnectionEntry(Actor, Connection) == this)
        ClearConnectionEntry(Actor, Connection);
    UChannel::SetClosingFlag();
}

void UActorChannel::Break(const char16_t* Reason)
{
    ChFlags |= CHF_Broken;
    if (FNetConnection* Connection = Net())
        Connection->CloseForFault(Reason);
}

void UActorChannel::ResetShadow()
{
    if (!Actor)
        return;
    UClass* Class = Actor->GetClass();
    if (!Recent.empty())
        DestroyShadow(Recent, ShadowClass);
    ShadowClass = Class;
    MakeShadow(Recent, Class, reinterpret_cast<uint8_t*>(Actor));
}

void UActorChannel::SetChannelActor(AActor* InActor)
{
    Actor = InActor;
    FNetConnection* Connection = Net();
    ClassInfo =
        Connection && Connection->PackageMap ? Connection->PackageMap->GetClassInfo(Actor->GetClass()) : nullptr;
    SetConnectionEntry(Actor, this->Connection, this);
    if (Connection)
        Connection->ActorChannels[Actor] = this;
    UClass* Class = Actor->GetClass();
    ShadowClass = Class;
    MakeShadow(Recent, Class, Class->GetDefaults());
    Retirement.assign(size_t(Class->RepSlots.Num()), FRetirement{});
    Dirty.clear();
}

void UActorChannel::BuildChangedList(std::vector<int32_t>& Changed)
{
    FNetConnection* Connection = Net();
    ListChangedSlots(Actor, Recent, Connection ? Connection->PackageMap : nullptr, this, Changed);
}

bool UActorChannel::WriteSlot(FOutBunch& Bunch, int32_t Slot)
{
    return WriteReplicatedSlot(Bunch, Actor, ClassInfo, Net()->PackageMap, Slot);
}

void UActorChannel::ReplicateActor(bool Partial)
{
    FNetConnection* Connection = Net();
    if (!Actor || !Connection || !ClassInfo || HasFlag(CHF_Closing) || HasFlag(CHF_Broken))
        return;
    FOutBunch& Bunch = SharedBunch();
    const bool Opening = OpenPacketId == -1;
    Bunch.Reset(this, false, Opening, Partial, GetActorId());
    if (Bunch.Error)
        return;
    // The first update that could not name an object the connection does
    // not know yet (or that overflowed) leaves the first replication
    // pending: the updates after it count as the first until every member
    // the builders send only then has gone. Otherwise such a reference to
    // an actor whose own channel opens in the same frame (the gun a torch
    // rides) would never reach the other side.
    const bool Initial = Opening || bPendingDirty;
    if (Initial)
        Actor->msNetwork.NetFlags |= NF_InitialReplication;
    else
        Actor->msNetwork.NetFlags &= ~NF_InitialReplication;
    if (!Opening && HasFlag(CHF_OpenAcked) && !bSpawnAcked)
    {
        bSpawnAcked = 1;
        for (size_t Slot = 0; Slot < Retirement.size(); ++Slot)
            if (Retirement[Slot].OutPacketId != -1 && !Retirement[Slot].Reliable)
                Dirty.push_back(int32_t(Slot));
    }
    bActorDirty = 0;
    bPendingDirty = 0;
    // Net-owned: the actor belongs to this connection's player (cleared after the update).
    APlayerController* OwnerPlayer = AActor::GetOwningPlayerController(Actor);
    if (OwnerPlayer && static_cast<UObject*>(OwnerPlayer->Player) == static_cast<UObject*>(this->Connection))
        Actor->msNetwork.NetFlags |= NF_NetOwner;

    // The opening content: the actor itself when the other side has it
    // (static actors), else its class and where to spawn it.
    if (Opening && HasFlag(CHF_OpenedLocally))
    {
        UObject* Reference =
            (Actor->ActorFlags2 & (AF2_Static | AF2_NoDelete)) ? static_cast<UObject*>(Actor) : Actor->GetClass();
        Connection->PackageMap->StreamObject(Bunch, nullptr, Reference);
        if (Reference != Actor)
        {
            WriteCompressedVector(Bunch, Actor->msPosition.Location);
            FRotator Rotation = Actor->msPosition.Rotation;
            SerializeCompressedRotator(Bunch, Rotation);
        }
    }

    // Scratch lists reused by every update (the game thread's only).
    static std::vector<int32_t> Changed;
    static std::vector<int32_t> Sent;
    static std::vector<int32_t> Unsent;
    Changed.clear();
    Sent.clear();
    Unsent.clear();
    BuildChangedList(Changed);
    for (int32_t Slot : Dirty)
        if (std::find(Changed.begin(), Changed.end(), Slot) == Changed.end())
            Changed.push_back(Slot);
    std::sort(Changed.begin(), Changed.end());

    bool Overflowed = false;
    for (int32_t Slot : Changed)
    {
        const FBitStreamMark Mark = Bunch.GetMark();
        const bool Complete = WriteSlot(Bunch, Slot);
        if (Bunch.IsOverflowed())
        {
            Bunch.RewindTo(Mark);
            Overflowed = true;
            for (int32_t Rest : Changed)
                if (Rest >= Slot)
                    Unsent.push_back(Rest);
            break;
        }
        if (Complete)
        {
            Sent.push_back(Slot);
            CopySlotToShadow(Recent, Actor, Slot);
        }
        else
        {
            bActorDirty = 1;
            Unsent.push_back(Slot);
        }
    }

    if (Bunch.GetNumBits() > 0 || Opening)
    {
        const int32_t PacketId = SendBunch(&Bunch, true);
        if (PacketId >= 0)
        {
            for (int32_t Slot : Sent)
            {
                Retirement[size_t(Slot)].OutPacketId = PacketId;
                Retirement[size_t(Slot)].Reliable = Bunch.bReliable;
            }
            Dirty.erase(std::remove_if(Dirty.begin(), Dirty.end(),
                                       [&](int32_t Slot)
                                       { return std::find(Sent.begin(), Sent.end(), Slot) != Sent.end(); }),
                        Dirty.end());
        }
        else
            Unsent.insert(Unsent.end(), Sent.begin(), Sent.end());
    }
    for (int32_t Slot : Unsent)
        if (std::find(Dirty.begin(), Dirty.end(), Slot) == Dirty.end())
            Dirty.push_back(Slot);
    bPendingDirty = Initial && (Overflowed || bActorDirty);
    bActorMustStayDirty = bActorDirty || Overflowed;
    bDirty = 0;
    Actor->msNetwork.NetFlags &= ~(NF_NetOwner | NF_InitialReplication);
}

void UActorChannel::ReceivedNak(int32_t NakPacketId)
{
    UChannel::ReceivedNak(NakPacketId);
    for (size_t Slot = 0; Slot < Retirement.size(); ++Slot)
        if (Retirement[Slot].OutPacketId == NakPacketId && !Retirement[Slot].Reliable)
        {
            if (std::find(Dirty.begin(), Dirty.end(), int32_t(Slot)) == Dirty.end())
                Dirty.push_back(int32_t(Slot));
            bActorMustStayDirty = 1;
        }
}

bool UActorChannel::ReadOpening(FInBunch& Bunch)
{
    FNetConnection* Connection = Net();
    if (!Bunch.bOpen)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"New actor channel received non-open packet: %i/%i/%i", 0,
                                   int(Bunch.bClose), int(Bunch.bReliable));
        Break(u"an actor channel's first bunch did not open it");
        return false;
    }
    UObject* Reference = nullptr;
    Connection->PackageMap->StreamObject(Bunch, nullptr, Reference);
    if (Bunch.Error)
    {
        Break(u"an actor channel's opening was cut short");
        return false;
    }
    AActor* NewActor = Cast<AActor>(Reference);
    if (!NewActor)
    {
        UClass* Class = Cast<UClass>(Reference);
        if (!Class || !Class->IsChildOf(AActor::StaticClass()))
        {
            FLogOutput::WriteFormatted(GLogOutput, u"Received invalid actor class");
            Break(u"received invalid actor class");
            return false;
        }
        const FVector Location = ReadCompressedVector(Bunch);
        FRotator Rotation;
        SerializeCompressedRotator(Bunch, Rotation);
        if (Bunch.Error || !Level || !ULevel::IsLive(Level))
        {
            Break(u"an actor channel's opening was cut short");
            return false;
        }
        // A client's copy waits among the level's pending actors until the
        // actors it refers to have arrived; the level tick releases it.
        FNetDriver* Driver = Connection->GetDriver();
        const uint8_t Pending = Driver && !Driver->IsServer() ? 1 : 0;
        NewActor = Level->SpawnActorOfClass(Class, FName(), Location, Rotation, nullptr, 1, nullptr, nullptr, Pending);
        if (!NewActor)
            return false;
        Connection->PackageMap->SetActorForId(Bunch.ActorId, NewActor);
        // The pending copies that waited for this id receive it.
        FPendingActors& PendingActors = Level->PendingActors;
        if (Pending && PendingActors.Head && PendingActors.Head->Actor == NewActor)
            PendingActors.ResolvePendingWaits(int32_t(Bunch.ActorId));
    }
    else
        Connection->PackageMap->SetActorForId(Bunch.ActorId, NewActor);
    SetChannelActor(NewActor);
    return true;
}

FPendingActorNode* UActorChannel::PendingNode() const
{
    if (!Actor || !(Actor->msNetwork.NetFlags & NF_PendingActor) || !Level || !ULevel::IsLive(Level))
        return nullptr;
    return Level->PendingActors.FindNode(Actor);
}

namespace
{
// The server's word on relevance: a copy it stopped replicating leaves the
// client's lists, and comes back when the word turns again.
void FollowRelevance(AActor* Actor, ULevel* Level, bool bRelevant)
{
    // Only where a local player controller views the level (a client).
    ALevelInfo* Info = Actor && Level && ULevel::IsLive(Level) ? Level->GetLevelInfoActor() : nullptr;
    AActor* Local = Info ? Info->LocalPlayerController : nullptr;
    if (!Local || Actor->msNetwork.Role == ROLE_Authority)
        return;
    const bool WasRelevant = !(Actor->ActorFlags & AF_OutsideLists);
    if (bRelevant && !WasRelevant)
        MakeActorRelevant(Actor);
    else if (!bRelevant && WasRelevant)
        MakeActorIrrelevant(Actor, Cast<AController>(Local));
}
} // namespace

void UActorChannel::ReceivedBunch(FInBunch& Bunch)
{
    if (HasFlag(CHF_Broken) || HasFlag(CHF_TornOff))
        return;
    FNetConnection* Connection = Net();
    if (!Connection || !Connection->PackageMap)
        return;
    // The unknown actors a call names are those its own parameters read.
    Connection->PackageMap->UnknownIdsRead.clear();
    const bool Bound = Actor == nullptr;
    if (!Actor && !ReadOpening(Bunch))
        return;
    if (!ClassInfo)
    {
        Break(u"the actor's class has no network numbering");
        return;
    }
    bRelevant = Bunch.bRelevant;
    FollowRelevance(Actor, Level, bRelevant != 0);
    // The values the run may change that need the actor's setters: they are
    // written plainly below, then handed to the actor as changes.
    FReplicatedState Saved;
    if (Actor)
        SaveReplicatedState(Actor, Saved);
    bool ReceivedValues = false;
    const uint32_t Bound_ = uint32_t(ClassInfo->GetMaxIndex());
    while (!Bunch.IsAtEnd() && Actor && !HasFlag(CHF_Broken))
    {
        if (Bound_ == 0)
        {
            Break(u"fields for a class without replicated members");
            return;
        }
        const uint32_t NetIndex = Bunch.ReadBoundedInt(Bound_);
        if (Bunch.Error)
            break;
        const FFieldNetIndex* Field = ClassInfo->FindByNetIndex(int32_t(NetIndex));
        if (!Field || !Field->Field)
        {
            Break(u"an unknown field index");
            return;
        }
        bool Ok = false;
        if (auto* Function = Cast<UFunction>(Field->Field))
            Ok = ReceiveCall(Bunch, Function);
        else if (IsPropertyField(Field->Field))
        {
            ReceivedValues = true;
            Ok = ReceiveProperty(Bunch, static_cast<UProperty*>(Field->Field));
        }
        if (!Ok)
            break;
    }
    if (Actor && !HasFlag(CHF_Broken) && ReceivedValues)
        ApplyReplicatedState(Actor, Saved);
    // A whole bunch carried the copy's references: once the actors they name
    // have arrived it may join the level.
    if (!Bunch.bPartial && !HasFlag(CHF_Broken) && PendingNode())
        Level->PendingActors.MarkPendingComplete(Actor);
    if (Bound && Actor)
        ResetShadow();
    if (Actor && !HasFlag(CHF_Broken))
        FinishReceivedBunch();
    // A new actor may be the one that calls kept for later were waiting for.
    if (Bound && !HasFlag(CHF_Broken) && Connection->PackageMap->CountDeferredCalls() > 0)
        Connection->PackageMap->RunReadyCalls(PendingActorClockSeconds());
}

void UActorChannel::FinishReceivedBunch()
{
    FNetConnection* Net = this->Net();
    FNetDriver* Driver = Net ? Net->GetDriver() : nullptr;
    // Only a client takes actors over or learns its player from the server.
    if (!Driver || Driver->IsServer())
        return;
    if (Actor->msNetwork.NetFlags & NF_TearOff)
    {
        // Torn off: the actor lives on as this machine's own; the server
        // sends nothing more for it.
        AActor* TornOff = Actor;
        TornOff->msNetwork.Role = ROLE_Authority;
        TornOff->msNetwork.RemoteRole = ROLE_None;
        ChFlags |= CHF_TornOff;
        if (Net->PackageMap)
            Net->PackageMap->RemoveActor(TornOff);
        DetachActor();
        SendActorEvent(TornOff, FName(u"TornOff", FNAME_Add));
        return;
    }
    // The player controller the server gives this connection makes it open.
    auto* Controller = Cast<APlayerController>(Actor);
    if (Controller && Connection && Connection->State == USOCK_Pending && (Actor->msNetwork.NetFlags & NF_NetOwner))
    {
        Net->SetPlayer(Controller);
        SendActorEvent(Controller, FName(u"ReadyOnClient", FNAME_Add));
    }
}

bool UActorChannel::ReceiveProperty(FInBunch& Bunch, UProperty* Property)
{
    int32_t Element = 0;
    if (Property->ElementCount != 1)
    {
        uint8_t Byte = 0;
        Bunch.TransferBits(&Byte, 8);
        Element = Byte;
        if (Bunch.Error)
            return false;
        if (Element >= Property->ElementCount)
        {
            Break(u"an element index past the property's array");
            return false;
        }
    }
    const int32_t Slot = FindReceivedSlot(Bunch, Property, Element);
    if (Slot < 0 || size_t(Slot) >= Retirement.size())
    {
        Break(u"a property outside the class's replicated elements");
        return false;
    }
    FRetirement& Record = Retirement[size_t(Slot)];
    if (Bunch.PacketId < Record.InPacketId)
        return SkipReceivedValue(Bunch, Property, Net()->PackageMap);
    Record.InPacketId = Bunch.PacketId;
    UPackageMapLevel* Map = Net()->PackageMap;
    if (!ReadReceivedValue(Bunch, Actor, Property, Element, Map))
        return false;
    // A reference to an actor this side does not know yet waits for its id.
    if (Cast<UObjectProperty>(Property))
    {
        UObject* Value = *reinterpret_cast<UObject**>(Property->ElementIn(reinterpret_cast<uint8_t*>(Actor), Element));
        const uint32_t Awaited = !Value && !Map->LastWasExplicitNone ? Map->LastLookedUpId : 0;
        Map->WaitForActorId(Actor, Property, Element, Awaited);
        // A pending copy is held back until the actor arrives.
        if (PendingNode())
        {
            auto** Slot = reinterpret_cast<AActor**>(Property->ElementIn(reinterpret_cast<uint8_t*>(Actor), Element));
            Level->PendingActors.CancelPendingWaits(Actor, Slot);
            if (UPackageMapLevel::IsAwaitableId(Awaited))
                Level->PendingActors.AddPendingWait(Actor, Actor, Slot, int32_t(Awaited),
                                                    static_cast<UObjectProperty*>(Property)->ObjectClass);
        }
    }
    return true;
}

bool UActorChannel::ReceiveCall(FInBunch& Bunch, UFunction* Function)
{
    FNetConnection* Connection = Net();
    FNetDriver* Driver = Connection->GetDriver();
    const bool Server = Driver && Driver->IsServer();
    bool Accept = true;
    if (Server)
        Accept = AcceptsClientCall(Actor, Function, this->Connection);
    UPackageMapLevel* Map = Connection->PackageMap;
    Map->UnknownIdsRead.clear();
    const int32_t StartBit = Bunch.GetPosBits();
    std::vector<uint8_t> Params;
    if (!ReadCallParameters(Bunch, Function, Map, Params))
    {
        DestroyCallParameters(Function, Params.data());
        Break(u"a remote call's parameters were cut short");
        return false;
    }
    if (Accept && Actor)
    {
        ++CallsReceived;
        if (Server || !DeferCall(Bunch, Function, StartBit))
            RunReceivedCall(Actor, Function, Params.data());
    }
    DestroyCallParameters(Function, Params.data());
    return true;
}

bool UActorChannel::DeferCall(FInBunch& Bunch, UFunction* Function, int32_t StartBit)
{
    const int32_t EndBit = Bunch.GetPosBits();
    // A call that names an actor not here yet waits for it on the
    // connection, and later calls on the same actor wait behind it.
    UPackageMapLevel* Map = Net()->PackageMap;
    const bool Waits = !Map->UnknownIdsRead.empty() || Map->HasDeferredCalls(Actor);
    // A peer cannot make this side keep calls without end: past the limit a
    // call runs at once (or with its pending actor), with what it names that
    // is not here as none.
    const bool Full = Map->CountDeferredCalls() >= MaxDeferredNetCalls;
    // Any other call on an actor still waiting among the level's pending
    // actors runs when it joins the level (the connection's calls on it wait
    // until then too).
    if ((!Waits || Full) && PendingNode())
    {
        const int32_t First = StartBit / 8;
        const int32_t Bytes = (EndBit + 7) / 8 - First;
        auto* Copy = static_cast<uint8_t*>(AllocateMemory(size_t(std::max(Bytes, 1)), u"Deferred processEvent fields"));
        if (Copy)
        {
            std::memcpy(Copy, Bunch.GetData() + First, size_t(Bytes));
            Level->PendingActors.DeferBunchCall(Actor, Function, Copy, Bytes, StartBit % 8, nullptr, Map);
        }
        return true;
    }
    if (!Waits || Full)
        return false;
    Map->DeferCall(Actor, Function, Bunch, StartBit, EndBit, Map->UnknownIdsRead, PendingActorClockSeconds());
    return true;
}

bool UActorChannel::SendRemoteCall(UFunction* Function, void* Params)
{
    FNetConnection* Connection = Net();
    if (!Actor || !Connection || !ClassInfo || HasFlag(CHF_Closing))
        return false;
    const FFieldNetIndex* Field = UPackageMapLevel::FindFieldInChain(ClassInfo, Function);
    if (!Field)
        return false;
    FNetDriver* Driver = Connection->GetDriver();
    const bool Server = Driver && Driver->IsServer();
    if (OpenPacketId == -1)
    {
        if (!Server)
            return false;
        ReplicateActor(true);
        if (OpenPacketId == -1)
            return false;
    }
    FOutBunch& Bunch = SharedBunch();
    Bunch.Reset(this, false, (Function->FuncFlags & FUNC_NetReliable) != 0, false, GetActorId());
    Bunch.WriteBoundedInt(uint32_t(Field->NetIndex), uint32_t(ClassInfo->GetMaxIndex()));
    WriteCallParameters(Bunch, Function, Connection->PackageMap, static_cast<uint8_t*>(Params));
    if (Bunch.Error)
        return false;
    return SendBunch(&Bunch, true) >= 0;
}
