/*
 * Turns a pawn's progress through an action list into state changes of three kinds of button. Each
 * step passes through NextInteractionStep, where the class's TriggerEvent picks an event and the
 * dispatch looks it up in the class's table. The rows built by BuildTables name the next state,
 * the enter and leave actions send the output lists, and the state bodies change what the button
 * offers. Messages 0 and 1 go through the same tables. StartDevice binds the lists and fills the
 * action bytes before the first state is entered.
 */
#include "game/devices/Buttons.h"

#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "game/devices/DeviceSounds.h"
#include "game/versus/EvolutionManager.h"

// AButtonBase has no class record of its own: all three name APlayerInteractions as their parent,
// so what they share has to be registered for each of them.
MG_IMPLEMENT_CLASS(ASwitchButton)
MG_IMPLEMENT_CLASS(APushButton)
MG_IMPLEMENT_CLASS(AMaintainedPushButton)

namespace
{
const FNativeMember SwitchMembers[] = {
    MG_NATIVE_MEMBER(ASwitchButton, iOutputEventCount, u"iOutputEventCount"),
    MG_NATIVE_MEMBER(ASwitchButton, eOfferedInteraction, u"eOfferedInteraction"),
};
const FNativeMember PushMembers[] = {
    MG_NATIVE_MEMBER(APushButton, iOutputEventCount, u"iOutputEventCount"),
};
const FNativeMember MaintainedMembers[] = {
    MG_NATIVE_MEMBER(AMaintainedPushButton, iOutputEventCount, u"iOutputEventCount"),
    MG_NATIVE_MEMBER(AMaintainedPushButton, m_PushSound, u"m_PushSound"),
    MG_NATIVE_MEMBER(AMaintainedPushButton, m_ReleaseSound, u"m_ReleaseSound"),
};

// The user of a button may be a controller or the pawn it drives. The result is null for another
// kind of actor and for a pawn without a controller.
AController* ControllerOf(AActor* User)
{
    if (auto* Controller = Cast<AController>(User))
        return Controller;
    auto* Pawn = Cast<APawn>(User);
    return Pawn ? Pawn->Controller : nullptr;
}

// Offers one interaction and withdraws the other, so the two are not on offer together. An Offered
// of 0 equals neither 7 nor 8 and withdraws both. The cast is unchecked: these bodies may only be
// listed for ASwitchButton, as they are in its table and its native rows.
void SwitchOffers(AInterestPoint* Device, uint8_t Offered)
{
    auto* Switch = static_cast<ASwitchButton*>(Device);
    OfferInteraction(Switch, SwitchInteraction_On, Offered == SwitchInteraction_On);
    OfferInteraction(Switch, SwitchInteraction_Off, Offered == SwitchInteraction_Off);
    // TriggerEvent reads this back as the event to raise, so it has to change together with the
    // offers.
    Switch->eOfferedInteraction = Offered;
}
// A switch that is on can only be turned off, so the offer is the opposite of the state, matching
// the one interaction row that leaves sSWITCH_ON.
void BeginSwitchOn(AInterestPoint* Device, float)
{
    SwitchOffers(Device, SwitchInteraction_Off);
}
void BeginSwitchOff(AInterestPoint* Device, float)
{
    SwitchOffers(Device, SwitchInteraction_On);
}
void BeginSwitchDisabled(AInterestPoint* Device, float)
{
    SwitchOffers(Device, 0);
}

// Serves both push positions, since a press is possible in each.
void BeginPushReady(AInterestPoint* Device, float)
{
    OfferInteraction(Device, PushInteraction_Press, true);
}
void BeginPushDisabled(AInterestPoint* Device, float)
{
    OfferInteraction(Device, PushInteraction_Press, false);
}

// The push and release sounds go to the players and mercenaries that can
// hear the button; the offer is what a pawn sees.
void BeginPushed(AInterestPoint* Device, float)
{
    auto* Button = static_cast<AMaintainedPushButton*>(Device);
    if (Button->m_PushSound)
        SendSoundToListeners(Button, DeviceSoundSlot, Button, Button->m_PushSound);
    OfferInteraction(Device, MaintainedInteraction_Push, false);
}
void EndPushed(AInterestPoint* Device, float)
{
    auto* Button = static_cast<AMaintainedPushButton*>(Device);
    if (Button->m_ReleaseSound)
        SendSoundToListeners(Button, DeviceSoundSlot, Button, Button->m_ReleaseSound);
    OfferInteraction(Device, MaintainedInteraction_Push, true);
}

// StartDevice does its work once per object, so it does not matter whether this native or the
// entry into the first state comes first.
template <class T>
void execButtonPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Button = Cast<T>(Object))
    {
        Button->ComputeInteractionLocation();
        Button->StartDevice();
    }
}

