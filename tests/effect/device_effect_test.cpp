// Effects drawn by the real device: the programs, constants and samplers an effect binds reach
// the pipeline and give the picture the effect's arithmetic says.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3dx9.h"
#include "support/rendering_device.h"

namespace {

// The layout has to match D3DFVF_XYZ | D3DFVF_TEX1: three position floats followed by two texture
// coordinates, 20 bytes without padding. The size is also passed as the stride.
struct SceneVertex {
  float x, y, z, u, v;
};

// Shade divides the picture at u = 0.5. The right part depends only on Tint and the left part on
// the texture and Scale, so each kind of parameter can be checked by a single pixel.
const char* kEffect = R"(
texture Image;
float4 Tint;
float Scale = 1;
sampler ImageSampler = sampler_state { Texture = <Image>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
struct VOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
VOut Through(float3 position : POSITION, float2 uv : TEXCOORD0) { VOut o; o.position = float4(position, 1); o.uv = uv; return o; }
float4 Shade(float2 uv : TEXCOORD0) : COLOR {
  float4 texel = tex2D(ImageSampler, uv);
  if (uv.x > 0.5) return Tint;
  return texel * Scale;
}
technique T { pass P { ZEnable = FALSE; CullMode = None; VertexShader = compile vs_1_1 Through(); PixelShader = compile ps_2_0 Shade(); } }
)";

TEST(DeviceEffect, PassDrawsWithItsProgramsConstantsAndTexture) {
  scanblur_test::RenderingDevice rendering(64, 64);
  ASSERT_EQ(rendering.status(), S_OK);
  IDirect3DDevice9* device = rendering.get();
  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  ASSERT_EQ(D3DXCreateEffect(device, kEffect, static_cast<UINT>(std::strlen(kEffect)), nullptr, nullptr, 1, nullptr, &effect, &errors), S_OK)
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  // A 2 x 1 texture: left texel red, right texel green.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
  // The texture has one row, so both texels can be written by index without using Pitch.
  static_cast<DWORD*>(locked.pBits)[0] = 0xFFFF0000;
  static_cast<DWORD*>(locked.pBits)[1] = 0xFF00FF00;
  texture->UnlockRect(0);
  effect->SetTexture(effect->GetParameterByName(nullptr, "Image"), texture);
  D3DXVECTOR4 tint(0, 0, 1, 1);
  effect->SetVector("Tint", &tint);
  // This replaces the initial value of 1 in the effect text, so a picture at full strength would
  // mean that the new value was lost.
  effect->SetFloat("Scale", 0.5f);

  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(device->BeginScene(), S_OK);
  effect->SetTechnique("T");
  effect->Begin(nullptr, 0);
  effect->Pass(0);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  // The fan runs bottom right, bottom left, top left, top right. u grows from 0 at the left to 1
  // at the right, which places the red texel on the left.
  const SceneVertex quad[4] = {{1, -1, 0.1f, 1, 1}, {-1, -1, 0.1f, 0, 1}, {-1, 1, 0.1f, 0, 0}, {1, 1, 0.1f, 1, 0}};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(SceneVertex)), S_OK);
  effect->End();
  device->EndScene();

  // Column 10 of 64 has u of about 0.16 and shows red times 0.5, which is 127.5 and rounds to
  // 0x80. Column 50 has u of about 0.8 and shows the blue tint. Alpha is masked off because Scale
  // halves it on the left as well.
  scanblur_test::Picture picture = rendering.ReadBackBuffer();
  ASSERT_EQ(picture.width, 64u);
  // Left half: the red texel at half strength; right half: the tint.
  EXPECT_EQ(picture.at(10, 30) & 0xFFFFFF, 0x800000u) << std::hex << picture.at(10, 30);
  EXPECT_EQ(picture.at(50, 30) & 0xFFFFFF, 0x0000FFu) << std::hex << picture.at(50, 30);
  texture->Release();
  EXPECT_EQ(effect->Release(), 0u);
}

}  // namespace
