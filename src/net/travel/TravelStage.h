#pragma once
// The stages of a travel negotiation. A stage is one challenge and its
// response: the client side sends a challenge text, the server side parses
// and validates it and answers with a response text or a refusal, the client
// parses the response and, when it is valid, goes on to the next stage.
//
// Messages are ASCII texts with their terminating zero, sent reliably on the
// transport channel of the negotiation type:
//   challenge  "<Name> <ChallengeFormat filled>"
//   response   "<Name> <ResponseFormat filled>"
//   refusal    "<Name> NOK"
// Everything read from a peer is bounded: a text is never read past the
// packet, a scan takes at most five conversions, numbers must fit 32 bits and
// a scanned word at most StageMaxWordLength characters. A text that breaks a
// bound is refused, never trusted.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TransportPeer;
class CTraveller;
class UTravelClient;
class UTravelServer;

enum EResult : int32_t
{
    EResult_NotMine = 1,
    EResult_Success = 2,
    EResult_PendingSuccess = 3,
    EResult_Failure = 4,
};

// A stage's status.
enum EStageStatus : int32_t
{
    STAGE_STATUS_WAITING = 1,        // behind an earlier stage
    STAGE_STATUS_CURRENT = 2,        // waiting for a challenge (server) or to send one
    STAGE_STATUS_CHALLENGE_SENT = 3, // waiting for the response
    STAGE_STATUS_DONE = 4,
    STAGE_STATUS_FAILED = 5,
    STAGE_STATUS_ENDED = 6, // time-out or abort
};

// Bounds of the texts a stage builds and reads.
inline constexpr size_t StageMaxConversions = 5;
inline constexpr size_t StageMaxChallengeFormat = 127;
inline constexpr size_t StageMaxChallengeText = 2047;
inline constexpr size_t StageMaxResponseFormat = 63;
inline constexpr size_t StageMaxResponseText = 4095;
// A "%s" word (the spawn options, the map name) read from a peer.
inline constexpr size_t StageMaxWordLength = 1023;

// The number of conversions of a scan or print format: every "%" that is not
// followed by "%", a zero or "*".
int32_t CountFormatConversions(const char* Format);

// One value of a challenge or response: a number for %d, %u and %lu (%d
// reads and writes it as a signed 32-bit value, the others as unsigned), a
// word for %s.
struct FStageValue
{
    int64_t Number = 0;
    std::string Text;

    FStageValue() = default;
    FStageValue(int64_t InNumber) : Number(InNumber) {}
    FStageValue(std::string InText) : Text(std::move(InText)) {}
    FStageValue(const char* InText) : Text(InText) {}
};
using FStageValues = std::vector<FStageValue>;

// Fills Format with Values into Out (at most MaxLength characters). False
// when a value is missing, a conversion is not one of %d %u %lu %s %%, or the
// text would be longer.
bool FormatStageText(const char* Format, const FStageValues& Values, size_t MaxLength, std::string& Out);
// Scans Text with Format the way sscanf does (white space in the format
// matches any white space, numbers and words skip leading white space) for
// %d, %u, %lu, %s and %%, with the bounds above; "*" suppresses a value. The
// number of values stored before the first mismatch; -1 when the format has
// more than StageMaxConversions conversions or one this scanner refuses.
// Complete (when given) tells whether the whole format matched and nothing
// but white space followed: the stages take a text only then, so a reply
// such as "OK" is not satisfied by any text at all.
int32_t ScanStageText(std::string_view Text, const char* Format, FStageValues& Values, bool* Complete = nullptr);

// The text of a received message: its bytes up to the first zero, never past
// the packet.
std::string_view StageMessageText(const char* Text, uint32_t Length);

struct FStageDescriptor
{
    const char* Name = "";
    const char* ChallengeFormat = "";
    int32_t ChallengeCount = 0;
    const char* ResponseFormat = "";
    int32_t ResponseCount = 0;
    int32_t NameLength = 0;

    static FStageDescriptor Make(const char* Name, const char* ChallengeFormat, const char* ResponseFormat);
};

// Sends Length bytes of Text (0: the text and its zero) reliably on the
// peer's channel. The transport's result: negative on failure.
int SendData(TransportPeer* Peer, uint8_t Channel, const char* Text, uint32_t Length);

class CStage
{
public:
    CStage(const FStageDescriptor& InDescriptor, CTraveller* InOwner);
    virtual ~CStage();
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;

