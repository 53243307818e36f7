#pragma once
// The handlers of the Core rows of the native function tables: the
// intrinsic opcodes, the casts, the operators and the indexed natives of the
// class Object (Commandlet's is UCommandlet::execMain). RegisterCoreNatives
// registers them at their fixed indices.

#include "object/objects/NativeTables.h"

#include <cstdint>

class FScriptFrame;
class UObject;

#define MG_SCRIPT_HANDLER(Name) void Name(UObject* Context, FScriptFrame& Frame, void* Result)
#define MG_SCRIPT_NATIVE(Name) void Name(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits)

// Intrinsic opcodes 0..76.
namespace ScriptOpcodes
{
MG_SCRIPT_HANDLER(TokLocal);
MG_SCRIPT_HANDLER(TokInstance);
MG_SCRIPT_HANDLER(TokClassDefault);
MG_SCRIPT_HANDLER(TokCast);
MG_SCRIPT_HANDLER(TokSkippable);
MG_SCRIPT_HANDLER(TokJumpUnless);
MG_SCRIPT_HANDLER(TokStopCode);
MG_SCRIPT_HANDLER(TokSwitch);
MG_SCRIPT_HANDLER(TokJump);
MG_SCRIPT_HANDLER(TokAssert);
MG_SCRIPT_HANDLER(TokNothing);
MG_SCRIPT_HANDLER(TokGotoLabel);
MG_SCRIPT_HANDLER(TokDiscardString);
MG_SCRIPT_HANDLER(TokAssign);
MG_SCRIPT_HANDLER(TokDynElement);
MG_SCRIPT_HANDLER(TokNewObject);
MG_SCRIPT_HANDLER(TokClassContext);
MG_SCRIPT_HANDLER(TokClassCast);
MG_SCRIPT_HANDLER(TokAssignBool);
MG_SCRIPT_HANDLER(TokEndOfArguments);
MG_SCRIPT_HANDLER(TokSelf);
MG_SCRIPT_HANDLER(TokObjectContext);
MG_SCRIPT_HANDLER(TokFixedElement);
MG_SCRIPT_HANDLER(TokCallByName);
MG_SCRIPT_HANDLER(TokCallDirect);
MG_SCRIPT_HANDLER(TokInt);
MG_SCRIPT_HANDLER(TokFloat);
MG_SCRIPT_HANDLER(TokString);
MG_SCRIPT_HANDLER(TokObject);
MG_SCRIPT_HANDLER(TokName);
MG_SCRIPT_HANDLER(TokRotator);
MG_SCRIPT_HANDLER(TokVector);
MG_SCRIPT_HANDLER(TokByte);
MG_SCRIPT_HANDLER(TokIntZero);
MG_SCRIPT_HANDLER(TokIntOne);
MG_SCRIPT_HANDLER(TokTrue);
MG_SCRIPT_HANDLER(TokFalse);
MG_SCRIPT_HANDLER(TokLocalAlt);
MG_SCRIPT_HANDLER(TokNoObject);
MG_SCRIPT_HANDLER(TokIntByte);
MG_SCRIPT_HANDLER(TokBoolVariable);
MG_SCRIPT_HANDLER(TokObjectCast);
MG_SCRIPT_HANDLER(TokStructEqual);
MG_SCRIPT_HANDLER(TokStructNotEqual);
MG_SCRIPT_HANDLER(TokStructMember);
MG_SCRIPT_HANDLER(TokDynLength);
MG_SCRIPT_HANDLER(TokCallClassFunction);
MG_SCRIPT_HANDLER(TokDynInsert);
MG_SCRIPT_HANDLER(TokDynRemove);
MG_SCRIPT_HANDLER(TokCallDelegate);
MG_SCRIPT_HANDLER(TokDelegateValue);
MG_SCRIPT_HANDLER(TokAssignDelegate);
MG_SCRIPT_HANDLER(TokOperator);
} // namespace ScriptOpcodes

// The cast handlers, by cast code (0..31): the conversions of opcode 3.
namespace ScriptCasts
{
// The handler of a cast code (null above 31).
FBytecodeHandler GetCoreCastHandler(int32_t CastCode);
} // namespace ScriptCasts

