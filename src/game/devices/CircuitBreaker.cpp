/*
 * Runs a breaker whose state changes come from messages alone. A message number arrives through
 * NotifySMS, is looked up with the current state in the table that BuildTables fills, and the
 * state entered sends its output list. The receive keys 0 to 5 are the message numbers, and the
 * send keys 6 to 10 name the output lists, so BuildTables and BindDeviceLists have to use the same
 * numbers. There are no state bodies: a state shows itself only through what it sends.
 */
#include "game/devices/CircuitBreaker.h"

MG_IMPLEMENT_CLASS(ACircuitBreaker)

namespace
{
// The values double as receive keys and as positions in the Inputs array of BindDeviceLists, so
// they have to stay 0 to 5 in this order.
enum EBreakerMessage : int32_t
{
    Repair = 0,
    Hack = 1,
    Stick = 2,
    SwitchOn = 3,
    SwitchOff = 4,
    Toggle = 5,
};

const FNativeMember BreakerMembers[] = {
    MG_NATIVE_MEMBER(ACircuitBreaker, iOutputEventCount, u"iOutputEventCount"),
};

void execBreakerPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Breaker = Cast<ACircuitBreaker>(Object))
        Breaker->StartDevice();
}

const FNativeFunctionRow Rows[] = {
    {2524, &execBreakerPostNetBeginPlay, u"ACircuitBreaker", u"execPostNetBeginPlay"},
};
} // namespace

void ACircuitBreaker::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(BreakerMembers);
    // Maps find these lists by the quoted names, so renaming one cuts existing maps off from it.
    FDeviceProperties(DefaultObject, StaticClass())
        .Names(u"aInputEvents0", &ACircuitBreaker::aInputEvents0)
        .Names(u"aInputEvents1", &ACircuitBreaker::aInputEvents1)
        .Names(u"aInputEvents2", &ACircuitBreaker::aInputEvents2)
        .Names(u"aInputEvents3", &ACircuitBreaker::aInputEvents3)
        .Names(u"aInputEvents4", &ACircuitBreaker::aInputEvents4)
        .Names(u"aInputEvents5", &ACircuitBreaker::aInputEvents5)
        .Events(u"aOutputOn", &ACircuitBreaker::aOutputOn)
        .Events(u"aOutputOff", &ACircuitBreaker::aOutputOff)
        .Events(u"aOutputHacked", &ACircuitBreaker::aOutputHacked)
        .Events(u"aOutputRepaired", &ACircuitBreaker::aOutputRepaired)
        .Events(u"aOutputSticked", &ACircuitBreaker::aOutputSticked);
}

void ACircuitBreaker::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    // The first state is the startup state, so a breaker starts on unless its StartupState is set.
    T.States({u"sCCB_ON", u"sCCB_OFF", u"sCCB_STICKED_ON", u"sCCB_STICKED_OFF", u"sCCB_HACKED", u"sCCB_REPAIRED"});
    T.Events({Repair, Hack, Stick, SwitchOn, SwitchOff, Toggle}, {});
    T.Outputs({6, 7, 8, 9, 10});
    struct FRowText
    {
        const char16_t* From;
        int32_t Message;
        const char16_t* To;
    };
    // A message with no row here leaves the state alone, so a hacked breaker answers only to
    // Repair. Toggle keeps a stuck breaker stuck while SwitchOn or SwitchOff frees it: from
    // sCCB_ON, Stick, Toggle, SwitchOn passes through sCCB_STICKED_ON and sCCB_STICKED_OFF to
    // sCCB_ON. A repaired breaker takes Hack, Stick, SwitchOff and Toggle to the same states as
    // one that is on.
    static constexpr FRowText Table[] = {
        {u"sCCB_ON", Hack, u"sCCB_HACKED"},
        {u"sCCB_ON", Stick, u"sCCB_STICKED_ON"},
        {u"sCCB_ON", SwitchOff, u"sCCB_OFF"},
        {u"sCCB_ON", Toggle, u"sCCB_OFF"},
        {u"sCCB_OFF", Hack, u"sCCB_HACKED"},
        {u"sCCB_OFF", Stick, u"sCCB_STICKED_OFF"},
        {u"sCCB_OFF", SwitchOn, u"sCCB_ON"},
        {u"sCCB_OFF", Toggle, u"sCCB_ON"},
        {u"sCCB_STICKED_ON", Repair, u"sCCB_REPAIRED"},
        {u"sCCB_STICKED_ON", Hack, u"sCCB_HACKED"},
        {u"sCCB_STICKED_ON", SwitchOff, u"sCCB_OFF"},
        {u"sCCB_STICKED_ON", Toggle, u"sCCB_STICKED_OFF"},
        {u"sCCB_STICKED_OFF", Repair, u"sCCB_REPAIRED"},
        {u"sCCB_STICKED_OFF", Hack, u"sCCB_HACKED"},
        {u"sCCB_STICKED_OFF", SwitchOn, u"sCCB_ON"},
        {u"sCCB_STICKED_OFF", Toggle, u"sCCB_STICKED_ON"},
        {u"sCCB_HACKED", Repair, u"sCCB_REPAIRED"},
        {u"sCCB_REPAIRED", Hack, u"sCCB_HACKED"},
        {u"sCCB_REPAIRED", Stick, u"sCCB_STICKED_ON"},
        {u"sCCB_REPAIRED", SwitchOff, u"sCCB_OFF"},
        {u"sCCB_REPAIRED", Toggle, u"sCCB_OFF"},
    };
    for (const FRowText& Row : Table)
        T.Row(Row.From, IE_SMS, Row.Message, Row.To);
    T.OnEnter(u"sCCB_ON", IA_SendEvents, 6);
    T.OnEnter(u"sCCB_OFF", IA_SendEvents, 7);
    T.OnEnter(u"sCCB_HACKED", IA_SendEvents, 8);
    T.OnEnter(u"sCCB_REPAIRED", IA_SendEvents, 9);
    // Both stuck states send list 10, so a toggle between them sends it again, and a receiver
    // cannot tell from it which of the two was entered.
    T.OnEnter(u"sCCB_STICKED_ON", IA_SendEvents, 10);
    T.OnEnter(u"sCCB_STICKED_OFF", IA_SendEvents, 10);
    T.Finish();
}

void ACircuitBreaker::BindDeviceLists()
{
    const TArray<FName>* Inputs[] = {&aInputEvents0, &aInputEvents1, &aInputEvents2,
                                     &aInputEvents3, &aInputEvents4, &aInputEvents5};
    // The index is the key, so the order of Inputs decides which message each list raises:
    // position 2, aInputEvents2, raises Stick.
    for (int32_t Key = 0; Key < 6; ++Key)
        BindReceiveList(this, Inputs[Key], Key);
    BindSendList(this, &aOutputOn, 6);
    BindSendList(this, &aOutputOff, 7);
    BindSendList(this, &aOutputHacked, 8);
    BindSendList(this, &aOutputRepaired, 9);
    BindSendList(this, &aOutputSticked, 10);
}

const FNativeFunctionRow* GetCircuitBreakerNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
