// Loading meshes from .x files. A whole file becomes one mesh: every Mesh record, found through
// the frames, is moved by its frames' transforms and appended, its materials after the others.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx9/mesh_data.h"

namespace d3dx_mesh {

namespace {

// Turns .x sources into one MeshData and that into an ID3DXMesh. ConvertWholeSource enumerates the
// top-level records, and Collect descends through frames, multiplying their matrices, and lists
// each mesh with its world matrix. Transform then applies that matrix to the vertices, and Append
// merges the meshes under a format that is the union of theirs. BuildMesh copies the arrays into a
// device mesh and makes the optional buffers. The D3DXLoadMesh functions clear their outputs,
// check their arguments and run these steps. Matrix is row-major for row vectors, with the
// translation in m[12] to m[14].
struct Matrix {
  float m[16];
  static Matrix Identity() {
    Matrix r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
  }
  // Row vectors: a first, then b.
  static Matrix Multiply(const Matrix& a, const Matrix& b) {
    // Must start zeroed, since the loops add into it.
    Matrix r{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r.m[i * 4 + j] += a.m[i * 4 + k] * b.m[k * 4 + j];
    return r;
  }
  // Compares bits, so an entry of -0.0 counts as different. That only costs a Transform call that
  // was not needed.
  bool IsIdentity() const {
    Matrix id = Identity();
    return std::memcmp(m, id.m, sizeof m) == 0;
  }
};

// A converted mesh still in its own space, with the matrix that will move it. The move waits until
// the whole source has been read.
struct PlacedMesh {
  MeshData data;
  Matrix world;
};

bool IsType(IDirectXFileData* data, const GUID& type) {
  const GUID* actual = nullptr;
  return SUCCEEDED(data->GetType(&actual)) && actual && *actual == type;
}

// Collects the meshes of one record (a Mesh, or a Frame and what it holds).
HRESULT Collect(IDirectXFileData* record, const Matrix& parent, std::vector<PlacedMesh>* meshes) {
  // A mesh is listed before it is converted, so a failed conversion leaves an incomplete entry
  // behind. The error stops the walk, and ConvertWholeSource returns without using the list.
  if (IsType(record, TID_D3DRMMesh)) {
    meshes->emplace_back();
    meshes->back().world = parent;
    return ConvertMeshRecord(record, &meshes->back().data);
  }
  // Other record types, such as materials or animation data at the top level, are passed over
  // without an error.
  if (!IsType(record, TID_D3DRMFrame)) return S_OK;
  // The frame's transform applies to everything in it, wherever the record stands.
  Matrix world = parent;
  // Children are held back until the loop ends, because the matrix may come after the meshes it
  // applies to. Each entry owns the reference that QueryInterface added.
  std::vector<IDirectXFileData*> children;
  IDirectXFileObject* child = nullptr;
  while (SUCCEEDED(record->GetNextObject(&child))) {
    IDirectXFileData* data = nullptr;
    // Children that do not offer IDirectXFileData are skipped.
    if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&data)))) {
      if (IsType(data, TID_D3DRMFrameTransformMatrix)) {
        DWORD size = 0;
        void* bytes = nullptr;
        Matrix local;
        // A matrix that cannot be read or is shorter than 16 floats is ignored, and the frame then
        // keeps its parent's transform.
        if (SUCCEEDED(data->GetData(nullptr, &size, &bytes)) && size >= sizeof local.m) {
          std::memcpy(local.m, bytes, sizeof local.m);
          // Local comes first because vectors are rows: a point goes through this frame, then
          // through the frames around it. The product starts from parent, not world, so if a frame
          // holds two matrices the last one counts.
          world = Matrix::Multiply(local, parent);
        }
        data->Release();
      } else {
        children.push_back(data);
      }
    }
    child->Release();
  }
  HRESULT hr = S_OK;
  for (IDirectXFileData* data : children) {
    // After a failure the remaining children are no longer read, but the loop goes on so that each
    // is released.
    if (SUCCEEDED(hr)) hr = Collect(data, world, meshes);
    data->Release();
  }
  return hr;
}

