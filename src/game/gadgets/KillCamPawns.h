#pragma once
// The pawns the kill camera shows: each picks its body mesh by a skin
// number from its side's list; a number outside the list changes nothing.

#include "engine/actor/KillCamActor.h"

#include <cstdint>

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
