/*
 * Builds messages for sending, with a payload made on demand, or from received bytes.
 */
#include "online_service/bdConnection/bdMessage.h"

bdMessage::bdMessage(uint8_t Type, bool TypeChecked) : m_type(Type), m_typeChecked(TypeChecked)
{
}

bdMessage::bdMessage(uint8_t Type, const uint8_t* Payload, uint32_t PayloadLength, bool HasHeader,
                     const uint8_t* Unencrypted, uint32_t UnencryptedLength)
    : m_type(Type)
{
    if (Payload && PayloadLength)
    {
        // The buffer counts bits: 3 bytes give 24.
        m_payload = new bdBitBuffer(Payload, PayloadLength * 8, HasHeader);
        // Taken from the payload, since its header bit decides it.
        m_typeChecked = m_payload->isTypeChecked();
    }
    if (Unencrypted && UnencryptedLength)
    {
        m_unencryptedData = new bdByteBuffer(UnencryptedLength);
        m_unencryptedData->write(Unencrypted, UnencryptedLength);
    }
}

bdReference<bdBitBuffer> bdMessage::getPayload()
{
    // Created once and kept, so later calls return the same buffer.
    if (m_payload.isNull())
        m_payload = new bdBitBuffer(0, m_typeChecked);
    return m_payload;
}
