#pragma once
// The player controller's replicated functions between a client and the
// server: moves and corrections, the escalation to a resynchronisation and
// the actions a client's pawn started. A package may declare them itself;
// when the class has none, the controller work declares each one natively
// (a native function with its parameters, its replication condition and
// reliability), so the network layer carries them like any other remote
// call. Parameter blocks are built and read through the offsets of the
// function's own parameters, never through a C++ struct laid over them.

#include "core/Names.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <cstring>
#include <vector>

class UClass;
class UFunction;
class UObject;
class UProperty;
class UStruct;

namespace ControllerNet
{
// The names of the functions (the natives keep the registration's indices).
inline constexpr const char16_t* SendMoveToServer = u"SendMoveToServer";
inline constexpr const char16_t* ErrorOnPosition = u"ErrorOnPosition";
inline constexpr const char16_t* PlayerNeedsReinit = u"PlayerNeedsReinit";
inline constexpr const char16_t* ResynchronizePlayer = u"ResynchronizePlayer";
inline constexpr const char16_t* PlayerIsSyncronized = u"PlayerIsSyncronized";
inline constexpr const char16_t* ReplicateActionsToServer = u"ReplicateActionsToServer";
inline constexpr const char16_t* ReplicateActionsToServerWithBase = u"ReplicateActionsToServerWithBase";
inline constexpr const char16_t* ServerChangeState = u"ServerChangeState";
inline constexpr const char16_t* ClientChangeState = u"ClientChangeState";
inline constexpr const char16_t* ClientIsReadyAfterSpawn = u"ClientIsReadyAfterSpawn";
inline constexpr const char16_t* SendGEToServer = u"SendGEToServer";
inline constexpr const char16_t* ServerQuitKillCam = u"serverQuitKillCam";
inline constexpr const char16_t* AskPermissionToTerminate = u"AskPermissionToTerminate";
inline constexpr const char16_t* OkToTerminateAtPos = u"OkToTerminateAtPos";
inline constexpr const char16_t* CantTerminate = u"CantTerminate";
inline constexpr const char16_t* AskPermissionToGrab = u"AskPermissionToGrab";
inline constexpr const char16_t* OkToGrabMercAtPos = u"OkToGrabMercAtPos";
inline constexpr const char16_t* CantGrab = u"CantGrab";
inline constexpr const char16_t* AskPermissionToKillGrabbed = u"AskPermissionToKillGrabbed";
inline constexpr const char16_t* ClientGetKillCamInfos = u"clientGetKillCamInfos";
inline constexpr const char16_t* ClientGetKillCamAnims = u"clientGetKillCamAnims";
inline constexpr const char16_t* AskServerToStartCoopMove = u"AskServerToStartCoopMove";
inline constexpr const char16_t* ServerAnswerToPerformCoopMove = u"ServerAnswerToPerformCoopMove";
inline constexpr const char16_t* ControllerDestroyed = u"Destroyed";
// The player's own choice of an interaction point's action, and the end of
// an interaction on the player's client.
inline constexpr const char16_t* PlayerInteractionChoice = u"IpDoAction";
inline constexpr const char16_t* ClientLeaveIp = u"clientLeaveIp";

// Declares every function the class lacks (idempotent) and relinks the
// class; the pawn class gets its own few (the sticky shock's words), the
// controller class its destruction event.
void DeclareRemoteFunctions(UClass* PlayerControllerClass);

// The kind of one parameter of a natively declared remote function. Vector
// and Rotator are three consecutive parameters (see FParamBlock);
// VectorStruct and RotatorStruct are one parameter of the engine's vector
// or rotator struct, as script declares them.
enum class ERemoteParam : uint8_t
{
    Float,
    Int,
    Byte,
    Bool,
    Object,
    Name,
    Vector,
    Rotator,
    VectorStruct,
    RotatorStruct,
    Struct,
};

struct FRemoteParamDecl
{
    const char16_t* Name;
    ERemoteParam Kind;
    // For Struct: the struct's layout, found or declared on the class.
    UStruct* (*Layout)(UClass* Class) = nullptr;
};

// The engine's vector (VectorStruct) or rotator (RotatorStruct) struct: the
// actor class's own, else the one script declares on the object class, else
// one made on Class (three 32-bit components).
UStruct* TripleStruct(UClass* Class, ERemoteParam Kind);

// One replicated function with a native body at NativeIndex; Condition is
// the side that sends it (NETCOND_NotAuthority: a client's call to the
// server; NETCOND_Authority: the server's call to the owning client), or 0
// for a native event that is not replicated and runs where it is called.
// bToEveryClient makes a server's call go to every client that knows the
// actor instead of its owner's alone (a listen server runs it as well).
struct FRemoteFunctionDecl
{
    const char16_t* Name;
    uint16_t NativeIndex;
    bool bReliable;
    uint8_t Condition;
    std::vector<FRemoteParamDecl> Params;
    bool bToEveryClient = false;
};

// Declares on Class each listed function that the class itself lacks, binds
// the native bodies offered since an earlier declaration, and relinks the
// class when it declared any. Idempotent. A function a subclass declares
// again under the same name is a remote function of its own (its own net
// member), so each class's native body is the one the call reaches.
void DeclareNativeRemoteFunctions(UClass* Class, const std::vector<FRemoteFunctionDecl>& Functions);

// A parameter block of one function, zeroed, sized by the function.
// Vectors and rotators are three consecutive parameters (X, Y, Z or Pitch,
// Yaw, Roll) named after the first; a missing parameter reads as zero and
// is not written.
class FParamBlock
{
public:
    explicit FParamBlock(UFunction* InFunction);
    // Over a block the network layer handed to a native.
    FParamBlock(UFunction* InFunction, void* Existing);

