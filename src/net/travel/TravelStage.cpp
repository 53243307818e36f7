/*
 * Builds, sends and scans the text messages of a negotiation and moves a chain of stages forward
 * as they succeed. On the asking side, Restart sends a stage's challenge and
 * HandleIncomingResponse scans the reply, marks the stage done and restarts the next one. On the
 * answering side, HandleIncomingChallenge scans and validates a challenge, replies, and makes the
 * next stage current. The state both sides work on is the Status of each stage, linked through
 * Next. GetHandler picks the one stage that may take a message, so messages must come in chain
 * order, and a failed stage blocks the chain.
 */
#include "net/travel/TravelStage.h"

#include "net/NetDriver.h"
#include "net/transport/TransportHost.h"
#include "net/travel/TravelNegotiation.h"
#include "net/travel/TravelObjects.h"

#include <cstring>

namespace
{

bool IsSpace(char C)
{
    // A fixed ASCII set: unlike std::isspace it does not depend on the locale and is well defined
    // for negative char values, which bytes from a peer can have.
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f';
}

// One conversion of a format at Format[0] == '%': its letter ('d', 'u', 's',
// '%'), whether it is suppressed, and the characters it spans. 0 for a
// conversion these texts do not use.
char ReadConversion(const char* Format, bool& Suppressed, size_t& Span)
{
    // Span counts from the "%": 2 for "%d", 3 for "%lu" or "%*s", 4 for "%*lu". Widths and other
    // lengths such as "%5d" or "%ld" give 0. At a lone "%" ending the format, Span reaches past
    // the terminator, so callers must test the letter before they use it.
    size_t I = 1;
    Suppressed = Format[I] == '*';
    if (Suppressed)
        ++I;
    char Letter = Format[I];
    if (Letter == 'l' && Format[I + 1] == 'u')
    {
        ++I;
        Letter = 'u';
    }
    Span = I + 1;
    if (Letter == 'd' || Letter == 'u' || Letter == 's' || (Letter == '%' && !Suppressed))
        return Letter;
    return 0;
}

// Reads an optional sign and decimal digits at Pos after white space. False for no digits, for a
// value outside 32 bits and, unlike sscanf, for a minus sign on an unsigned number. Pos may have
// moved even on failure, so the caller has to stop scanning there.
bool ScanNumber(std::string_view Text, size_t& Pos, bool Signed, int64_t& Value)
{
    while (Pos < Text.size() && IsSpace(Text[Pos]))
        ++Pos;
    bool Negative = false;
    if (Pos < Text.size() && (Text[Pos] == '-' || Text[Pos] == '+'))
    {
        Negative = Text[Pos] == '-';
        ++Pos;
    }
    if (Negative && !Signed)
        return false;
    const size_t Start = Pos;
    int64_t Magnitude = 0;
    while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9')
    {
        Magnitude = Magnitude * 10 + (Text[Pos] - '0');
        // Tested after each digit, so Magnitude is at most 0xFFFFFFFF before the next
        // multiplication and a long run of digits cannot overflow the 64-bit value.
        if (Magnitude > 0xFFFFFFFFll)
            return false;
        ++Pos;
    }
    if (Pos == Start)
        return false;
    // The negative range is one larger: "-2147483648" passes, "2147483648" does not.
    if (Signed && Magnitude > (Negative ? 0x80000000ll : 0x7FFFFFFFll))
        return false;
    Value = Negative ? -Magnitude : Magnitude;
    return true;
}

} // namespace

int32_t CountFormatConversions(const char* Format)
{
    int32_t Count = 0;
    for (const char* P = Format; P && *P; ++P)
    {
        if (*P != '%')
            continue;
        const char After = P[1];
        if (After == '%')
        {
            // Steps over the second "%", which would otherwise be taken for the start of a
            // conversion: "%%d" counts 0, "%%%d" counts 1.
            ++P;
            continue;
        }
        if (After != '\0' && After != '*')
            ++Count;
    }
    return Count;
}

// Copies literal characters and takes one value per conversion, in order. Values left over are
// ignored. The length is checked after each piece, so on false Out can hold a partial or overlong
// text and must not be sent.
bool FormatStageText(const char* Format, const FStageValues& Values, size_t MaxLength, std::string& Out)
{
    Out.clear();
    size_t Next = 0;
    for (const char* P = Format; *P;)
    {
        if (*P != '%')
        {
            Out.push_back(*P++);
        }
        else
        {
            bool Suppressed = false;
            size_t Span = 0;
            const char Letter = ReadConversion(P, Suppressed, Span);
            if (Letter == 0 || Suppressed)
                return false;
            if (Letter == '%')
                Out.push_back('%');
            else
            {
                if (Next >= Values.size())
                    return false;
                const FStageValue& Value = Values[Next++];
                // Both number forms keep the low 32 bits: 4294967295 prints as -1 with %d, and -1
                // prints as 4294967295 with %u.
                if (Letter == 'd')
                    Out += std::to_string(int32_t(uint32_t(Value.Number)));
                else if (Letter == 'u')
                    Out += std::to_string(uint32_t(Value.Number));
                else
                    Out += Value.Text;
            }
            P += Span;
        }
        if (Out.size() > MaxLength)
            return false;
    }
    return true;
}