void Transform(const Matrix& world, MeshData* mesh) {
  const float* m = world.m;
  // Normals go through the cofactors of the upper 3x3 (the inverse transpose up to scale).
  float c[9] = {m[5] * m[10] - m[6] * m[9], m[6] * m[8] - m[4] * m[10], m[4] * m[9] - m[5] * m[8],
                m[2] * m[9] - m[1] * m[10], m[0] * m[10] - m[2] * m[8], m[1] * m[8] - m[0] * m[9],
                m[1] * m[6] - m[2] * m[5], m[2] * m[4] - m[0] * m[6], m[0] * m[5] - m[1] * m[4]};
  uint32_t stride = mesh->FloatsPerVertex();
  for (uint32_t v = 0; v < mesh->vertexCount; ++v) {
    float* p = &mesh->vertices[size_t(v) * stride];
    // The old coordinates are copied first because the three results overwrite them while all of
    // them are still needed.
    float x = p[0], y = p[1], z = p[2];
    float w = x * m[3] + y * m[7] + z * m[11] + m[15];
    // An affine matrix gives w = 1, so the division changes nothing. For a projective one that
    // yields 0, the divisor becomes 1 to avoid dividing by zero.
    if (w == 0.0f) w = 1.0f;
    p[0] = (x * m[0] + y * m[4] + z * m[8] + m[12]) / w;
    p[1] = (x * m[1] + y * m[5] + z * m[9] + m[13]) / w;
    p[2] = (x * m[2] + y * m[6] + z * m[10] + m[14]) / w;
    if (mesh->fvf & D3DFVF_NORMAL) {
      // The normal, when present, directly follows the three position floats.
      float* n = p + 3;
      float a = n[0], b = n[1], d = n[2];
      float nx = a * c[0] + b * c[1] + d * c[2], ny = a * c[3] + b * c[4] + d * c[5], nz = a * c[6] + b * c[7] + d * c[8];
      float length = std::sqrt(nx * nx + ny * ny + nz * nz);
      // A normal that comes out with zero length is not written, so the vertex keeps its previous
      // one.
      if (length > 0) {
        n[0] = nx / length;
        n[1] = ny / length;
        n[2] = nz / length;
      }
    }
  }
}

// Appends `part` to `whole`; both already have the format `fvf` has.
void Append(const MeshData& part, DWORD fvf, MeshData* whole) {
  // The strides can differ: a part with positions only has 3 floats per vertex, while a merged
  // format with normals and one texture set has 8.
  uint32_t stride = D3DXGetFVFVertexSize(fvf) / 4, partStride = part.FloatsPerVertex();
  // Taken before the vertices are counted in. If whole already has 8 vertices and 2 materials, the
  // part's index 3 becomes 11 and its attribute 0 becomes 2.
  uint32_t base = whole->vertexCount;
  for (uint32_t v = 0; v < part.vertexCount; ++v) {
    const float* in = &part.vertices[size_t(v) * partStride];
    // Zeroed, so a normal or texture coordinate the part lacks is written as zeros. The largest
    // layout used here takes 3 + 3 + 1 + 2 = 9 of the 16 slots.
    float out[16] = {};
    size_t at = 0, from = 0;
    std::memcpy(out, in, 12);
    // Both count floats: at moves past each component of the merged format, from only past those
    // the part really has.
    at = from = 3;
    if (fvf & D3DFVF_NORMAL) {
      if (part.fvf & D3DFVF_NORMAL) std::memcpy(out + at, in + from, 12), from += 3;
      at += 3;
    }
    if (fvf & D3DFVF_DIFFUSE) {
      // Vertices without a colour become opaque white, which leaves the result unchanged where the
      // diffuse colour is multiplied in.
      uint32_t white = 0xFFFFFFFFu;
      if (part.fvf & D3DFVF_DIFFUSE)
        std::memcpy(out + at, in + from, 4), from += 1;
      else
        std::memcpy(out + at, &white, 4);
      at += 1;
    }
    if (fvf & D3DFVF_TEX1) {
      if (part.fvf & D3DFVF_TEX1) std::memcpy(out + at, in + from, 8);
      at += 2;
    }
    whole->vertices.insert(whole->vertices.end(), out, out + stride);
  }
  for (uint32_t index : part.indices) whole->indices.push_back(index + base);
  // Must be read before the part's materials are added, or the attributes would point past them.
  uint32_t materialBase = static_cast<uint32_t>(whole->materials.size());
  for (uint32_t attribute : part.attributes) whole->attributes.push_back(attribute + materialBase);
  whole->materials.insert(whole->materials.end(), part.materials.begin(), part.materials.end());
  for (uint32_t rep : part.pointReps) whole->pointReps.push_back(rep + base);
  whole->vertexCount += part.vertexCount;
}

}  // namespace

