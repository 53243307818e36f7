#pragma once
// The input's service for the engine's start-up (EngineServices.h). A plain
// global, so that the engine's service table is filled before any code runs.

#include "engine/EngineServices.h"

class FInputBindingServices final : public FInputServices
{
public:
    void StartInputBindings() override;
};

extern FInputBindingServices GInputBindingServices;