int32_t ScanStageText(std::string_view Text, const char* Format, FStageValues& Values, bool* Complete)
{
    Values.clear();
    if (Complete)
        *Complete = false;
    // A stage whose format has six or more conversions can never match: the scan gives -1, while
    // the descriptor's count is 6 or higher.
    if (CountFormatConversions(Format) > int32_t(StageMaxConversions))
        return -1;
    size_t Pos = 0;
    const char* P = Format;
    while (*P)
    {
        // White space in the format also matches none at all, as in sscanf.
        if (IsSpace(*P))
        {
            while (IsSpace(*P))
                ++P;
            while (Pos < Text.size() && IsSpace(Text[Pos]))
                ++Pos;
            continue;
        }
        if (*P != '%')
        {
            if (Pos >= Text.size() || Text[Pos] != *P)
                break;
            ++Pos;
            ++P;
            continue;
        }
        bool Suppressed = false;
        size_t Span = 0;
        const char Letter = ReadConversion(P, Suppressed, Span);
        if (Letter == 0)
            return -1;
        P += Span;
        if (Letter == '%')
        {
            while (Pos < Text.size() && IsSpace(Text[Pos]))
                ++Pos;
            if (Pos >= Text.size() || Text[Pos] != '%')
                break;
            ++Pos;
            continue;
        }
        if (Letter == 's')
        {
            while (Pos < Text.size() && IsSpace(Text[Pos]))
                ++Pos;
            const size_t Start = Pos;
            while (Pos < Text.size() && !IsSpace(Text[Pos]))
                ++Pos;
            // An overlong word ends the scan instead of being cut, since the rest of a cut word
            // would be read as the next value. The count then falls short and the stage refuses
            // the text.
            if (Pos == Start || Pos - Start > StageMaxWordLength)
                break;
            if (!Suppressed)
                Values.emplace_back(std::string(Text.substr(Start, Pos - Start)));
            continue;
        }
        int64_t Number = 0;
        if (!ScanNumber(Text, Pos, Letter == 'd', Number))
            break;
        if (!Suppressed)
            Values.emplace_back(Number);
    }
    if (Complete && *P == 0)
    {
        while (Pos < Text.size() && IsSpace(Text[Pos]))
            ++Pos;
        *Complete = Pos == Text.size();
    }
    return int32_t(Values.size());
}

std::string_view StageMessageText(const char* Text, uint32_t Length)
{
    // A null text gives an empty view, which no stage takes as its own.
    if (!Text)
        return {};
    const void* Zero = std::memchr(Text, 0, Length);
    return std::string_view(Text, Zero ? size_t(static_cast<const char*>(Zero) - Text) : size_t(Length));
}

// Keeps the pointers, not copies, so the three strings must outlive the descriptor. The counts
// come from the formats themselves and so cannot drift from them.
FStageDescriptor FStageDescriptor::Make(const char* Name, const char* ChallengeFormat, const char* ResponseFormat)
{
    FStageDescriptor Descriptor;
    Descriptor.Name = Name;
    Descriptor.ChallengeFormat = ChallengeFormat;
    Descriptor.ChallengeCount = CountFormatConversions(ChallengeFormat);
    Descriptor.ResponseFormat = ResponseFormat;
    Descriptor.ResponseCount = CountFormatConversions(ResponseFormat);
    Descriptor.NameLength = int32_t(std::strlen(Name));
    return Descriptor;
}

int SendData(TransportPeer* Peer, uint8_t Channel, const char* Text, uint32_t Length)
{
    if (!Peer || !Text)
        return -1;
    // The added 1 sends the terminating zero too, which the receiver needs to recognise a refusal.
    if (Length == 0)
        Length = uint32_t(std::strlen(Text)) + 1;
    NetPacket* Packet = NetPacket::Create(Text, Length, NET_PACKET_FLAG_RELIABLE);
    if (!Packet)
        return -1;
    const int Result = Peer->Send(Channel, Packet);
    // A packet the peer did not accept still belongs to this function and would leak here.
    if (Result < 0)
        NetPacket::Destroy(Packet);
    return Result;
}

