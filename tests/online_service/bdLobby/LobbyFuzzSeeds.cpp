// Writes the seed inputs of fuzz/fuzz_lobby.cpp. Disabled in normal runs;
// to refresh the seeds:
//   MG_SEED_DIR=fuzz/seeds/fuzz_lobby build/test/tests/online_service_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*LobbyFuzzSeeds*'

#include "../../../fuzz/LobbyFuzzInput.h"
#include "online_service/bdLobby/LobbyTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace online_test;
using namespace lobby_fuzz;

namespace
{
// Builds one fuzz input: a leading byte, then records of an operation byte, a 16-bit length with
// the low byte first, and the data. Record, Frame and Reply append to Bytes and return the seed,
// so calls can be chained.
class FSeed
{
public:
    explicit FSeed(uint8_t Piece) { Bytes.push_back(Piece); }
    // 300 bytes of data give the length bytes 0x2C, 0x01. The length field holds at most 65,535,
    // so longer data would no longer match it.
    FSeed& Record(uint8_t Operation, const std::vector<uint8_t>& Data)
    {
        Bytes.push_back(Operation);
        Bytes.push_back(uint8_t(Data.size()));
        Bytes.push_back(uint8_t(Data.size() >> 8));
        Bytes.insert(Bytes.end(), Data.begin(), Data.end());
        return *this;
    }
    // The kind takes the low two bits of the operation byte and the frame type the six above: type
    // 9 gives 36 plus the kind. A kind above 3 would spill into the type, and a type above 63
    // would lose its top bits.
    FSeed& Frame(uint8_t Kind, uint8_t Type, const FWireBits& Payload)
    {
        return Record(uint8_t(Type << 2 | Kind), Payload.Bytes());
    }
    // A task reply to a slot of the fuzz target.
    FSeed& Reply(uint8_t Kind, uint8_t Slot, const FWireBits& Body)
    {
        FWireBits Payload;
        // Same start as the replies of FFakeLobbyServer::Take: the slot, then the transaction
        // number, here 0.
        Payload.U8(Slot).U8(0).Append(Body);
        return Frame(Kind, BD_LOBBY_SERVICE_TASK_REPLY, Payload);
    }
    void Save(const char* Directory, const char* Name) const
    {
        const std::string Path = std::string(Directory) + "/" + Name;
        FILE* File = std::fopen(Path.c_str(), "wb");
        // A fatal assertion leaves only Save, so the test goes on to its next seed. The directory
        // has to exist, since fopen does not create it.
        ASSERT_NE(File, nullptr) << Path;
        std::fwrite(Bytes.data(), 1, Bytes.size(), File);
        std::fclose(File);
    }

    std::vector<uint8_t> Bytes;
};

// Appends a reply without error for each slot named here. Every body starts with the 32-bit error
// code 0. Returning the seed lets the caller chain Save onto the call.
FSeed& AllReplies(FSeed& Seed, uint8_t Kind)
{
    Seed.Reply(Kind, SLOT_UploadFile, FWireBits().U32(0).U8(1).U64(77));
    Seed.Reply(
        Kind, SLOT_GetFile,
        FWireBits().U32(0).U8(5).U32(3).U64(1).U32(2).U32(3).Bool(true).Bool(false).U64(4).Str("f").Blob({1, 2, 3}));
    Seed.Reply(Kind, SLOT_ListFiles,
               FWireBits().U32(0).U8(8).U32(1).U32(10).U64(1).U32(2).U32(3).Bool(false).Bool(true).U64(4).Str("g"));
    Seed.Reply(Kind, SLOT_ProfileExists, FWireBits().U32(0).U8(7).Bool(true));
    // The count 2 is followed by exactly two pairs, (1, "a") and (2, "b"). A count and its entries
    // have to be changed together.
    Seed.Reply(Kind, SLOT_FriendList, FWireBits().U32(0).U8(5).U32(2).U64(1).Str("a").U64(2).Str("b"));
    Seed.Reply(Kind, SLOT_CreateTeam, FWireBits().U32(0).U8(1).U64(5));
    Seed.Reply(Kind, SLOT_TeamList, FWireBits().U32(0).U8(20).U32(1).U64(1).U64(2).Str("a").Str("b"));
    Seed.Reply(Kind, SLOT_CreateSession,
               FWireBits().U32(0).U8(1).U32(1).Blob(std::vector<uint8_t>(8, 1)).Blob(std::vector<uint8_t>(16, 2)));
    std::vector<uint8_t> Host(25, 0);
    Host[0] = 10;
    Host[5] = 12;
    Seed.Reply(Kind, SLOT_FindSessions,
               FWireBits()
                   .U32(0)
                   .U8(5)
                   .U32(1)
                   .Blob(Host)
                   .Blob(std::vector<uint8_t>(8, 3))
                   .Blob(std::vector<uint8_t>(16, 4))
                   .I32(8)
                   .I32(7)
                   .I32(2)
                   .I32(1));
    Seed.Reply(Kind, SLOT_ReadStats, FWireBits().U32(0).U8(4).U32(1).U64(1).I64(-2).U64(3).Str("row"));
    // Two messages, of types 1 and 30. They share the fields from the type to the first name and
    // differ in what follows, so both tails are covered.
    Seed.Reply(Kind, SLOT_GetMessages,
               FWireBits()
                   .U32(0)
                   .U8(1)
                   .U32(2)
                   .U32(1)
                   .U64(1)
                   .U64(2)
                   .U32(3)
                   .Bool(true)
                   .U64(4)
                   .Str("u")
                   .U16(2)
                   .Blob({9, 9})
                   .U32(30)
                   .U64(1)
                   .U64(3)
                   .U32(3)
                   .Bool(false)
                   .U64(4)
                   .Str("u")
                   .U64(5)
                   .Str("v")
                   .Blob({1}));
    return Seed;
}
} // namespace

