// Messages between teammates: queue, delivery, digestion, claims and release.

#include "ai/knowledge/AIMessages.h"

#include "ai/knowledge/ActorRecords.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "engine/actor/ControllerRecords.h"

#include <algorithm>

namespace
{
// Carries knowledge from one knowledge base to those of its teammates. Posting clones an entry
// into a counted message and files it in the sender's queue by priority; broadcasting pushes the
// head of that queue into each eligible teammate's inbox under that inbox's lock; digesting, under
// the same lock, empties the inbox and changes the receiver's entries as the message kind demands.
// Whoever takes a message out of a queue or inbox also releases the reference that went with it.
// Rival claims are settled by comparing scores, and a receiver that is outbid also withdraws its
// own queued message about the target.
bool IsDestroyed(const UAIKnowledgeBase& Kb, const AActor* Object)
{
    return Object && std::find(Kb.DestroyedActors.begin(), Kb.DestroyedActors.end(), Object) !=
                         Kb.DestroyedActors.end();
}

// The id of the navigation record a level-point entry stands for; -1 when none.
int32_t RecordIdOf(const FAIKBEntry& Entry)
{
    // The index may sit in either class, so both casts are tried; any other entry gives -1, which
    // SameRecord treats as no match.
    if (const auto* Typed = dynamic_cast<const FAIKBTypedEntry*>(&Entry))
        return Typed->RecordIndex;
    if (const auto* Spot = dynamic_cast<const FAIKBSpot19Entry*>(&Entry))
        return Spot->RecordIndex;
    return -1;
}

// Route points, the three spot kinds and zones are told apart by record.
int32_t RecordFamily(int32_t Type)
{
    if (Type == AIKB_RoutePoint)
        return 1;
    // Relies on the three spot types having consecutive values. They share one family, so entries
    // of different spot types with the same index count as one record.
    if (Type >= AIKB_Spot18 && Type <= AIKB_Spot20)
        return 2;
    if (Type == AIKB_Zone)
        return 3;
    return 0;
}

bool AboutSameThing(const FAIKBEntry& A, const FAIKBEntry& B)
{
    // When A has an object, the pointers alone decide. Without one, B must have none either and
    // both must stand for the same record, so an entry with an object is never matched to one
    // without.
    return A.Object ? A.Object == B.Object : (!B.Object && SameRecord(A, B));
}

FAIKBPawnEntry* AsPawnEntry(FAIKBEntry* Entry)
{
    return Entry && Entry->IsType(AIKB_EnemyPawn) ? dynamic_cast<FAIKBPawnEntry*>(Entry) : nullptr;
}

FAIKBEntry* FindOrCreate(UAIKnowledgeBase& Kb, int32_t Row, AActor* Object)
{
    // Both callers test the result for null before they use it.
    if (FAIKBEntry* Found = Kb.FindEntryFor(Row, Object))
        return Found;
    return Kb.Entry(Row, CreateKnowledgeEntry(Kb, Object, Row, 0));
}

// A report merged into the receiver's own entry.
void TakeReport(FAIKBEntry& Own, const FAIKBEntry& Told, float Now)
{
    // An entry not perceived at the moment loses its earlier stimulus bits: 0x01 becomes 0x11
    // while perceived, but plain 0x10 otherwise.
    Own.StimulusFlags = Own.PerceivedNow ? (Own.StimulusFlags | 0x10) : 0x10;
    Own.SetAwareness(true);
    Own.MergeFrom(Told);
    Own.Touch(Now);
    // Assigned after the merge, so the told intensity is the one that stays.
    Own.Intensity = Told.Intensity;
}

// The sender, a friendly mercenary, is where it says it is.
void NoteSender(UAIKnowledgeBase& Kb, UAIKnowledgeBase& Sender, const FVector& Where)
{
    APawn* SenderPawn = Sender.OwnPawn();
    if (!SenderPawn || SenderPawn == Kb.OwnPawn())
        return;
    FAIKBEntry* Friend = FindOrCreate(Kb, AIKB_FriendNPC, SenderPawn);
    // The receiver's own perception wins: a friend it perceives now is not moved to a reported
    // place.
    if (!Friend || Friend->PerceivedNow)
        return;
    Friend->StimulusFlags = Friend->PerceivedNow ? (Friend->StimulusFlags | 0x10) : 0x10;
    Friend->SetAwareness(true);
    int32_t Changed = 0;
    Friend->Perceive(Kb.Controller, SenderPawn, Where, 0x10, Changed, 0);
    Friend->Touch(Kb.Now);
    Friend->Intensity = 1.0f;
}

// The own row-0 entry of the pawn at the same place (same location or same
// known triangle).
FAIKBPawnEntry* PawnEntryAtSamePlace(UAIKnowledgeBase& Kb, const FAIKBEntry& Told)
{
    // One pawn can have several entries in this row, one for each place, so the object alone does
    // not identify the entry.
    const auto* ToldPawn = dynamic_cast<const FAIKBPawnEntry*>(&Told);
    for (const auto& Entry : Kb.Rows[AIKB_EnemyPawn])
    {
        auto* Pawn = dynamic_cast<FAIKBPawnEntry*>(Entry.get());
        if (!Pawn || Pawn->Object != Told.Object)
            continue;
        // A negative triangle means unknown. Without the range test, two entries at -1 would pass
        // for the same place.
        if (Pawn->GetLocation() == Told.GetLocation() ||
            (ToldPawn && Pawn->Triangle >= 0 && Pawn->Triangle == ToldPawn->Triangle))
            return Pawn;
    }
    return nullptr;
}

bool DigestClaim(UAIKnowledgeBase& Kb, UAIKnowledgeBase& Sender, const FAIMessage& Message)
{
    // DigestOne has already made sure that the message carries an entry.
    const FAIKBEntry& Told = *Message.Entry;
    UObject* Cause = Told.Cause;
    const uint32_t Score = Told.CauseScore;
    FAIKBEntry* SenderEntry = Sender.OwnPawn() ? Kb.FindEntryFor(AIKB_FriendNPC, Sender.OwnPawn()) : nullptr;
    auto* SenderPawnEntry = dynamic_cast<FAIKBPawnEntry*>(SenderEntry);
    for (int32_t Row = 0; Row < AIKB_NumTypes; ++Row)
    {
        if (Row == AIKB_RoutePoint)
            continue;
        // SetCauseOnMatching may touch entries of the row: walk by index.
        for (size_t I = 0; I < Kb.Rows[size_t(Row)].size(); ++I)
        {
            FAIKBEntry& X = *Kb.Rows[size_t(Row)][I];
            // An object is matched in whichever row it turns up, a record only in the row of the
            // told type. SameRecord alone would let a Spot18 claim reach entries of the Spot20
            // row.
            const bool Same = Told.Object ? X.Object == Told.Object : (Row == Told.Type && SameRecord(Told, X));
            // A grenade spot keeps the claims of two throwers in slots of
            // its own; the teammate's claim elsewhere lets go of its slot.
            if (auto* Spot = Row == AIKB_Zone ? dynamic_cast<FAIKBTypedEntry*>(&X) : nullptr)
            {
                // The slot is claimed whatever the score comparison below decides, because the
                // slots are kept apart from the entry's single cause.
                if (Same)
                    Spot->Frag.Claim(CauseController(Told), Score);
                else
                    Spot->Frag.Release(CauseController(Told));
            }
            if (!Same)
            {
                // The teammate has let go of what it claimed before.
                if (Cause && X.Cause == Cause)
                    SetCauseOnMatching(Kb, X, nullptr, 0.0f, true);
                continue;
            }
            // Notes on the receiver's entry for the sender what sort of thing the sender has
            // claimed; without such an entry nothing is noted.
            if (SenderPawnEntry)
            {
                if (X.IsType(AIKB_EnemyPawn))
                    SenderPawnEntry->TeamActivity = GetEntryActorValue(*SenderEntry) >= 90.0f ? 2 : 1;
                else
                    SenderPawnEntry->TeamActivity = X.IsType(AIKB_Spot19) ? 3 : 0;
            }
            // Scores are fixed point with 32768 as 1.0. A claim of 16384 (0.5) takes over an entry
            // held at 8192 (0.25) or at 16384, since a tie goes to the newcomer. The last branch
            // lets a claimant lower its own score: from 16384 to 8192 the comparison fails, but
            // the cause is the same, so the entry is still updated.
            const float Scaled = float(Score) / 32768.0f;
            if (Scaled >= float(X.CauseScore) / 32768.0f)
            {
                // Being outbid makes the receiver's own queued claim stale. This has to come
                // before the cause is replaced, while the entry still names the receiver.
                if (X.Cause == Kb.Controller)
                    WithdrawOwnMessage(Told, Kb, Message.Kind);
                SetCauseOnMatching(Kb, X, Cause, Scaled, true);
            }
            else if (Cause && X.Cause == Cause)
                SetCauseOnMatching(Kb, X, Cause, Scaled, true);
        }
    }
    const auto* ToldPawn = dynamic_cast<const FAIKBPawnEntry*>(&Told);
    if (Told.IsType(AIKB_EnemyPawn) && ToldPawn && ToldPawn->IsDerived)
    {
        // The teammate is searching there: the place counts as taken care of.
        if (FAIKBPawnEntry* Own = PawnEntryAtSamePlace(Kb, Told))
            Own->Sticky = 1;
        else if (auto* Made = AsPawnEntry(Kb.Entry(AIKB_EnemyPawn, CreateKnowledgeEntry(Kb, Told.Object,
                                                                                          AIKB_EnemyPawn, 0))))
        {
            // The entry is made directly, not through FindOrCreate, which could return the same
            // pawn's entry for another place.
            Made->StimulusFlags |= 0x10;
            Made->SetAwareness(true);
            Made->MergeFrom(Told);
            Made->Touch(Kb.Now);
            Made->Intensity = Told.Intensity;
            Made->Confidence = Told.Freshness;
            // The new entry may not be fresher than the sender's knowledge: with 1.0 of its own
            // and 0.4 told, it ends at 0.4.
            Made->SetFreshness(std::min(Made->Freshness, Told.Freshness));
        }
    }
    else if (Sender.OwnPawn())
        NoteSender(Kb, Sender, Sender.Snapshot.SelfLocation);
    return true;
}

// A target claim naming nothing: the sender claims nothing now, so every
// copy of a claim of its is let go of at once (not only when it next claims
// something else), its grenade-spot slots too.
bool DigestNoClaim(UAIKnowledgeBase& Kb, UAIKnowledgeBase& Sender)
{
    // There is no entry to carry a cause, so the sender's controller identifies the claims to
    // drop.
    AAIController* Cause = Sender.Controller;
    if (!Cause)
        return false;
    for (int32_t Row = 0; Row < AIKB_NumTypes; ++Row)
    {
        if (Row == AIKB_RoutePoint)
            continue;
        // Walked by index for the same reason as in DigestClaim.
        for (size_t I = 0; I < Kb.Rows[size_t(Row)].size(); ++I)
        {
            FAIKBEntry& X = *Kb.Rows[size_t(Row)][I];
            // Done for each zone entry, as the sender can hold a slot on a spot whose cause names
            // somebody else.
            if (auto* Spot = Row == AIKB_Zone ? dynamic_cast<FAIKBTypedEntry*>(&X) : nullptr)
                Spot->Frag.Release(Cause);
            if (CauseController(X) == Cause)
                SetCauseOnMatching(Kb, X, nullptr, 0.0f, true);
        }
    }
    return true;
}

bool DigestOne(UAIKnowledgeBase& Kb, UAIKnowledgeBase& Sender, const FAIMessage& Message)
{
    // A message without an entry has a meaning only as a target claim; for other kinds it is
    // ignored.
    const FAIKBEntry* Told = Message.Entry.get();
    if (!Told && Message.Kind == AIMSG_TargetClaim)
        return DigestNoClaim(Kb, Sender);
    // The sender checked its own list before sending; the actor may have been destroyed since, so
    // the receiver checks its own.
    if (!Told || IsDestroyed(Kb, Told->Object))
        return false;
    // A type outside the table falls back to the Other row, which keeps the row index below in
    // range.
    const int32_t Row = Told->Type >= 0 && Told->Type < AIKB_NumTypes ? Told->Type : AIKB_Other;
    switch (Message.Kind)
    {
    case AIMSG_Report:
    {
        // Reports of the receiver's own pawn say nothing new.
        if (Told->Object && Told->Object == Kb.OwnPawn())
            return false;
        FAIKBEntry* Own = FindOrCreate(Kb, Row, Told->Object);
        // An entry perceived now gives way only to a stronger report, except for an objective
        // whose stimulus bit 0 is clear.
        if (Own && (!Own->PerceivedNow || Told->Intensity > Own->Intensity ||
                    (Row == AIKB_Objective && !(Own->StimulusFlags & 1))))
            TakeReport(*Own, *Told, Kb.Now);
        NoteSender(Kb, Sender, Told->Location);
        return true;
    }
    case AIMSG_Checked:
        // Marks an entry that already exists for that place; none is created for the purpose.
        if (FAIKBPawnEntry* Own = PawnEntryAtSamePlace(Kb, *Told))
        {
            Own->Sticky = 1;
            return true;
        }
        return false;
    case AIMSG_TargetClaim:
    case AIMSG_UseClaim: return DigestClaim(Kb, Sender, Message);
    case AIMSG_UrgentReport:
    {
        const auto* ToldPawn = dynamic_cast<const FAIKBPawnEntry*>(Told);
        FAIKBEntry* Own = nullptr;
        for (const auto& Entry : Kb.Rows[size_t(Row)])
        {
            if (Entry->Object != Told->Object)
                continue;
            // Outside the enemy type the object is enough. An enemy must also be on the same known
            // triangle: told 12 matches an own entry at 12, while an own entry at -1 matches
            // nothing and a new one is made below.
            const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(Entry.get());
            if (Entry->Type != AIKB_EnemyPawn || (Pawn && ToldPawn && Pawn->Triangle >= 0 &&
                                                  Pawn->Triangle == ToldPawn->Triangle))
            {
                Own = Entry.get();
                break;
            }
        }
        if (!Own)
            Own = Kb.Entry(Row, CreateKnowledgeEntry(Kb, Told->Object, Row, 0));
        if (!Own || (Own->PerceivedNow && Told->Intensity <= Own->Intensity))
            return false;
        // Earlier stimulus bits survive here even when the entry is not perceived, unlike in
        // TakeReport.
        Own->StimulusFlags |= 0x10;
        Own->SetAwareness(true);
        if (auto* Pawn = AsPawnEntry(Own); Pawn && Own->Type == AIKB_EnemyPawn)
            Pawn->Confidence = Told->Freshness;
        Own->MergeFrom(*Told);
        Own->Touch(Kb.Now);
        Own->Intensity = Told->Intensity;
        return true;
    }
    default: return false;
    }
}
} // namespace

