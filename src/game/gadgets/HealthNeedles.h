#pragma once
// The health needles: a quick-use gadget that heals its holder through the
// medical-kit effect, one charge a use, refused at full health or while
// knocked out.

#include "game/weapons/Gadget.h"

#include <cstdint>

class AHealthNeedles : public AGadget
{
    MG_DECLARE_CLASS(AHealthNeedles, AGadget, u"HealthNeedles")

public:
    AHealthNeedles() = default;
    static void StaticConstructor(UObject* DefaultObject);

    bool HasSecondaryAction() override;
    // Applies the kit and asks the server to spend the charge; 0.
    int32_t SecondaryAction() override;
    // The server's side: one charge spent.
    void ServerUseHealthNeedles() { UseCharge(1); }

    int32_t KitParamA = 0;
    int32_t KitParamB = 0;
    float fKitParamC = 0.0f;
};

const FNativeFunctionRow* GetHealthNeedlesNativeRows(int32_t& Count);
