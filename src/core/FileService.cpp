#include "core/FileService.h"

// Installed by core start-up; null until then.
FFileService* GFileService = nullptr;