// The operators (1..104) and the indexed natives of the class Object.
namespace ObjectNatives
{
// The handler of operator N (null outside 1..104).
FBytecodeHandler GetOperatorHandler(int32_t OperatorNumber);

MG_SCRIPT_NATIVE(execRand);
MG_SCRIPT_NATIVE(execMid);
MG_SCRIPT_NATIVE(execLeft);
MG_SCRIPT_NATIVE(execFClamp);
MG_SCRIPT_NATIVE(execLerp);
MG_SCRIPT_NATIVE(execSmerp);
MG_SCRIPT_NATIVE(execVSize);
MG_SCRIPT_NATIVE(execNormal);
MG_SCRIPT_NATIVE(execInvert);
MG_SCRIPT_NATIVE(execVRand);
MG_SCRIPT_NATIVE(execMirrorVectorByNormal);
MG_SCRIPT_NATIVE(execIsNullVector);
MG_SCRIPT_NATIVE(execMin);
MG_SCRIPT_NATIVE(execGotoState);
MG_SCRIPT_NATIVE(execClassIsChildOf);
MG_SCRIPT_NATIVE(execMax);
MG_SCRIPT_NATIVE(execClamp);
MG_SCRIPT_NATIVE(execAbs);
MG_SCRIPT_NATIVE(execSin);
MG_SCRIPT_NATIVE(execFMax);
MG_SCRIPT_NATIVE(execEnable);
MG_SCRIPT_NATIVE(execDisable);
MG_SCRIPT_NATIVE(execAsin);
MG_SCRIPT_NATIVE(execAcos);
MG_SCRIPT_NATIVE(execTurnAroundAxis);
MG_SCRIPT_NATIVE(execRotRand);
MG_SCRIPT_NATIVE(execOrthoRotation);
MG_SCRIPT_NATIVE(execNormalize);
MG_SCRIPT_NATIVE(execClockwiseFrom_IntInt);
MG_SCRIPT_NATIVE(execCos);
MG_SCRIPT_NATIVE(execTan);
MG_SCRIPT_NATIVE(execAtan);
MG_SCRIPT_NATIVE(execExp);
MG_SCRIPT_NATIVE(execLoge);
MG_SCRIPT_NATIVE(execSqrt);
MG_SCRIPT_NATIVE(execSquare);
MG_SCRIPT_NATIVE(execFRand);
MG_SCRIPT_NATIVE(execLen);
MG_SCRIPT_NATIVE(execInStr);
MG_SCRIPT_NATIVE(execGetAxes);
MG_SCRIPT_NATIVE(execGetUnAxes);
MG_SCRIPT_NATIVE(execLog); // also BeginState and EndState: the empty body
MG_SCRIPT_NATIVE(execWarn);
MG_SCRIPT_NATIVE(execRight);
MG_SCRIPT_NATIVE(execCaps);
MG_SCRIPT_NATIVE(execChr);
MG_SCRIPT_NATIVE(execAsc);
MG_SCRIPT_NATIVE(execFMin);
MG_SCRIPT_NATIVE(execLocalize);
MG_SCRIPT_NATIVE(execIsInState);
MG_SCRIPT_NATIVE(execGetStateName);
MG_SCRIPT_NATIVE(execIsA);
MG_SCRIPT_NATIVE(execGetPropertyText);
MG_SCRIPT_NATIVE(execGetEnum);
MG_SCRIPT_NATIVE(execDynamicLoadObject_Fname);
MG_SCRIPT_NATIVE(execIsPsx2); // also IsXbox
MG_SCRIPT_NATIVE(execSaveConfig);
MG_SCRIPT_NATIVE(execStaticSaveConfig);
MG_SCRIPT_NATIVE(execListClass);
MG_SCRIPT_NATIVE(execPackW); // also PackHW
MG_SCRIPT_NATIVE(execPackLW);
MG_SCRIPT_NATIVE(execGetPackedLW);
MG_SCRIPT_NATIVE(execGetPackedHW);
MG_SCRIPT_NATIVE(execObjGarbage);
MG_SCRIPT_NATIVE(execQuatProduct);
MG_SCRIPT_NATIVE(execQuatInvert);
MG_SCRIPT_NATIVE(execQuatRotateVector);
MG_SCRIPT_NATIVE(execQuatFindBetween);
MG_SCRIPT_NATIVE(execQuatFromAxisAndAngle);
} // namespace ObjectNatives
