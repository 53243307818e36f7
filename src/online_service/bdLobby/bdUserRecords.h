#pragma once
// The user records that the friends and teams services' replies carry.
// Names keep at most 63 characters and a zero; longer names are read whole
// and cut.

#include "online_service/bdCore/bdBitBuffer.h"
#include "online_service/bdLobby/bdTaskResults.h"

#include <cstdint>

inline constexpr uint32_t BD_MAX_USER_NAME_LENGTH = 64;

// UInt64 user id, String name.
struct bdUserRecord
{
    uint64_t m_userID = 0;
    char m_name[BD_MAX_USER_NAME_LENGTH] = {};
    bool deserialize(bdBitBuffer& Buffer);
};

// UInt64 user id, String name, Bool flag.
struct bdUserFlagRecord
{
    uint64_t m_userID = 0;
    char m_name[BD_MAX_USER_NAME_LENGTH] = {};
    bool m_flag = false;
    bool deserialize(bdBitBuffer& Buffer);
};

// UInt64 first id, UInt64 second id, String first name, String second name.
struct bdUserPairRecord
{
    uint64_t m_firstID = 0;
    uint64_t m_secondID = 0;
    char m_firstName[BD_MAX_USER_NAME_LENGTH] = {};
    char m_secondName[BD_MAX_USER_NAME_LENGTH] = {};
    bool deserialize(bdBitBuffer& Buffer);
};

// UInt64 id, String name, UChar8 value.
struct bdUserByteRecord
{
    uint64_t m_id = 0;
    char m_name[BD_MAX_USER_NAME_LENGTH] = {};
    uint8_t m_value = 0;
    bool deserialize(bdBitBuffer& Buffer);
};

// UInt64 id, String name, Bool flag, UChar8 value.
struct bdUserFlagByteRecord
{
    uint64_t m_id = 0;
    char m_name[BD_MAX_USER_NAME_LENGTH] = {};
    bool m_flag = false;
    uint8_t m_value = 0;
    bool deserialize(bdBitBuffer& Buffer);
};

using bdUserList = bdRecordList<bdUserRecord>;
using bdUserFlagList = bdRecordList<bdUserFlagRecord>;
using bdUserPairList = bdRecordList<bdUserPairRecord>;
using bdUserByteList = bdRecordList<bdUserByteRecord>;
using bdUserFlagByteList = bdRecordList<bdUserFlagByteRecord>;
