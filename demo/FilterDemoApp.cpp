/*
 * Prepares and frees what the blur demo draws with: two models, a font, an effect, a 512 by 512
 * float image with its own depth surface, and a 128 by 128 map of random weights. The resources
 * come in layers. The constructor allocates the wrapper objects, CreateDeviceResources loads the
 * files into them, and AcquireVolatileResources then builds the default-pool surfaces and sets the
 * device states, which needs the effect to exist already. Teardown runs the other way, and each
 * layer's members are null while it is absent. The filter radius reaches the effect's two size
 * constants through UpdateFilterSizeParams.
 */
#include "demo/FilterDemoApp.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "framework/MediaLookup.h"

namespace {

// Starting at 1 gives each run the same sequence. A device reset does not rewind it, so a refilled
// weight map takes the values that follow.
uint32_t randomState = 1;

// A model or effect of the program's own that cannot be used is its media failing, so no other
// device is tried; running out of memory stays what it is.
HRESULT AsMediaFailure(HRESULT hr) {
  return hr == E_OUTOFMEMORY || hr == D3DERR_OUTOFVIDEOMEMORY ? hr : MediaMissing;
}

// Arrays fail on the Elements test, and a float must be a scalar, so a float4 of the right name is
// refused too.
bool HasParameter(ID3DXEffect* effect, const char* name, bool texture) {
  D3DXPARAMETER_DESC desc;
  D3DXHANDLE handle = effect->GetParameterByName(nullptr, name);
  if (!handle || FAILED(effect->GetParameterDesc(handle, &desc)) || desc.Elements != 0) return false;
  if (texture) return desc.Type == D3DXPT_TEXTURE || desc.Type == D3DXPT_TEXTURE2D;
  return desc.Type == D3DXPT_FLOAT && desc.Class == D3DXPC_SCALAR;
}

// What the frame needs of the effect: the technique "TShader" with the column, row and visible
// passes, the two textures and the four floats. Writes what is missing and returns false.
bool EffectHasWhatTheFrameUses(ID3DXEffect* effect, char* missing, size_t size) {
  D3DXTECHNIQUE_DESC technique;
  D3DXHANDLE handle = effect->GetTechniqueByName("TShader");
  if (!handle || FAILED(effect->GetTechniqueDesc(handle, &technique))) {
    std::snprintf(missing, size, "technique \"TShader\"");
    return false;
  }
  // The frame uses passes 0, 1 and 2; further passes do no harm.
  if (technique.Passes < 3) {
    std::snprintf(missing, size, "three passes in technique \"TShader\"");
    return false;
  }
  for (const char* name : {"SrcMap", "WeightMap"})
    if (!HasParameter(effect, name, true)) {
      std::snprintf(missing, size, "texture \"%s\"", name);
      return false;
    }
  for (const char* name : {"MAP_WIDTH", "MAP_HEIGHT", "SIZE", "INV_SIZE2"})
    if (!HasParameter(effect, name, false)) {
      std::snprintf(missing, size, "float \"%s\"", name);
      return false;
    }
  return true;
}

}  // namespace

// A linear congruential step modulo 2^32, relying on unsigned wraparound. Bits 16 to 30 are
// returned, so the range is 0 to 32767. From state 1 the new state is 2745024, and shifted by 16
// that gives 41.
int NextRandomValue() {
  randomState = randomState * 214013u + 2531011u;
  return (int)((randomState >> 16) & 0x7FFF);
}

void ResetRandomValuesForTesting() { randomState = 1; }

void MakeMaterial(D3DMATERIAL9& material, float r, float g, float b, float a) {
  // Specular, emissive and power stay zero.
  std::memset(&material, 0, sizeof material);
  material.Diffuse.r = material.Ambient.r = r;
  material.Diffuse.g = material.Ambient.g = g;
  material.Diffuse.b = material.Ambient.b = b;
  material.Diffuse.a = material.Ambient.a = a;
}

FilterDemoApp::FilterDemoApp() {
  // A failed allocation leaves null here, since a constructor has no result to return;
  // CreateDeviceResources reports it as E_OUTOFMEMORY.
  ufoMesh = new (std::nothrow) MeshObject("XFile_Mesh");
  mapMesh = new (std::nothrow) MeshObject("XFile_Mesh");
  filterRadius = 15.0f;
  effect = nullptr;
  technique = nullptr;
  srcMapParam = nullptr;
  weightMapParam = nullptr;
  sceneDepth = nullptr;
  sceneTexture = nullptr;
  sceneSurface = nullptr;
  weightTexture = nullptr;
  // Angles are in radians, about -23.6 and 91.4 degrees.
  pitch = -0.412715346f;
  yaw = 1.59461987f;
  cameraDistance = 5.0f;
  windowTitle = "main";
  initialClientWidth = 512;
  initialClientHeight = 512;
  preferFullscreen = false;
  showCursorInFullscreen = false;
  enumerator.wantDepthBuffer = true;
  font = new (std::nothrow) TextureFont("Arial", 12, FontBold);
  showLoadingText = 1;
  std::memset(&keys, 0, sizeof keys);
}

