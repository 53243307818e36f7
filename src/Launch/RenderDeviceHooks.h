#pragma once
// Connects the Direct3D 9 render device to the platform client's viewports:
// their window, their resize operation and the client's display settings.

// Installs the device's viewport hooks (once, before the engine starts).
void InstallRenderDeviceHooks();
// Points the shader cache files at a folder under the machine's data
// folder (called by InstallRenderDeviceHooks).
void SetShaderCacheFolder();