uint8_t AIMessagePriority(int32_t Kind)
{
    // The queue is sorted by these values and a broadcast sends one message, so a waiting claim,
    // report and urgent report leave as urgent report, report, claim.
    switch (Kind)
    {
    case AIMSG_Report: return 200;
    case AIMSG_UrgentReport: return 255;
    default: return 128;
    }
}

FAIMessage* MakeAIMessage(const FAIKBEntry* Entry, int32_t Kind)
{
    // The new message starts with one reference, which belongs to the caller until QueueAIMessage
    // takes it over.
    auto* Message = new FAIMessage;
    Message->Kind = Kind;
    Message->Priority = AIMessagePriority(Kind);
    if (Entry)
    {
        // A clone, so the message keeps what was known at posting time even if the sender's entry
        // changes or goes away.
        Message->Entry = Entry->Clone();
        Message->Entry->Message = Message;
        Message->Entry->PathInfo.reset();
        Message->Entry->MessageCopy = 1;
    }
    return Message;
}

void PostAIMessage(const FAIKBEntry* Entry, int32_t Kind, UAIKnowledgeBase& Kb)
{
    QueueAIMessage(Kb, MakeAIMessage(Entry, Kind));
}

void QueueAIMessage(UAIKnowledgeBase& Kb, FAIMessage* Message)
{
    if (!Message)
        return;
    const AActor* Object = Message->Entry ? Message->Entry->Object : nullptr;
    // Taken by reference so the slot itself can be overwritten. The replacement has the same kind
    // and with it the same priority from MakeAIMessage, so the queue stays sorted.
    for (FAIMessage*& Queued : Kb.Messages)
    {
        // A newer word on the same thing takes the older one's place.
        const bool Replaces =
            Message->Kind == AIMSG_TargetClaim
                ? Queued->Kind == AIMSG_TargetClaim
                : Queued->Kind == Message->Kind && Queued->Entry && Queued->Entry->Object == Object;
        if (Replaces)
        {
            ReleaseAIMessage(Queued);
            Queued = Message;
            return;
        }
    }
    // Stops at the first strictly lower priority, so equal ones keep their order of arrival: into
    // 255, 200, 128 a second 200 goes just before the 128.
    auto At = std::find_if(Kb.Messages.begin(), Kb.Messages.end(),
                           [Message](const FAIMessage* Other) { return Other->Priority < Message->Priority; });
    Kb.Messages.insert(At, Message);
}

