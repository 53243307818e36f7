#pragma once
// What remote tasks carry besides their header:
//   bdWireValue   a record that travels in either direction: serialize
//                 writes its fields as typed values, deserialize reads them
//                 (false at the first failing read). The base does neither.
//   bdReplyValue  what a task's reply is read into: handleResult reads a
//                 given number of records from the reply.
//   bdSingleReplyValue  a result of at most one record.
//   bdRecordList  a result list: appends each record that reads, stops at
//                 the first that does not, and holds the records read.
//
// Every count comes from the server: a list grows only by the records that
// really are in the reply, so a count larger than the reply costs nothing.

#include "online_service/bdCore/bdBitBuffer.h"
#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdLog.h"

#include <cstdint>

class bdWireValue
{
public:
    virtual ~bdWireValue() = default;
    virtual void serialize(bdBitBuffer& Buffer) const;
    virtual bool deserialize(bdBitBuffer& Buffer);
};

class bdReplyValue
{
public:
    virtual ~bdReplyValue() = default;
    // Reads Count records from the reply; false when one fails.
    virtual bool handleResult(uint32_t Count, bdBitBuffer& Reply) = 0;
    uint32_t getNumResults() const { return m_numResults; }

protected:
    uint32_t m_numResults = 0;
};

class bdSingleReplyValue : public bdReplyValue
{
public:
    // Count 0 succeeds without reading; a count above 1 is reported and one
    // record is read. The number of results is 1 once the record has read.
    bool handleResult(uint32_t Count, bdBitBuffer& Reply) override;

protected:
    virtual bool readValue(bdBitBuffer& Reply) = 0;
};

template <class Record>
class bdRecordList : public bdReplyValue
{
public:
    bool handleResult(uint32_t Count, bdBitBuffer& Reply) override
    {
        bool Ok = true;
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            Record Entry;
            if (!readRecord(Entry, Reply))
            {
                Ok = false;
                break;
            }
            m_records.pushBack(Entry);
        }
        m_numResults = m_records.getSize();
        return Ok;
    }

    uint32_t getSize() const { return m_records.getSize(); }
    const Record& operator[](uint32_t Index) const { return m_records[Index]; }
    Record& operator[](uint32_t Index) { return m_records[Index]; }

protected:
    // A record that reads itself; lists of other records say how to read them.
    virtual bool readRecord(Record& Entry, bdBitBuffer& Reply)
    {
        if constexpr (requires { Entry.deserialize(Reply); })
            return Entry.deserialize(Reply);
        else
            return false;
    }

    bdArray<Record> m_records;
};

// The whole bytes of the reply not read yet: no length read from a reply
// may ask for more.
inline uint32_t bdUnreadBytes(const bdBitBuffer& Buffer)
{
    const uint32_t Written = Buffer.getWrittenLength();
    const uint32_t Read = Buffer.getReadPosition();
    return Written > Read ? (Written - Read) / 8 : 0;
}
