// The render base's class records and native bodies.

#include "render_base/RenderBaseClasses.h"

#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectFlags.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasNatives.h"
#include "render_base/canvas/Font.h"
#include "render_base/curves/Curve.h"
#include "render_base/device/NullRenderDevice.h"
#include "render_base/materials/AnimatedMaterial.h"
#include "render_base/materials/BlendModifiers.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/ScriptedTexture.h"
#include "render_base/materials/SharedObjects.h"
#include "render_base/materials/Texture.h"
#include "render_base/resources/RenderBuffers.h"
#include "render_base/resources/VertexPool.h"
#include "render_base/scene/ConvexVolumePrimitive.h"
#include "render_base/viewport/ViewportBase.h"

#include <vector>

namespace
{
// Each row pairs a C++ class with its class flags. The four base classes UMaterial,
// URenderedMaterial, UBitmapMaterial and URenderResource carry CLASS_Abstract, UNullRenderDevice
// carries CLASS_Config, and the rest pass 0. A native class added to the render base needs a row
// here, or GetRenderBaseNativeRecords does not offer it.
const FNativeClassRow RenderBaseRows[] = {
    NativeClassRow<UNullRenderDevice>(CLASS_Config),
    NativeClassRow<UCanvas>(0),
    NativeClassRow<UFont>(0),
    NativeClassRow<UCurve>(0),
    NativeClassRow<UMaterial>(CLASS_Abstract),
    NativeClassRow<URenderedMaterial>(CLASS_Abstract),
    NativeClassRow<UBitmapMaterial>(CLASS_Abstract),
    NativeClassRow<UTexture>(0),
    NativeClassRow<UScriptedTexture>(0),
    NativeClassRow<UPalette>(0),
    NativeClassRow<UBitmapAnimation>(0),
    NativeClassRow<UModifier>(0),
    NativeClassRow<UFinalBlend>(0),
    NativeClassRow<UColorModifier>(0),
    NativeClassRow<UOpacityModifier>(0),
    NativeClassRow<UShader>(0),
    NativeClassRow<ULitSpecularMaterial>(0),
    NativeClassRow<UNormalMappedMaterial>(0),
    NativeClassRow<UCombiner>(0),
    NativeClassRow<UConstantMaterial>(0),
    NativeClassRow<UConstantColor>(0),
    NativeClassRow<UFadeColor>(0),
    NativeClassRow<UEMFChannelTextures>(0),
    NativeClassRow<UTexCoordMaterial>(0),
    NativeClassRow<UTexModifier>(0),
    NativeClassRow<UTexPanner>(0),
    NativeClassRow<UTexPannerTriggered>(0),
    NativeClassRow<UTexFriendlyPanner>(0),
    NativeClassRow<UTexScaler>(0),
    NativeClassRow<UTexRotator>(0),
    NativeClassRow<UTexOscillator>(0),
    NativeClassRow<UTexOscillatorTriggered>(0),
    NativeClassRow<UTexEnvMap>(0),
    NativeClassRow<UTexMatrix>(0),
    NativeClassRow<UTexCoordSource>(0),
    NativeClassRow<UMaterialSwitch>(0),
    NativeClassRow<UMaterialSequence>(0),
    NativeClassRow<UModernMaterial>(0),
    NativeClassRow<UDiffuseModernMaterial>(0),
    NativeClassRow<UDiffuseSpecularModernMaterial>(0),
    NativeClassRow<UDiffuseSpecularMaskModernMaterial>(0),
    NativeClassRow<UDiffuseSpecularMaskNormalMapModernMaterial>(0),
    NativeClassRow<UBasicModernMaterial>(0),
    NativeClassRow<UEmissiveModernMaterial>(0),
    NativeClassRow<UBiNormalModernMaterial>(0),
    NativeClassRow<UTranspBasicModernMaterial>(0),
    NativeClassRow<UTranspEmissiveModernMaterial>(0),
    NativeClassRow<UEvolvedModernMaterial>(0),
    NativeClassRow<UMultiBasicModernMaterial>(0),
    NativeClassRow<URenderResource>(CLASS_Abstract),
    NativeClassRow<UIndexBuffer>(0),
    NativeClassRow<USkinVertexBuffer>(0),
    NativeClassRow<UConvexVolume>(0),
};
} // namespace

const FNativeClassRow* GetRenderBaseNativeRecords(int32_t& Count)
{
    // The count comes from the array itself, so a new row needs no other change. The caller gets a
    // pointer to static storage and must not free it.
    Count = int32_t(sizeof(RenderBaseRows) / sizeof(RenderBaseRows[0]));
    return RenderBaseRows;
}

// The joined table is built on the first call and kept. Later calls return the same pointer, which
// stays valid because the vector is never changed after it is built.
const FNativeFunctionRow* GetRenderBaseNativeBodies(int32_t& Count)
{
    // The canvas's and the scripted texture's rows in one table.
    static const std::vector<FNativeFunctionRow> Rows = []
    {
        std::vector<FNativeFunctionRow> All;
        // Both getters must have the same signature, since the braces form one list of function
        // pointers. A further source of native rows is added by naming its getter here; the rows
        // keep the order of this list.
        for (auto* Get : {&GetCanvasNativeRows, &GetScriptedTextureNativeRows})
        {
            // The getter reports its row count through N, and the range Part to Part + N is
            // copied. A getter that reports 0 adds nothing.
            int32_t N = 0;
            const FNativeFunctionRow* Part = Get(N);
            All.insert(All.end(), Part, Part + N);
        }
        return All;
    }();
    Count = int32_t(Rows.size());
    return Rows.data();
}

void ResetRenderBaseState()
{
    // Only shared run-time state is cleared. The two row tables above are left alone, so pointers
    // and counts handed out earlier stay good after a reset.
    ResetSharedRenderObjects();
    FVertexPool::Reset();
    ResetForceFeedbackIds();
}
