/*
 * Checks the state a Direct3D 9 device keeps: its starting values, what the setters store, which
 * arguments they refuse, and which settings change others. Each test gets a new 64 by 48 windowed
 * device from the fixture, so no state carries over to the next one. Results are read back through
 * the getters, and nothing is drawn. References that a test creates or receives have to be
 * released before teardown, which expects the device's count to reach zero.
 */
#include <cstring>

#include "direct3d9/device_fixture.h"

namespace scanblur {
namespace {

using StateTest = DeviceTest;

TEST_F(StateTest, RenderStatesStartAtThePlatformDefaults) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } cases[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},  // the device has an automatic depth-stencil surface
      {D3DRS_FILLMODE, D3DFILL_SOLID},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_ALPHABLENDENABLE, FALSE},
      {D3DRS_FOGEND, FloatBits(1.0f)},
      {D3DRS_FOGDENSITY, FloatBits(1.0f)},
      {D3DRS_STENCILMASK, 0xFFFFFFFF},
      {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
      {D3DRS_LIGHTING, TRUE},
      {D3DRS_CLIPPING, TRUE},
      {D3DRS_COLORVERTEX, TRUE},
      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
      {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
      {D3DRS_POINTSIZE, FloatBits(1.0f)},
      {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_SCISSORTESTENABLE, FALSE},
      {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
  };
  for (const Case& c : cases) {
    // A filler that matches no expected value, so a getter that reports success without writing is
    // caught.
    DWORD value = 0xDEADBEEF;
    ASSERT_EQ(D3D_OK, device->GetRenderState(c.state, &value)) << c.state;
    EXPECT_EQ(c.value, value) << "render state " << c.state;
  }
}

TEST_F(StateTest, WithoutAutomaticDepthTheZBufferStartsOff) {
  D3DPRESENT_PARAMETERS p = WindowedParameters(window);
  p.EnableAutoDepthStencil = FALSE;
  ASSERT_EQ(D3D_OK, Recreate(p));
  // Starts at a value other than the expected zero, so the getter has to write it.
  DWORD value = 1;
  device->GetRenderState(D3DRS_ZENABLE, &value);
  EXPECT_EQ(static_cast<DWORD>(D3DZB_FALSE), value);
  // A marker that is never dereferenced. It shows that the failing call sets the pointer to null.
  IDirect3DSurface9* depth = reinterpret_cast<IDirect3DSurface9*>(1);
  EXPECT_EQ(D3DERR_NOTFOUND, device->GetDepthStencilSurface(&depth));
  EXPECT_EQ(nullptr, depth);
}

// The table samples different stages because some defaults depend on the stage: the colour
// operation is modulate on stage 0 but disabled on stage 1, and the texture coordinate index
// equals the stage number, as 5 on stage 5.
TEST_F(StateTest, StageAndSamplerStatesStartPerStage) {
  struct Case {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
  } cases[] = {
      {0, D3DTSS_COLOROP, D3DTOP_MODULATE},   {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
      {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {7, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
      {3, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {3, D3DTSS_COLORARG2, D3DTA_CURRENT},
      {5, D3DTSS_TEXCOORDINDEX, 5},           {2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
      {4, D3DTSS_RESULTARG, D3DTA_CURRENT},
  };
  for (const Case& c : cases) {
    DWORD value = 0xDEADBEEF;
    ASSERT_EQ(D3D_OK, device->GetTextureStageState(c.stage, c.type, &value));
    EXPECT_EQ(c.value, value) << "stage " << c.stage << " state " << c.type;
  }
  // Covers both ends of the 0 to 15 range and one vertex texture sampler, whose number lies
  // outside it.
  for (DWORD sampler : {0u, 15u, static_cast<DWORD>(D3DVERTEXTEXTURESAMPLER2)}) {
    // Each starting value differs from the expected default, so an unwritten result fails.
    DWORD address = 0, mag = 0, mip = 9;
    device->GetSamplerState(sampler, D3DSAMP_ADDRESSU, &address);
    device->GetSamplerState(sampler, D3DSAMP_MAGFILTER, &mag);
    device->GetSamplerState(sampler, D3DSAMP_MIPFILTER, &mip);
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_WRAP), address);
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_POINT), mag);
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_NONE), mip);
  }
}

