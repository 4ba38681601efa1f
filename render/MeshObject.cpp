/*
 * Loads a model into a system memory mesh, draws from a clone of it, and keeps a material and a
 * texture slot for each subset. Both loaders end in FinishLoad, which optimises the mesh and fills
 * the two arrays; AcquireVolatileResources must then make the clone before Render can draw. Around
 * a device reset only the clone is released and made again. DestroyDeviceResources drops
 * everything, and the destructor calls it.
 */
#include "render/MeshObject.h"

#include <new>

MeshObject::MeshObject(const char* name)
    : systemMesh(nullptr), deviceMesh(nullptr), materialCount(0), materials(nullptr), textures(nullptr) {
  meshName[0] = '\0';
  if (name) CopyTextBounded(meshName, name, sizeof meshName);
}

MeshObject::~MeshObject() { DestroyDeviceResources(); }

HRESULT MeshObject::LoadFromFile(IDirect3DDevice9* device, const char* fileName) {
  char path[MAX_PATH];
  path[0] = '\0';
  // The result is not examined: after a failed search the buffer holds the name as given (or
  // less), and the load below fails on it.
  FindMediaFile(path, sizeof path, fileName);
  ID3DXBuffer* adjacency = nullptr;
  ID3DXBuffer* materialBuffer = nullptr;
  HRESULT hr = D3DXLoadMeshFromXA(path, D3DXMESH_SYSTEMMEM, device, &adjacency, &materialBuffer, nullptr,
                                  &materialCount, &systemMesh);
  if (FAILED(hr)) return hr;
  return FinishLoad(device, adjacency, materialBuffer);
}

HRESULT MeshObject::LoadFromFileData(IDirect3DDevice9* device, IDirectXFileData* fileData) {
  ID3DXBuffer* adjacency = nullptr;
  ID3DXBuffer* materialBuffer = nullptr;
  HRESULT hr = D3DXLoadMeshFromXof(fileData, D3DXMESH_SYSTEMMEM, device, &adjacency, &materialBuffer, nullptr,
                                   &materialCount, &systemMesh);
  if (FAILED(hr)) return hr;
  return FinishLoad(device, adjacency, materialBuffer);
}

// Takes over both buffers, either of which may be null, and releases them on each path out. The
// loader must already have set systemMesh and materialCount.
HRESULT MeshObject::FinishLoad(IDirect3DDevice9* device, ID3DXBuffer* adjacency, ID3DXBuffer* materialBuffer) {
  // Sorting by attribute puts the faces of each subset in one run, which suits DrawSubset. It
  // comes before AcquireVolatileResources so that the clone gets the sorted order too.
  HRESULT hr = systemMesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                           adjacency ? static_cast<DWORD*>(adjacency->GetBufferPointer()) : nullptr,
                                           nullptr, nullptr, nullptr);
  if (FAILED(hr)) {
    if (adjacency) adjacency->Release();
    if (materialBuffer) materialBuffer->Release();
    return hr;
  }
  hr = S_OK;
  if (materialBuffer && materialCount > 0) {
    materials = new (std::nothrow) D3DMATERIAL9[materialCount];
    if (!materials) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
      // If only this allocation fails, the materials stay and textures is null: Render then draws
      // nothing, and DestroyDeviceResources still frees what there is.
      textures = new (std::nothrow) IDirect3DTexture9*[materialCount];
      if (!textures) hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
      const D3DXMATERIAL* records = static_cast<const D3DXMATERIAL*>(materialBuffer->GetBufferPointer());
      for (DWORD i = 0; i < materialCount; ++i) {
        materials[i] = records[i].MatD3D;
        // new[] leaves the pointers unset. Null marks a subset without a texture, both for Render
        // and for the release loop.
        textures[i] = nullptr;
        if (records[i].pTextureFilename) {
          // Texture names resolve like model names: the current directory and the media folder,
          // not the folder the model came from.
          char textureName[MAX_PATH];
          char texturePath[MAX_PATH];
          CopyTextBounded(textureName, records[i].pTextureFilename, sizeof textureName);
          texturePath[0] = '\0';
          FindMediaFile(texturePath, sizeof texturePath, textureName);
          // A texture that cannot be loaded does not fail the model; its subset is drawn with the
          // material alone.
          if (FAILED(D3DXCreateTextureFromFileA(device, texturePath, &textures[i]))) textures[i] = nullptr;
        }
      }
    }
  }
  if (adjacency) adjacency->Release();
  // The texture names point into this buffer, so it has to outlive the loop above.
  if (materialBuffer) materialBuffer->Release();
  return hr;
}