bool RemoveQueuedMessage(UAIKnowledgeBase& Kb, FAIMessage* Message)
{
    auto Found = std::find(Kb.Messages.begin(), Kb.Messages.end(), Message);
    if (Found == Kb.Messages.end())
        return false;
    Kb.Messages.erase(Found);
    ReleaseAIMessage(Message);
    return true;
}

bool WithdrawOwnMessage(const FAIKBEntry& Entry, UAIKnowledgeBase& Kb, int32_t Kind)
{
    // The loop has to end with the removal, because RemoveQueuedMessage erases from the very
    // vector being walked.
    for (FAIMessage* Queued : Kb.Messages)
        if (Queued->Kind == Kind && Queued->Entry && AboutSameThing(Entry, *Queued->Entry))
            return RemoveQueuedMessage(Kb, Queued);
    return false;
}

bool SameRecord(const FAIKBEntry& A, const FAIKBEntry& B)
{
    const int32_t Family = RecordFamily(A.Type);
    // Types outside the three families have no record to compare, so two of them never match here.
    if (Family == 0 || Family != RecordFamily(B.Type))
        return false;
    const int32_t Id = RecordIdOf(A);
    // Two entries with index 7 match; two with -1 do not, as neither stands for a record.
    return Id >= 0 && Id == RecordIdOf(B);
}

