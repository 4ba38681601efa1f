// The frame: the scene drawn off screen into a floating-point image, filtered in place by a
// column pass and a row pass of one-line scenes, then shown with two insets and the overlay text.
#include <cstdio>

#include "demo/FilterDemoApp.h"

namespace {

// Field order and packing must match kSceneVertexFormat, since Direct3D reads the raw bytes with
// sizeof as the stride.
struct SceneVertex {
  float x, y, z;
  float u, v;
};

// Positions are in pixels and already transformed, with rhw 1, so the world, view and projection
// matrices do not apply.
struct ScreenVertex {
  float x, y, z, rhw;
  float u, v;
};

const DWORD kSceneVertexFormat = D3DFVF_XYZ | D3DFVF_TEX1;
const DWORD kScreenVertexFormat = D3DFVF_XYZRHW | D3DFVF_TEX1;
// Must equal the size of the off-screen surfaces. The line loops also hold it as the literals 256
// and 512.
const int kImageSize = 512;

}  // namespace

void FilterDemoApp::SaucerTransform(D3DXMATRIX* model) const {
  D3DXMATRIX offset, swing, centre;
  D3DXMatrixTranslation(&offset, 1.0f, 0.0f, 0.0f);
  D3DXMatrixRotationY(&swing, appTime);
  D3DXMatrixTranslation(&centre, 1.0f, 1.0f, 0.0f);
  // D3DX uses row vectors, so the leftmost matrix acts first. At time 0 the model's origin goes to
  // (1, 0, 0) and then (2, 1, 0); a quarter turn later it is at (1, 1, -1), before the scene's
  // transform. Swapping the first two factors would spin the model in place.
  D3DXMatrixMultiply(model, &offset, &swing);
  D3DXMatrixMultiply(model, model, &centre);
  D3DXMatrixMultiply(model, model, &world);
}

// Background: its textures, unlit.
void FilterDemoApp::DrawBackground() {
  // Selecting the texture alone ignores the vertex colour, so the lighting state left on by the
  // previous frame does not show.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  mapMesh->Render(device, true, true);
}

// Flying model: its lit vertex colour under the default light.
void FilterDemoApp::DrawSaucer() {
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  // With no ambient term, the global ambient colour adds nothing to the light enabled below.
  device->SetRenderState(D3DRS_AMBIENT, 0);
  // Enabling an index that has had no SetLight gives it Direct3D's default, a white directional
  // light along +z.
  device->LightEnable(0, TRUE);
  D3DXMATRIX model;
  SaucerTransform(&model);
  device->SetTransform(D3DTS_WORLD, &model);
  ufoMesh->Render(device, true, true);
}

