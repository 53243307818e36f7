#include "controller/net/PositionRecordLog.h"

#include "controller/net/PawnCorrections.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/Class.h"
#include "pawn/core/PawnNetUpdates.h"

#include <algorithm>

namespace ControllerNet
{
namespace
{
// The window of the listing: long enough to hold a few records of a pawn at
// rest (one each 0.7 s), short enough to show a change of rate soon.
constexpr float ListedWindow = 2.0f;
} // namespace

void FPositionRecordLog::Add(float ServerTime)
{
    Stamps[Total % Kept] = ServerTime;
    ++Total;
}

FPositionRecordLog::FSummary FPositionRecordLog::Recent(float Window) const
{
    FSummary Out;
    const int32_t Held = std::min(Total, Kept);
    if (Held == 0)
        return Out;
    const float Latest = Stamps[(Total - 1) % Kept];
    float Earliest = Latest;
    float Later = Latest;
    // From the latest back while the stamps stay within the window.
    for (int32_t Back = 0; Back < Held; ++Back)
    {
        const float Stamp = Stamps[(Total - 1 - Back) % Kept];
        if (!(Latest - Stamp <= Window))
            break;
        Out.LargestGap = std::max(Out.LargestGap, Later - Stamp);
        Later = Stamp;
        Earliest = Stamp;
        ++Out.Count;
    }
    if (Out.Count > 1)
        Out.MeanInterval = (Latest - Earliest) / float(Out.Count - 1);
    return Out;
}

bool DescribePositionRecords(AActor& Actor, FString& Out)
{
    auto* Pawn = Cast<APawn>(&Actor);
    const FPawnNetState* State = Pawn ? FindPawnNetState(Pawn) : nullptr;
    // A server lists what it sent of the pawn to the other players.
    FString Sent;
    const bool bSent = Pawn && PawnNet::DescribeSentRecords(Pawn, Sent);
    if (!State || (State->PositionRecords.Total == 0 && State->CorrectionsReceived == 0))
    {
        if (bSent)
            Out = Sent;
        return bSent;
    }
    const FPositionRecordLog& Log = State->PositionRecords;
    const FPositionRecordLog::FSummary Recent = Log.Recent(ListedWindow);
    const float Last = Log.Total > 0 ? Log.Stamps[(Log.Total - 1) % FPositionRecordLog::Kept] : 0.0f;
    Out = FString::FromFormat(u"records %i recent %i interval %.3f largest %.3f last %.3f corrections %i", Log.Total,
                              Recent.Count, double(Recent.MeanInterval), double(Recent.LargestGap), double(Last),
                              State->CorrectionsReceived);
    if (bSent)
        (Out += u" ") += Sent;
    return true;
}
} // namespace ControllerNet
