#pragma once
// The pawns the kill camera shows: each picks its body mesh by a skin
// number from its side's list; a number outside the list changes nothing.

#include "engine/actor/Actor.h"

#include <cstdint>

// The kill camera's actors (package Engine): the skin operation is theirs.
class AKillCamActor : public AActor
{
    MG_DECLARE_CLASS(AKillCamActor, AActor, u"KillCamActor")

public:
    AKillCamActor() = default;
    virtual void SetSkin(int32_t) {}
};

class AKillCamPawnMerc : public AKillCamActor
{
    MG_DECLARE_CLASS(AKillCamPawnMerc, AKillCamActor, u"KillCamPawnMerc")

public:
    AKillCamPawnMerc() = default;
    void SetSkin(int32_t Skin) override;
};

class AKillCamPawnSpy : public AKillCamActor
{
    MG_DECLARE_CLASS(AKillCamPawnSpy, AKillCamActor, u"KillCamPawnSpy")

public:
    AKillCamPawnSpy() = default;
    void SetSkin(int32_t Skin) override;
};

// The mesh path of a skin number of either side, null outside the list.
const char16_t* KillCamMercMeshPath(int32_t Skin);
const char16_t* KillCamSpyMeshPath(int32_t Skin);