uint32_t TravelSystemRandom()
{
    uint32_t Value = 0;
    uint32_t Spare = 0;
    // The generator fills two values at a time; the second is dropped.
    GenerateConnectionKeys(Value, Spare);
    return Value;
}

// ---------------------------------------------------------------------------
// CStage

CStage::CStage(const FStageDescriptor& InDescriptor, CTraveller* InOwner) : Descriptor(InDescriptor), Owner(InOwner)
{
}

// Destroys the stages behind this one as well, through Next.
CStage::~CStage() = default;

UTravelClient* CStage::GetClient() const
{
    return Owner ? Owner->AsTravelClient() : nullptr;
}

UTravelServer* CStage::GetServer() const
{
    return Owner ? Owner->AsTravelServer() : nullptr;
}

// For stages whose response carries no values. With a conversion in ResponseFormat the null values
// would make the reply fail, so such stages must override this and pass their own.
EResult CStage::CallbackHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text, uint32_t Length)
{
    FStageValues Parsed;
    return HelperHandleIncomingChallenge(Peer, Channel, Text, Length, nullptr, Parsed);
}

EResult CStage::CallbackHandleIncomingResponse(const char* Text, uint32_t Length)
{
    FStageValues Parsed;
    return HelperHandleIncomingResponse(Text, Length, Parsed);
}

// A stage that answers challenges has to override this; otherwise each well-formed one is refused
// and fails the chain.
EResult CStage::CallbackValidateChallenge(const FStageValues&)
{
    return EResult_Failure;
}

bool CStage::CallbackValidateResponse(const FStageValues&)
{
    return true;
}

// The name becomes part of the format, so it must not contain "%". False when a bound is exceeded,
// a value is missing or the send fails; Restart then marks the stage failed.
bool CStage::HelperSendChallenge(TransportPeer* Peer, uint8_t Channel, const FStageValues& Values)
{
    const std::string Format = std::string(Descriptor.Name) + " " + Descriptor.ChallengeFormat;
    if (Format.size() > StageMaxChallengeFormat)
        return false;
    std::string Text;
    if (!FormatStageText(Format.c_str(), Values, StageMaxChallengeText, Text))
        return false;
    return SendData(Peer, Channel, Text.c_str(), 0) >= 0;
}

namespace
{
// The rest of a message after "<Name> ", or false when the text is not the stage's.
bool SplitStageText(std::string_view Text, const FStageDescriptor& Descriptor, std::string_view& Rest)
{
    const size_t NameLength = size_t(Descriptor.NameLength);
    // The size test comes first so that Text[NameLength] is in range. The space keeps a longer
    // name with the same beginning from matching. "JOIN_HELLO 2000 2110" has NameLength 10 and
    // leaves "2000 2110".
    if (Text.size() <= NameLength || Text.compare(0, NameLength, Descriptor.Name) != 0 || Text[NameLength] != ' ')
        return false;
    Rest = Text.substr(NameLength + 1);
    return true;
}
} // namespace

void CStage::SendRefusal(TransportPeer* Peer, uint8_t Channel)
{
    const std::string Text = std::string(Descriptor.Name) + " NOK";
    SendData(Peer, Channel, Text.c_str(), 0);
}

EResult CStage::HelperHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text, uint32_t Length,
                                              const FStageValues* ResponseValues, FStageValues& Parsed)
{
    std::string_view Rest;
    if (!SplitStageText(StageMessageText(Text, Length), Descriptor, Rest))
        return EResult_NotMine;
    bool Complete = false;
    // Both tests are needed: for "%d %d", the text "5" fails on the count, while "5 6 x" has the
    // right count and fails on Complete.
    if (ScanStageText(Rest, Descriptor.ChallengeFormat, Parsed, &Complete) != Descriptor.ChallengeCount || !Complete)
    {
        SendRefusal(Peer, Channel);
        return EResult_Failure;
    }
    // CallbackValidateChallenge has no peer parameter and finds the peer here. It is set only for
    // the length of the call, so no pointer to a departed peer stays behind.
    HandlingPeer = Peer;
    EResult Result = CallbackValidateChallenge(Parsed);
    HandlingPeer = nullptr;
    if (Result == EResult_Success || Result == EResult_PendingSuccess)
    {
        const std::string Format = std::string(Descriptor.Name) + " " + Descriptor.ResponseFormat;
        std::string Response;
        const FStageValues NoValues;
        // ResponseValues is read only now, after validation, so a stage can fill the vector while
        // it validates. A reply that cannot be built or sent turns success into failure, which
        // keeps the chain from advancing on an answer the peer never got.
        if (Format.size() > StageMaxResponseFormat ||
            !FormatStageText(Format.c_str(), ResponseValues ? *ResponseValues : NoValues, StageMaxResponseText,
                             Response) ||
            SendData(Peer, Channel, Response.c_str(), 0) < 0)
            Result = EResult_Failure;
        return Result;
    }
    SendRefusal(Peer, Channel);
    return Result;
}

