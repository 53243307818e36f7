#pragma once
// Shared by the online kit's tests: a capture of the kit's log lines, an
// encoder and a reader of typed bit streams written from the wire format
// itself (so a test states the bytes it expects without the kit's own
// buffer code), the stream connection's frames built and taken apart the
// same way, and a scripted stream socket.

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdStreamSocket.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace online_test
{

// Collects the kit's log lines while it lives.
class FLogCapture
{
public:
    struct FLine
    {
        bdLogType Type;
        std::string Channel;
        std::string Area;
        std::string Text;
    };

    FLogCapture();
    ~FLogCapture();
    FLogCapture(const FLogCapture&) = delete;
    FLogCapture& operator=(const FLogCapture&) = delete;

    const std::vector<FLine>& Lines() const;
    // Lines whose text contains Fragment.
    int Count(const std::string& Fragment) const;
    bool Contains(const std::string& Fragment) const { return Count(Fragment) > 0; }
    // Whether any line (channel, area or text) holds Fragment.
    bool AnyLineHolds(const std::string& Fragment) const;
    void Clear();
};

// Type tags of the typed bit streams.
enum ETag : uint32_t
{
    TagBool = 1,
    TagUChar8 = 3,
    TagUInt16 = 6,
    TagInt32 = 7,
    TagUInt32 = 8,
    TagInt64 = 9,
    TagUInt64 = 10,
    TagString = 16,
    TagBlob = 19,
};

// Writes a bit stream: bit n is bit (n mod 8) of byte n div 8, values least
// significant bit first; typed values carry a 5-bit tag when type checked.
class FWireBits
{
public:
    // Starts with the header bit.
    explicit FWireBits(bool TypeChecked = true);

    FWireBits& Raw(uint64_t Value, uint32_t Bits);
    FWireBits& RawBytes(const std::vector<uint8_t>& Bytes);
    FWireBits& Tag(uint32_t Code);
    FWireBits& Bool(bool Value) { return Tag(TagBool).Raw(Value ? 1 : 0, 1); }
    FWireBits& U8(uint8_t Value) { return Tag(TagUChar8).Raw(Value, 8); }
    FWireBits& U16(uint16_t Value) { return Tag(TagUInt16).Raw(Value, 16); }
    FWireBits& I32(int32_t Value) { return Tag(TagInt32).Raw(uint32_t(Value), 32); }
    FWireBits& U32(uint32_t Value) { return Tag(TagUInt32).Raw(Value, 32); }
    FWireBits& I64(int64_t Value) { return Tag(TagInt64).Raw(uint64_t(Value), 64); }
    FWireBits& U64(uint64_t Value) { return Tag(TagUInt64).Raw(Value, 64); }
    FWireBits& Str(const std::string& Text);
    FWireBits& Blob(const std::vector<uint8_t>& Bytes);
    // The other stream's bits after its header bit.
    FWireBits& Append(const FWireBits& Other);

    std::vector<uint8_t> Bytes() const;
    uint32_t BitCount() const { return uint32_t(Bits.size()); }
    bool IsTypeChecked() const { return Checked; }

private:
    bool Checked;
    std::vector<bool> Bits;
};

// Reads such a stream; every read answers false past the end.
class FWireReader
{
public:
    FWireReader(const std::vector<uint8_t>& Bytes, uint32_t StartBit = 1);
    bool Raw(uint64_t& Value, uint32_t Bits);
    bool Tagged(uint32_t Tag, uint64_t& Value, uint32_t Bits);
    bool U8(uint8_t& Value);
    uint32_t Position() const { return Bit; }

private:
    std::vector<uint8_t> Data;
    uint32_t Bit;
};

std::string Hex(const uint8_t* Bytes, size_t Count, bool Upper = false);
std::vector<uint8_t> RandomBytes(size_t Count);

// One frame of the stream connection.
struct FFrame
{
    bool Encrypted = false;
    uint8_t Type = 0;
    std::vector<uint8_t> Payload;
    uint32_t Counter = 0;
};

// The bytes of a plain frame, or of an encrypted one under Key with the
// counter's initial vector; CheckValue and Filler replace what the writer
// puts there.
std::vector<uint8_t> BuildFrame(const FFrame& Frame, const uint8_t* Key = nullptr);
std::vector<uint8_t> BuildEncryptedFrame(uint8_t Type, const std::vector<uint8_t>& Payload, const uint8_t* Key,
                                         uint32_t Counter, uint32_t CheckValue, uint8_t Filler = 0);

// Takes frames off the front of Stream (keep-alives are skipped); false
// when the next frame is not whole yet. Encrypted frames are decrypted with
// Key (without one they come out empty); Plaintext (when given) receives
// the whole decrypted block.
bool TakeFrame(std::vector<uint8_t>& Stream, const uint8_t* Key, FFrame& Frame,
               std::vector<uint8_t>* Plaintext = nullptr);

// A stream socket that answers from a script.
class FScriptedStreamSocket final : public bdStreamSocket
{
public:
    int32_t ConnectResult = BD_NET_CONNECTED;
    // Bytes taken per send: all when negative; 0 means would block.
    int32_t SendLimit = -1;
    // Bytes taken in all until it is set again: no limit when negative.
    int32_t SendBudget = -1;
    // When set, every send answers this.
    std::optional<int32_t> SendError;
    std::vector<uint8_t> Sent;
    int SendCalls = 0;
    // Chunks handed out one per receive, then ReceiveResult.
    std::deque<std::vector<uint8_t>> Incoming;
    int32_t ReceiveResult = BD_NET_WOULD_BLOCK;
    bool Closed = false;

    bool create(bool) override { return true; }
    bool setNonBlocking(bool) override { return true; }
    int32_t connect(const bdAddr&) override { return ConnectResult; }
    int32_t send(const void* Data, uint32_t Length) override;
    int32_t receive(void* Buffer, uint32_t Size) override;
    bool close() override
    {
        Closed = true;
        return true;
    }
    bool isOpen() const override { return !Closed; }
};

} // namespace online_test
