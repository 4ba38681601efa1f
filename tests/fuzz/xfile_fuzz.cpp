// libFuzzer target: the .x reader over arbitrary bytes, every object walked through the
// interfaces (data, names, references), and every Mesh record through the mesh conversion.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/d3dx9/mesh_data.h"
#include "platform/xfile.h"

namespace {

IDirectXFile* Reader() {
  static IDirectXFile* file = [] {
    IDirectXFile* created = nullptr;
    DirectXFileCreate(&created);
    created->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
    return created;
  }();
  return file;
}

void Walk(IDirectXFileData* data, int depth) {
  char name[64];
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
    if (SUCCEEDED(d3dx_mesh::ConvertMeshRecord(data, &mesh)) && mesh.FaceCount()) {
      std::vector<uint32_t> adjacency(size_t(mesh.FaceCount()) * 3);
      d3dx_mesh::ComputeAdjacency(mesh.indices.data(), mesh.FaceCount(), mesh.pointReps.data(), adjacency.data());
    }
  }
  IDirectXFileObject* child = nullptr;
  while (SUCCEEDED(data->GetNextObject(&child))) {
    IDirectXFileData* nested = nullptr;
    IDirectXFileDataReference* reference = nullptr;
    if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&nested)))) {
      Walk(nested, depth + 1);
      nested->Release();
    } else if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)))) {
      IDirectXFileData* target = nullptr;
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
