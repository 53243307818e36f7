/*
 * Carries a kill-cam record between its native form and the parameter block of a script function,
 * looking each member up by name in the struct that describes the block. Sending finds the
 * function, fills a zeroed block through the write helpers and calls it. Receiving reads the block
 * into a fresh record and then copies that into the controller's kept one, leaving its animation
 * arrays alone. For a class without script structs, the same member names are declared natively,
 * so names have to agree between the readers, the writers and that declaration.
 */
#include "controller/player/KillCamRecord.h"

#include "controller/net/RemoteFunctions.h"
#include "core/Serializer.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
const FName ClientGetKillCamInfos(u"clientGetKillCamInfos");

// The lookup wants a mutable struct, hence the cast; nothing is changed through it here. A null
// layout finds no member, so callers need no check of their own.
UProperty* MemberOf(const UStruct* Layout, const char16_t* Name)
{
    return Layout ? FindNamedProperty(const_cast<UStruct*>(Layout), Name) : nullptr;
}

// A member of a plain kind, read or written only when its slot holds it whole.
template <class T>
bool Fits(const UProperty* Property)
{
    // A slot larger than T is accepted, and then only its first sizeof(T) bytes are touched. A
    // 4-byte value against a 1-byte slot is refused, since the copy would run over the members
    // behind it.
    return Property && Property->ElementBytes >= int32_t(sizeof(T));
}

// Leaves Out as it was when the member is absent or too small, which is how defaults survive a
// struct with fewer members. The copy goes through memcpy, so the block needs no particular
// alignment.
template <class T>
void ReadPlain(const UStruct* Layout, const char16_t* Name, const uint8_t* Value, T& Out)
{
    if (UProperty* Property = MemberOf(Layout, Name); Fits<T>(Property))
        std::memcpy(&Out, Value + Property->ValueOffset, sizeof(T));
}

template <class T>
void WritePlain(const UStruct* Layout, const char16_t* Name, uint8_t* Value, const T& In)
{
    if (UProperty* Property = MemberOf(Layout, Name); Fits<T>(Property))
        std::memcpy(Value + Property->ValueOffset, &In, sizeof(T));
}

// Object members: a reference of the slot's width, only into an object slot.
template <class T>
void ReadReference(const UStruct* Layout, const char16_t* Name, const uint8_t* Value, T*& Out)
{
    // The two failures differ: a missing or unsuitable slot leaves Out alone, while a stored null
    // or an object of another class sets Out to null through the cast.
    UProperty* Property = MemberOf(Layout, Name);
    if (!Cast<UObjectProperty>(Property) || !Fits<UObject*>(Property))
        return;
    UObject* Object = nullptr;
    std::memcpy(&Object, Value + Property->ValueOffset, sizeof(Object));
    Out = Cast<T>(Object);
}

// Stores the pointer itself, so the slot must be an object property of at least pointer width. A
// null is written like any other reference and clears the slot.
void WriteReference(const UStruct* Layout, const char16_t* Name, uint8_t* Value, UObject* In)
{
    UProperty* Property = MemberOf(Layout, Name);
    if (Cast<UObjectProperty>(Property) && Fits<UObject*>(Property))
        std::memcpy(Value + Property->ValueOffset, &In, sizeof(In));
}

// Finds the nested struct and where it starts inside the outer value. Offset is also 0 when
// nothing was found, so callers have to test the returned layout and not the offset.
const UStruct* ViewLayout(const UStruct* Layout, const char16_t* Name, int32_t& Offset)
{
    auto* Property = Cast<UStructProperty>(MemberOf(Layout, Name));
    Offset = Property ? Property->ValueOffset : 0;
    return Property ? Property->StructType : nullptr;
}

void ReadView(const UStruct* Layout, const char16_t* Name, const uint8_t* Value, FKillCamView& Out)
{
    int32_t Offset = 0;
    const UStruct* View = ViewLayout(Layout, Name, Offset);
    if (!View)
        return;
    // Member offsets of the nested struct count from its own start. With the view at 16 and a
    // member at 12, the bytes are read at Value + 28.
    const uint8_t* At = Value + Offset;
    ReadPlain(View, u"Location", At, Out.Location);
    ReadPlain(View, u"Rotation", At, Out.Rotation);
    ReadReference(View, u"Puppet", At, Out.Puppet);
    ReadReference(View, u"WeaponPuppet", At, Out.WeaponPuppet);
    ReadPlain(View, u"PawnKind", At, Out.PawnKind);
    ReadPlain(View, u"WeaponLoaded", At, Out.WeaponLoaded);
    ReadPlain(View, u"Variant", At, Out.Variant);
}

