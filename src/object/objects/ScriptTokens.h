#pragma once
// Script bytecode tokens and the grammar of their operands.
//
// Code is a run of expressions; each starts with one token byte followed by
// its operands. The stored layout keeps object operands as 32-bit handles and
// name operands as 32-bit name indices. The bytecode streamer (loading and
// saving code), the expression skipper of the script machine and the
// precompiler (which measures operands with the skipper) all read operands
// through ScriptTokenGrammar, so the three agree on every token.

#include <array>
#include <cstdint>

enum EScriptToken : uint8_t
{
    Token_Local = 0,
    Token_Instance = 1,
    Token_ClassDefault = 2,
    Token_Cast = 3,
    Token_Skippable = 4,
    Token_JumpUnless = 5,
    Token_StopCode = 6,
    Token_Switch = 7,
    Token_Return = 8,
    Token_Jump = 9,
    Token_Assert = 10,
    Token_Nothing = 11,
    Token_LabelTable = 12,
    Token_GotoLabel = 13,
    Token_DiscardString = 14,
    Token_Assign = 15,
    Token_DynElement = 16,
    Token_New = 17,
    Token_ClassContext = 18,
    Token_ClassCast = 19,
    Token_AssignBool = 20,
    Token_EndOfArguments = 21,
    Token_Self = 22,
    Token_Case = 23,
    Token_Context = 24,
    Token_FixedElement = 25,
    Token_CallByName = 26,
    Token_CallDirect = 27,
    Token_Int = 28,
    Token_Float = 29,
    Token_String = 30,
    Token_Object = 31,
    Token_Name = 32,
    Token_Rotator = 33,
    Token_Vector = 34,
    Token_Byte = 35,
    Token_IntZero = 36,
    Token_IntOne = 37,
    Token_True = 38,
    Token_False = 39,
    Token_LocalAlt = 40,
    Token_NoObject = 41,
    Token_IntByte = 42,
    Token_BoolVariable = 43,
    Token_ObjectCast = 44,
    Token_Iterator = 45,
    Token_IteratorBreak = 46,
    Token_IteratorNext = 47,
    Token_StructEqual = 48,
    Token_StructNotEqual = 49,
    Token_StructMember = 51,
    Token_DynLength = 52,
    Token_CallClassFunction = 53,
    Token_DynInsert = 54,
    Token_DynRemove = 55,
    Token_CallDelegate = 56,
    Token_DelegateValue = 57,
    Token_AssignDelegate = 58,
    // Calls of natives 0 to 4,095: the token's offset from Token_NativeFirst
    // is the high byte of the native index, the next byte the low one.
    Token_NativeFirst = 59,
    Token_NativeLast = 74,
    Token_Operator = 76,
};

// Default-case marker: a case whose jump word is 0xFFFF has no value.
inline constexpr uint16_t DefaultCaseWord = 0xFFFF;

// The core operators the machine and the precompiler look at by number (the
// byte after Token_Operator).
enum EScriptOperator : uint8_t
{
    Operator_SubtractEqual_IntInt = 1,
    Operator_AddAdd_PreInt = 2,
    Operator_SubtractSubtract_PreInt = 3,
    Operator_AddAdd_Int = 4,
    Operator_SubtractSubtract_Int = 5,
    Operator_AddEqual_IntInt = 6,
    Operator_AndAnd_BoolBool = 7,
    Operator_Not_PreBool = 9,
    Operator_OrOr_BoolBool = 12,
    Operator_Complement_PreInt = 21,
    Operator_Subtract_PreInt = 23,
    Operator_Multiply_IntInt = 24,
    Operator_Divide_IntInt = 25,
    Operator_Add_IntInt = 26,
    Operator_Subtract_IntInt = 27,
    Operator_GreaterGreater_IntInt = 28,
    Operator_Less_IntInt = 29,
    Operator_Greater_IntInt = 30,
    Operator_LessEqual_IntInt = 31,
    Operator_GreaterEqual_IntInt = 32,
    Operator_EqualEqual_IntInt = 33,
    Operator_NotEqual_IntInt = 34,
    Operator_And_IntInt = 35,
    Operator_Xor_IntInt = 36,
    Operator_Or_IntInt = 37,
    Operator_LessLess_IntInt = 40,
    Operator_Subtract_PreFloat = 41,
    Operator_Multiply_FloatFloat = 43,
    Operator_Divide_FloatFloat = 44,
    Operator_Percent_FloatFloat = 45,
    Operator_Add_FloatFloat = 46,
    Operator_Subtract_FloatFloat = 47,
    Operator_Less_FloatFloat = 48,
    Operator_Greater_FloatFloat = 49,
    Operator_LessEqual_FloatFloat = 50,
    Operator_GreaterEqual_FloatFloat = 51,
    Operator_EqualEqual_FloatFloat = 52,
    Operator_NotEqual_FloatFloat = 53,
    Operator_Concat_StrStr = 88,
    Operator_At_StrStr = 89,
};

