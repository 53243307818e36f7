#pragma once
// Messages between teammates: a mercenary tells its team what it knows and
// which targets it claims. A message holds a clone of one of the sender's
// entries and waits in the sender's queue, highest priority first; once per
// game-thread update the head travels to every living teammate's inbox. It
// is reference counted: the queue and each inbox hold one reference. The
// receiver digests its inbox on its next game-thread update, each kind in
// its own way; a claim is a cause with a score, and the higher (or equal)
// score wins.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AActor;
class FAIKBEntry;
class UAIKnowledgeBase;
class UObject;

enum EAIMessageKind : int32_t
{
    AIMSG_Report = 0,       // I have noticed this enemy
    AIMSG_Checked = 1,      // I have checked the last known place of this enemy
    AIMSG_TargetClaim = 2,  // this is my current target (no entry: none)
    AIMSG_UrgentReport = 3, // this enemy is dangerous here
    AIMSG_UseClaim = 5,     // I am using this device or interaction point
};

struct FAIMessage
{
    int32_t Kind = AIMSG_Report;
    std::unique_ptr<FAIKBEntry> Entry; // a clone of the sender's entry (MessageCopy 1); may be null for kind 2
    uint8_t Priority = 0;              // higher first
    int32_t Sent = 0;                  // 1 once delivered or dropped
    std::atomic<int32_t> RefCount{1};
};

// The priority a message of the kind is queued with.
uint8_t AIMessagePriority(int32_t Kind);
// A new message of the kind around a clone of the entry (null: no entry).
FAIMessage* MakeAIMessage(const FAIKBEntry* Entry, int32_t Kind);
// Builds a message of the kind around a clone of the entry and queues it.
void PostAIMessage(const FAIKBEntry* Entry, int32_t Kind, UAIKnowledgeBase& Kb);
// Queues the message, replacing a queued one about the same thing (for
// target claims: any queued target claim) in its place.
void QueueAIMessage(UAIKnowledgeBase& Kb, FAIMessage* Message);
// Removes that very message from the queue and releases it; false when it is
// not queued.
bool RemoveQueuedMessage(UAIKnowledgeBase& Kb, FAIMessage* Message);
// Removes and releases the first queued message of the kind about the same
// thing as the entry.
bool WithdrawOwnMessage(const FAIKBEntry& Entry, UAIKnowledgeBase& Kb, int32_t Kind);
// Whether two entries without object stand for the same navigation record.
bool SameRecord(const FAIKBEntry& A, const FAIKBEntry& B);
// Sets the cause on the entries of the entry's row about the same thing (a
// pawn entry also takes the entry's place as where its claimer places it).
void SetCauseOnMatching(UAIKnowledgeBase& Kb, const FAIKBEntry& Entry, UObject* Cause, float Score, bool FirstOnly);
// Delivers the head of the queue to every living teammate's inbox (stale
// messages about destroyed actors are dropped first).
void BroadcastAIMessages(UAIKnowledgeBase& Sender);
// Digests the inbox into the receiver's knowledge and releases the messages.
// Returns the number of messages that changed something.
int32_t DigestAIMessages(UAIKnowledgeBase& Receiver);
// The actor was destroyed: word about it, queued to send or waiting in the
// inbox, is dropped unread (at the synchronisation that empties the list of
// destroyed actors the other steps check).
void ForgetAIMessagesAbout(UAIKnowledgeBase& Kb, const AActor* Actor);
// Drops one reference; the last frees the message and its clone.
void ReleaseAIMessage(FAIMessage* Message);
// An entry is being destroyed: it forgets its message link.
void DetachEntryFromMessage(FAIKBEntry& Entry);
// Releases every queued and received message (teardown).
void ReleaseAllMessages(UAIKnowledgeBase& KnowledgeBase);