FilterDemoApp::~FilterDemoApp() {}

HRESULT FilterDemoApp::AcceptDeviceCaps(const D3DCAPS9* caps, DWORD behaviorFlags, D3DFORMAT) {
  // Version words of one shader kind share their upper half, so they compare as plain numbers:
  // pixel shader 1.4 is 0xFFFF0104 and falls below 2.0. Vertex shaders need 1.1 from the hardware
  // unless the device processes vertices in software.
  if (caps->PixelShaderVersion < 0xFFFF0200u) return E_FAIL;
  if (caps->VertexShaderVersion >= 0xFFFE0101u) return S_OK;
  return (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? S_OK : E_FAIL;
}

HRESULT FilterDemoApp::InitOnce() {
  // SendMessageA returns after the paint has been handled, so the loading text is drawn while the
  // flag is still set. A posted message would arrive after it was cleared.
  SendMessageA(window, WM_PAINT, 0, 0);
  showLoadingText = 0;
  return S_OK;
}

LRESULT FilterDemoApp::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT && showLoadingText) {
    // GetDC, unlike BeginPaint, leaves the update region invalid, so the base class still has its
    // paint to handle.
    HDC dc = GetDC(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    DrawTextA(dc, "Loading... Please wait", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ReleaseDC(hwnd, dc);
  }
  return AppBase::HandleMessage(hwnd, message, wParam, lParam);
}

HRESULT FilterDemoApp::CreateDeviceResources() {
  if (!ufoMesh || !mapMesh || !font) return E_OUTOFMEMORY;  // construction could not allocate them
  HRESULT hr = ufoMesh->LoadFromFile(device, "ufo.x");
  if (FAILED(hr)) return AsMediaFailure(DXTraceA(__FILE__, (DWORD)__LINE__, hr, "LoadCar (ufo.x)", FALSE));
  hr = mapMesh->LoadFromFile(device, "map.x");
  if (FAILED(hr)) return AsMediaFailure(DXTraceA(__FILE__, (DWORD)__LINE__, hr, "Load BG (map.x)", FALSE));

  // The effect is looked up like the models, so the program runs from any folder; when the
  // search finds nothing the bare name is opened and fails as it would.
  char effectPath[MAX_PATH];
  if (FAILED(FindMediaFile(effectPath, MAX_PATH, "hlsl.fx"))) CopyTextBounded(effectPath, "hlsl.fx", MAX_PATH);
  ID3DXBuffer* errors = nullptr;
  hr = D3DXCreateEffectFromFileA(device, effectPath, nullptr, nullptr, 1, nullptr, &effect, &errors);
  if (FAILED(hr)) {
    // A failure can come without any text, for instance when the file is not found.
    if (errors) {
      MessageBoxA(nullptr, static_cast<const char*>(errors->GetBufferPointer()), "ERROR", MB_OK);
      errors->Release();
    }
    return DXTraceA(__FILE__, (DWORD)__LINE__, hr, "CreateEffectFromFile (hlsl.fx)", FALSE);
  }
  if (errors) errors->Release();  // warnings of a successful compile are not kept
  char missing[64];
  if (!EffectHasWhatTheFrameUses(effect, missing, sizeof missing)) {
    char step[128];
    // The longest result is 37 characters, 63 from the missing buffer and a bracket, which fits in
    // 128.
    std::snprintf(step, sizeof step, "CreateEffectFromFile (hlsl.fx has no %s)", missing);
    DXTraceA(__FILE__, (DWORD)__LINE__, MediaMissing, step, FALSE);
    return MediaMissing;
  }

  // The handles belong to this effect, so they are fetched again whenever it is created.
  technique = effect->GetTechniqueByName("TShader");
  srcMapParam = effect->GetParameterByName(nullptr, "SrcMap");
  weightMapParam = effect->GetParameterByName(nullptr, "WeightMap");
  effect->SetFloat("MAP_WIDTH", 512.0f);
  effect->SetFloat("MAP_HEIGHT", 512.0f);
  UpdateFilterSizeParams();
  font->CreateDeviceResources(device);
  return S_OK;
}

// Truncates towards zero, so 15.9 gives 15 and -0.5 gives 0. NaN and values outside int are
// settled first because converting them is undefined in C++.
int WholeRadius(float radius) {
  if (std::isnan(radius)) return 0;
  if (radius >= 2147483648.0f) return INT_MAX;
  if (radius <= -2147483648.0f) return INT_MIN;
  return (int)radius;
}

void FilterDemoApp::UpdateFilterSizeParams() {
  // Radius 15 gives SIZE 16 and INV_SIZE2 1/256. The radius moves smoothly, but the size changes
  // in whole steps. Adding in double keeps INT_MAX + 1 from overflowing.
  float size = (float)((double)WholeRadius(filterRadius) + 1.0);
  effect->SetFloat("SIZE", size);
  effect->SetFloat("INV_SIZE2", (float)(1.0 / ((double)size * (double)size)));
}

// Maps 0..32767 linearly to w in 0.1..1 and returns w to the eighth power, which favours small
// weights: 0 gives about 1e-8, 16384 about 0.0084, and 32767 gives 1. Rounding w to float before
// the powers affects the last digits.
float WeightTexelValue(int r) {
  double w = (double)r / 32767.0 * (double)0.9f + (double)0.1f;
  w = (double)(float)w;
  double v = w;
  for (int i = 0; i < 7; ++i) v *= w;
  return (float)v;
}

// The texel's position is ignored, so the map depends on the order of the calls. Each texel takes
// one random value for all four channels.
void FilterDemoApp::FillWeightTexel(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID) {
  float value = WeightTexelValue(NextRandomValue());
  out->x = out->y = out->z = out->w = value;
}

// An early return leaves the surfaces made so far in their members, where ReleaseVolatileResources
// finds them.
HRESULT FilterDemoApp::AcquireVolatileResources() {
  if (!ufoMesh || !mapMesh || !font) return E_OUTOFMEMORY;
  ufoMesh->AcquireVolatileResources(device);
  mapMesh->AcquireVolatileResources(device);

  D3DMATERIAL9 material;
  MakeMaterial(material, 1.0f, 0.0f, 0.0f, 1.0f);
  device->SetMaterial(&material);

  device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0x000F0F0F);

  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);

  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

  // This world and view hold until UpdateFrame rebuilds them from yaw, pitch and distance.
  D3DXMatrixIdentity(&world);
  D3DXVECTOR3 eye(0.0f, 0.0f, -5.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  float aspect = (float)((double)backBufferDesc.Width / (double)backBufferDesc.Height);
  // The vertical field of view is a quarter of pi, 45 degrees.
  D3DXMatrixPerspectiveFovLH(&projection, 0.785398185f, aspect, 1.0f, 100.0f);

  font->AcquireVolatileResources();

  // Depth must be at least as large as the target it serves, so the image has its own and does not
  // depend on the window's size.
  if (FAILED(device->CreateDepthStencilSurface(512, 512, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &sceneDepth,
                                               nullptr)))
    return E_FAIL;
  if (FAILED(device->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT,
                                   &sceneTexture, nullptr)))
    return E_FAIL;
  if (FAILED(sceneTexture->GetSurfaceLevel(0, &sceneSurface))) return E_FAIL;
  if (FAILED(device->CreateTexture(128, 128, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &weightTexture, nullptr)))
    return E_FAIL;
  if (FAILED(D3DXFillTexture(weightTexture, FillWeightTexel, nullptr))) return E_FAIL;

  effect->OnResetDevice();
  return S_OK;
}

