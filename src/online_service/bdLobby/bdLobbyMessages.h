#pragma once
// Lobby messages: the notifications the lobby server delivers to a user,
// pushed at once or fetched from its mailbox. On the wire a message is a
// UInt32 message type followed by the fields of its class, each class
// adding its fields behind those of the class it extends:
//
//   bdLobbyMessage               UInt64 first id, UInt64 message id, UInt32
//                                value, Bool flag
//   bdUserMessage                + UInt64 user id, String user name
//   bdUserDataMessage            + UInt16 data length; a Blob of at most that
//                                many bytes unless it is 0
//   bdUserIdDataMessage          + Blob id of at most 8 bytes; data as above
//   bdUserBufferMessage          + Blob of at most 1,024 bytes (a byte buffer)
//   bdUserPairMessage            + UInt64 second user id, String second name
//   bdUserPairDataMessage        bdUserPairMessage + data
//   bdUserPairIdDataMessage      bdUserPairMessage + id + data
//   bdUserPairBufferMessage      bdUserPairMessage + buffer
//   bdUserPairTextMessage        bdUserMessage + UInt64 second user id,
//                                String second name of up to 127 characters
//   bdUserPairTextBufferMessage  bdUserPairTextMessage + buffer
// Reading stops at the first field that fails.

#include "online_service/bdCore/bdBitBuffer.h"
#include "online_service/bdCore/bdByteBuffer.h"
#include "online_service/bdCore/bdReference.h"

#include <cstdint>

inline constexpr uint32_t BD_LOBBY_MESSAGE_NAME_LENGTH = 64;
inline constexpr uint32_t BD_LOBBY_MESSAGE_TEXT_NAME_LENGTH = 128;
inline constexpr uint32_t BD_LOBBY_MESSAGE_ID_SIZE = 8;
inline constexpr uint32_t BD_LOBBY_MESSAGE_MAX_BUFFER = 1024;

// A data block of a message: its announced length and the bytes read.
class bdLobbyMessageData
{
public:
    bdLobbyMessageData() = default;
    ~bdLobbyMessageData() { clear(); }
    bdLobbyMessageData(const bdLobbyMessageData&) = delete;
    bdLobbyMessageData& operator=(const bdLobbyMessageData&) = delete;

    // UInt16 length, then unless it is 0 a Blob of at most that length.
    bool read(bdBitBuffer& Buffer);
    void clear();
    uint16_t getAnnouncedLength() const { return m_announced; }
    const uint8_t* getData() const { return m_data; }
    uint32_t getSize() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint16_t m_announced = 0;
};

class bdLobbyMessage : public bdReferencable
{
public:
    explicit bdLobbyMessage(uint32_t Type) : m_type(Type) {}
    virtual bool deserialize(bdBitBuffer& Buffer);

    uint32_t getType() const { return m_type; }
    uint64_t getFirstID() const { return m_firstID; }
    uint64_t getMessageID() const { return m_messageID; }
    uint32_t getValue() const { return m_value; }
    bool getFlag() const { return m_flag; }

private:
    uint32_t m_type = 0;
    uint64_t m_firstID = 0;
    uint64_t m_messageID = 0;
    uint32_t m_value = 0;
    bool m_flag = false;
};

class bdUserMessage : public bdLobbyMessage
{
public:
    using bdLobbyMessage::bdLobbyMessage;
    bool deserialize(bdBitBuffer& Buffer) override;
    uint64_t getUserID() const { return m_userID; }
    const char* getUserName() const { return m_userName; }

private:
    uint64_t m_userID = 0;
    char m_userName[BD_LOBBY_MESSAGE_NAME_LENGTH] = {};
};

// The id Blob (at most 8 bytes) and the buffer Blob (at most 1,024 bytes,
// kept in a byte buffer of its own length unless empty) some messages carry.
bool bdReadLobbyMessageID(bdBitBuffer& Buffer, uint8_t (&ID)[BD_LOBBY_MESSAGE_ID_SIZE], uint32_t& Length);
bool bdReadLobbyMessageBuffer(bdBitBuffer& Buffer, bdReference<bdByteBuffer>& Out);

