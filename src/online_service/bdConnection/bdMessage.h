#pragma once
// bdMessage: one message of a connection: a type byte chosen by the sender,
// on which the receiver dispatches; a payload bit stream (made on first use);
// and optional raw bytes that a unicast connection carries outside the
// encrypted part of its packet (a stream connection does not send them).

#include "online_service/bdCore/bdBitBuffer.h"
#include "online_service/bdCore/bdByteBuffer.h"
#include "online_service/bdCore/bdReference.h"

#include <cstdint>

class bdMessage : public bdReferencable
{
public:
    // No payload yet: the one made on first use is type checked as asked.
    bdMessage(uint8_t Type, bool TypeChecked);
    // A payload made from PayloadLength received bytes (HasHeader: its first
    // bit says whether it is type checked; otherwise a header bit 0 goes in
    // front), and a copy of the unencrypted bytes. Null or zero lengths
    // leave the part empty.
    bdMessage(uint8_t Type, const uint8_t* Payload, uint32_t PayloadLength, bool HasHeader, const uint8_t* Unencrypted,
              uint32_t UnencryptedLength);

    uint8_t getType() const { return m_type; }
    bool hasPayload() const { return m_payload.notNull(); }
    bool hasUnencryptedData() const { return m_unencryptedData.notNull(); }
    bool isTypeChecked() const { return m_typeChecked; }
    // The payload, made empty (its header bit only) on first use.
    bdReference<bdBitBuffer> getPayload();
    // Empty when the message has none.
    bdReference<bdByteBuffer> getUnencryptedData() const { return m_unencryptedData; }

private:
    uint8_t m_type = 0;
    bool m_typeChecked = false;
    bdReference<bdBitBuffer> m_payload;
    bdReference<bdByteBuffer> m_unencryptedData;
};
