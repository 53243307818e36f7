// Messages between teammates: queue, delivery, digestion and release.

#include "ai/knowledge/AIMessages.h"

#include "ai/knowledge/KnowledgeBase.h"
#include "engine/actor/ControllerRecords.h"

#include <algorithm>

namespace
{
FAIMessage* QueuedMessageOf(UAIKnowledgeBase& Sender, int32_t Priority)
{
    for (FAIMessage* Message : Sender.Messages)
        if (Message->State == 1 && Message->Priority == Priority)
            return Message;
    auto* Message = new FAIMessage;
    Message->Sender = &Sender;
    Message->Priority = Priority;
    Message->Time = Sender.Now;
    // Highest priority first; equal priorities keep their order.
    auto At = std::find_if(Sender.Messages.begin(), Sender.Messages.end(),
                           [Priority](const FAIMessage* Other) { return Other->Priority < Priority; });
    Sender.Messages.insert(At, Message);
    return Message;
}
} // namespace

void QueueAIMessage(UAIKnowledgeBase& Sender, FAIKBEntry& Entry, int32_t Priority)
{
    FAIMessage* Message = QueuedMessageOf(Sender, Priority);
    for (size_t I = 0; I < Message->Sources.size(); ++I)
    {
        if (Message->Sources[I] == &Entry)
        {
            // A newer report of the same entry replaces the queued one.
            Message->Entries[I] = Entry.Clone();
            Message->Entries[I]->MessageCopy = 1;
            return;
        }
    }
    std::unique_ptr<FAIKBEntry> Copy = Entry.Clone();
    Copy->MessageCopy = 1;
    Message->Entries.push_back(std::move(Copy));
    Message->Sources.push_back(&Entry);
    Entry.Message = Message;
}

void BroadcastAIMessages(UAIKnowledgeBase& Sender)
{
    auto Next = std::find_if(Sender.Messages.begin(), Sender.Messages.end(),
                             [](const FAIMessage* Message) { return Message->State == 1; });
    if (Next == Sender.Messages.end())
        return;
    FAIMessage* Message = *Next;
    Sender.Messages.erase(Next);
    Message->State = 2;
    for (FAIKBEntry* Source : Message->Sources)
        if (Source && Source->Message == Message)
            Source->Message = nullptr;
    Message->Sources.clear();
    Sender.LastBroadcastTime = Sender.Now;

    AAIController* Own = Sender.Controller;
    ALevelInfo* Info = Own ? Own->Level : nullptr;
    int32_t Steps = 0;
    for (AController* Other = Info ? Info->ControllerList : nullptr; Other && Steps < 65536;
         Other = Other->NextController, ++Steps)
    {
        auto* Mate = Cast<AAIController>(Other);
        if (!Mate || Mate == Own || !Mate->KnowledgeBase || Mate->KnowledgeBase->Snapshot.Team != Sender.Snapshot.Team)
            continue;
        UAIKnowledgeBase& Receiver = *Mate->KnowledgeBase;
        Message->References.fetch_add(1);
        plat::ScopeLock Lock(*Receiver.MessageInboxLock);
        Receiver.MessageInbox.emplace_back(&Sender, Message);
    }
    // The sender's queue lets go of it.
    ReleaseAIMessage(Message);
}

int32_t DigestAIMessages(UAIKnowledgeBase& Receiver)
{
    std::vector<std::pair<UAIKnowledgeBase*, FAIMessage*>> Inbox;
    {
        plat::ScopeLock Lock(*Receiver.MessageInboxLock);
        Inbox.swap(Receiver.MessageInbox);
    }
    int32_t Merged = 0;
    for (auto& [From, Message] : Inbox)
    {
        for (const auto& Copy : Message->Entries)
        {
            const int32_t Row = Copy->Type >= 0 && Copy->Type < AIKB_NumTypes ? Copy->Type : AIKB_Other;
            // Reports of the receiver's own pawn say nothing new.
            if (Copy->Object && Copy->Object == Receiver.OwnPawn())
                continue;
            FAIKBEntry* Own = Copy->Object ? Receiver.FindEntryFor(Row, Copy->Object) : nullptr;
            if (!Own)
            {
                Own = Receiver.Entry(Row, CreateKnowledgeEntry(Receiver, Copy->Object, Row, 0));
                if (!Own)
                    continue;
                Own->Awareness = Copy->Awareness;
                Own->Intensity = Copy->Intensity;
                Own->LastPerceivedTime = Receiver.Now;
            }
            // The stronger claim wins on both sides; the place is the latest.
            Own->MergeFrom(*Copy);
            if (Copy->IsConfirmed())
                Own->SetAwareness(true);
            Own->StimulusFlags |= 0x10;
            ++Merged;
        }
        ReleaseAIMessage(Message);
    }
    return Merged;
}

void ReleaseAIMessage(FAIMessage* Message)
{
    if (Message && Message->References.fetch_sub(1) == 1)
        delete Message;
}

void DetachEntryFromMessage(FAIKBEntry& Entry)
{
    FAIMessage* Message = Entry.Message;
    Entry.Message = nullptr;
    if (!Message)
        return;
    // The clone stays in the message; only the link back goes.
    for (FAIKBEntry*& Source : Message->Sources)
        if (Source == &Entry)
            Source = nullptr;
}

void ReleaseAllMessages(UAIKnowledgeBase& KnowledgeBase)
{
    for (FAIMessage* Message : KnowledgeBase.Messages)
    {
        for (FAIKBEntry* Source : Message->Sources)
            if (Source)
                Source->Message = nullptr;
        Message->Sources.clear();
        ReleaseAIMessage(Message);
    }
    KnowledgeBase.Messages.clear();
    plat::ScopeLock Lock(*KnowledgeBase.MessageInboxLock);
    for (auto& Item : KnowledgeBase.MessageInbox)
        ReleaseAIMessage(Item.second);
    KnowledgeBase.MessageInbox.clear();
}
