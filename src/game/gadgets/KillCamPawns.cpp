/*
 * Turns a skin number into a mesh path through one fixed table per side and puts the loaded mesh
 * on the kill camera's pawn. SetSkin gets the path from its side's lookup and hands it to
 * ApplyMesh; a null path or a failed load leaves the actor as it was.
 */
#include "game/gadgets/KillCamPawns.h"

#include "object/objects/Class.h"

#include <iterator>

MG_IMPLEMENT_CLASS(AKillCamPawnMerc)
MG_IMPLEMENT_CLASS(AKillCamPawnSpy)

namespace
{
constexpr const char16_t* MercMeshes[] = {
    u"MGX_PERSO.MERC_01_MGX",
    u"MGX_PERSO.MERC_02_MGX",
    u"MGX_PERSO.MERC_03_MGX",
    u"MGX_PERSO.SWAT_Q9",
};
constexpr const char16_t* SpyMeshes[] = {
    u"MGX_PERSO.SPY_01_MGX",   u"MGX_PERSO.SPY_02_MGX",   u"MGX_PERSO.SPY_03_MGX",
    u"MGX_PERSO.VELKA_01_MGX", u"MGX_PERSO.VELKA_02_MGX", u"MGX_PERSO.VELKA_03_MGX",
};

template <size_t N>
const char16_t* PathOf(const char16_t* const (&Paths)[N], int32_t Skin)
{
    // The range test comes before the indexing: with the four mercenary paths, 3 gives the last
    // one, while 4 and -1 give null.
    return Skin >= 0 && Skin < int32_t(N) ? Paths[Skin] : nullptr;
}

// The mesh at the path, when it can be found or loaded; a missing one keeps
// the actor's mesh.
void ApplyMesh(AActor* Actor, const char16_t* Path)
{
    if (!Path)
        return;
    if (UObject* Mesh = UObject::LoadObjectByPath(UObject::StaticClass(), nullptr, Path))
        Actor->SetMesh(Mesh);
}
} // namespace

const char16_t* KillCamMercMeshPath(int32_t Skin)
{
    return PathOf(MercMeshes, Skin);
}

const char16_t* KillCamSpyMeshPath(int32_t Skin)
{
    return PathOf(SpyMeshes, Skin);
}

void AKillCamPawnMerc::SetSkin(int32_t Skin)
{
    ApplyMesh(this, KillCamMercMeshPath(Skin));
}

void AKillCamPawnSpy::SetSkin(int32_t Skin)
{
    ApplyMesh(this, KillCamSpyMeshPath(Skin));
}
