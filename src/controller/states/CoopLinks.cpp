// The co-op mates' link and the natives a client uses to report its co-op
// move to the server.

#include "controller/states/CoopLinks.h"

#include "engine/actor/ControllerRecords.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"

#include <iterator>

namespace CoopLinks
{
void UnlinkCoopMates(APawn* Pawn)
{
    if (!Pawn)
        return;
    // Only a link that points back here is cut: if A names B while B already names C, unlinking A
    // leaves B and C paired.
    if (APawn* Mate = Pawn->PawnCoop; Mate && Mate->PawnCoop == Pawn)
        Mate->PawnCoop = nullptr;
    Pawn->PawnCoop = nullptr;
}

void ReplicateCoopMate(APawn* Pawn, APawn* Mate)
{
    if (!Pawn)
        return;
    if (!Mate)
    {
        UnlinkCoopMates(Pawn);
        return;
    }
    // A report can swap an existing mate but not start a pairing, so one that arrives after the
    // link was cut changes nothing.
    if (!Pawn->PawnCoop)
        return;
    Pawn->PawnCoop = Mate;
    // Former mates are not touched and may still name either pawn, which is why unlinking checks
    // the back link first.
    if (Mate->PawnCoop)
        Mate->PawnCoop = Pawn;
}

namespace
{
void execSendCoopTypeToServer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const int32_t Type = P.Get<int32_t>();
    if (auto* C = Cast<AController>(Object); C && C->Pawn)
        C->Pawn->iCoopType = Type;
}

void execReplicateCoopMateToServer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // An object that is not a pawn becomes null here, and ReplicateCoopMate takes that as a
    // request to unlink.
    APawn* Mate = Cast<APawn>(P.Get<UObject*>());
    if (auto* C = Cast<AController>(Object))
        ReplicateCoopMate(C->Pawn, Mate);
}

const FNativeFunctionRow Rows[] = {
    {1818, &execSendCoopTypeToServer, u"AController", u"execSendCoopTypeToServer"},
    {1819, &execReplicateCoopMateToServer, u"AController", u"execReplicateCoopMateToServer"},
};
} // namespace

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    Count = int32_t(std::size(Rows));
    return Rows;
}
} // namespace CoopLinks