// These let script states run the same bodies that BuildTables lists for native states. A body
// changed in one place has to be changed in the other, or the button will behave differently
// depending on which side runs its states.
const FNativeFunctionRow Rows[] = {
    {2513, &execButtonPostNetBeginPlay<ASwitchButton>, u"ASwitchButton", u"execPostNetBeginPlay"},
    {2514, &ExecDeviceBody<ASwitchButton, &BeginSwitchOn>, u"ASwitchButton", u"execsSWITCH_ON_BeginState"},
    {2515, &ExecDeviceBody<ASwitchButton, &BeginSwitchOff>, u"ASwitchButton", u"execsSWITCH_OFF_BeginState"},
    {2516, &ExecDeviceBody<ASwitchButton, &BeginSwitchDisabled>, u"ASwitchButton",
     u"execsSWITCH_ON_DISABLED_BeginState"},
    {2517, &ExecDeviceBody<ASwitchButton, &BeginSwitchDisabled>, u"ASwitchButton",
     u"execsSWITCH_OFF_DISABLED_BeginState"},
    {2518, &execButtonPostNetBeginPlay<APushButton>, u"APushButton", u"execPostNetBeginPlay"},
    {2505, &ExecDeviceBody<APushButton, &BeginPushReady>, u"APushButton", u"execsPUSH_1_BeginState"},
    {2506, &ExecDeviceBody<APushButton, &BeginPushReady>, u"APushButton", u"execsPUSH_2_BeginState"},
    {2507, &ExecDeviceBody<APushButton, &BeginPushDisabled>, u"APushButton", u"execsPUSH_DISABLED_BeginState"},
    {2764, &execButtonPostNetBeginPlay<AMaintainedPushButton>, u"AMaintainedPushButton", u"execPostNetBeginPlay"},
    {2765, &ExecDeviceBody<AMaintainedPushButton, &BeginPushed>, u"AMaintainedPushButton",
     u"execsPUSHED_BeginState"},
    {2766, &ExecDeviceBody<AMaintainedPushButton, &EndPushed>, u"AMaintainedPushButton", u"execsPUSHED_EndState"},
};
} // namespace

void AButtonBase::BeginDevice()
{
    ActionBytes.Empty();
    // Each action keeps only its low eight bits: 10 stays 10, but 266 would also become 10 and act
    // as the trigger.
    for (int32_t Action : aActions)
        ActionBytes.AddItem(uint8_t(Action));
    // Points at the member array itself, so the list lives as long as the button and must not be
    // replaced by a temporary.
    CurrentActionList = &ActionBytes;
}

// Lets the base advance first, then asks the class whether the step it reached is the trigger. The
// step is returned unchanged either way, so raising the event does not alter the course of the
// action list.
int32_t AButtonBase::NextInteractionStep(AActor* User, int32_t Type)
{
    const int32_t Step = APlayerInteractions::NextInteractionStep(User, Type);
    const int32_t Event = TriggerEvent(Step, Type);
    if (Event == InterestNoEvent)
        return Step;
    // Event was read before this call because entering the new state rewrites the switch's offer:
    // in sSWITCH_ON the event is 8, and after the change to sSWITCH_OFF the offer is 7.
    DispatchOwnEvent(IE_Custom, Event);
    if (CountsUse())
        if (AEvolutionManager* Evolution = EvolutionManagerOf(ControllerOf(User)))
            Evolution->IncrementStatGroupB(ButtonStat_Used);
    return Step;
}

