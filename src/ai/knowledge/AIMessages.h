#pragma once
// Messages between teammates: a mercenary tells its team what it knows and
// which targets it claims. A message holds clones of the sender's entries,
// travels to every teammate's inbox at the sender's synchronisation, and is
// reference counted: the sender's queue and each inbox hold one reference.
// The receiver digests its inbox on its next game-thread update, merging each
// clone into its own entry of the same thing; a claim is a cause with a score,
// and the higher score wins on both sides.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class FAIKBEntry;
class UAIKnowledgeBase;

struct FAIMessage
{
    UAIKnowledgeBase* Sender = nullptr;
    int32_t Priority = 0;    // higher first
    int32_t State = 1;       // 1: live, not yet delivered; 2: delivered
    std::atomic<int32_t> References{1};
    std::vector<std::unique_ptr<FAIKBEntry>> Entries; // clones (MessageCopy 1)
    std::vector<FAIKBEntry*> Sources;                 // the sender's entries the clones come from
    float Time = 0.0f;
};

// Queues a report of the entry in the sender's outgoing message of that
// priority (a new message when none is queued). Claim: the cause and score
// the report carries (null: the entry's own).
void QueueAIMessage(UAIKnowledgeBase& Sender, FAIKBEntry& Entry, int32_t Priority);
// Delivers the highest-priority queued message to every teammate's inbox.
void BroadcastAIMessages(UAIKnowledgeBase& Sender);
// Merges the inbox into the receiver's knowledge and releases the messages.
// Returns the number of entries merged.
int32_t DigestAIMessages(UAIKnowledgeBase& Receiver);
// Drops one reference; the last frees the message and its clones.
void ReleaseAIMessage(FAIMessage* Message);
// A sender's entry that a queued message still names is being destroyed:
// the message keeps its clone and forgets the entry.
void DetachEntryFromMessage(FAIKBEntry& Entry);
// Releases every queued and received message (teardown).
void ReleaseAllMessages(UAIKnowledgeBase& KnowledgeBase);