    // --- The stage's own operations.
    virtual bool CallbackSendChallenge(TransportPeer* Peer, uint8_t Channel) = 0;
    virtual EResult CallbackHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text,
                                                    uint32_t Length);
    virtual EResult CallbackHandleIncomingResponse(const char* Text, uint32_t Length);
    // Default: refused.
    virtual EResult CallbackValidateChallenge(const FStageValues& Values);
    // Default: accepted.
    virtual bool CallbackValidateResponse(const FStageValues& Values);

    // --- Helpers for the stages.
    bool HelperSendChallenge(TransportPeer* Peer, uint8_t Channel, const FStageValues& Values);
    // Parses a challenge, validates it and answers (response filled with
    // ResponseValues, or the refusal). Parsed receives the challenge's values.
    EResult HelperHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text, uint32_t Length,
                                          const FStageValues* ResponseValues, FStageValues& Parsed);
    EResult HelperHandleIncomingResponse(const char* Text, uint32_t Length, FStageValues& Parsed);
    // Sends "<Name> NOK".
    void SendRefusal(TransportPeer* Peer, uint8_t Channel);

    // --- The chain.
    // This stage takes Status; each following stage the value mapped from the one before.
    static void SetSequenceStatus(CStage* Stage, int32_t Status);
    // The status of the first stage not done (4 when all are).
    static int32_t GetSequenceStatus(const CStage* Stage);
    // The first stage not done when it is current or waiting for its response.
    static CStage* GetHandler(CStage* Stage);
    // Sends the challenge: status 3 when it went, else 5.
    static bool Restart(CStage* Stage, TransportPeer* Peer, uint8_t Channel);
    static EResult HandleIncomingChallenge(CStage* Chain, TransportPeer* Peer, uint8_t Channel, const char* Text,
                                           uint32_t Length);
    static bool HandleIncomingResponse(CStage* Chain, TransportPeer* Peer, uint8_t Channel, const char* Text,
                                       uint32_t Length);

    const FStageDescriptor& GetDescriptor() const { return Descriptor; }
    const char* GetName() const { return Descriptor.Name; }
    int32_t GetStatus() const { return Status; }
    void SetStatus(int32_t InStatus) { Status = InStatus; }
    CStage* GetNext() const { return Next.get(); }
    void SetNext(std::unique_ptr<CStage> InNext) { Next = std::move(InNext); }

protected:
    UTravelClient* GetClient() const;
    UTravelServer* GetServer() const;

    FStageDescriptor Descriptor;
    int32_t Status = STAGE_STATUS_WAITING;
    std::unique_ptr<CStage> Next;
    CTraveller* Owner = nullptr;
    // The peer whose challenge is being handled (server side).
    TransportPeer* HandlingPeer = nullptr;
};

// The versions a join hello carries and a server accepts; a build whose
// settings name others (Version.ini) neither joins nor takes this one.
struct FTravelVersions
{
    int32_t Net = 2000;
    int32_t Engine = 2110;
};
FTravelVersions& TravelVersions();

// "JOIN_HELLO": the protocol and engine versions.
class UJoinStage1 final : public CStage
{
public:
    static constexpr int32_t NetVersion = 2000;
    static constexpr int32_t EngineVersion = 2110;

    explicit UJoinStage1(CTraveller* InOwner);
    bool CallbackSendChallenge(TransportPeer* Peer, uint8_t Channel) override;
    EResult CallbackHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text,
                                            uint32_t Length) override;
    EResult CallbackValidateChallenge(const FStageValues& Values) override;
};

// "JOIN_CHALLENGE": the client proves itself, the server hands out the two
// keys that bind the later game connection to the peer.
class UJoinStage2 final : public CStage
{
public:
    explicit UJoinStage2(CTraveller* InOwner);
    bool CallbackSendChallenge(TransportPeer* Peer, uint8_t Channel) override;
    EResult CallbackHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text,
                                            uint32_t Length) override;
    EResult CallbackHandleIncomingResponse(const char* Text, uint32_t Length) override;
    EResult CallbackValidateChallenge(const FStageValues& Values) override;
    bool CallbackValidateResponse(const FStageValues& Values) override;

    // The proof of ID1 both ends compute.
    static uint32_t Proof(uint32_t Id1);

private:
    uint32_t PendingKey1 = 0;
    uint32_t PendingKey2 = 0;
};

// "TRAVEL_URL": the client asks for the map it is to travel to.
class UPreTravelStage1 final : public CStage
{
public:
    explicit UPreTravelStage1(CTraveller* InOwner);
    bool CallbackSendChallenge(TransportPeer* Peer, uint8_t Channel) override;
    EResult CallbackHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text,
                                            uint32_t Length) override;
    EResult CallbackHandleIncomingResponse(const char* Text, uint32_t Length) override;
    EResult CallbackValidateChallenge(const FStageValues& Values) override;
    bool CallbackValidateResponse(const FStageValues& Values) override;
};

// "POST_TRAVEL": the client presents its keys and package signature and
// asks to be spawned.
class UPostTravelStage2 final : public CStage
{
public:
    explicit UPostTravelStage2(CTraveller* InOwner);
    bool CallbackSendChallenge(TransportPeer* Peer, uint8_t Channel) override;
    EResult CallbackHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text,
                                            uint32_t Length) override;
    EResult CallbackValidateChallenge(const FStageValues& Values) override;
};

// A value of the system's random source (the keys and challenges that bind
// a game connection to a peer never come from a seeded generator).
uint32_t TravelSystemRandom();
