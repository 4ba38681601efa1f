// A frame of a .x scene: a local transform, at most one mesh, and its children as a list
// through nextSibling (a newly loaded child goes first, so children run in reverse file order).
// The caller constructs the root and loads the scene below it.
#pragma once

#include "framework/MediaLookup.h"
#include "platform/d3dx9.h"
#include "platform/direct3d9.h"
#include "platform/xfile.h"
#include "render/MeshObject.h"

class SceneFrame {
 public:
  explicit SceneFrame(const char* name);
  // Deletes the frames below and beside this one, not the meshes (DestroyDeviceResources does).
  virtual ~SceneFrame();
  SceneFrame(const SceneFrame&) = delete;
  SceneFrame& operator=(const SceneFrame&) = delete;

  // Tree operations: this frame's mesh, then the firstChild subtree, then the nextSibling one.
  void SetLocalTransform(const D3DXMATRIX* transform);
  bool EnumMeshes(bool (*callback)(MeshObject* mesh, void* context), void* context);
  MeshObject* FindMesh(const char* name);
  SceneFrame* FindFrame(const char* name);
  HRESULT AcquireVolatileResources(IDirect3DDevice9* device);
  HRESULT ReleaseVolatileResources();
  HRESULT DestroyDeviceResources();
  HRESULT Render(IDirect3DDevice9* device, bool drawOpaqueSubsets, bool drawTranslucentSubsets,
                 const D3DXMATRIX* parentWorld);

  // Scene operations, on the root.
  HRESULT LoadSceneFromFile(IDirect3DDevice9* device, const char* fileName);
  HRESULT LoadSceneFromResource(IDirect3DDevice9* device, const char* resourceName, const char* resourceType);
  HRESULT RenderScene(IDirect3DDevice9* device, const D3DXMATRIX* world);

  char frameName[512];
  D3DXMATRIX localTransform;
  MeshObject* mesh;
  SceneFrame* nextSibling;
  SceneFrame* firstChild;

 private:
  HRESULT LoadScene(IDirect3DDevice9* device, void* source, DXFILELOADOPTIONS options);
  HRESULT LoadFrame(IDirect3DDevice9* device, IDirectXFileData* record, SceneFrame* parent);
  HRESULT LoadMesh(IDirect3DDevice9* device, IDirectXFileData* record, SceneFrame* parent);
};
