// The generated luminance box filters: kernel sizes, weights, the text, and
// that the text compiles.

#include "D3DDeviceFixture.h"

#include "render_d3d9/shaders/LuminanceFilter.h"
#include "render_d3d9/shaders/ShadowProjectors.h"

using namespace d3d9test;

TEST(D3DLuminanceFilter, KernelsAndWeights)
{
    struct FCase
    {
        uint32_t W, H;
        int32_t GridY;
        int32_t IterationX, IterationY, FinalY;
        float IterationWeight, FinalWeight;
    };
    // An iteration kernel is an eighth of a grid cell: 1024 / 16 = 64 texels give 8, and 1280 / 16
    // = 80 give 10. At 64 / 16 = 4 the division would give 0, so 1 is used. A weight is width *
    // height / 4: 8 * 8 / 4 = 16 and 16 * 9 / 4 = 36.
    const FCase Cases[] = {
        {1024, 768, 12, 8, 8, 12, 16.0f, 48.0f},
        {1280, 720, 9, 10, 10, 9, 25.0f, 36.0f},
        // A back buffer smaller than the grid: at least one texel, never a weight of 0.
        {64, 48, 12, 1, 1, 12, 0.25f, 48.0f},
    };
    for (const FCase& Case : Cases)
    {
        const FLuminanceKernels K = LuminanceKernels(Case.W, Case.H, 16, Case.GridY);
        EXPECT_EQ(K.IterationX, Case.IterationX) << Case.W;
        EXPECT_EQ(K.IterationY, Case.IterationY) << Case.W;
        EXPECT_EQ(K.FinalX, 16);
        EXPECT_EQ(K.FinalY, Case.FinalY);
        float Weight = 0;
        GenerateLuminanceFilter(K.IterationX, K.IterationY, &Weight);
        // Exact comparison works because these quarters have an exact float value.
        EXPECT_EQ(Weight, Case.IterationWeight) << Case.W;
        GenerateLuminanceFilter(K.FinalX, K.FinalY, &Weight);
        EXPECT_EQ(Weight, Case.FinalWeight) << Case.W;
    }
}

TEST(D3DLuminanceFilter, TheGeneratedText)
{
    const std::string Eight = GenerateLuminanceFilter(8, 8);
    // rfind from position 0 can match at the start alone, so this checks that the text begins with
    // the declarations.
    EXPECT_EQ(Eight.rfind("half4 textureStep : register(c0);\nsampler2D texture0 : register(s0);\n", 0), 0u);
    // The loop visits -3, -1, 1 and 3; the bound lies a little above 3 so that rounding can't lose
    // the last step. Four steps each way make 16 samples, the divisor checked below.
    EXPECT_NE(Eight.find("  for(half i = -3.000000f ; i < 3.100000f ; i+=2.0f)\n"), std::string::npos);
    EXPECT_NE(Eight.find("    for(half j = -3.000000f ; j < 3.100000f ; j+=2.0f)\n"), std::string::npos);
    EXPECT_NE(Eight.find("  result /= 16.000000f;\n  return result;\n}\n"), std::string::npos);
    const std::string Odd = GenerateLuminanceFilter(16, 9);
    // Nine rows leave one over after four steps of two (-3.5, -1.5, 0.5, 2.5), and it is sampled
    // at 4.0. With 8 columns that is 8 * 4 full samples and 8 half ones, 32 + 4 = 36.
    EXPECT_NE(Odd.find("    for(half j = -3.500000f ; j < 2.600000f ; j+=2.0f)\n"), std::string::npos);
    EXPECT_NE(Odd.find("half2(i, 4.000000f)"), std::string::npos);
    EXPECT_NE(Odd.find("result /= 36.000000f;"), std::string::npos);
    // Nothing is cut however large the kernel.
    const std::string Large = GenerateLuminanceFilter(301, 301);
    EXPECT_NE(Large.find("return result;\n}\n"), std::string::npos);
}

using D3DLuminanceCompile = D3DDeviceTest;

TEST_F(D3DLuminanceCompile, TheFiltersCompileAndBecomeShaders)
{
    UD3DRenderDevice& D = Open(1024, 768);
    EXPECT_NE(D.Targets.LumIterationShader, nullptr);
    EXPECT_NE(D.Targets.LumFinalShader, nullptr);
    // The smallest kernel must compile too. The returned shader belongs to the caller, hence the
    // Release.
    IDirect3DPixelShader9* Tiny = CompileLuminanceFilter(D.Direct3DDevice, 1, 1);
    ASSERT_NE(Tiny, nullptr);
    Tiny->Release();
}

TEST(D3DShadowProjectors, IncludeHandlerAndTexts)
{
    EXPECT_NE(ProjectorIncludeText("basic.h"), nullptr);
    EXPECT_NE(ProjectorIncludeText("complete.h"), nullptr);
    // A name the handler doesn't know gives null instead of an empty text.
    EXPECT_EQ(ProjectorIncludeText("other.h"), nullptr);
    EXPECT_EQ(std::string(ProjectorIncludeText("basic.h")).find("sidtex2D"), std::string::npos);
    EXPECT_NE(std::string(ProjectorIncludeText("complete.h")).find("flotex2Dproj"), std::string::npos);
    for (bool Hardware : {false, true})
    {
        const std::string Basic = ProjectorShaderText(Hardware, false);
        EXPECT_NE(Basic.find("#include\"basic.h\""), std::string::npos);
        EXPECT_NE(Basic.find("sampler2D DepthTexture : register(s0);"), std::string::npos);
        const std::string Complete = ProjectorShaderText(Hardware, true);
        EXPECT_NE(Complete.find("sampler2D FloorTexture1 : register(s4);"), std::string::npos);
        EXPECT_NE(Complete.find("FloorEffectTextureCoords : TEXCOORD4"), std::string::npos);
    }
}

TEST_F(D3DLuminanceCompile, EveryShadowProjectorCombinationCompiles)
{
    UD3DRenderDevice& D = Open(320, 240);
    const FD3DShadowProjectors& P = D.Targets.ShadowProjectors;
    for (int32_t I = 0; I < 4; ++I)
    {
        EXPECT_NE(P.BasicOrtho[I], nullptr) << I;
        EXPECT_NE(P.BasicProj[I], nullptr) << I;
    }
    for (int32_t I = 0; I < 16; ++I)
    {
        EXPECT_NE(P.CompleteOrtho[I], nullptr) << I;
        EXPECT_NE(P.CompleteProj[I], nullptr) << I;
    }
    // ProjectedIsYuv 1, EffectIsYuv 0 is entry 2, a shader of its own.
    EXPECT_NE(P.BasicOrtho[2], P.BasicOrtho[0]);
}
