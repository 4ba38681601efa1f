// A mesh as plain arrays, between the .x records and ID3DXMesh: the conversion from a Mesh
// record needs no device, so it is tested (and fuzzed) alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/mesh.h"

namespace d3dx_mesh {

struct MeshMaterial {
  D3DMATERIAL9 material{};
  bool hasTexture = false;
  std::string textureFile;
};

struct MeshData {
  DWORD fvf = D3DFVF_XYZ;  // XYZ, then NORMAL, DIFFUSE, TEX1 as the record provides them
  uint32_t vertexCount = 0;
  std::vector<float> vertices;      // vertexCount * floats per vertex (a diffuse colour takes one slot)
  std::vector<uint32_t> indices;    // three per triangle
  std::vector<uint32_t> attributes;  // one per triangle: the material index
  std::vector<MeshMaterial> materials;
  std::vector<uint32_t> pointReps;  // per vertex: the first vertex at the same position

  uint32_t FaceCount() const { return static_cast<uint32_t>(attributes.size()); }
  uint32_t FloatsPerVertex() const { return D3DXGetFVFVertexSize(fvf) / 4; }
};

// Reads a Mesh record and its MeshNormals, MeshTextureCoords, MeshVertexColors and
// MeshMaterialList (inline or referenced Materials with TextureFilename). Polygons become fans
// of triangles; a position with several normals becomes several vertices. Indices out of range,
// short data and inconsistent counts give D3DXERR_INVALIDDATA.
HRESULT ConvertMeshRecord(IDirectXFileData* record, MeshData* mesh);

// Adjacency of a triangle list whose vertices count as one when their point reps are equal.
void ComputeAdjacency(const uint32_t* indices, uint32_t faceCount, const uint32_t* pointReps, uint32_t* adjacency);

}  // namespace d3dx_mesh

namespace d3dx_mesh {

// Every mesh of a .x source (file, memory), moved by its frames and merged into one.
// A missing file is HRESULT_FILE_NOT_FOUND.
HRESULT ConvertWholeSource(LPVOID source, DXFILELOADOPTIONS loadOptions, MeshData* whole);

// An ID3DXMesh on the device from the arrays, with adjacency and materials buffers.
HRESULT BuildMesh(const MeshData& data, DWORD options, IDirect3DDevice9* device, LPD3DXBUFFER* adjacency,
                  LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances, DWORD* numMaterials, LPD3DXMESH* mesh);

}  // namespace d3dx_mesh