// ---------------------------------------------------------------------------

void ASwitchButton::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    // The base goes first, then the class adds its own members and properties.
    APlayerInteractions::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(SwitchMembers);
    FDeviceProperties(DefaultObject, StaticClass())
        .Names(u"aInputEvents0", &ASwitchButton::aInputEvents0)
        .Names(u"aInputEvents1", &ASwitchButton::aInputEvents1)
        .Events(u"aOutputSwitchedOn", &ASwitchButton::aOutputSwitchedOn)
        .Events(u"aOutputSwitchedOff", &ASwitchButton::aOutputSwitchedOff);
}

void ASwitchButton::BuildTables()
{
    FDeviceClassTables& T = Tables();
    // The table set outlives a restart of the object system, so old rows have to go before new
    // ones are added.
    T.Reset();
    // The first name is the startup state, so a switch begins on unless its StartupState is
    // already set.
    T.States({u"sSWITCH_ON", u"sSWITCH_OFF", u"sSWITCH_ON_DISABLED", u"sSWITCH_OFF_DISABLED"});
    T.Events({0, 1}, {SwitchInteraction_On, SwitchInteraction_Off});
    T.Outputs({2, 3});
    // Each position has its own disabled state, so enabling returns the switch to the position it
    // had: on, message 1, message 0 ends in sSWITCH_ON again.
    T.Row(u"sSWITCH_ON", IE_SMS, 1, u"sSWITCH_ON_DISABLED");
    T.Row(u"sSWITCH_ON", IE_Custom, SwitchInteraction_Off, u"sSWITCH_OFF");
    T.Row(u"sSWITCH_OFF", IE_SMS, 1, u"sSWITCH_OFF_DISABLED");
    T.Row(u"sSWITCH_OFF", IE_Custom, SwitchInteraction_On, u"sSWITCH_ON");
    T.Row(u"sSWITCH_ON_DISABLED", IE_SMS, 0, u"sSWITCH_ON");
    T.Row(u"sSWITCH_OFF_DISABLED", IE_SMS, 0, u"sSWITCH_OFF");
    T.OnEnter(u"sSWITCH_ON", IA_SendEvents, 2);
    T.OnEnter(u"sSWITCH_OFF", IA_SendEvents, 3);
    T.Bodies(u"sSWITCH_ON", &BeginSwitchOn);
    T.Bodies(u"sSWITCH_OFF", &BeginSwitchOff);
    T.Bodies(u"sSWITCH_ON_DISABLED", &BeginSwitchDisabled);
    T.Bodies(u"sSWITCH_OFF_DISABLED", &BeginSwitchDisabled);
    // Builds the lookup index, so rows have to be added above this call.
    T.Finish();
}

// The keys have to agree with BuildTables: 0 and 1 are the message values of its IE_SMS rows, 2
// and 3 the values its send actions name.
void ASwitchButton::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindSendList(this, &aOutputSwitchedOn, 2);
    BindSendList(this, &aOutputSwitchedOff, 3);
}

// The event follows the current offer, so the same trigger action, 10, turns the switch off when
// it is on and on when it is off.
int32_t ASwitchButton::TriggerEvent(int32_t Step, int32_t) const
{
    return Step == ButtonAction_Trigger ? int32_t(eOfferedInteraction) : InterestNoEvent;
}

// ---------------------------------------------------------------------------

void APushButton::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    APlayerInteractions::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(PushMembers);
}

