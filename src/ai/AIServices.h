#pragma once
// The AI's services to the engine: the thinking thread, the game-thread
// update, forgetting destroyed actors, and the controllers' set-up.

// Installs the AI's services in GEngineServices (the engine's placeholder
// until then); Uninstall puts the previous ones back.
void InstallAIServices();
void UninstallAIServices();
