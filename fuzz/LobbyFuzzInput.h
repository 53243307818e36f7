#pragma once
// The input of fuzz_lobby, shared with the test that writes its seeds.
//
// Byte 0: how the server's stream reaches the lobby: 0 in one piece, n in
// pieces of n bytes. Then records of an operation byte, a 16-bit
// little-endian length and that many bytes:
//   op & 3 == 0  the bytes, as they are, onto the stream
//   op & 3 == 1  a plain frame of type op >> 2 with the bytes as payload
//   op & 3 == 2  an encrypted frame of type op >> 2 (the session key below,
//                the server's next counter, the right check value)
//   op & 3 == 3  the same with a wrong check value
// Before the stream is read the lobby has started one task of each kind
// below, slot by slot, all with transaction number 0.

#include <cstdint>

namespace lobby_fuzz
{

enum EOperation : uint8_t
{
    OP_Raw = 0,
    OP_Plain = 1,
    OP_Encrypted = 2,
    OP_WrongCheck = 3,
};

enum ESlot : uint8_t
{
    SLOT_UploadFile,
    SLOT_GetFile,
    SLOT_ListFiles,
    SLOT_ProfileExists,
    SLOT_FriendList,
    SLOT_CreateTeam,
    SLOT_TeamList,
    SLOT_CreateSession,
    SLOT_FindSessions,
    SLOT_ReadStats,
    SLOT_GetMessages,
    SLOT_Count,
};

// The session key of the fuzzed connection: bytes 0x40 to 0x57.
inline void FuzzSessionKey(uint8_t Key[24])
{
    for (uint8_t I = 0; I < 24; ++I)
        Key[I] = uint8_t(0x40 + I);
}

} // namespace lobby_fuzz
