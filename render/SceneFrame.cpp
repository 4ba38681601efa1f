/*
 * Builds a tree of frames from the records of a .x file and walks it to find, prepare and draw the
 * meshes. A frame points to its first child and next sibling; searches and resource calls recurse
 * through both, so they cover the frame, its descendants and the siblings after it. LoadScene
 * hands the top-level records to LoadFrame with this frame as the parent. AcquireVolatileResources
 * has to run between loading and drawing. DestroyDeviceResources deletes the meshes and the
 * destructor does not, so call it before dropping a tree.
 */
#include "render/SceneFrame.h"

#include <cstring>
#include <new>

SceneFrame::SceneFrame(const char* name) : mesh(nullptr), nextSibling(nullptr), firstChild(nullptr) {
  frameName[0] = '\0';
  if (name) CopyTextBounded(frameName, name, sizeof frameName);
  D3DXMatrixIdentity(&localTransform);
}

// Deleting a frame also deletes the siblings after it. To remove just one, unlink it and clear its
// nextSibling first.
SceneFrame::~SceneFrame() {
  delete firstChild;
  firstChild = nullptr;
  delete nextSibling;
  nextSibling = nullptr;
}

void SceneFrame::SetLocalTransform(const D3DXMATRIX* transform) {
  if (transform) localTransform = *transform;
}

// The callback's result is not used: the walk goes on to the last mesh.
bool SceneFrame::EnumMeshes(bool (*callback)(MeshObject* mesh, void* context), void* context) {
  if (mesh && callback) callback(mesh, context);
  if (firstChild) firstChild->EnumMeshes(callback, context);
  if (nextSibling) nextSibling->EnumMeshes(callback, context);
  return true;
}

MeshObject* SceneFrame::FindMesh(const char* name) {
  if (!name) return nullptr;
  if (mesh && lstrcmpiA(mesh->meshName, name) == 0) return mesh;
  MeshObject* found = firstChild ? firstChild->FindMesh(name) : nullptr;
  if (!found && nextSibling) found = nextSibling->FindMesh(name);
  return found;
}

// Depth first and ignoring case. When siblings share a name, the one loaded last is found, because
// LoadFrame puts new frames at the head of the list.
SceneFrame* SceneFrame::FindFrame(const char* name) {
  if (!name) return nullptr;
  if (lstrcmpiA(frameName, name) == 0) return this;
  SceneFrame* found = firstChild ? firstChild->FindFrame(name) : nullptr;
  if (!found && nextSibling) found = nextSibling->FindFrame(name);
  return found;
}

// A mesh that fails to make its clone does not stop the others, and the result is S_OK either way.
HRESULT SceneFrame::AcquireVolatileResources(IDirect3DDevice9* device) {
  if (mesh) mesh->AcquireVolatileResources(device);
  if (firstChild) firstChild->AcquireVolatileResources(device);
  if (nextSibling) nextSibling->AcquireVolatileResources(device);
  return S_OK;
}

HRESULT SceneFrame::ReleaseVolatileResources() {
  if (mesh) mesh->ReleaseVolatileResources();
  if (firstChild) firstChild->ReleaseVolatileResources();
  if (nextSibling) nextSibling->ReleaseVolatileResources();
  return S_OK;
}

// Deletes the frames below and after this one as well as their meshes. The recursion must come
// before the deletes, since a frame's destructor would leave its mesh behind.
HRESULT SceneFrame::DestroyDeviceResources() {
  if (mesh) mesh->DestroyDeviceResources();
  if (firstChild) firstChild->DestroyDeviceResources();
  if (nextSibling) nextSibling->DestroyDeviceResources();
  delete mesh;
  mesh = nullptr;
  delete nextSibling;
  nextSibling = nullptr;
  delete firstChild;
  firstChild = nullptr;
  return S_OK;
}

HRESULT SceneFrame::Render(IDirect3DDevice9* device, bool drawOpaqueSubsets, bool drawTranslucentSubsets,
                           const D3DXMATRIX* parentWorld) {
  D3DXMATRIX saved;
  if (parentWorld)
    saved = *parentWorld;
  else
    device->GetTransform(D3DTS_WORLD, &saved);
  D3DXMATRIX world;
  // Vectors are rows, so the local transform comes first: a local shift of x = 2 under a parent at
  // x = 10 gives 12.
  D3DXMatrixMultiply(&world, &localTransform, &saved);
  device->SetTransform(D3DTS_WORLD, &world);
  if (mesh) mesh->Render(device, drawOpaqueSubsets, drawTranslucentSubsets);
  if (firstChild) firstChild->Render(device, drawOpaqueSubsets, drawTranslucentSubsets, &world);
  // The siblings share this frame's parent, not its transform, so in that example they start from
  // 10 again. This also leaves the device as the caller had it.
  device->SetTransform(D3DTS_WORLD, &saved);
  if (nextSibling) nextSibling->Render(device, drawOpaqueSubsets, drawTranslucentSubsets, &saved);
  return S_OK;
}

