// One model from a .x file: the mesh as loaded (system memory), its clone in the device's default
// pool that is drawn, and a material and optional texture per subset. Subsets are drawn in an
// opaque pass (diffuse alpha 1.0 or more) and a translucent pass (alpha other than 1.0).
#pragma once

#include "framework/MediaLookup.h"
#include "platform/d3dx9.h"
#include "platform/direct3d9.h"
#include "platform/xfile.h"

class MeshObject {
 public:
  explicit MeshObject(const char* name);
  virtual ~MeshObject();
  MeshObject(const MeshObject&) = delete;
  MeshObject& operator=(const MeshObject&) = delete;

  HRESULT LoadFromFile(IDirect3DDevice9* device, const char* fileName);
  HRESULT LoadFromFileData(IDirect3DDevice9* device, IDirectXFileData* fileData);
  HRESULT ConvertVertexFormat(IDirect3DDevice9* device, DWORD fvf);
  HRESULT AcquireVolatileResources(IDirect3DDevice9* device);
  HRESULT ReleaseVolatileResources();
  HRESULT DestroyDeviceResources();
  HRESULT Render(IDirect3DDevice9* device, bool drawOpaqueSubsets, bool drawTranslucentSubsets);

  char meshName[512];
  ID3DXMesh* systemMesh;
  ID3DXMesh* deviceMesh;
  DWORD materialCount;
  D3DMATERIAL9* materials;
  IDirect3DTexture9** textures;

 private:
  // Steps 3 to 5 of a load: optimise, copy the materials, load the textures, free the buffers.
  HRESULT FinishLoad(IDirect3DDevice9* device, ID3DXBuffer* adjacency, ID3DXBuffer* materialBuffer);
};
