#pragma once
// bdRemoteTask: one slot of the remote task manager, a request to a lobby
// service waiting for its reply.
//
//   empty -> pending      start (after the request went out)
//   pending -> done       the matching reply arrived
//   pending -> timed out  getStatus, once a time-out above 0 has passed
//   any -> cancelled      cancel (by its user, after reading or abandoning it)
//   cancelled -> empty    getStatus, 10 s or more after the start: a slot is
//                         never reused while a late reply to it may come

#include "online_service/bdCore/bdBitBuffer.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdCore/bdStopwatch.h"

#include <cstdint>

class bdRemoteTask
{
public:
    enum bdStatus : int32_t
    {
        BD_EMPTY = 0,
        BD_PENDING = 1,
        BD_DONE = 2,
        BD_TIMEDOUT = 3,
        BD_CANCELLED = 4,
    };
    static constexpr float ReuseDelaySeconds = 10.0f;

    // Pending from now; Timeout 0 or less: none.
    void start(uint8_t TransactionNumber, float Timeout);
    // Applies the time rules, then answers the status.
    bdStatus getStatus();
    // Done; the reply is read from its present position.
    void setReply(const bdReference<bdBitBuffer>& Reply);
    // The reply, back at the position it had when it arrived.
    bdReference<bdBitBuffer> getReply() const;
    uint8_t getTransactionNumber() const { return m_transactionNumber; }
    void cancel();

private:
    bdStopwatch m_timer;
    float m_timeout = 0.0f;
    bdStatus m_status = BD_EMPTY;
    bdReference<bdBitBuffer> m_reply;
    uint32_t m_replyStart = 0;
    uint8_t m_transactionNumber = 0;
};
