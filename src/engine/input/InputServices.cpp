#include "engine/input/InputServices.h"

#include "engine/EngineServices.h"
#include "engine/input/Input.h"

namespace
{
class FInputBindingServices final : public FInputServices
{
public:
    void StartInputBindings() override { UInput::StaticRegisterProperties(); }
};
} // namespace

FInputServices& GetInputServices()
{
    static FInputBindingServices Services;
    return Services;
}
