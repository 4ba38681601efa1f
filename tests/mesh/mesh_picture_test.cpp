// A loaded mesh drawn by the real device, against coverage computed here: pixel centres at
// integer coordinates, a centre inside the triangle is covered (no centre lies on an edge).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9.h"
#include "support/test_display_host.h"

namespace {

// Side of the window and the back buffer in pixels, and also the scale ToScreen uses.
constexpr UINT kSize = 32;

struct Point {
  float x, y;
};

// Viewport mapping of a position given directly in clip space (all transforms identity).
Point ToScreen(float x, float y) { return {(x + 1.0f) * kSize / 2, (1.0f - y) * kSize / 2}; }

// Each edge function is a cross product whose sign tells the side of the edge the point is on.
// Three equal signs mean inside, whichever way the triangle winds. For (0,0), (4,0), (0,4) and the
// point (1,1) the values are 4, 8 and 4, so it is inside.
bool Inside(Point p, Point a, Point b, Point c) {
  auto edge = [](Point from, Point to, Point at) {
    return (to.x - from.x) * (at.y - from.y) - (to.y - from.y) * (at.x - from.x);
  };
  float e0 = edge(a, b, p), e1 = edge(b, c, p), e2 = edge(c, a, p);
  return (e0 > 0 && e1 > 0 && e2 > 0) || (e0 < 0 && e1 < 0 && e2 < 0);
}

// Takes a mesh from text through loading, optimizing and cloning to a draw of subset 0, then
// compares every pixel. The green triangle belongs to subset 1, so its area has to stay black.
TEST(MeshPicture, DrawSubsetDrawsItsTrianglesOnly) {
  scanblur::TestDisplayHost host;
  HWND window = host.AddWindow(kSize, kSize);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = p.BackBufferHeight = kSize;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.hDeviceWindow = window;
  p.Windowed = TRUE;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);

  // Two triangles in clip space, red (material 0) and green (material 1), by vertex colour.
  const float a[3][2] = {{-0.83f, -0.71f}, {-0.17f, 0.87f}, {0.61f, -0.53f}};
  const float b[3][2] = {{0.13f, 0.91f}, {0.93f, 0.73f}, {0.77f, -0.09f}};
  std::string text = "xof 0303txt 0032\nMesh { 6;";
  for (const auto* tri : {a, b})
    for (int v = 0; v < 3; ++v) text += std::to_string(tri[v][0]) + ";" + std::to_string(tri[v][1]) + ";0.5;,";
  // The last vertex left a comma behind; turning it into a semicolon gives the ";;" that closes
  // the list.
  text.back() = ';';
  text += " 2; 3;0,1,2;, 3;3,4,5;;\n"
          " MeshVertexColors { 6; 0;1;0;0;1;;, 1;1;0;0;1;;, 2;1;0;0;1;;, 3;0;1;0;1;;, 4;0;1;0;1;;, 5;0;1;0;1;;; }\n"
          " MeshMaterialList { 2; 2; 0, 1;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }"
          " Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }";
  ID3DXMesh* loaded = nullptr;
  ID3DXBuffer* adjacency = nullptr;
  ASSERT_EQ(D3DXLoadMeshFromXInMemory(text.data(), static_cast<DWORD>(text.size()), D3DXMESH_SYSTEMMEM, device,
                                      &adjacency, nullptr, nullptr, nullptr, &loaded),
            D3D_OK);
  ASSERT_EQ(loaded->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                    static_cast<DWORD*>(adjacency->GetBufferPointer()), nullptr, nullptr, nullptr),
            D3D_OK);
  ID3DXMesh* drawn = nullptr;
  // Options of 0 ask for the default pool, unlike the system memory mesh loaded above. The clone
  // is the one that gets drawn.
  ASSERT_EQ(loaded->CloneMeshFVF(0, loaded->GetFVF(), device, &drawn), D3D_OK);

  // With lighting on, the vertex colours would not pass straight through. Culling is off because
  // winding is not under test, and no depth buffer was requested.
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(drawn->DrawSubset(0), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);

  // Read before any Present: with the discard swap effect the contents are not guaranteed after
  // one.
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  Point ta[3], tb[3];
  for (int v = 0; v < 3; ++v) ta[v] = ToScreen(a[v][0], a[v][1]), tb[v] = ToScreen(b[v][0], b[v][1]);
  int covered = 0, wrong = 0;
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) {
      // Rows are Pitch bytes apart, which may be more than 32 * 4. The mask drops the X byte,
      // which carries no colour.
      DWORD pixel = static_cast<const DWORD*>(static_cast<const void*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch))[x] & 0xFFFFFF;
      Point centre = {float(x), float(y)};
      DWORD expected = Inside(centre, ta[0], ta[1], ta[2]) ? 0xFF0000 : 0x000000;
      covered += expected != 0;
      if (pixel != expected) ++wrong;
    }
  back->UnlockRect();
  back->Release();
  // Keeps the comparison from passing on an expectation that is nearly all black. The red
  // triangle's area is about 276 pixels.
  EXPECT_GT(covered, 100);
  EXPECT_EQ(wrong, 0);

  drawn->Release();
  loaded->Release();
  adjacency->Release();
  // Zero is reached only when the meshes and the surface have returned their references, so the
  // device is released after them.
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
}

}  // namespace