TEST_F(StateTest, SettersRoundTripAndBadArgumentsChangeNothing) {
  EXPECT_EQ(D3D_OK, device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE));
  EXPECT_EQ(D3D_OK, device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD));
  EXPECT_EQ(D3D_OK, device->SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR));
  // One variable serves three reads. The expected values differ, so a result left over from the
  // read before would fail.
  DWORD value = 0;
  device->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_NONE), value);
  device->GetTextureStageState(2, D3DTSS_COLOROP, &value);
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), value);
  device->GetSamplerState(3, D3DSAMP_MINFILTER, &value);
  EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), value);

  // The lambdas capture nothing, so they convert to plain function pointers and take the device as
  // an argument.
  struct Case {
    const char* name;
    HRESULT (*call)(IDirect3DDevice9*);
  } invalid[] = {
      {"render state gap",
       [](IDirect3DDevice9* d) { return d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(10), 1); }},
      {"render state past the end",
       [](IDirect3DDevice9* d) { return d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(400), 1); }},
      {"ninth stage", [](IDirect3DDevice9* d) { return d->SetTextureStageState(8, D3DTSS_COLOROP, 1); }},
      {"stage state gap",
       [](IDirect3DDevice9* d) { return d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(12), 1); }},
      {"sampler 16", [](IDirect3DDevice9* d) { return d->SetSamplerState(16, D3DSAMP_MINFILTER, 1); }},
      {"sampler state 0",
       [](IDirect3DDevice9* d) { return d->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(0), 1); }},
      {"transform 4",
       [](IDirect3DDevice9* d) {
         // The matrix pointer is valid, which leaves the transform number as the reason for
         // refusal.
         D3DMATRIX m = {};
         return d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(4), &m);
       }},
      {"null matrix", [](IDirect3DDevice9* d) { return d->SetTransform(D3DTS_VIEW, nullptr); }},
      {"null material", [](IDirect3DDevice9* d) { return d->SetMaterial(nullptr); }},
      {"clip plane 6",
       [](IDirect3DDevice9* d) {
         // Clip planes are numbered from 0 to 5, so 6 is the first one past the end.
         float plane[4] = {1, 0, 0, 0};
         return d->SetClipPlane(6, plane);
       }},
      {"viewport outside the target",
       [](IDirect3DDevice9* d) {
         // X 10 plus width 60 reaches 70, past the 64 pixel target, while 10 + 20 = 30 fits its
         // height.
         D3DVIEWPORT9 v = {10, 10, 60, 20, 0.0f, 1.0f};
         return d->SetViewport(&v);
       }},
      {"viewport depth above one",
       [](IDirect3DDevice9* d) {
         D3DVIEWPORT9 v = {0, 0, 8, 8, 0.0f, 1.5f};
         return d->SetViewport(&v);
       }},
      {"inverted scissor",
       [](IDirect3DDevice9* d) {
         // The left edge, 10, lies beyond the right edge, 5.
         RECT r = {10, 0, 5, 5};
         return d->SetScissorRect(&r);
       }},
      {"reserved FVF bits", [](IDirect3DDevice9* d) { return d->SetFVF(D3DFVF_XYZ | 0x2000); }},
      {"nine texture coordinate sets", [](IDirect3DDevice9* d) { return d->SetFVF(D3DFVF_XYZ | 0x900); }},
      {"stream 16", [](IDirect3DDevice9* d) { return d->SetStreamSource(16, nullptr, 0, 0); }},
      {"vertex constants past 256",
       [](IDirect3DDevice9* d) {
         // Two registers of four floats from 255 would need 255 and 256, and 255 is the last one.
         // The start alone is valid, so the check has to include the count.
         float c[8] = {};
         return d->SetVertexShaderConstantF(255, c, 2);
       }},
      {"pixel constants past 224",
       [](IDirect3DDevice9* d) {
         // Pixel constants run from 0 to 223, so even a single register at 224 is out of range.
         float c[4] = {};
         return d->SetPixelShaderConstantF(224, c, 1);
       }},
      {"null constants", [](IDirect3DDevice9* d) { return d->SetPixelShaderConstantI(0, nullptr, 1); }},
      {"light of no type",
       [](IDirect3DDevice9* d) {
         // Zeroing leaves the type at 0, and the valid light types start at 1.
         D3DLIGHT9 light = {};
         return d->SetLight(0, &light);
       }},
      {"render target 4", [](IDirect3DDevice9* d) { return d->SetRenderTarget(4, nullptr); }},
      {"no first render target", [](IDirect3DDevice9* d) { return d->SetRenderTarget(0, nullptr); }},
  };
  for (const Case& c : invalid) EXPECT_EQ(D3DERR_INVALIDCALL, c.call(device)) << c.name;
  // The refused viewports and FVF codes must have left the starting state: the full back buffer
  // and no FVF.
  D3DVIEWPORT9 viewport;
  device->GetViewport(&viewport);
  EXPECT_EQ(64u, viewport.Width);
  EXPECT_EQ(48u, viewport.Height);
  DWORD fvf = 1;
  device->GetFVF(&fvf);
  EXPECT_EQ(0u, fvf);
}