// Works in two halves: the first draws and filters the off-screen image, the second shows it. If
// the first BeginScene fails, the second half still runs with whatever the image holds.
HRESULT FilterDemoApp::RenderFrame() {
  if (SUCCEEDED(device->BeginScene())) {
    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    D3DVIEWPORT9 savedViewport;
    // Both getters add a reference, which is released once the surfaces have been put back.
    device->GetRenderTarget(0, &savedTarget);
    device->GetDepthStencilSurface(&savedDepth);
    device->GetViewport(&savedViewport);

    D3DVIEWPORT9 imageViewport = {0, 0, (DWORD)kImageSize, (DWORD)kImageSize, 0.0f, 1.0f};
    device->SetRenderTarget(0, sceneSurface);
    device->SetDepthStencilSurface(sceneDepth);
    // Has to follow SetRenderTarget, which resets the viewport to the whole target.
    device->SetViewport(&imageViewport);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);

    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);

    // The background uses the world transform set above, and DrawSaucer replaces it, so this order
    // matters.
    DrawBackground();
    DrawSaucer();
    device->EndScene();

    // Depth testing would reject filter lines lying behind what the scene left in the depth
    // buffer.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);

    effect->SetTechnique(technique);
    effect->Begin(nullptr, 0);
    device->SetFVF(kSceneVertexFormat);
    effect->SetTexture(srcMapParam, sceneTexture);
    effect->SetTexture(weightMapParam, weightTexture);
    effect->Pass(0);
    // sceneSurface is level 0 of sceneTexture, so the pass reads the image it writes and a column
    // may see the results of earlier ones. The order of the lines and the separate scene for each
    // are therefore part of the filter.
    for (int i = 0; i < kImageSize; ++i) {  // column i, top to bottom
      // Clip space is 2 units wide for 512 pixels, so one column is 1/256. Column 0 gives x = -1
      // and u = 0, column 256 gives x = 0 and u = 0.5.
      float x = (float)i / 256.0f - 1.0f, u = (float)i / 512.0f;
      SceneVertex line[2] = {{x, 1.0f, 0.1f, u, 0.0f}, {x, -1.0f, 0.1f, u, 1.0f}};
      device->BeginScene();
      device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(SceneVertex));
      device->EndScene();
    }
    // The row pass takes the column pass's output as its input, so it cannot start earlier.
    effect->Pass(1);
    for (int i = 0; i < kImageSize; ++i) {  // row i, left to right
      // Clip-space y points up while v points down, hence the subtraction: row 128 gives y = 0.5
      // and v = 0.25.
      float y = 1.0f - (float)i / 256.0f, v = (float)i / 512.0f;
      SceneVertex line[2] = {{-1.0f, y, 0.1f, 0.0f, v}, {1.0f, y, 0.1f, 1.0f, v}};
      device->BeginScene();
      device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(SceneVertex));
      device->EndScene();
    }
    effect->End();

    // Target first, viewport last, because setting the target overwrites the viewport.
    device->SetRenderTarget(0, savedTarget);
    device->SetDepthStencilSurface(savedDepth);
    device->SetViewport(&savedViewport);
    if (savedTarget) savedTarget->Release();
    if (savedDepth) savedDepth->Release();
  }

  if (FAILED(device->BeginScene())) return S_OK;
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00404080, 1.0f, 0);
  if (effect) {
    effect->SetTechnique(technique);
    effect->Begin(nullptr, 0);
    effect->Pass(2);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetFVF(kSceneVertexFormat);
    effect->SetTexture(srcMapParam, sceneTexture);
    // Covers all of clip space, so the square image is stretched to the back buffer's shape. The
    // corners run clockwise, which default culling treats as front-facing.
    SceneVertex quad[4] = {
        {1.0f, -1.0f, 0.1f, 1.0f, 1.0f},
        {-1.0f, -1.0f, 0.1f, 0.0f, 1.0f},
        {-1.0f, 1.0f, 0.1f, 0.0f, 0.0f},
        {1.0f, 1.0f, 0.1f, 1.0f, 0.0f},
    };
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(SceneVertex));
    effect->End();
  }

  // Turned back on here for the next frame's models, because the filter passes switched both off.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Both shaders are removed so that the insets go through the fixed pipeline and the texture
  // stages set above.
  device->SetVertexShader(nullptr);
  device->SetFVF(kScreenVertexFormat);
  device->SetPixelShader(nullptr);

  for (int k = 0; k < 2; ++k) {
    // The insets stack down the left edge: the filtered image at y 0 to 128, the weight map at 128
    // to 256.
    float top = 128.0f * (float)k, bottom = 128.0f * (float)(k + 1);
    ScreenVertex inset[4] = {
        {0.0f, top, 0.0f, 1.0f, 0.0f, 0.0f},
        {128.0f, top, 0.0f, 1.0f, 1.0f, 0.0f},
        {128.0f, bottom, 0.0f, 1.0f, 1.0f, 1.0f},
        {0.0f, bottom, 0.0f, 1.0f, 0.0f, 1.0f},
    };
    device->SetTexture(0, k == 0 ? sceneTexture : weightTexture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, inset, sizeof(ScreenVertex));
  }

  DrawOverlayText();
  device->EndScene();
  return S_OK;
}

HRESULT FilterDemoApp::DrawOverlayText() {
  // Lines are placed upward from the bottom edge, 20 pixels apart. A height of 512 puts them at
  // 492, 472 and 452.
  float y = (float)backBufferDesc.Height;
  const D3DCOLOR yellow = 0xFFFFFF00;
  const float x = 2.0f;
  char text[260];

  std::snprintf(text, sizeof text, "'Q' or 'w' keys change the bluring size, now %f", filterRadius);
  y -= 20;
  font->DrawString(x, y, yellow, text, 0);

  // Copies at most 259 characters and terminates the result, so a longer description is cut.
  lstrcpynA(text, deviceDescription, sizeof text);
  y -= 20;
  font->DrawString(x, y, yellow, text, 0);

  lstrcpynA(text, statsText, sizeof text);
  y -= 20;
  font->DrawString(x, y, yellow, text, 0);
  return S_OK;
}