HRESULT MeshObject::ConvertVertexFormat(IDirect3DDevice9* device, DWORD fvf) {
  ID3DXMesh* newSystemMesh = nullptr;
  ID3DXMesh* newDeviceMesh = nullptr;
  // Both clones are made before either member changes, so a failure here leaves the object whole
  // in its old format.
  if (systemMesh && FAILED(systemMesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, fvf, device, &newSystemMesh))) return E_FAIL;
  if (deviceMesh && FAILED(deviceMesh->CloneMeshFVF(0, fvf, device, &newDeviceMesh))) {
    if (newSystemMesh) newSystemMesh->Release();
    return E_FAIL;
  }
  if (newSystemMesh) {
    systemMesh->Release();
    systemMesh = newSystemMesh;
    // The new format may have a normal that the old vertices lacked, so normals are worked out
    // again from the faces.
    D3DXComputeNormals(systemMesh, nullptr);
  }
  if (newDeviceMesh) {
    deviceMesh->Release();
    deviceMesh = newDeviceMesh;
    D3DXComputeNormals(deviceMesh, nullptr);
  }
  return S_OK;
}

HRESULT MeshObject::AcquireVolatileResources(IDirect3DDevice9* device) {
  if (!systemMesh) return E_FAIL;
  if (FAILED(systemMesh->CloneMeshFVF(0, systemMesh->GetFVF(), device, &deviceMesh))) return E_FAIL;
  return S_OK;
}

// A Direct3D 9 device cannot be reset while default pool resources exist. The system mesh stays,
// and AcquireVolatileResources clones it again afterwards.
HRESULT MeshObject::ReleaseVolatileResources() {
  if (deviceMesh) {
    deviceMesh->Release();
    deviceMesh = nullptr;
  }
  return S_OK;
}

HRESULT MeshObject::DestroyDeviceResources() {
  ReleaseVolatileResources();
  if (textures) {
    // The loop needs materialCount, so the count is cleared only at the end. As the pointers are
    // cleared too, a second call finds nothing to do.
    for (DWORD i = 0; i < materialCount; ++i) {
      if (textures[i]) {
        textures[i]->Release();
        textures[i] = nullptr;
      }
    }
    delete[] textures;
    textures = nullptr;
  }
  delete[] materials;
  materials = nullptr;
  if (systemMesh) {
    systemMesh->Release();
    systemMesh = nullptr;
  }
  materialCount = 0;
  return S_OK;
}

HRESULT MeshObject::Render(IDirect3DDevice9* device, bool drawOpaqueSubsets, bool drawTranslucentSubsets) {
  if (!deviceMesh) return E_FAIL;
  // A load that failed after the mesh was read can leave the arrays missing: nothing to draw.
  if (!materials || !textures) return S_OK;
  if (drawOpaqueSubsets) {
    for (DWORD i = 0; i < materialCount; ++i) {
      // A diffuse alpha of 0.4 is skipped here and drawn in the second pass; 1.0 is drawn here and
      // skipped there. Blending itself is the caller's to set.
      if (materials[i].Diffuse.a < 1.0f) continue;
      device->SetMaterial(&materials[i]);
      device->SetTexture(0, textures[i]);
      deviceMesh->DrawSubset(i);
    }
  }
  if (drawTranslucentSubsets) {
    for (DWORD i = 0; i < materialCount; ++i) {
      if (materials[i].Diffuse.a == 1.0f) continue;
      device->SetMaterial(&materials[i]);
      device->SetTexture(0, textures[i]);
      deviceMesh->DrawSubset(i);
    }
  }
  return S_OK;
}