void SetCauseOnMatching(UAIKnowledgeBase& Kb, const FAIKBEntry& Entry, UObject* Cause, float Score, bool FirstOnly)
{
    if (Entry.Type < 0 || Entry.Type >= AIKB_NumTypes)
        return;
    // Read once before the loop, since a caller may pass an entry of this same row, which the loop
    // then changes.
    const FVector Where = Entry.Location;
    const bool HasObject = Entry.Object != nullptr;
    const bool Unique = Entry.IsUniquePerObject();
    for (const auto& X : Kb.Rows[size_t(Entry.Type)])
    {
        if (!AboutSameThing(Entry, *X))
            continue;
        X->SetCause(Cause, Score);
        if (HasObject)
            if (auto* Pawn = AsPawnEntry(X.get()))
                Pawn->ClaimLocation = Where;
        // With an object, the walk stops at the first match only if the type keeps one entry per
        // object; otherwise each place of that object takes the cause. FirstOnly counts only for
        // entries without an object.
        if (HasObject ? Unique : FirstOnly)
            return;
    }
}

void BroadcastAIMessages(UAIKnowledgeBase& Sender)
{
    // Word about actors gone since the last update is dropped unsent.
    for (size_t I = 0; I < Sender.Messages.size();)
    {
        FAIMessage* Message = Sender.Messages[I];
        // The index stays put after an erase, because the next message has moved into this
        // position.
        if (Message->Entry && IsDestroyed(Sender, Message->Entry->Object))
        {
            Message->Sent = 1;
            Sender.Messages.erase(Sender.Messages.begin() + std::ptrdiff_t(I));
            ReleaseAIMessage(Message);
        }
        else
            ++I;
    }
    if (Sender.Messages.empty())
        return;
    // Only the head goes out in one call; the others wait for later calls.
    FAIMessage* Message = Sender.Messages.front();
    AAIController* Own = Sender.Controller;
    ALevelInfo* Info = Own ? Own->Level : nullptr;
    int32_t Steps = 0;
    // The step limit ends the walk even if the list of controllers never reaches a null link.
    for (AController* Other = Info ? Info->ControllerList : nullptr; Other && Steps < 65536;
         Other = Other->NextController, ++Steps)
    {
        auto* Mate = Cast<AAIController>(Other);
        if (!Mate || Mate == Own || !Mate->KnowledgeBase)
            continue;
        UAIKnowledgeBase& Receiver = *Mate->KnowledgeBase;
        // Only living, running teammates listen.
        if (Receiver.Snapshot.Halted || Receiver.Snapshot.Team != Sender.Snapshot.Team || !Mate->Pawn ||
            Mate->Pawn->Health <= 0)
            continue;
        // The inbox's reference is counted before the message is pushed. Otherwise the receiver
        // could release a reference never added and free the message while this loop still uses
        // it.
        Message->RefCount.fetch_add(1);
        plat::ScopeLock Lock(*Receiver.MessageInboxLock);
        // The sender is stored as a plain pointer that the digest follows, so it must still exist
        // by then.
        Receiver.MessageInbox.emplace_back(&Sender, Message);
    }
    Message->Sent = 1;
    Sender.Messages.erase(Sender.Messages.begin());
    // Drops the queue's reference. If no teammate took the message, this frees it.
    ReleaseAIMessage(Message);
    Sender.LastBroadcastTime = Sender.Now;
}

