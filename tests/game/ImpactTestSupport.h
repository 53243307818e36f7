#pragma once
// The members the game's script gives a pooled decal and a bullet impact
// type, for the script classes the impact tests make.

#include "engine/LevelTestSupport.h"

inline void DeclarePooledDecalMembers(ScriptAsm::FScriptClassBuilder& B)
{
    B.Member<UBoolProperty>(u"bDecalInUse");
    B.Member<UFloatProperty>(u"DecalScale");
    B.Member<UIntProperty>(u"DecalLevel");
    B.Member<UFloatProperty>(u"DecalSizes", 0, 5);
    B.Member<UObjectProperty>(u"ProjTexture");
}

inline void DeclareBulletTypeMembers(ScriptAsm::FScriptClassBuilder& B)
{
    B.Member<UIntProperty>(u"DecalLevel");
    B.Member<UFloatProperty>(u"DecalSizes", 0, 5);
    B.Member<UObjectProperty>(u"DecalMaterials", 0, 9);
    B.Member<UObjectProperty>(u"EffectClasses", 0, 31);
}