// Default-pool resources must be gone before a Direct3D 9 device can be reset. Clearing each
// pointer lets this run again, or after a partly failed acquire.
HRESULT FilterDemoApp::ReleaseVolatileResources() {
  if (weightTexture) {
    weightTexture->Release();
    weightTexture = nullptr;
  }
  // GetSurfaceLevel added a reference, so the surface is released as well as its texture.
  if (sceneSurface) {
    sceneSurface->Release();
    sceneSurface = nullptr;
  }
  if (sceneTexture) {
    sceneTexture->Release();
    sceneTexture = nullptr;
  }
  if (sceneDepth) {
    sceneDepth->Release();
    sceneDepth = nullptr;
  }
  if (ufoMesh) ufoMesh->ReleaseVolatileResources();
  if (mapMesh) mapMesh->ReleaseVolatileResources();
  if (font) font->ReleaseVolatileResources();
  if (effect) effect->OnLostDevice();
  return S_OK;
}

HRESULT FilterDemoApp::DestroyDeviceResources() {
  if (effect) {
    effect->Release();
    effect = nullptr;
  }
  if (ufoMesh) ufoMesh->DestroyDeviceResources();
  if (mapMesh) mapMesh->DestroyDeviceResources();
  if (font) font->DestroyDeviceResources();
  return S_OK;
}

// Frees what the constructor allocated, as the destructor does nothing. Afterwards the create and
// acquire steps return E_OUTOFMEMORY.
HRESULT FilterDemoApp::CleanupOnce() {
  delete mapMesh;
  mapMesh = nullptr;
  delete ufoMesh;
  ufoMesh = nullptr;
  delete font;
  font = nullptr;
  return S_OK;
}
