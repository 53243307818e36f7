// Streaming of script bytecode, one expression at a time. The code in memory
// holds one token byte followed by its operands; object operands are 32-bit
// handles and name operands 32-bit name indices in memory, and go through the
// stream's object and name transfers so the linkers can remap them. The code
// position always counts memory bytes.

#include "object/objects/Field.h"

#include "core/Serializer.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/ScriptTokens.h"

#include <cstring>

namespace
{
// Passes script bytecode through a serializer in place, for loading and saving alike.
// FCodeStreamer moves one token, looks up its operands in ScriptTokenGrammar and recurses for
// nested expressions, so the table decides what follows a token. The buffer must have its full
// size beforehand, and the caller's position advances by reference. An operand that runs beyond
// the buffer sets Ar.Error, which ends the loops.
constexpr uint8_t EndOfParameters = Token_EndOfArguments;

class FCodeStreamer
{
public:
    FCodeStreamer(UStruct& InOwner, FSerializer& InAr, int32_t& InPos)
        : Ar(InAr), Pos(InPos), Code(InOwner.Bytecode.GetData()), Size(InOwner.Bytecode.Num())
    {
    }

    bool Fits(int32_t Count)
    {
        // Subtracting from Size avoids the overflow that Pos + Count could have. With Size 10 and
        // Pos 7, 3 bytes fit and 4 do not.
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
        // Decoded after the transfer, so that loading sees the new bytes; low byte first, so 0x34
        // 0x12 gives 0x1234.
        Value = uint16_t(Code[Pos] | (Code[Pos + 1] << 8));
        Pos += 2;
        return Value;
    }
    void Object()
    {
        if (!Fits(4))
            return;
        uint32_t Handle;
        // Copied with memcpy because an operand can lie at an unaligned address.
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
        // The end token is transferred too. Expression also returns it on failure, which stops the
        // loop.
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
    // The depth limit keeps deeply nested code from exhausting the stack.
    if (Depth > MaxExpressionDepth || !Fits(1))
    {
        Ar.Error = 1;
        return EndOfParameters;
    }
    Ar.TransferBytes(Code + Pos, 1);
    const uint8_t Token = Code[Pos++];
    const int32_t Next = Depth + 1;
    for (const EOperand Operand : ScriptTokenGrammar[Token].Operands)
    {
        switch (Operand)
        {
        case EOperand::None: return Token;
        case EOperand::Byte:
        case EOperand::Word:
        case EOperand::Int: Bytes(FixedOperandBytes(Operand)); break;
        case EOperand::Object: Object(); break;
        case EOperand::Name: Name(); break;
        case EOperand::Expression: Expression(Next); break;
        case EOperand::ExpressionList: ExpressionsUntilEnd(Next); break;
        case EOperand::SkippableExpression:
            if (Word() != DefaultCaseWord)
                Expression(Next);
            break;
        case EOperand::LabelTable:
            while (!Ar.Error)
            {
                // The entry with the name None ends the table, and its 4 bytes are transferred as
                // well: two labels and the end take 3 * 8 = 24 bytes.
                const FName Label = Name();
                Bytes(4);
                if (Label.IsNone())
                    break;
            }
            break;
        case EOperand::Text:
            for (;;)
            {
                if (!Fits(1))
                    break;
                Ar.TransferBytes(Code + Pos, 1);
                if (Code[Pos++] == 0)
                    break;
            }
            break;
        }
    }
    return Token;
}
} // namespace

uint32_t MakeBytecodeHandle(const UObject* Object)
{
    // Shifted by one so that 0 can mean no object: index 0 gives handle 1. A negative index, as
    // default objects have, gives 0.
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
