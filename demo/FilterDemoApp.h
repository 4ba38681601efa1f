// The demo's application object: the scene, the filter effect, the camera and the overlay text,
// supplied through the hooks the application base calls.
#pragma once

#include "framework/AppBase.h"
#include "platform/d3dx9.h"
#include "platform/direct3d9.h"
#include "platform/win32.h"
#include "render/MeshObject.h"
#include "render/TextureFont.h"

// The eight keys the camera reads, sampled anew every frame.
struct KeyState {
  BOOL keyUp;
  BOOL keyDown;
  BOOL keyLeft;
  BOOL keyRight;
  BOOL keyZ;
  BOOL keyX;
  BOOL keyQ;
  BOOL keyW;
};

class FilterDemoApp : public AppBase {
 public:
  FilterDemoApp();
  ~FilterDemoApp() override;

  HRESULT AcceptDeviceCaps(const D3DCAPS9* caps, DWORD behaviorFlags, D3DFORMAT backBufferFormat) override;
  HRESULT InitOnce() override;
  HRESULT CreateDeviceResources() override;
  HRESULT AcquireVolatileResources() override;
  HRESULT UpdateFrame() override;
  HRESULT RenderFrame() override;
  HRESULT ReleaseVolatileResources() override;
  HRESULT DestroyDeviceResources() override;
  HRESULT CleanupOnce() override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // Pushes "SIZE" and "INV_SIZE2" to the effect from filterRadius.
  void UpdateFilterSizeParams();
  // The per-texel fill function of the weight map: the next random weight, in all four channels.
  static void FillWeightTexel(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2* texelSize,
                              LPVOID data);
  KeyState& PollKeys(KeyState& state);
  HRESULT DrawOverlayText();
  // The flying model's world transform: one unit out along x, swung about y by the time,
  // moved to (1, 1, 0), then the scene's world transform.
  void SaucerTransform(D3DXMATRIX* model) const;
  // The scene's two draws as the frame makes them, into whatever target is set: the background
  // model, then the flying model lit by the default light.
  void DrawBackground();
  void DrawSaucer();

  MeshObject* ufoMesh;
  MeshObject* mapMesh;
  float filterRadius;
  ID3DXEffect* effect;
  D3DXHANDLE technique;
  D3DXHANDLE srcMapParam;
  D3DXHANDLE weightMapParam;
  IDirect3DSurface9* sceneDepth;
  IDirect3DTexture9* sceneTexture;
  IDirect3DSurface9* sceneSurface;
  IDirect3DTexture9* weightTexture;
  D3DXMATRIX world;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  int showLoadingText;
  TextureFont* font;
  KeyState keys;
  float pitch;
  float yaw;
  float cameraDistance;
};

// Zeroes the material, then sets its diffuse and ambient colours to (r, g, b, a).
void MakeMaterial(D3DMATERIAL9& material, float r, float g, float b, float a);

// The integer part of a filter radius (toward zero), saturated to the int range; 0 for NaN.
int WholeRadius(float radius);

// The weight of one random value r in 0..32767: (r / 32767 x 0.9 + 0.1) to the eighth power.
float WeightTexelValue(int randomValue);

// The process's pseudo-random integer generator (0..32767), linear congruential from state 1.
int NextRandomValue();
// Test seam: restarts the generator at its process-start state.
void ResetRandomValuesForTesting();