// A message between two users: the second user's id and name, of which
// NameSize - 1 characters are kept.
template <uint32_t NameSize>
class bdUserPairMessageOf : public bdUserMessage
{
public:
    using bdUserMessage::bdUserMessage;
    bool deserialize(bdBitBuffer& Buffer) override
    {
        return bdUserMessage::deserialize(Buffer) && Buffer.readUInt64(m_secondUserID) &&
               Buffer.readString(m_secondUserName, NameSize);
    }
    uint64_t getSecondUserID() const { return m_secondUserID; }
    const char* getSecondUserName() const { return m_secondUserName; }

private:
    uint64_t m_secondUserID = 0;
    char m_secondUserName[NameSize] = {};
};

// Base's fields, then a data block.
template <class Base>
class bdDataMessageOf : public Base
{
public:
    using Base::Base;
    bool deserialize(bdBitBuffer& Buffer) override { return Base::deserialize(Buffer) && m_data.read(Buffer); }
    const bdLobbyMessageData& getData() const { return m_data; }

private:
    bdLobbyMessageData m_data;
};

// Base's fields, then an id and a data block.
template <class Base>
class bdIdDataMessageOf : public Base
{
public:
    using Base::Base;
    bool deserialize(bdBitBuffer& Buffer) override
    {
        return Base::deserialize(Buffer) && bdReadLobbyMessageID(Buffer, m_id, m_idLength) && m_data.read(Buffer);
    }
    const uint8_t* getID() const { return m_id; }
    uint32_t getIDLength() const { return m_idLength; }
    const bdLobbyMessageData& getData() const { return m_data; }

private:
    uint8_t m_id[BD_LOBBY_MESSAGE_ID_SIZE] = {};
    uint32_t m_idLength = 0;
    bdLobbyMessageData m_data;
};

// Base's fields, then a buffer.
template <class Base>
class bdBufferMessageOf : public Base
{
public:
    using Base::Base;
    bool deserialize(bdBitBuffer& Buffer) override
    {
        return Base::deserialize(Buffer) && bdReadLobbyMessageBuffer(Buffer, m_buffer);
    }
    bdReference<bdByteBuffer> getBuffer() const { return m_buffer; }

private:
    bdReference<bdByteBuffer> m_buffer;
};

class bdUserPairMessage : public bdUserPairMessageOf<BD_LOBBY_MESSAGE_NAME_LENGTH>
{
public:
    using bdUserPairMessageOf::bdUserPairMessageOf;
};

class bdUserPairTextMessage : public bdUserPairMessageOf<BD_LOBBY_MESSAGE_TEXT_NAME_LENGTH>
{
public:
    using bdUserPairMessageOf::bdUserPairMessageOf;
};

class bdUserDataMessage final : public bdDataMessageOf<bdUserMessage>
{
public:
    using bdDataMessageOf::bdDataMessageOf;
};

class bdUserIdDataMessage final : public bdIdDataMessageOf<bdUserMessage>
{
public:
    using bdIdDataMessageOf::bdIdDataMessageOf;
};

class bdUserBufferMessage final : public bdBufferMessageOf<bdUserMessage>
{
public:
    using bdBufferMessageOf::bdBufferMessageOf;
};

class bdUserPairDataMessage final : public bdDataMessageOf<bdUserPairMessage>
{
public:
    using bdDataMessageOf::bdDataMessageOf;
};

class bdUserPairIdDataMessage final : public bdIdDataMessageOf<bdUserPairMessage>
{
public:
    using bdIdDataMessageOf::bdIdDataMessageOf;
};

class bdUserPairBufferMessage final : public bdBufferMessageOf<bdUserPairMessage>
{
public:
    using bdBufferMessageOf::bdBufferMessageOf;
};

class bdUserPairTextBufferMessage final : public bdBufferMessageOf<bdUserPairTextMessage>
{
public:
    using bdBufferMessageOf::bdBufferMessageOf;
};