int32_t DigestAIMessages(UAIKnowledgeBase& Receiver)
{
    // Held for the whole digestion, so a teammate's broadcast cannot grow the inbox while it is
    // being walked.
    plat::ScopeLock Lock(*Receiver.MessageInboxLock);
    int32_t Digested = 0;
    for (auto& [From, Message] : Receiver.MessageInbox)
    {
        if (From && DigestOne(Receiver, *From, *Message))
            ++Digested;
        // Each message is released whether or not it was digested, including one with a null
        // sender.
        ReleaseAIMessage(Message);
    }
    Receiver.MessageInbox.clear();
    Receiver.MessageInbox.shrink_to_fit();
    return Digested;
}

void ReleaseAIMessage(FAIMessage* Message)
{
    // fetch_sub returns the count before the decrement, so 1 marks the last holder. With the queue
    // and two inboxes holding it, the calls see 3, 2 and 1, and the third one deletes.
    if (!Message || Message->RefCount.fetch_sub(1) != 1)
        return;
    // Cuts the clone's link back first, so the clone does not point at a message that is being
    // deleted.
    if (Message->Entry && Message->Entry->Message == Message)
        Message->Entry->Message = nullptr;
    delete Message;
}

void DetachEntryFromMessage(FAIKBEntry& Entry)
{
    // The link holds no reference, so there is nothing to release.
    Entry.Message = nullptr;
}

