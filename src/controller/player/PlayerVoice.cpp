/*
 * Binds the player controller's voice-chat script calls to the engine's voice manager. A handler
 * unpacks its arguments, asks VoiceOf for the manager and passes the call on; the handlers with a
 * result write it back through the result pointer. No state is kept here, since the manager is
 * looked up afresh on each call. The table near the end pairs the handlers with their native
 * numbers, and GetNativeRows hands it out for registration.
 */
#include "controller/player/PlayerVoice.h"

#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"

namespace PlayerVoice
{
namespace
{
// The voice manager when the controller's level engine has audio, else null.
FVoiceChatServices* VoiceOf(UObject* Object)
{
    auto* P = Cast<APlayerController>(Object);
    UEngine* Engine = P && P->OwningLevel ? P->OwningLevel->Engine : nullptr;
    if (!Engine || !Engine->Audio)
        return nullptr;
    // Passed on unchecked: a null service looks to callers the same as missing audio, so their one
    // null test covers both.
    return GEngineServices.VoiceChat;
}

void execLeaveVoiceChat(UObject* Object, void*, void*, uint32_t*)
{
    if (FVoiceChatServices* Voice = VoiceOf(Object))
        Voice->LeaveVoiceChat();
}

void execSetVoiceChatterId(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    const uint8_t Id = Args.Get<uint8_t>();
    if (FVoiceChatServices* Voice = VoiceOf(Object))
        Voice->SetChatterId(Id);
}

void execChangeVoiceChatter(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    // Separate statements fix the read order. C++ leaves the evaluation order of call arguments
    // open, so reading them inside the ChangeChatter call could swap the values.
    const int32_t First = Args.Get<int32_t>();
    const int32_t Second = Args.Get<int32_t>();
    const bool bFlag = Args.GetBool();
    if (FVoiceChatServices* Voice = VoiceOf(Object))
        Voice->ChangeChatter(First, Second, bFlag);
}

void execMuteVoiceChatter(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    const bool bMute = Args.GetBool();
    // The cast cannot fail here, as VoiceOf returns a manager only for a player controller, which
    // is an AController.
    if (FVoiceChatServices* Voice = VoiceOf(Object))
        Voice->MuteChatter(Cast<AController>(Object), bMute);
}

void execSetVoiceLoopBack(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    const bool bOn = Args.GetBool();
    if (FVoiceChatServices* Voice = VoiceOf(Object))
        Voice->SetLoopBack(bOn);
}

void execSetVoiceMask(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    const uint8_t Mask = Args.Get<uint8_t>();
    if (FVoiceChatServices* Voice = VoiceOf(Object))
        Voice->SetVoiceMask(Mask);
}

void execGetVoiceMask(UObject* Object, void*, void* Result, uint32_t*)
{
    FVoiceChatServices* Voice = VoiceOf(Object);
    // Mixing in the int 0 widens the expression, so the cast brings the result back to one byte.
    ReturnNativeValue(Result, uint8_t(Voice ? Voice->GetVoiceMask() : 0));
}

void execOutputVoiceToSpeakers(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    const bool bOn = Args.GetBool();
    FVoiceChatServices* Voice = VoiceOf(Object);
    // Both a setter and a getter: the manager's answer goes back to the script, and 0 is still
    // written without a manager.
    ReturnNativeValue(Result, int32_t(Voice ? Voice->OutputToSpeakers(bOn) : 0));
}

void execGetVoiceToSpeakersState(UObject* Object, void*, void* Result, uint32_t*)
{
    FVoiceChatServices* Voice = VoiceOf(Object);
    ReturnNativeValue(Result, int32_t(Voice ? Voice->GetSpeakersState() : 0));
}

// The numbers have gaps (1194 to 1196, 1199 to 1683), so a row's position says nothing about its
// number.
const FNativeFunctionRow NativeRows[] = {
    {1191, &execLeaveVoiceChat, u"APlayerController", u"execLeaveVoiceChat"},
    {1192, &execChangeVoiceChatter, u"APlayerController", u"execChangeVoiceChatter"},
    {1193, &execMuteVoiceChatter, u"APlayerController", u"execMuteVoiceChatter"},
    {1194, &execSetVoiceChatterId, u"APlayerController", u"execSetVoiceChatterId"},
    {1196, &execSetVoiceLoopBack, u"APlayerController", u"execSetVoiceLoopBack"},
    {1197, &execSetVoiceMask, u"APlayerController", u"execSetVoiceMask"},
    {1198, &execGetVoiceMask, u"APlayerController", u"execGetVoiceMask"},
    {1199, &execOutputVoiceToSpeakers, u"APlayerController", u"execOutputVoiceToSpeakers"},
    {1683, &execGetVoiceToSpeakersState, u"APlayerController", u"execGetVoiceToSpeakersState"},
};
} // namespace

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    // Taken from the array itself, nine rows now, so an added row is counted without another edit.
    Count = int32_t(sizeof(NativeRows) / sizeof(NativeRows[0]));
    return NativeRows;
}
} // namespace PlayerVoice