TEST(LobbyFuzzSeeds, DISABLED_WriteLobbySeeds)
{
    const char* Directory = std::getenv("MG_SEED_DIR");
    // Stops before any seed is built; Save would otherwise make a std::string from a null pointer.
    ASSERT_NE(Directory, nullptr) << "set MG_SEED_DIR";

    FSeed Encrypted(0);
    AllReplies(Encrypted, OP_Encrypted);
    // Uses Frame and not Reply, because a pushed message has no slot or transaction number in
    // front.
    Encrypted.Frame(
        OP_Encrypted, BD_LOBBY_SERVICE_PUSH_MESSAGE,
        FWireBits().U32(19).U64(1).U64(8).U32(0).Bool(false).U64(2).Str("p").U64(3).Str("q").Blob({1, 2}).U16(1).Blob(
            {7}));
    Encrypted.Save(Directory, "encrypted_replies");

    FSeed Plain(0);
    AllReplies(Plain, OP_Plain).Save(Directory, "plain_replies");

    FSeed Pieces(3);
    // By the frame layout these are two length fields of zero with nothing behind them, ahead of
    // two ordinary replies.
    Pieces.Record(OP_Raw, {0, 0, 0, 0});
    Pieces.Reply(OP_Encrypted, SLOT_ReadStats, FWireBits().U32(0).U8(3).U32(2).U64(1).I64(2).U64(3).Str("x"));
    Pieces.Reply(OP_Encrypted, SLOT_CreateTeam, FWireBits().U32(0).U8(1).U64(5));
    Pieces.Save(Directory, "in_pieces");

    FSeed Malformed(0);
    // The same body as the good CreateTeam reply, so only the kind in the operation byte sets the
    // two apart.
    Malformed.Reply(OP_WrongCheck, SLOT_CreateTeam, FWireBits().U32(0).U8(1).U64(5));
    Malformed.Save(Directory, "wrong_check");

    FSeed ShortFrame(0);
    ShortFrame.Record(OP_Raw, {14, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ShortFrame.Save(Directory, "wrongly_padded");

    FSeed Huge(0);
    // The length bytes 0xF6, 0xFF read as 65,526, while only two bytes follow them.
    Huge.Record(OP_Raw, {0xF6, 0xFF, 0, 1});
    Huge.Save(Directory, "length_too_large");

    FSeed Errors(0);
    Errors.Reply(OP_Encrypted, SLOT_FriendList, FWireBits().U32(905));
    Errors.Reply(OP_Encrypted, 64, FWireBits().U32(0));
    // 0xFFFFFFFF stands where AllReplies has 3, the length of its blob, and the body breaks off
    // after the next number.
    Errors.Reply(OP_Encrypted, SLOT_GetFile, FWireBits().U32(0).U8(5).U32(0xFFFFFFFF).U64(1));
    Errors.Frame(OP_Plain, 9, FWireBits().U8(1));
    Errors.Save(Directory, "errors_and_strays");
}