void ReleaseAllMessages(UAIKnowledgeBase& KnowledgeBase)
{
    for (FAIMessage* Message : KnowledgeBase.Messages)
        ReleaseAIMessage(Message);
    KnowledgeBase.Messages.clear();
    // Teammates push into the inbox but not into the queue, so only this half takes the lock.
    plat::ScopeLock Lock(*KnowledgeBase.MessageInboxLock);
    for (auto& Item : KnowledgeBase.MessageInbox)
        ReleaseAIMessage(Item.second);
    KnowledgeBase.MessageInbox.clear();
}

void ForgetAIMessagesAbout(UAIKnowledgeBase& Kb, const AActor* Actor)
{
    if (!Actor)
        return;
    const auto About = [Actor](const FAIMessage* Message)
    { return Message && Message->Entry && Message->Entry->Object == Actor; };
    for (size_t I = 0; I < Kb.Messages.size();)
    {
        FAIMessage* Message = Kb.Messages[I];
        if (About(Message))
        {
            Message->Sent = 1;
            Kb.Messages.erase(Kb.Messages.begin() + std::ptrdiff_t(I));
            ReleaseAIMessage(Message);
        }
        else
            ++I;
    }
    plat::ScopeLock Lock(*Kb.MessageInboxLock);
    auto& Inbox = Kb.MessageInbox;
    for (size_t I = 0; I < Inbox.size();)
    {
        if (About(Inbox[I].second))
        {
            // Released before the erase, because the pointer is read from the slot that the erase
            // removes.
            ReleaseAIMessage(Inbox[I].second);
            Inbox.erase(Inbox.begin() + std::ptrdiff_t(I));
        }
        else
            ++I;
    }
}
