// Streaming of script bytecode, one expression at a time. The code in memory
// holds one token byte followed by its operands; object operands are 32-bit
// handles and name operands 32-bit name indices in memory, and go through the
// stream's object and name transfers so the linkers can remap them. The code
// position always counts memory bytes.

#include "object/objects/Field.h"

#include "core/Serializer.h"
#include "object/objects/ObjectTable.h"

#include <cstring>

namespace
{
// Expressions nest only as deep as the script's syntax; anything deeper is bad data.
constexpr int32_t MaxExpressionDepth = 512;

constexpr uint8_t EndOfParameters = 21;

class FCodeStreamer
{
public:
    FCodeStreamer(UStruct& InOwner, FSerializer& InAr, int32_t& InPos)
        : Ar(InAr), Pos(InPos), Code(InOwner.Bytecode.GetData()), Size(InOwner.Bytecode.Num())
    {
    }

    bool Fits(int32_t Count)
    {
        if (Count < 0 || Pos > Size - Count)
        {
            Ar.Error = 1;
            return false;
        }
        return true;
    }
    void Bytes(int32_t Count)
    {
        if (!Fits(Count))
            return;
        Ar.TransferBytes(Code + Pos, Count);
        Pos += Count;
    }
    uint16_t Word()
    {
        uint16_t Value = 0xFFFF;
        if (!Fits(2))
            return Value;
        Ar.TransferBytes(Code + Pos, 2);
        Value = uint16_t(Code[Pos] | (Code[Pos + 1] << 8));
        Pos += 2;
        return Value;
    }
    void Object()
    {
        if (!Fits(4))
            return;
        uint32_t Handle;
        std::memcpy(&Handle, Code + Pos, 4);
        UObject* Reference = ResolveBytecodeHandle(Handle);
        Ar.TransferObjectRef(Reference);
        Handle = MakeBytecodeHandle(Reference);
        std::memcpy(Code + Pos, &Handle, 4);
        Pos += 4;
    }
    FName Name()
    {
        if (!Fits(4))
            return FName();
        int32_t Index;
        std::memcpy(&Index, Code + Pos, 4);
        FName Value(Index);
        Ar.TransferName(Value);
        Index = Value.GetIndex();
        std::memcpy(Code + Pos, &Index, 4);
        Pos += 4;
        return Value;
    }
    uint8_t Expression(int32_t Depth);
    void ExpressionsUntilEnd(int32_t Depth)
    {
        while (!Ar.Error && Expression(Depth) != EndOfParameters)
        {
        }
    }

private:
    FSerializer& Ar;
    int32_t& Pos;
    uint8_t* Code;
    int32_t Size;
};

uint8_t FCodeStreamer::Expression(int32_t Depth)
{
    if (Depth > MaxExpressionDepth || !Fits(1))
    {
        Ar.Error = 1;
        return EndOfParameters;
    }
    Ar.TransferBytes(Code + Pos, 1);
    const uint8_t Token = Code[Pos++];
    const int32_t Next = Depth + 1;
    switch (Token)
    {
    case 0: case 1: case 2: case 31: case 40:
        Object();
        break;
    case 3: case 7:
        Bytes(1);
        Expression(Next);
        break;
    case 4:
        if (Word() != 0xFFFF)
            Expression(Next);
        break;
    case 5: case 10: case 23:
        Bytes(2);
        Expression(Next);
        break;
    case 8: case 13: case 14: case 52:
        Expression(Next);
        break;
    case 9:
        Bytes(2);
        break;
    case 12:
        // Label table: pairs (name, offset) up to and including the pair named None.
        while (!Ar.Error)
        {
            const FName Label = Name();
            Bytes(4);
            if (Label.IsNone())
                break;
        }
        break;
    case 15: case 16: case 20: case 25: case 58:
        Expression(Next);
        Expression(Next);
        break;
    case 17:
        for (int32_t I = 0; I < 4; ++I)
            Expression(Next);
        break;
    case 18: case 24:
        Expression(Next);
        Bytes(2);
        Bytes(1);
        Expression(Next);
        break;
    case 19: case 44: case 51:
        Object();
        Expression(Next);
        break;
    case 26: case 53:
        Name();
        ExpressionsUntilEnd(Next);
        break;
    case 27:
        Object();
        ExpressionsUntilEnd(Next);
        break;
    case 28: case 29:
        Bytes(4);
        break;
    case 30:
        // A zero-terminated 8-bit string.
        for (;;)
        {
            if (!Fits(1))
                break;
            Ar.TransferBytes(Code + Pos, 1);
            if (Code[Pos++] == 0)
                break;
        }
        break;
    case 32: case 57:
        Name();
        break;
    case 33: case 34:
        Bytes(4);
        Bytes(4);
        Bytes(4);
        break;
    case 35: case 42:
        Bytes(1);
        break;
    case 45:
        Expression(Next);
        Bytes(2);
        break;
    case 48: case 49:
        Object();
        Expression(Next);
        Expression(Next);
        break;
    case 54: case 55:
        Expression(Next);
        Expression(Next);
        Expression(Next);
        break;
    case 56:
        Object();
        Name();
        break;
    case 76:
        Bytes(1);
        ExpressionsUntilEnd(Next);
        break;
    default:
        if (Token >= 59 && Token <= 74)
        {
            Bytes(1);
            Name();
            ExpressionsUntilEnd(Next);
        }
        break;
    }
    return Token;
}
} // namespace

uint32_t MakeBytecodeHandle(const UObject* Object)
{
    return Object && Object->ObjectIndex >= 0 ? uint32_t(Object->ObjectIndex) + 1 : 0;
}

UObject* ResolveBytecodeHandle(uint32_t Handle)
{
    return Handle ? GetObjectAt(int32_t(Handle - 1)) : nullptr;
}

uint8_t UStruct::SerializeBytecodeExpression(int32_t& CodePos, FSerializer& Ar)
{
    return SerializeExpression(CodePos, Ar, 0);
}

uint8_t UStruct::SerializeExpression(int32_t& CodePos, FSerializer& Ar, int32_t Depth)
{
    FCodeStreamer Streamer(*this, Ar, CodePos);
    return Streamer.Expression(Depth);
}