// The outputs other than effectInstances are written only once everything has succeeded; until
// then the function owns what it created and releases it on failure. The vertex array must hold
// exactly vertexCount vertices in the layout of data.fvf, since it is copied as one block.
HRESULT BuildMesh(const MeshData& data, DWORD options, IDirect3DDevice9* device, LPD3DXBUFFER* adjacency,
                  LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances, DWORD* numMaterials, LPD3DXMESH* mesh) {
  if (effectInstances) *effectInstances = nullptr;
  if (data.FaceCount() == 0 || data.vertexCount == 0) return D3DXERR_LOADEDMESHASNODATA;
  // 16-bit indices serve up to 65535 vertices, whose highest index is 65534. From 65536 on the
  // flag is forced, whatever the caller asked for; the same flag chooses the copy loop below.
  if (data.vertexCount > 0xFFFF) options |= D3DXMESH_32BIT;
  ID3DXMesh* created = nullptr;
  HRESULT hr = D3DXCreateMeshFVF(data.FaceCount(), data.vertexCount, options, data.fvf, device, &created);
  if (FAILED(hr)) return hr;

  void* bytes = nullptr;
  hr = created->LockVertexBuffer(0, &bytes);
  if (SUCCEEDED(hr)) {
    std::memcpy(bytes, data.vertices.data(), data.vertices.size() * 4);
    hr = created->UnlockVertexBuffer();
  }
  // Each step runs only while hr is a success, so the first failure falls through to the shared
  // cleanup.
  if (SUCCEEDED(hr)) hr = created->LockIndexBuffer(0, &bytes);
  if (SUCCEEDED(hr)) {
    if (options & D3DXMESH_32BIT) {
      std::memcpy(bytes, data.indices.data(), data.indices.size() * 4);
    } else {
      uint16_t* small = static_cast<uint16_t*>(bytes);
      for (size_t i = 0; i < data.indices.size(); ++i) small[i] = static_cast<uint16_t>(data.indices[i]);
    }
    hr = created->UnlockIndexBuffer();
  }
  DWORD* attributeData = nullptr;
  if (SUCCEEDED(hr)) hr = created->LockAttributeBuffer(0, &attributeData);
  if (SUCCEEDED(hr)) {
    std::memcpy(attributeData, data.attributes.data(), data.attributes.size() * 4);
    hr = created->UnlockAttributeBuffer();
  }

  ID3DXBuffer* adjacencyBuffer = nullptr;
  ID3DXBuffer* materialBuffer = nullptr;
  if (SUCCEEDED(hr) && adjacency) {
    // Three neighbours of four bytes per face: 100 faces take 1200 bytes.
    hr = D3DXCreateBuffer(data.FaceCount() * 3 * 4, &adjacencyBuffer);
    if (SUCCEEDED(hr))
      ComputeAdjacency(data.indices.data(), data.FaceCount(), data.pointReps.data(),
                       static_cast<uint32_t*>(adjacencyBuffer->GetBufferPointer()));
  }
  if (SUCCEEDED(hr) && materials && !data.materials.empty()) {
    // The records, then the texture names they point at, in one buffer.
    size_t size = data.materials.size() * sizeof(D3DXMATERIAL);
    for (const MeshMaterial& m : data.materials)
      if (m.hasTexture) size += m.textureFile.size() + 1;
    // The size is summed in size_t and limited before the cast, so a huge material list fails
    // instead of being cut to a small buffer. Two materials, one with the texture "a.bmp", take
    // two records plus 6 bytes, the terminator included.
    hr = size > 0x7FFFFFFF ? E_OUTOFMEMORY : D3DXCreateBuffer(static_cast<DWORD>(size), &materialBuffer);
    if (SUCCEEDED(hr)) {
      uint8_t* base = static_cast<uint8_t*>(materialBuffer->GetBufferPointer());
      D3DXMATERIAL* records = reinterpret_cast<D3DXMATERIAL*>(base);
      // The names start right behind the last record, and the pointers in the records lead into
      // this same buffer. They stay valid only as long as the buffer, and releasing it frees both.
      char* names = reinterpret_cast<char*>(base + data.materials.size() * sizeof(D3DXMATERIAL));
      for (size_t i = 0; i < data.materials.size(); ++i) {
        records[i].MatD3D = data.materials[i].material;
        records[i].pTextureFilename = nullptr;
        if (data.materials[i].hasTexture) {
          std::memcpy(names, data.materials[i].textureFile.c_str(), data.materials[i].textureFile.size() + 1);
          records[i].pTextureFilename = names;
          names += data.materials[i].textureFile.size() + 1;
        }
      }
    }
  }
  if (FAILED(hr)) {
    if (adjacencyBuffer) adjacencyBuffer->Release();
    if (materialBuffer) materialBuffer->Release();
    created->Release();
    return hr;
  }
  if (adjacency) *adjacency = adjacencyBuffer;
  // Null when the mesh has no materials, and then the count is 0, so callers must go by the count.
  if (materials) *materials = materialBuffer;
  if (numMaterials) *numMaterials = static_cast<DWORD>(data.materials.size());
  *mesh = created;
  return D3D_OK;
}