// Mirror of ReadView: both must use the same names and types, or a field written on one side keeps
// its default on the other.
void WriteView(const FKillCamView& In, const UStruct* Layout, const char16_t* Name, uint8_t* Value)
{
    int32_t Offset = 0;
    const UStruct* View = ViewLayout(Layout, Name, Offset);
    if (!View)
        return;
    uint8_t* At = Value + Offset;
    WritePlain(View, u"Location", At, In.Location);
    WritePlain(View, u"Rotation", At, In.Rotation);
    WriteReference(View, u"Puppet", At, In.Puppet);
    WriteReference(View, u"WeaponPuppet", At, In.WeaponPuppet);
    WritePlain(View, u"PawnKind", At, In.PawnKind);
    WritePlain(View, u"WeaponLoaded", At, In.WeaponLoaded);
    WritePlain(View, u"Variant", At, In.Variant);
}

// One member of a natively declared struct: its kind and, for a struct
// member, the member's struct.
struct FMemberDecl
{
    const char16_t* Name;
    UClass* Kind;
    UStruct* Struct = nullptr;
};

// The struct of that name on Class, else one declared there with the members
// in order and laid out as script lays out its structs.
UStruct* FindOrDeclareStruct(UClass* Class, const char16_t* Name, std::initializer_list<FMemberDecl> Members)
{
    // A struct of this name already owned by the class is returned as it is, without comparing its
    // members, so a script declaration wins over the native one and repeated calls give the same
    // struct.
    const FName StructName(Name, FNAME_Add);
    if (auto* Found = Cast<UStruct>(
            UObject::FindObjectByName(UStruct::StaticClass(), Class, FName(), FName(), StructName, false)))
        return Found;
    auto* Made = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Class, StructName, OF_Public));
    if (!Made)
        return nullptr;
    // Copied into a vector so that the members can be walked in reverse.
    const std::vector<FMemberDecl> Ordered(Members);
    // Each declaration joins the front of the field list: declared last first.
    for (auto It = Ordered.rbegin(); It != Ordered.rend(); ++It)
    {
        UProperty* Property = DeclareNativeProperty(It->Kind, Made, It->Name, 0);
        // Object members accept actors in general; the readers narrow the type with a cast
        // afterwards.
        if (auto* Object = Cast<UObjectProperty>(Property))
            Object->ObjectClass = AActor::StaticClass();
        if (auto* Nested = Cast<UStructProperty>(Property))
            Nested->StructType = It->Struct;
    }
    // Linking has to wait until the members are in the list and nested struct types are set,
    // because the layout is worked out from them.
    FSerializer Empty;
    Made->LinkProperties(Empty, 1);
    return Made;
}

// The record parameter of the controller's script function: its struct and offset.
UStructProperty* RecordParameter(UFunction* Function)
{
    // The first struct parameter decides. If it has no struct type the answer is null, and later
    // parameters are not tried. A null function also gives null, so callers can pass a failed
    // lookup straight in.
    for (UField* Child = Function ? Function->FirstChild : nullptr; Child; Child = Child->NextField)
        if (auto* Property = Cast<UStructProperty>(Child); Property && (Property->PropFlags & PropParameter))
            return Property->StructType ? Property : nullptr;
    return nullptr;
}
} // namespace

void ReadKillCamInfos(const UStruct* Layout, const uint8_t* Value, FKillCamInfos& Out)
{
    if (!Layout || !Value)
        return;
    ReadPlain(Layout, u"KillKind", Value, Out.Kind);
    ReadReference(Layout, u"Killer", Value, Out.Killer);
    ReadView(Layout, u"Victim", Value, Out.Victim);
    ReadView(Layout, u"KillerView", Value, Out.KillerView);
    ReadPlain(Layout, u"KillerVisionMode", Value, Out.KillerVisionMode);
    ReadReference(Layout, u"KillCam", Value, Out.KillCamera);
    ReadPlain(Layout, u"HitLocation", Value, Out.HitLocation);
}

void WriteKillCamInfos(const FKillCamInfos& In, const UStruct* Layout, uint8_t* Value)
{
    if (!Layout || !Value)
        return;
    WritePlain(Layout, u"KillKind", Value, In.Kind);
    WriteReference(Layout, u"Killer", Value, In.Killer);
    WriteView(In.Victim, Layout, u"Victim", Value);
    WriteView(In.KillerView, Layout, u"KillerView", Value);
    WritePlain(Layout, u"KillerVisionMode", Value, In.KillerVisionMode);
    WriteReference(Layout, u"KillCam", Value, In.KillCamera);
    WritePlain(Layout, u"HitLocation", Value, In.HitLocation);
}

