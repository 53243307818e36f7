// Arbitrary bytes from the lobby server into the lobby service: frames,
// plain and encrypted, well made and not, task replies with their records,
// and pushed lobby messages. The lobby reads them through its stream
// connection over a scripted socket, dispatches them, and then reads the
// results of every task that got a reply into each kind of result object.
// Nothing may read or write outside its buffers, and the connection must
// end closed or still usable, never stuck.

#include "LobbyFuzzInput.h"

#include "online_service/bdConnection/bdStreamConnection.h"
#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdCryptoUtils.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdLobby/bdLobbyServiceImpl.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using namespace lobby_fuzz;

// Turns the input into a byte stream that a lobby client then receives as its server's replies.
// The socket, installed through the lobby's connection factory, serves that stream from memory.
// Connecting comes first, then one task per slot is started, and only then is the stream filled
// from the input's records, either raw or wrapped into frames by AppendFrame. Polling the lobby's
// status drives the reading, after which finished tasks and stored messages are read out. The
// session key and the frame counter tie the built frames to the connection under test.
class FFuzzSocket final : public bdStreamSocket
{
public:
    std::vector<uint8_t> Stream;
    size_t Position = 0;
    // Most bytes one receive call hands out, taken from the input's first byte; 0 means no limit.
    // Small values split frame headers and bodies across several reads.
    size_t Piece = 0;

    bool create(bool) override { return true; }
    bool setNonBlocking(bool) override { return true; }
    int32_t connect(const bdAddr&) override { return BD_NET_CONNECTED; }
    // Reports everything as sent and drops it, so requests never leave the process.
    int32_t send(const void*, uint32_t Length) override { return int32_t(Length); }
    int32_t receive(void* Buffer, uint32_t Size) override
    {
        // A used-up stream looks like an idle connection, not a closed one, so the reader can be
        // polled again without an error.
        if (Position >= Stream.size())
            return BD_NET_WOULD_BLOCK;
        size_t Take = std::min<size_t>(Size, Stream.size() - Position);
        if (Piece)
            Take = std::min(Take, Piece);
        std::memcpy(Buffer, Stream.data() + Position, Take);
        Position += Take;
        return int32_t(Take);
    }
    bool close() override { return true; }
    bool isOpen() const override { return true; }
};

class FFuzzLobby final : public bdLobbyServiceImpl
{
public:
    // Set when the connection is created, so it is null until then. It is kept so the stream can
    // be filled after connecting.
    FFuzzSocket* Socket = nullptr;

protected:
    bdReference<bdStreamConnection> createConnection(const bdReference<bdCommonAddr>& Server) override
    {
        Socket = new FFuzzSocket();
        return new bdStreamConnection(Server, Socket);
    }
};

void Append(std::vector<uint8_t>& Out, const uint8_t* Bytes, size_t Count)
{
    Out.insert(Out.end(), Bytes, Bytes + Count);
}

// Operation's low two bits pick the frame kind and the upper six become the message type, 0 to 63.
// Counter moves on only for encrypted frames.
void AppendFrame(std::vector<uint8_t>& Out, uint8_t Operation, const uint8_t* Payload, size_t Size, uint32_t& Counter)
{
    const uint8_t Type = Operation >> 2;
    if ((Operation & 3) == OP_Plain)
    {
        // The length field has 16 bits and also counts the flag and type bytes: 65523 + 2 = 65525
        // still fits.
        Size = std::min<size_t>(Size, 65523);
        const uint32_t Length = uint32_t(Size) + 2;
        const uint8_t Header[4] = {uint8_t(Length), uint8_t(Length >> 8), 0, Type};
        Append(Out, Header, 4);
        Append(Out, Payload, Size);
        return;
    }
    Size = std::min<size_t>(Size, 65515);
    // Rounds the check value (4), type (1) and payload up to whole 8-byte cipher blocks. A payload
    // of 3 gives 8 bytes; a payload of 4 needs 9 and gives 16, the last 7 staying zero.
    const uint32_t Encrypted = (uint32_t(Size) + 5 + 7) & ~7u;
    std::vector<uint8_t> Plain(Encrypted, 0);
    uint32_t Check = bdStreamConnection::CheckValue;
    // Inverting every bit guarantees a mismatch while the rest of the frame stays well formed.
    if ((Operation & 3) == OP_WrongCheck)
        Check = ~Check;
    for (int I = 0; I < 4; ++I)
        Plain[I] = uint8_t(Check >> (8 * I));
    Plain[4] = Type;
    std::memcpy(Plain.data() + 5, Payload, Size);
    uint8_t Key[24];
    // The same key is given to the lobby's auth info before connecting; with another one these
    // frames would not decrypt to what was built here.
    FuzzSessionKey(Key);
    uint8_t Vector[bdCryptoUtils::InitialVectorSize];
    bdCryptoUtils::calculateInitialVector(Counter, Vector);
    bdCypher3Des::encrypt(Key, Vector, Plain.data(), Plain.data(), Encrypted);
    // Counts what follows the length field: the flag byte, the 4 counter bytes and the cipher
    // text. The largest payload, 65515, gives 65520 + 5 = 65525.
    const uint32_t Length = Encrypted + 5;
    const uint8_t Header[7] = {uint8_t(Length),       uint8_t(Length >> 8),  1,
                               uint8_t(Counter),      uint8_t(Counter >> 8), uint8_t(Counter >> 16),
                               uint8_t(Counter >> 24)};
    ++Counter;
    Append(Out, Header, 7);
    Append(Out, Plain.data(), Plain.size());
}