// The result is in the space of the source's root. One mesh that cannot be converted fails the
// whole load, and whole is not touched on failure.
HRESULT ConvertWholeSource(LPVOID source, DXFILELOADOPTIONS loadOptions, MeshData* whole) {
  IDirectXFile* file = nullptr;
  HRESULT hr = DirectXFileCreate(&file);
  if (FAILED(hr)) return hr;
  // The templates must be registered before the enumeration, since the parser needs them to
  // understand the records.
  hr = file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
  IDirectXFileEnumObject* enumObject = nullptr;
  if (SUCCEEDED(hr)) hr = file->CreateEnumObject(source, loadOptions, &enumObject);
  // Released before hr is examined, so the returns below need not do it.
  file->Release();
  if (hr == DXFILEERR_FILENOTFOUND) return HRESULT_FILE_NOT_FOUND;
  if (FAILED(hr)) return hr;

  std::vector<PlacedMesh> meshes;
  IDirectXFileData* record = nullptr;
  // A failing GetNextDataObject ends the loop as the normal end of the data; only an error from
  // Collect is kept in hr.
  while (SUCCEEDED(hr) && SUCCEEDED(enumObject->GetNextDataObject(&record))) {
    hr = Collect(record, Matrix::Identity(), &meshes);
    record->Release();
  }
  enumObject->Release();
  if (FAILED(hr)) return hr;
  if (meshes.empty()) return D3DXERR_LOADEDMESHASNODATA;
  for (PlacedMesh& placed : meshes)
    if (!placed.world.IsIdentity()) Transform(placed.world, &placed.data);
  // A single mesh keeps its own format and its arrays are moved, not copied.
  if (meshes.size() == 1) {
    *whole = std::move(meshes[0].data);
    return S_OK;
  }
  DWORD fvf = 0;
  // The union must be complete before the first Append, because all vertices share one stride. A
  // mesh with normals and one with texture coordinates give a format with both.
  for (const PlacedMesh& placed : meshes) fvf |= placed.data.fvf;
  *whole = MeshData{};
  whole->fvf = fvf;
  for (const PlacedMesh& placed : meshes) Append(placed.data, fvf, whole);
  return S_OK;
}

