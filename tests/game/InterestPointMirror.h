#pragma once
// The script side of InterestPoint that the replication of a point's state
// needs, declared over its C++ members as the game's script package does.

#include "engine/ActorScriptMirror.h"
#include "engine/actor/InterestPoint.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

// The timer delay, the replicated state name and the replicated "used" bit,
// each lying on its C++ member.
inline void DeclareInterestPointScriptMembers()
{
    UClass* Point = AInterestPoint::StaticClass();
    // The engine declares the replicated pair itself once actor replication is set up.
    if (FindNamedProperty(Point, u"iServerState"))
        return;
    const AInterestPoint* Defaults = static_cast<const AInterestPoint*>(Point->GetDefaultObject());
    UClass* Actor = AActor::StaticClass();
    const int32_t Alignment = Actor->GetStructAlignment(1);
    const int32_t Start = (Actor->GetValueBlockSize() + Alignment - 1) / Alignment * Alignment;
    FMirrorBuilder Builder(Point, Start);
    Builder.Float(u"TimerDelay", NativeMemberOffset(Defaults, &AInterestPoint::TimerDelay));
    Builder.Name(u"iServerState", NativeMemberOffset(Defaults, &AInterestPoint::iServerState))->PropFlags |=
        PropReplicated;
    Builder.Bools(NativeMemberOffset(Defaults, &AInterestPoint::InterestFlags), {nullptr, u"m_isUsedBySomeone"});
    Builder.Finish();
    FindNamedProperty(Point, u"m_isUsedBySomeone")->PropFlags |= PropReplicated;
    RelinkActorClassChains();
}