// Expressions nest only as deep as the script's syntax; anything deeper is bad data.
inline constexpr int32_t MaxExpressionDepth = 512;

// The operand kinds, in the order they follow the token.
enum class EOperand : uint8_t
{
    None,                // no more operands
    Byte,                // one byte
    Word,                // two bytes
    Int,                 // four plain bytes
    Object,              // a 32-bit object handle
    Name,                // a 32-bit name index
    Expression,          // one expression
    ExpressionList,      // expressions up to and including Token_EndOfArguments
    SkippableExpression, // a word, then an expression unless the word is 0xFFFF
    LabelTable,          // (name, four-byte offset) pairs up to and including the pair named None
    Text,                // a zero-terminated 8-bit string
};

inline constexpr int32_t MaxTokenOperands = 4;

struct FTokenGrammar
{
    EOperand Operands[MaxTokenOperands] = {};
};

namespace ScriptTokenDetail
{
constexpr std::array<FTokenGrammar, 256> BuildGrammar()
{
    using O = EOperand;
    std::array<FTokenGrammar, 256> G{};
    auto Set = [&G](uint8_t Token, FTokenGrammar Grammar) { G[Token] = Grammar; };
    for (uint8_t Token : {Token_Local, Token_Instance, Token_ClassDefault, Token_Object, Token_LocalAlt})
        Set(Token, {{O::Object}});
    for (uint8_t Token : {Token_Cast, Token_Switch})
        Set(Token, {{O::Byte, O::Expression}});
    Set(Token_Skippable, {{O::SkippableExpression}});
    for (uint8_t Token : {Token_JumpUnless, Token_Assert, Token_Case})
        Set(Token, {{O::Word, O::Expression}});
    for (uint8_t Token : {Token_Return, Token_GotoLabel, Token_DiscardString, Token_DynLength, Token_BoolVariable})
        Set(Token, {{O::Expression}});
    Set(Token_Jump, {{O::Word}});
    Set(Token_LabelTable, {{O::LabelTable}});
    for (uint8_t Token : {Token_Assign, Token_DynElement, Token_AssignBool, Token_FixedElement, Token_AssignDelegate})
        Set(Token, {{O::Expression, O::Expression}});
    Set(Token_New, {{O::Expression, O::Expression, O::Expression, O::Expression}});
    for (uint8_t Token : {Token_ClassContext, Token_Context})
        Set(Token, {{O::Expression, O::Word, O::Byte, O::Expression}});
    for (uint8_t Token : {Token_ClassCast, Token_ObjectCast, Token_StructMember})
        Set(Token, {{O::Object, O::Expression}});
    for (uint8_t Token : {Token_CallByName, Token_CallClassFunction})
        Set(Token, {{O::Name, O::ExpressionList}});
    Set(Token_CallDirect, {{O::Object, O::ExpressionList}});
    for (uint8_t Token : {Token_Int, Token_Float})
        Set(Token, {{O::Int}});
    Set(Token_String, {{O::Text}});
    for (uint8_t Token : {Token_Name, Token_DelegateValue})
        Set(Token, {{O::Name}});
    for (uint8_t Token : {Token_Rotator, Token_Vector})
        Set(Token, {{O::Int, O::Int, O::Int}});
    for (uint8_t Token : {Token_Byte, Token_IntByte})
        Set(Token, {{O::Byte}});
    Set(Token_Iterator, {{O::Expression, O::Word}});
    for (uint8_t Token : {Token_StructEqual, Token_StructNotEqual})
        Set(Token, {{O::Object, O::Expression, O::Expression}});
    for (uint8_t Token : {Token_DynInsert, Token_DynRemove})
        Set(Token, {{O::Expression, O::Expression, O::Expression}});
    Set(Token_CallDelegate, {{O::Object, O::Name}});
    Set(Token_Operator, {{O::Byte, O::ExpressionList}});
    for (int32_t Token = Token_NativeFirst; Token <= Token_NativeLast; ++Token)
        Set(uint8_t(Token), {{O::Byte, O::Name, O::ExpressionList}});
    return G;
}
} // namespace ScriptTokenDetail

// The operands of every token; tokens not listed have none.
inline constexpr std::array<FTokenGrammar, 256> ScriptTokenGrammar = ScriptTokenDetail::BuildGrammar();

// The bytes a fixed-size operand takes; 0 for the others.
constexpr int32_t FixedOperandBytes(EOperand Operand)
{
    switch (Operand)
    {
    case EOperand::Byte: return 1;
    case EOperand::Word: return 2;
    case EOperand::Int:
    case EOperand::Object:
    case EOperand::Name: return 4;
    default: return 0;
    }
}