// Outputs are cleared first, so that a failed load hands back nothing.
void ClearOutputs(LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances,
                  DWORD* numMaterials, LPD3DXMESH* mesh) {
  // Each pointer may be null. The entry points call this before they check their arguments, so a
  // rejected call clears them too.
  if (adjacency) *adjacency = nullptr;
  if (materials) *materials = nullptr;
  if (effectInstances) *effectInstances = nullptr;
  if (numMaterials) *numMaterials = 0;
  if (mesh) *mesh = nullptr;
}

}  // namespace d3dx_mesh

// Loads one Mesh record the caller already holds. No frames are visited, so the vertices stay in
// the mesh's own space.
HRESULT D3DXLoadMeshFromXof(LPDIRECTXFILEDATA meshData, DWORD options, LPDIRECT3DDEVICE9 device,
                            LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances,
                            DWORD* numMaterials, LPD3DXMESH* mesh) {
  d3dx_mesh::ClearOutputs(adjacency, materials, effectInstances, numMaterials, mesh);
  if (!meshData || !device || !mesh) return D3DERR_INVALIDCALL;
  d3dx_mesh::MeshData data;
  HRESULT hr = d3dx_mesh::ConvertMeshRecord(meshData, &data);
  if (FAILED(hr)) return hr;
  return d3dx_mesh::BuildMesh(data, options, device, adjacency, materials, effectInstances, numMaterials, mesh);
}

// The name is passed as an untyped pointer, and DXFILELOAD_FROMFILE tells the file API to read it
// as a path.
HRESULT D3DXLoadMeshFromXA(LPCSTR fileName, DWORD options, LPDIRECT3DDEVICE9 device, LPD3DXBUFFER* adjacency,
                           LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances, DWORD* numMaterials,
                           LPD3DXMESH* mesh) {
  d3dx_mesh::ClearOutputs(adjacency, materials, effectInstances, numMaterials, mesh);
  if (!fileName || !device || !mesh) return D3DERR_INVALIDCALL;
  d3dx_mesh::MeshData data;
  HRESULT hr = d3dx_mesh::ConvertWholeSource(const_cast<char*>(fileName), DXFILELOAD_FROMFILE, &data);
  if (FAILED(hr)) return hr;
  return d3dx_mesh::BuildMesh(data, options, device, adjacency, materials, effectInstances, numMaterials, mesh);
}

HRESULT D3DXLoadMeshFromXInMemory(LPCVOID memory, DWORD size, DWORD options, LPDIRECT3DDEVICE9 device,
                                  LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances,
                                  DWORD* numMaterials, LPD3DXMESH* mesh) {
  d3dx_mesh::ClearOutputs(adjacency, materials, effectInstances, numMaterials, mesh);
  if (!memory || !device || !mesh) return D3DERR_INVALIDCALL;
  // This descriptor only points at the caller's bytes, which must stay valid until the conversion
  // has returned.
  DXFILELOADMEMORY source = {const_cast<void*>(memory), size};
  d3dx_mesh::MeshData data;
  HRESULT hr = d3dx_mesh::ConvertWholeSource(&source, DXFILELOAD_FROMMEMORY, &data);
  if (FAILED(hr)) return hr;
  return d3dx_mesh::BuildMesh(data, options, device, adjacency, materials, effectInstances, numMaterials, mesh);
}
