/*
 * Gives the online tests a log capture, a second implementation of the wire format and a socket
 * that follows a script. A test can write a message with FWireBits, wrap it with BuildFrame and
 * queue it in the scripted socket's Incoming. It can then cut the answer out of Sent with
 * TakeFrame and read the payload with FWireReader. Integers in frames are stored least significant
 * byte first. Captured log lines sit in one store shared by all FLogCapture objects.
 */
#include "online_service/OnlineTestSupport.h"

#include "online_service/bdConnection/bdStreamConnection.h"
#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdCryptoUtils.h"

#include <algorithm>
#include <cstring>

namespace online_test
{

namespace
{
// A second capture would empty this store when it starts, and would detach the sink and empty the
// store again when it ends. Keep one capture alive at a time.
std::vector<FLogCapture::FLine> CapturedLines;

void CaptureLine(bdLogType Type, const char* Channel, const char* Area, const char* Text)
{
    CapturedLines.push_back({Type, Channel, Area, Text});
}

// Built byte by byte, so neither host byte order nor alignment matters; the counter in a frame
// starts at offset 3. The bytes 78 56 34 12 give 0x12345678.
uint32_t Load32(const uint8_t* Bytes)
{
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

void Store32(uint8_t* Bytes, uint32_t Value)
{
    for (int I = 0; I < 4; ++I)
        Bytes[I] = uint8_t(Value >> (8 * I));
}
} // namespace

FLogCapture::FLogCapture()
{
    CapturedLines.clear();
    bdSetLogSink(&CaptureLine);
}

FLogCapture::~FLogCapture()
{
    bdSetLogSink(nullptr);
    CapturedLines.clear();
}

const std::vector<FLogCapture::FLine>& FLogCapture::Lines() const
{
    return CapturedLines;
}

int FLogCapture::Count(const std::string& Fragment) const
{
    return int(std::count_if(CapturedLines.begin(), CapturedLines.end(),
                             [&](const FLine& Line) { return Line.Text.find(Fragment) != std::string::npos; }));
}

bool FLogCapture::AnyLineHolds(const std::string& Fragment) const
{
    // The three parts are joined without a separator, so a fragment can also match across a
    // boundary: channel "ab" and area "cd" hold "bc".
    return std::any_of(CapturedLines.begin(), CapturedLines.end(),
                       [&](const FLine& Line)
                       { return (Line.Channel + Line.Area + Line.Text).find(Fragment) != std::string::npos; });
}

void FLogCapture::Clear()
{
    CapturedLines.clear();
}

FWireBits::FWireBits(bool TypeChecked) : Checked(TypeChecked)
{
    // A fresh stream already has one bit, so the first value starts at bit 1 and values are
    // generally not byte aligned.
    Bits.push_back(TypeChecked);
}

FWireBits& FWireBits::Raw(uint64_t Value, uint32_t Count)
{
    // Lowest bit first: Raw(6, 3) appends 0, 1, 1. Count must not exceed 64, the width of Value.
    for (uint32_t I = 0; I < Count; ++I)
        Bits.push_back((Value >> I) & 1);
    return *this;
}

FWireBits& FWireBits::RawBytes(const std::vector<uint8_t>& Bytes)
{
    for (const uint8_t Byte : Bytes)
        Raw(Byte, 8);
    return *this;
}

FWireBits& FWireBits::Tag(uint32_t Code)
{
    // Without type checking the tag vanishes, so the same chain of calls can write both forms of a
    // message.
    if (Checked)
        Raw(Code, 5);
    return *this;
}

FWireBits& FWireBits::Str(const std::string& Text)
{
    // One tag covers the whole string, and a zero byte ends it. "ab" takes 5 + 16 + 8 = 29 bits
    // when checked and 24 when not.
    Tag(TagString);
    for (const char Character : Text)
        Raw(uint8_t(Character), 8);
    return Raw(0, 8);
}

FWireBits& FWireBits::Blob(const std::vector<uint8_t>& Bytes)
{
    Tag(TagBlob);
    // The length is a typed value with a tag of its own. A 3-byte blob takes 5 + 5 + 32 + 24 = 66
    // bits when checked and 56 when not.
    U32(uint32_t(Bytes.size()));
    return RawBytes(Bytes);
}

FWireBits& FWireBits::Append(const FWireBits& Other)
{
    // The constructor guarantees the one bit skipped here. Nothing is converted, so both streams
    // need the same type checking mode.
    Bits.insert(Bits.end(), Other.Bits.begin() + 1, Other.Bits.end());
    return *this;
}

std::vector<uint8_t> FWireBits::Bytes() const
{
    // Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2 bytes, and the 7 unused high bits stay
    // zero.
    std::vector<uint8_t> Out((Bits.size() + 7) / 8, 0);
    for (size_t I = 0; I < Bits.size(); ++I)
        if (Bits[I])
            Out[I / 8] |= uint8_t(1u << (I % 8));
    return Out;
}

FWireReader::FWireReader(const std::vector<uint8_t>& Bytes, uint32_t StartBit) : Data(Bytes), Bit(StartBit)
{
}

bool FWireReader::Raw(uint64_t& Value, uint32_t Count)
{
    // Compared in 64 bits so that the sum can't wrap. A refused read leaves both Value and the
    // position as they were.
    if (uint64_t(Bit) + Count > uint64_t(Data.size()) * 8)
        return false;
    Value = 0;
    for (uint32_t I = 0; I < Count; ++I, ++Bit)
        Value |= uint64_t((Data[Bit / 8] >> (Bit % 8)) & 1) << I;
    return true;
}

bool FWireReader::Tagged(uint32_t Tag, uint64_t& Value, uint32_t Count)
{
    uint64_t Read = 0;
    // The tag bits stay consumed when the tag differs or the value is cut off, so a failed read
    // can't simply be repeated with another tag.
    return Raw(Read, 5) && Read == Tag && Raw(Value, Count);
}

bool FWireReader::U8(uint8_t& Value)
{
    uint64_t Read = 0;
    if (!Tagged(TagUChar8, Read, 8))
        return false;
    Value = uint8_t(Read);
    return true;
}

std::string Hex(const uint8_t* Bytes, size_t Count, bool Upper)
{
    static const char* const Lower = "0123456789abcdef";
    static const char* const Capital = "0123456789ABCDEF";
    const char* Digits = Upper ? Capital : Lower;
    std::string Out;
    for (size_t I = 0; I < Count; ++I)
    {
        Out += Digits[Bytes[I] >> 4];
        Out += Digits[Bytes[I] & 15];
    }
    return Out;
}

std::vector<uint8_t> RandomBytes(size_t Count)
{
    std::vector<uint8_t> Out(Count);
    bdRandom::fill(Out.data(), Out.size());
    return Out;
}

std::vector<uint8_t> BuildEncryptedFrame(uint8_t Type, const std::vector<uint8_t>& Payload, const uint8_t* Key,
                                         uint32_t Counter, uint32_t CheckValue, uint8_t Filler)
{
    const uint32_t Size = uint32_t(Payload.size());
    // Four check bytes and the type precede the payload, and the total is rounded up to the
    // cipher's 8-byte blocks. A 3-byte payload gives 15 / 8 * 8 = 8, and a 4-byte one gives 16.
    const uint32_t Encrypted = (Size + 5 + 7) / 8 * 8;
    std::vector<uint8_t> Plain(Encrypted, Filler);
    Store32(Plain.data(), CheckValue);
    Plain[4] = Type;
    std::copy(Payload.begin(), Payload.end(), Plain.begin() + 5);
    uint8_t Vector[bdCryptoUtils::InitialVectorSize];
    bdCryptoUtils::calculateInitialVector(Counter, Vector);
    std::vector<uint8_t> Frame(7 + Encrypted);
    // The length leaves out its own two bytes but counts the flag and the counter. One 8-byte
    // block gives 13, in a frame of 15 bytes.
    Frame[0] = uint8_t(Encrypted + 5);
    Frame[1] = uint8_t((Encrypted + 5) >> 8);
    Frame[2] = 1;
    // The counter travels unencrypted because the receiver has to derive the initial vector from
    // it before it can decrypt.
    Store32(Frame.data() + 3, Counter);
    bdCypher3Des::encrypt(Key, Vector, Plain.data(), Frame.data() + 7, Encrypted);
    return Frame;
}

std::vector<uint8_t> BuildFrame(const FFrame& Frame, const uint8_t* Key)
{
    if (Frame.Encrypted)
        return BuildEncryptedFrame(Frame.Type, Frame.Payload, Key, Frame.Counter, bdStreamConnection::CheckValue);
    // Here the length counts the flag and the type besides the payload: 3 payload bytes give 5, in
    // a frame of 7.
    const uint32_t Length = uint32_t(Frame.Payload.size()) + 2;
    std::vector<uint8_t> Out = {uint8_t(Length), uint8_t(Length >> 8), 0, Frame.Type};
    Out.insert(Out.end(), Frame.Payload.begin(), Frame.Payload.end());
    return Out;
}

bool TakeFrame(std::vector<uint8_t>& Stream, const uint8_t* Key, FFrame& Frame, std::vector<uint8_t>* Plaintext)
{
    // A zero length is a keep-alive with nothing after it. These are removed even if the call then
    // returns false.
    while (Stream.size() >= 2 && Stream[0] == 0 && Stream[1] == 0)
        Stream.erase(Stream.begin(), Stream.begin() + 2);
    if (Stream.size() < 3)
        return false;
    const uint32_t Length = uint32_t(Stream[0]) | uint32_t(Stream[1]) << 8;
    // An incomplete frame stays in Stream, so the caller can append more bytes and call again.
    if (Stream.size() < Length + 2)
        return false;
    Frame = FFrame();
    Frame.Encrypted = Stream[2] == 1;
    if (!Frame.Encrypted)
    {
        if (Length >= 2)
        {
            Frame.Type = Stream[3];
            Frame.Payload.assign(Stream.begin() + 4, Stream.begin() + 2 + Length);
        }
    }
    else if (Length >= 13 && Key)
    {
        // The least length, 13, is the flag, the counter and one cipher block. A shorter encrypted
        // frame, or one without a key, is still consumed but yields no type or payload.
        Frame.Counter = Load32(&Stream[3]);
        const uint32_t Encrypted = Length - 5;
        std::vector<uint8_t> Plain(Encrypted);
        uint8_t Vector[bdCryptoUtils::InitialVectorSize];
        bdCryptoUtils::calculateInitialVector(Frame.Counter, Vector);
        bdCypher3Des::decrypt(Key, Vector, &Stream[7], Plain.data(), Encrypted);
        Frame.Type = Plain[4];
        // The frame doesn't say where the payload ends, so the filler comes along: 4 bytes sent
        // return as 16 - 5 = 11. The check value isn't compared here; a test can read it from
        // Plaintext.
        Frame.Payload.assign(Plain.begin() + 5, Plain.end());
        if (Plaintext)
            *Plaintext = Plain;
    }
    Stream.erase(Stream.begin(), Stream.begin() + 2 + Length);
    return true;
}

int32_t FScriptedStreamSocket::send(const void* Data, uint32_t Length)
{
    ++SendCalls;
    // A scripted error comes before both limits and uses up no budget.
    if (SendError)
        return *SendError;
    uint32_t Take = Length;
    if (SendLimit >= 0)
        Take = std::min<uint32_t>(Take, uint32_t(SendLimit));
    if (SendBudget >= 0)
    {
        // The per-call limit applies first, then the remaining budget. With a limit of 40 and a
        // budget of 50, sending 100 bytes takes 40, then 10, and then would block until the budget
        // is set again.
        Take = std::min<uint32_t>(Take, uint32_t(SendBudget));
        SendBudget -= int32_t(Take);
    }
    if (Take == 0)
        return BD_NET_WOULD_BLOCK;
    const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
    Sent.insert(Sent.end(), Bytes, Bytes + Take);
    return int32_t(Take);
}

int32_t FScriptedStreamSocket::receive(void* Buffer, uint32_t Size)
{
    if (Incoming.empty())
        return ReceiveResult;
    std::vector<uint8_t>& Chunk = Incoming.front();
    // One receive doesn't join chunks, but a small buffer splits one: a 10-byte chunk read 4 bytes
    // at a time comes out as 4, 4 and 2.
    const uint32_t Take = std::min<uint32_t>(Size, uint32_t(Chunk.size()));
    std::memcpy(Buffer, Chunk.data(), Take);
    Chunk.erase(Chunk.begin(), Chunk.begin() + Take);
    if (Chunk.empty())
        Incoming.pop_front();
    return int32_t(Take);
}

} // namespace online_test