EResult CStage::HelperHandleIncomingResponse(const char* Text, uint32_t Length, FStageValues& Parsed)
{
    std::string_view Rest;
    const std::string_view Whole = StageMessageText(Text, Length);
    if (!SplitStageText(Whole, Descriptor, Rest))
        return EResult_NotMine;
    // "NOK" with its zero: the refusal.
    if (Rest == "NOK" && Whole.size() < Length)
        return EResult_Failure;
    bool Complete = false;
    if (ScanStageText(Rest, Descriptor.ResponseFormat, Parsed, &Complete) != Descriptor.ResponseCount || !Complete)
        return EResult_Failure;
    // The stage's own check runs only on a fully matched response, so it can index Values up to
    // ResponseCount.
    return CallbackValidateResponse(Parsed) ? EResult_Success : EResult_Failure;
}

// ---------------------------------------------------------------------------
// The chain.

void CStage::SetSequenceStatus(CStage* Stage, int32_t InStatus)
{
    int32_t Value = InStatus;
    for (CStage* S = Stage; S; S = S->Next.get())
    {
        // With three stages, done (4) on the first gives 4, 2, 1: the next becomes current and the
        // last waits. Failed (5) gives 5, 5, 5. Stages before the given one are not touched, so
        // callers pass the handler, not the head of the chain.
        S->Status = Value;
        switch (Value)
        {
        case 1:
        case 2: Value = 1; break;
        case 3:
        case 4: Value = 2; break;
        default: break; // 5, 6 and values outside 1..6 carry on unchanged
        }
    }
}

int32_t CStage::GetSequenceStatus(const CStage* Stage)
{
    for (const CStage* S = Stage; S; S = S->Next.get())
        if (S->Status != STAGE_STATUS_DONE)
            return S->Status;
    return STAGE_STATUS_DONE;
}

CStage* CStage::GetHandler(CStage* Stage)
{
    for (CStage* S = Stage; S; S = S->Next.get())
        if (S->Status != STAGE_STATUS_DONE)
            return S->Status == STAGE_STATUS_CURRENT || S->Status == STAGE_STATUS_CHALLENGE_SENT ? S : nullptr;
    return nullptr;
}

bool CStage::Restart(CStage* Stage, TransportPeer* Peer, uint8_t Channel)
{
    const bool Sent = Stage->CallbackSendChallenge(Peer, Channel);
    // Changes this stage alone; those behind it keep waiting.
    Stage->Status = Sent ? STAGE_STATUS_CHALLENGE_SENT : STAGE_STATUS_FAILED;
    return Sent;
}

EResult CStage::HandleIncomingChallenge(CStage* Chain, TransportPeer* Peer, uint8_t Channel, const char* Text,
                                        uint32_t Length)
{
    CStage* Handler = GetHandler(Chain);
    if (!Handler)
        return EResult_Failure;
    const EResult Result = Handler->CallbackHandleIncomingChallenge(Peer, Channel, Text, Length);
    // A pending success or a text that is not the stage's leaves every status as it was, so the
    // same stage handles the next message.
    if (Result == EResult_Success)
        SetSequenceStatus(Handler, STAGE_STATUS_DONE);
    else if (Result == EResult_Failure)
        SetSequenceStatus(Handler, STAGE_STATUS_FAILED);
    return Result;
}

bool CStage::HandleIncomingResponse(CStage* Chain, TransportPeer* Peer, uint8_t Channel, const char* Text,
                                    uint32_t Length)
{
    CStage* Handler = GetHandler(Chain);
    if (!Handler)
        return false;
    const EResult Result = Handler->CallbackHandleIncomingResponse(Text, Length);
    if (Result == EResult_Success)
    {
        SetSequenceStatus(Handler, STAGE_STATUS_DONE);
        // Marking the handler done has just made its successor current, so null here means the
        // chain is finished.
        if (CStage* NextStage = GetHandler(Chain))
            return Restart(NextStage, Peer, Channel);
        return true;
    }
    if (Result == EResult_Failure)
    {
        SetSequenceStatus(Handler, STAGE_STATUS_FAILED);
        return false;
    }
    // A text of another stage is ignored and the wait goes on. True therefore does not mean
    // finished; GetSequenceStatus tells, with 4.
    return true;
}