    bool IsValid() const { return Function != nullptr && Data != nullptr; }
    uint8_t* GetData() { return Data; }
    UFunction* GetFunction() const { return Function; }

    float GetFloat(const char16_t* Name) const { return Read<float>(Name); }
    int32_t GetInt(const char16_t* Name) const { return Read<int32_t>(Name); }
    uint8_t GetByte(const char16_t* Name) const { return Read<uint8_t>(Name); }
    bool GetBool(const char16_t* Name) const { return (Read<uint32_t>(Name) & 1u) != 0; }
    UObject* GetObject(const char16_t* Name) const { return Read<UObject*>(Name); }
    FVector GetVector(const char16_t* Name) const;
    FRotator GetRotator(const char16_t* Name) const;

    void SetFloat(const char16_t* Name, float Value) { Write(Name, Value); }
    void SetInt(const char16_t* Name, int32_t Value) { Write(Name, Value); }
    void SetByte(const char16_t* Name, uint8_t Value) { Write(Name, Value); }
    void SetBool(const char16_t* Name, bool Value) { Write(Name, uint32_t(Value ? 1u : 0u)); }
    void SetObject(const char16_t* Name, UObject* Value) { Write(Name, Value); }
    void SetVector(const char16_t* Name, const FVector& Value);
    void SetRotator(const char16_t* Name, const FRotator& Value);

    // Runs the function on the object (a remote call in network play).
    void CallOn(UObject* Object);

private:
    // The parameter's offset when it holds a T whole; -1 otherwise.
    int32_t OffsetOf(const char16_t* Name, size_t Bytes) const;
    template <class T>
    T Read(const char16_t* Name) const
    {
        T Value{};
        const int32_t At = OffsetOf(Name, sizeof(T));
        if (At >= 0)
            std::memcpy(&Value, Data + At, sizeof(T));
        return Value;
    }
    template <class T>
    void Write(const char16_t* Name, const T& Value)
    {
        const int32_t At = OffsetOf(Name, sizeof(T));
        if (At >= 0)
            std::memcpy(Data + At, &Value, sizeof(T));
    }

    UFunction* Function = nullptr;
    std::vector<uint8_t> Owned;
    uint8_t* Data = nullptr;
    int32_t Size = 0;
};

// The function of that name on the object's class (none without one).
UFunction* FindRemoteFunction(UObject* Object, const char16_t* Name);
} // namespace ControllerNet
