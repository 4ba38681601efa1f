// libFuzzer target: the .x reader over arbitrary bytes, every object walked through the
// interfaces (data, names, references), and every Mesh record through the mesh conversion and,
// on a device that keeps buffers in memory, the mesh the loader builds, optimised, re-adjacented,
// cloned with normals and given computed normals.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/d3dx9/mesh_data.h"
#include "platform/xfile.h"
#include "tests/mesh/fake_device.h"

namespace {

// Opens the input as an in-memory .x file and hands each top-level object to Walk, which reads
// names and data, recurses into nested objects and resolves references. Mesh records that convert
// and have faces go on to BuildAndOptimize. The reader and the fake device are created once and
// shared by all inputs, so whatever an input creates has to be released before the next one.
IDirectXFile* Reader() {
  static IDirectXFile* file = [] {
    IDirectXFile* created = nullptr;
    DirectXFileCreate(&created);
    // Templates are registered once, before any input is opened; the reader needs them to know the
    // layout of the standard mesh records.
    created->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
    return created;
  }();
  return file;
}

void BuildAndOptimize(const d3dx_mesh::MeshData& data) {
  static fake::Device device;
  ID3DXMesh* mesh = nullptr;
  ID3DXBuffer* adjacency = nullptr;
  ID3DXBuffer* materials = nullptr;
  DWORD materialCount = 0;
  if (FAILED(d3dx_mesh::BuildMesh(data, D3DXMESH_SYSTEMMEM, &device, &adjacency, &materials, nullptr, &materialCount,
                                  &mesh)))
    return;
  DWORD* adjacencyIn = static_cast<DWORD*>(adjacency->GetBufferPointer());
  // Adjacency holds one neighbour for each of a face's three edges, so 12 faces need 36 entries.
  std::vector<DWORD> adjacencyOut(size_t(mesh->GetNumFaces()) * 3);
  std::vector<DWORD> faceRemap(mesh->GetNumFaces());
  ID3DXBuffer* vertexRemap = nullptr;
  if (SUCCEEDED(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, adjacencyIn,
                                      adjacencyOut.data(), faceRemap.data(), &vertexRemap))) {
    vertexRemap->Release();
    // Material indices serve as subset numbers here, so each material's faces are drawn once.
    for (DWORD i = 0; i < materialCount; ++i) mesh->DrawSubset(i);
    // Overwrites the optimiser's adjacency with one computed from vertex positions, treating
    // points within 0.001 as the same. The clone below keeps the face order, so this array fits it
    // too.
    mesh->GenerateAdjacency(0.001f, adjacencyOut.data());
    ID3DXMesh* withNormals = nullptr;
    if (SUCCEEDED(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, &device,
                                     &withNormals))) {
      D3DXComputeNormals(withNormals, adjacencyOut.data());
      withNormals->Release();
    }
  }
  // The device lives on between inputs, so its log is emptied here or it would keep growing over a
  // long run.
  device.log.clear();
  if (materials) materials->Release();
  adjacency->Release();
  mesh->Release();
}

void Walk(IDirectXFileData* data, int depth) {
  char name[64];
  // The length goes in as the buffer's capacity and comes back as the name's length, which is why
  // it is set again before the next GetName.
  DWORD length = sizeof name;
  data->GetName(name, &length);
  DWORD size = 0;
  void* bytes = nullptr;
  if (SUCCEEDED(data->GetData(nullptr, &size, &bytes)) && size) {
    // Touch every byte so that the sanitizer sees a layout that overruns.
    volatile uint8_t sum = 0;
    for (DWORD i = 0; i < size; ++i) sum = sum + static_cast<uint8_t*>(bytes)[i];
  }
  const GUID* type = nullptr;
  if (SUCCEEDED(data->GetType(&type)) && *type == TID_D3DRMMesh) {
    d3dx_mesh::MeshData mesh;
    if (SUCCEEDED(d3dx_mesh::ConvertMeshRecord(data, &mesh)) && mesh.FaceCount()) BuildAndOptimize(mesh);
  }
  IDirectXFileObject* child = nullptr;
  while (SUCCEEDED(data->GetNextObject(&child))) {
    IDirectXFileData* nested = nullptr;
    IDirectXFileDataReference* reference = nullptr;
    // A successful QueryInterface adds a reference of its own, so both the queried interface and
    // the child are released.
    if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&nested)))) {
      Walk(nested, depth + 1);
      nested->Release();
    } else if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)))) {
      IDirectXFileData* target = nullptr;
      // Only the target's name is read. Walking into it could recurse without end if a reference
      // led back to an object that encloses it.
      if (SUCCEEDED(reference->Resolve(&target))) {
        length = sizeof name;
        target->GetName(name, &length);
        target->Release();
      }
      reference->Release();
    }
    child->Release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // The reader is pointed straight at the fuzzer's buffer, which stays valid only until this
  // function returns.
  DXFILELOADMEMORY memory = {const_cast<uint8_t*>(bytes), static_cast<DWORD>(size)};
  IDirectXFileEnumObject* enumObject = nullptr;
  if (FAILED(Reader()->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumObject))) return 0;
  IDirectXFileData* data = nullptr;
  while (SUCCEEDED(enumObject->GetNextDataObject(&data))) {
    Walk(data, 0);
    data->Release();
  }
  enumObject->Release();
  return 0;
}
