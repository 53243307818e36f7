/*
 * Tracks one request slot without any callback: time-outs and the freeing of cancelled slots take
 * effect only when getStatus is called.
 */
#include "online_service/bdLobby/bdRemoteTask.h"

#include "online_service/bdCore/bdLog.h"

void bdRemoteTask::start(uint8_t TransactionNumber, float Timeout)
{
    m_timer.reset();
    m_timer.start();
    m_timeout = Timeout;
    m_status = BD_PENDING;
    m_reply.release();
    m_transactionNumber = TransactionNumber;
}

bdRemoteTask::bdStatus bdRemoteTask::getStatus()
{
    if (m_status == BD_PENDING && m_timeout > 0.0f && m_timer.getElapsedTimeInSeconds() >= m_timeout)
    {
        m_status = BD_TIMEDOUT;
        m_reply.release();
        bdLogInfo("lobbyservice/Remote task", "Remote task timed out after %.3fs.", double(m_timeout));
    }
    else if (m_status == BD_CANCELLED && m_timer.getElapsedTimeInSeconds() >= ReuseDelaySeconds)
    {
        m_status = BD_EMPTY;
        m_timer.stop();
    }
    return m_status;
}

void bdRemoteTask::setReply(const bdReference<bdBitBuffer>& Reply)
{
    m_status = BD_DONE;
    m_reply = Reply;
    // The task header has been consumed by now, so getReply can rewind to the result for repeated
    // reads.
    m_replyStart = Reply.notNull() ? Reply->getReadPosition() : 0;
}

bdReference<bdBitBuffer> bdRemoteTask::getReply() const
{
    if (m_reply.notNull())
        m_reply->setReadPosition(m_replyStart);
    return m_reply;
}

void bdRemoteTask::cancel()
{
    m_timeout = 0.0f;
    // A slot that is empty stays available.
    if (m_status != BD_EMPTY)
        m_status = BD_CANCELLED;
    m_reply.release();
}
