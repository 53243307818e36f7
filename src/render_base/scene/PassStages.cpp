/*
 * Defines the single shared stage range, initially (0, 2).
 */
#include "render_base/scene/PassStages.h"

FPassStageRange GPassStages;