// Copies field by field because assigning the whole record would replace the kept animation arrays
// with those of Received. The other fields are overwritten even when null or default, so nothing
// of an earlier kill remains in them.
void TakeReceivedKillCamInfos(AController* C, const FKillCamInfos& Received)
{
    if (!C)
        return;
    FKillCamInfos& Kept = C->LastKillCamInfos;
    const auto TakeView = [](FKillCamView& To, const FKillCamView& From)
    {
        To.Location = From.Location;
        To.Rotation = From.Rotation;
        To.Puppet = From.Puppet;
        To.WeaponPuppet = From.WeaponPuppet;
        To.PawnKind = From.PawnKind;
        To.WeaponLoaded = From.WeaponLoaded;
        To.Variant = From.Variant;
    };
    Kept.Kind = Received.Kind;
    Kept.Killer = Received.Killer;
    TakeView(Kept.Victim, Received.Victim);
    TakeView(Kept.KillerView, Received.KillerView);
    Kept.KillerVisionMode = Received.KillerVisionMode;
    Kept.KillCamera = Received.KillCamera;
    Kept.HitLocation = Received.HitLocation;
}

bool SendClientGetKillCamInfos(APlayerController* P, const FKillCamInfos& Record)
{
    UFunction* Function = P ? LookupScriptEvent(P, ClientGetKillCamInfos) : nullptr;
    UStructProperty* Parameter = RecordParameter(Function);
    // The whole record must lie inside the block before anything is written. With an offset of 8,
    // a size of 96 and a block of 100, the end at 104 is too far and the call is not made.
    if (!Parameter || Function->ParamBlockSize <= 0 ||
        Parameter->ValueOffset + Parameter->ElementBytes > Function->ParamBlockSize)
        return false;
    // Starts as zeros, so a member the record has no value for goes out as 0 or null. The vector
    // owns the bytes until the call has returned.
    std::vector<uint8_t> Block(size_t(Function->ParamBlockSize), 0);
    WriteKillCamInfos(Record, Parameter->StructType, Block.data() + Parameter->ValueOffset);
    P->CallScriptFunction(Function, Block.data(), 0);
    return true;
}

// Params comes without a length, so it must be at least as large as the function's declared
// parameters. Nothing is changed when the function or its record parameter is not found.
void ReceiveKillCamInfosBlock(AController* C, const uint8_t* Params)
{
    UFunction* Function = C && Params ? LookupScriptEvent(C, ClientGetKillCamInfos) : nullptr;
    UStructProperty* Parameter = RecordParameter(Function);
    if (!Parameter)
        return;
    // A fresh record, so members the struct lacks reach the controller as defaults and not as
    // values of the previous kill.
    FKillCamInfos Received;
    ReadKillCamInfos(Parameter->StructType, Params + Parameter->ValueOffset, Received);
    TakeReceivedKillCamInfos(C, Received);
}

UStruct* KillCamInfosLayout(UClass* Class)
{
    if (!Class)
        return nullptr;
    using ControllerNet::ERemoteParam;
    // The order matters: the vector and rotator structs go into the view, and the view goes into
    // the record, so each must exist before the struct that contains it.
    UStruct* Vector = ControllerNet::TripleStruct(Class, ERemoteParam::VectorStruct);
    UStruct* Rotator = ControllerNet::TripleStruct(Class, ERemoteParam::RotatorStruct);
    UClass* Struct = UStructProperty::StaticClass();
    UClass* Object = UObjectProperty::StaticClass();
    UClass* Byte = UByteProperty::StaticClass();
    UStruct* View = FindOrDeclareStruct(Class, u"KillCamView",
                                        {{u"Location", Struct, Vector},
                                         {u"Rotation", Struct, Rotator},
                                         {u"Puppet", Object},
                                         {u"WeaponPuppet", Object},
                                         {u"PawnKind", Byte},
                                         {u"WeaponLoaded", Byte},
                                         {u"Variant", Byte}});
    return FindOrDeclareStruct(Class, u"KillCamInfos",
                               {{u"KillKind", Byte},
                                {u"Killer", Object},
                                {u"Victim", Struct, View},
                                {u"KillerView", Struct, View},
                                {u"KillerVisionMode", UIntProperty::StaticClass()},
                                {u"KillCam", Object},
                                {u"HitLocation", Struct, Vector}});
}