void Quiet(bdLogType, const char*, const char*, const char*)
{
}

struct FSessionList final : bdRecordList<bdMatchMakingInfo>
{
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    bdSetLogSink(&Quiet);
    FFuzzLobby Lobby;
    bdReference<bdAuthInfo> Auth(new bdAuthInfo());
    FuzzSessionKey(Auth->m_sessionKey);
    if (!Lobby.connect(bdAddr(bdInetAddr(0x7F000001), 3074), Auth))
        return 0;

    bdStorage* Storage = Lobby.getStorage();
    bdProfiles* Profiles = Lobby.getProfilesManager();
    bdFriends* Friends = Lobby.getFriends();
    bdTeams* Teams = Lobby.getTeams();
    bdMatchMaking* MatchMaking = Lobby.getMatchMaking();
    bdStats* Stats = Lobby.getStats();
    bdMessaging& Messaging = Lobby.getMessaging();
    // Starts as nulls, so the result loop can pass over a slot that holds no task.
    bdRemoteTask* Tasks[SLOT_Count] = {};
    bdFileData Upload;
    const uint8_t Contents[3] = {1, 2, 3};
    Upload.setData(Contents, 3);
    bdMatchMakingInfo Session;
    const uint64_t Users[2] = {1, 2};
    Tasks[SLOT_UploadFile] = Storage->uploadFile(0, "f", Upload, false, false);
    Tasks[SLOT_GetFile] = Storage->getFile(0, 1);
    Tasks[SLOT_ListFiles] = Storage->listFiles(0, 0, 500);
    Tasks[SLOT_ProfileExists] = Profiles->checkProfileExists(0, 1);
    Tasks[SLOT_FriendList] = Friends->task5(0);
    Tasks[SLOT_CreateTeam] = Teams->createTeam(0, "t");
    Tasks[SLOT_TeamList] = Teams->task20(0);
    Tasks[SLOT_CreateSession] = MatchMaking->createSession(0, &Session);
    Tasks[SLOT_FindSessions] = MatchMaking->findSessions(&Session);
    Tasks[SLOT_ReadStats] = Stats->readStatsForUsers(1, Users, 2);
    Tasks[SLOT_GetMessages] = Messaging.getMessages(0, 0, 100, false, false);

    FFuzzSocket& Socket = *Lobby.Socket;
    Socket.Piece = Data[0];
    uint32_t Counter = 0;
    size_t At = 1;
    // A record needs its three header bytes; one or two left over at the end are ignored.
    while (At + 3 <= Size)
    {
        const uint8_t Operation = Data[At];
        // A declared length past the end is cut to what is left. With Size 10 and At 1, a declared
        // 500 becomes 6, and At then lands on 10. The loop condition keeps the subtraction from
        // wrapping.
        const size_t Length = std::min<size_t>(size_t(Data[At + 1] | Data[At + 2] << 8), Size - At - 3);
        const uint8_t* Bytes = Data + At + 3;
        if ((Operation & 3) == OP_Raw)
            Append(Socket.Stream, Bytes, Length);
        else
            AppendFrame(Socket.Stream, Operation, Bytes, Length, Counter);
        At += 3 + Length;
    }

    // Every call reads one piece at most; a bounded number of calls more
    // than the pieces must drain the stream.
    const size_t Pieces = Socket.Piece ? Socket.Stream.size() / Socket.Piece + 1 : 1;
    for (size_t Call = 0; Call < Pieces + 4; ++Call)
        if (Lobby.getStatus() == bdConnection::BD_DISCONNECTED)
            break;

    for (bdRemoteTask* Task : Tasks)
        if (Task && Task->getStatus() == bdRemoteTask::BD_DONE)
        {
            bdUploadFileResult Uploaded;
            bdFileDataList Files;
            bdFileInfoList Infos;
            Storage->getResults(Task, &Uploaded);
            Storage->getResults(Task, &Files);
            Storage->getResults(Task, &Infos);
            bdCheckProfileExistsResult Exists;
            Profiles->getResults(Task, &Exists);
            bdUserList UserList;
            bdUserFlagList FlagList;
            Friends->getResults(Task, &UserList);
            Friends->getResults(Task, &FlagList);
            bdCreateTeamResult Team;
            bdUserPairList Pairs;
            bdUserByteList ByteList;
            bdUserFlagByteList FlagByteList;
            Teams->getResults(Task, &Team);
            Teams->getResults(Task, &Pairs);
            Teams->getResults(Task, &ByteList);
            Teams->getResults(Task, &FlagByteList);
            bdSessionCreateResult Created;
            FSessionList Sessions;
            MatchMaking->getResults(Task, &Created);
            MatchMaking->getResults(Task, &Sessions);
            bdStatsInfoList Rows;
            bdResultUInt32 Value;
            Stats->handleTask(Task, &Rows);
            Stats->handleTask(Task, &Value);
            Messaging.readMessages(Task);
            Task->cancel();
        }
    // Runs after the task loop because readMessages there works on the same messaging object.
    for (uint32_t Index = 0; Index < Messaging.getNumMessages(); ++Index)
        Messaging.getMessage(Index)->getType();
    bdSetLogSink(nullptr);
    return 0;
}