TEST_F(StateTest, TransformsStartAsIdentityAndMultiplyAppliesTheGivenMatrixFirst) {
  D3DMATRIX m;
  // Reads a world matrix that no call has set, to show that the higher palette entries start as
  // identity too.
  ASSERT_EQ(D3D_OK, device->GetTransform(D3DTS_WORLDMATRIX(17), &m));
  EXPECT_EQ(1.0f, m._11);
  EXPECT_EQ(0.0f, m._12);
  EXPECT_EQ(1.0f, m._44);
  D3DMATRIX scale = {}, translate = {};
  scale._11 = scale._22 = scale._33 = 2.0f;
  scale._44 = 1.0f;
  translate._11 = translate._22 = translate._33 = translate._44 = 1.0f;
  translate._41 = 5.0f;
  device->SetTransform(D3DTS_VIEW, &translate);
  // The given matrix goes on the left of the stored one, giving scale times translate. The
  // opposite order would double the offset to 10.
  device->MultiplyTransform(D3DTS_VIEW, &scale);
  device->GetTransform(D3DTS_VIEW, &m);
  EXPECT_EQ(2.0f, m._11);
  EXPECT_EQ(5.0f, m._41);  // scaled first, then moved: the offset stays 5
}

TEST_F(StateTest, EnablingANeverSetLightGivesTheDefaultLight) {
  // No SetLight came before, so this call itself has to create the light's record.
  ASSERT_EQ(D3D_OK, device->LightEnable(3, TRUE));
  D3DLIGHT9 light;
  ASSERT_EQ(D3D_OK, device->GetLight(3, &light));
  EXPECT_EQ(D3DLIGHT_DIRECTIONAL, light.Type);
  EXPECT_EQ(1.0f, light.Diffuse.r);
  EXPECT_EQ(1.0f, light.Diffuse.g);
  EXPECT_EQ(1.0f, light.Diffuse.b);
  EXPECT_EQ(0.0f, light.Direction.x);
  EXPECT_EQ(0.0f, light.Direction.y);
  EXPECT_EQ(1.0f, light.Direction.z);
  BOOL enabled = FALSE;
  device->GetLightEnable(3, &enabled);
  EXPECT_TRUE(enabled);
  // Light 4 was neither set nor enabled, so it has no record to return.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetLight(4, &light));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetLightEnable(4, &enabled));

  // A set light keeps its record and starts disabled; at most eight lights are on at once.
  D3DLIGHT9 point = {};
  point.Type = D3DLIGHT_POINT;
  point.Range = 10.0f;
  ASSERT_EQ(D3D_OK, device->SetLight(100, &point));
  device->GetLightEnable(100, &enabled);
  EXPECT_FALSE(enabled);
  // Lights 10 to 16 are seven, and light 3 is still on, which makes eight. Light 100 would be the
  // ninth.
  for (DWORD i = 10; i < 17; ++i) ASSERT_EQ(D3D_OK, device->LightEnable(i, TRUE));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->LightEnable(100, TRUE));
  EXPECT_EQ(D3D_OK, device->LightEnable(3, TRUE));  // already on: still eight
  // Turning one light off frees a place, so the call refused above now succeeds.
  EXPECT_EQ(D3D_OK, device->LightEnable(10, FALSE));
  EXPECT_EQ(D3D_OK, device->LightEnable(100, TRUE));
  // Enabling creates a default directional light only where none was set, so the point light must
  // still be here.
  device->GetLight(100, &light);
  EXPECT_EQ(D3DLIGHT_POINT, light.Type);
}