HRESULT SceneFrame::RenderScene(IDirect3DDevice9* device, const D3DXMATRIX* world) {
  D3DXMATRIX saved;
  if (world)
    saved = *world;
  else
    device->GetTransform(D3DTS_WORLD, &saved);
  D3DXMATRIX combined;
  D3DXMatrixMultiply(&combined, &saved, &localTransform);
  device->SetTransform(D3DTS_WORLD, &combined);
  // The opaque subsets of the whole tree go first, so that the translucent ones blend over a
  // finished picture.
  if (firstChild) firstChild->Render(device, true, false, &combined);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // With these factors a source alpha of 0.25 gives a quarter of the new colour and three quarters
  // of what is already there.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  if (firstChild) firstChild->Render(device, false, true, &combined);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTransform(D3DTS_WORLD, &saved);
  return S_OK;
}

HRESULT SceneFrame::LoadSceneFromFile(IDirect3DDevice9* device, const char* fileName) {
  char found[MAX_PATH];
  char path[MAX_PATH];
  found[0] = '\0';
  FindMediaFile(found, sizeof found, fileName);
  CopyTextBounded(path, found, sizeof path);
  return LoadScene(device, path, DXFILELOAD_FROMFILE);
}

HRESULT SceneFrame::LoadSceneFromResource(IDirect3DDevice9* device, const char* resourceName,
                                          const char* resourceType) {
  // The type is read as text, so it must be a real string and not an integer id in a pointer.
  char type[MAX_PATH];
  type[0] = '\0';
  if (resourceType) CopyTextBounded(type, resourceType, sizeof type);
  // A null module means the program's own executable.
  DXFILELOADRESOURCE resource = {nullptr, resourceName, type};
  return LoadScene(device, &resource, DXFILELOAD_FROMRESOURCE);
}

HRESULT SceneFrame::LoadScene(IDirect3DDevice9* device, void* source, DXFILELOADOPTIONS options) {
  IDirectXFile* file = nullptr;
  if (FAILED(DirectXFileCreate(&file))) return E_FAIL;
  // The templates describe how records are laid out, so they must be registered before any are
  // read.
  if (FAILED(file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES))) {
    file->Release();
    return E_FAIL;
  }
  IDirectXFileEnumObject* enumObject = nullptr;
  HRESULT hr = file->CreateEnumObject(source, options, &enumObject);
  if (FAILED(hr)) {
    file->Release();
    return hr;
  }
  IDirectXFileData* record = nullptr;
  while (SUCCEEDED(enumObject->GetNextDataObject(&record))) {
    hr = LoadFrame(device, record, this);
    record->Release();
    // Frames added before the failure stay in the tree; DestroyDeviceResources clears them.
    if (FAILED(hr)) {
      enumObject->Release();
      file->Release();
      return E_FAIL;
    }
  }
  enumObject->Release();
  file->Release();
  return S_OK;
}

HRESULT SceneFrame::LoadFrame(IDirect3DDevice9* device, IDirectXFileData* record, SceneFrame* parent) {
  const GUID* type = nullptr;
  HRESULT hr = record->GetType(&type);
  if (FAILED(hr)) return hr;
  if (*type == TID_D3DRMMesh) return LoadMesh(device, record, parent);
  // The matrix belongs to the frame that encloses the record. At the top level that is the frame
  // LoadScene was called on.
  if (*type == TID_D3DRMFrameTransformMatrix) {
    DWORD size = 0;
    void* data = nullptr;
    hr = record->GetData(nullptr, &size, &data);
    if (FAILED(hr)) return hr;
    // A record shorter than a matrix would be read past its end: treat it as bad data.
    if (size < sizeof(float) * 16) return E_FAIL;
    std::memcpy(&parent->localTransform, data, sizeof(float) * 16);
    return S_OK;
  }
  if (*type == TID_D3DRMFrame) {
    char name[512];
    DWORD length = sizeof name;
    hr = record->GetName(name, &length);
    if (FAILED(hr)) return hr;
    char copied[512];
    CopyTextBounded(copied, name, sizeof copied);
    SceneFrame* frame = new (std::nothrow) SceneFrame(copied);
    if (!frame) return E_OUTOFMEMORY;
    // New frames go in at the head, so A, B, C in the file become C, B, A in the list and are
    // drawn in that order. Linking before the children load means the tree owns the frame even if
    // one of them fails.
    frame->nextSibling = parent->firstChild;
    parent->firstChild = frame;
    IDirectXFileObject* child = nullptr;
    while (SUCCEEDED(record->GetNextObject(&child))) {
      IDirectXFileData* data = nullptr;
      // A child that does not offer the data interface ends the load with this error, after the
      // child is released.
      hr = child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&data));
      if (SUCCEEDED(hr)) {
        hr = LoadFrame(device, data, frame);
        data->Release();
      }
      child->Release();
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT SceneFrame::LoadMesh(IDirect3DDevice9* device, IDirectXFileData* record, SceneFrame* parent) {
  // A frame holds one mesh; a second in the same frame fails the whole load.
  if (parent->mesh) return E_FAIL;
  char name[512];
  DWORD length = sizeof name;
  HRESULT hr = record->GetName(name, &length);
  if (FAILED(hr)) return hr;
  char copied[512];
  CopyTextBounded(copied, name, sizeof copied);
  parent->mesh = new (std::nothrow) MeshObject(copied);
  if (!parent->mesh) return E_OUTOFMEMORY;
  // The result is not passed on, so one bad mesh does not stop the scene. Its frame keeps a mesh
  // object that draws nothing.
  parent->mesh->LoadFromFileData(device, record);
  return S_OK;
}
