#pragma once
// The input's service for the engine's start-up (EngineServices.h).

class FInputServices;

FInputServices& GetInputServices();