TEST_F(StateTest, SettingTheFirstRenderTargetCoversItWithTheViewport) {
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(D3D_OK,
            device->CreateRenderTarget(32, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
  // Every field differs from what the new target should bring, so each check below would notice a
  // value that was not reset.
  D3DVIEWPORT9 small = {2, 3, 10, 10, 0.25f, 0.5f};
  ASSERT_EQ(D3D_OK, device->SetViewport(&small));
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, target));
  D3DVIEWPORT9 v;
  device->GetViewport(&v);
  EXPECT_EQ(0u, v.X);
  EXPECT_EQ(0u, v.Y);
  EXPECT_EQ(32u, v.Width);
  EXPECT_EQ(16u, v.Height);
  EXPECT_EQ(0.0f, v.MinZ);
  EXPECT_EQ(1.0f, v.MaxZ);
  RECT scissor;
  device->GetScissorRect(&scissor);
  // The scissor rectangle follows the new target's size along with the viewport.
  EXPECT_EQ(32, scissor.right);
  // A second target leaves the viewport alone.
  ASSERT_EQ(D3D_OK, device->SetViewport(&small));
  // Only target 0 sets the viewport, so X must still be 2 from the small one.
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(1, target));
  device->GetViewport(&v);
  EXPECT_EQ(2u, v.X);
  IDirect3DSurface9* got = nullptr;
  ASSERT_EQ(D3D_OK, device->GetRenderTarget(0, &got));
  EXPECT_EQ(target, got);
  // GetRenderTarget adds a reference for the caller, which has to be given back.
  got->Release();
  // Nothing was bound to slot 2, so there is no surface to hand out or release.
  EXPECT_EQ(D3DERR_NOTFOUND, device->GetRenderTarget(2, &got));
  target->Release();
}

TEST_F(StateTest, DeclarationAndFvfReplaceEachOther) {
  // The colour starts at byte 12 because the position before it takes three floats of 4 bytes.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &declaration));
  UINT count = 0;
  // With a null array the call only reports the count, which includes the end marker: two elements
  // and the end make 3.
  ASSERT_EQ(D3D_OK, declaration->GetDeclaration(nullptr, &count));
  EXPECT_EQ(3u, count);
  D3DVERTEXELEMENT9 back[3];
  declaration->GetDeclaration(back, &count);
  EXPECT_EQ(0, std::memcmp(elements, back, sizeof back));

  // An FVF is set first so that the declaration has something to replace. Otherwise the zero read
  // below would prove nothing.
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetVertexDeclaration(declaration);
  DWORD fvf = 1;
  device->GetFVF(&fvf);
  EXPECT_EQ(0u, fvf);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // A non-null marker, so the getter must write null itself once the FVF has replaced the
  // declaration.
  IDirect3DVertexDeclaration9* current = reinterpret_cast<IDirect3DVertexDeclaration9*>(1);
  device->GetVertexDeclaration(&current);
  EXPECT_EQ(nullptr, current);

  // Both elements are positions with usage index 0. Their offsets do not overlap, so the repeated
  // usage is what gets refused.
  const D3DVERTEXELEMENT9 duplicated[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
  IDirect3DVertexDeclaration9* bad = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexDeclaration(duplicated, &bad));
  EXPECT_EQ(nullptr, bad);
  // The test's reference is the last one, as the device let go of the declaration when the second
  // FVF was set.
  EXPECT_EQ(0u, declaration->Release());
}

}  // namespace
}  // namespace scanblur