void APushButton::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    T.States({u"sPUSH_1", u"sPUSH_2", u"sPUSH_DISABLED"});
    T.Events({0, 1}, {PushInteraction_Press});
    T.Outputs({2});
    T.Row(u"sPUSH_1", IE_SMS, 1, u"sPUSH_DISABLED");
    T.Row(u"sPUSH_1", IE_Custom, PushInteraction_Press, u"sPUSH_2");
    T.Row(u"sPUSH_2", IE_SMS, 1, u"sPUSH_DISABLED");
    T.Row(u"sPUSH_2", IE_Custom, PushInteraction_Press, u"sPUSH_1");
    // There is one disabled state for both positions, so enabling leads to sPUSH_1 even if the
    // button was disabled in sPUSH_2.
    T.Row(u"sPUSH_DISABLED", IE_SMS, 0, u"sPUSH_1");
    // Entering and leaving the second position both fire: every press counts.
    T.OnEnter(u"sPUSH_2", IA_SendEvents, 2);
    T.OnLeave(u"sPUSH_2", IA_SendEvents, 2);
    T.Bodies(u"sPUSH_1", &BeginPushReady);
    T.Bodies(u"sPUSH_2", &BeginPushReady);
    T.Bodies(u"sPUSH_DISABLED", &BeginPushDisabled);
    T.Finish();
}

void APushButton::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindSendList(this, &aOutputPressed, 2);
}

// The event is the same in every state; the table decides what it does, and sPUSH_DISABLED has no
// row for it.
int32_t APushButton::TriggerEvent(int32_t Step, int32_t) const
{
    return Step == ButtonAction_Trigger ? int32_t(PushInteraction_Press) : InterestNoEvent;
}

// ---------------------------------------------------------------------------

void AMaintainedPushButton::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    APlayerInteractions::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(MaintainedMembers);
}

void AMaintainedPushButton::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    T.States({u"sUNPUSHED", u"sPUSHED", u"sDISABLED"});
    T.Events({0, 1}, {MaintainedInteraction_Push});
    T.Outputs({2, 3});
    T.Row(u"sUNPUSHED", IE_SMS, 1, u"sDISABLED");
    T.Row(u"sUNPUSHED", IE_Custom, MaintainedInteraction_Push, u"sPUSHED");
    T.Row(u"sPUSHED", IE_SMS, 1, u"sDISABLED");
    // The release comes as the abort of the interaction, through NotifyDone, and not as a step of
    // the action list.
    T.Row(u"sPUSHED", IE_Done, InterestAnyValue, u"sUNPUSHED");
    T.Row(u"sDISABLED", IE_SMS, 0, u"sUNPUSHED");
    T.OnEnter(u"sPUSHED", IA_SendEvents, 2);
    // Sent on every way out of sPUSHED, so disabling a held button also sends the released list.
    T.OnLeave(u"sPUSHED", IA_SendEvents, 3);
    T.Bodies(u"sPUSHED", &BeginPushed, &EndPushed);
    T.Finish();
}

void AMaintainedPushButton::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindSendList(this, &aOutputPushed, 2);
    BindSendList(this, &aOutputReleased, 3);
}

void AMaintainedPushButton::BeginDevice()
{
    // The base has to run too, or the button would have no action list to step through.
    AButtonBase::BeginDevice();
    // sUNPUSHED has no begin body, so the first offer is made here; later ones come from
    // EndPushed.
    OfferInteraction(this, MaintainedInteraction_Push, true);
}

// Both the interaction type and the step have to match, here 7 and 11, where the other two buttons
// look at the step alone.
int32_t AMaintainedPushButton::TriggerEvent(int32_t Step, int32_t Type) const
{
    return Type == MaintainedInteraction_Push && Step == MaintainedAction_Trigger ? int32_t(MaintainedInteraction_Push)
                                                                                  : InterestNoEvent;
}

const FNativeFunctionRow* GetButtonNativeRows(int32_t& Count)
{
    // Taken from the array's size, so a new row is counted without a change here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
