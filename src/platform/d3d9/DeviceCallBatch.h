#pragma once
// Holds a device's call lock across a run of calls from one thread, so the
// calls inside take no lock of their own. A draw makes several device calls
// (states, constants, the draw itself); each would otherwise lock and unlock
// the device. Batches nest; a device this layer did not make is left alone.

#include "platform/d3d9/D3D9.h"

#include <mutex>

namespace plat::d3d9
{
class FDevice;

class FDeviceCallBatch
{
public:
    explicit FDeviceCallBatch(IDirect3DDevice9* Device);
    ~FDeviceCallBatch();
    FDeviceCallBatch(const FDeviceCallBatch&) = delete;
    FDeviceCallBatch& operator=(const FDeviceCallBatch&) = delete;

private:
    std::unique_lock<std::recursive_mutex> Lock;
    FDevice* Outer = nullptr;
    bool Held = false;
};
} // namespace plat::d3d9
