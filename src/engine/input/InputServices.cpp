/*
 * Forwards the engine's start-up call to the registration of UInput's properties.
 */
#include "engine/input/InputServices.h"

#include "engine/input/Input.h"

FInputBindingServices GInputBindingServices;

void FInputBindingServices::StartInputBindings()
{
    UInput::StaticRegisterProperties();
}
