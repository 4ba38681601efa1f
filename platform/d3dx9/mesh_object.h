// The ID3DXMesh implementation, shared by the mesh files of this folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/d3dx9/mesh.h"

namespace d3dx_mesh {

// Holds a mesh as a device vertex buffer and index buffer, with the attributes and the attribute
// table in ordinary memory. Objects come from Create and live by COM reference counting. The
// optimising methods read the indices into 32-bit arrays, work out a new order there, and write
// buffers, attributes, counts and table back, so these members must change together. Optimize does
// this on a clone, OptimizeInplace on the object itself.
class Mesh final : public ID3DXMesh {
 public:
  static HRESULT Create(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                        Mesh** created);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT DrawSubset(DWORD attribId) override;
  DWORD GetNumFaces() override { return faceCount_; }
  DWORD GetNumVertices() override { return vertexCount_; }
  DWORD GetFVF() override { return fvf_; }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) override;
  DWORD GetNumBytesPerVertex() override { return stride_; }
  DWORD GetOptions() override { return options_; }
  HRESULT GetDevice(LPDIRECT3DDEVICE9* device) override;
  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, LPDIRECT3DDEVICE9 device, LPD3DXMESH* cloneMesh) override;
  HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, LPDIRECT3DDEVICE9 device,
                    LPD3DXMESH* cloneMesh) override;
  HRESULT GetVertexBuffer(LPDIRECT3DVERTEXBUFFER9* vertexBuffer) override;
  HRESULT GetIndexBuffer(LPDIRECT3DINDEXBUFFER9* indexBuffer) override;
  HRESULT LockVertexBuffer(DWORD flags, LPVOID* data) override;
  HRESULT UnlockVertexBuffer() override;
  HRESULT LockIndexBuffer(DWORD flags, LPVOID* data) override;
  HRESULT UnlockIndexBuffer() override;
  HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* attribTable, DWORD* attribTableSize) override;
  HRESULT ConvertPointRepsToAdjacency(const DWORD* pointReps, DWORD* adjacency) override;
  HRESULT ConvertAdjacencyToPointReps(const DWORD* adjacency, DWORD* pointReps) override;
  HRESULT GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) override;
  HRESULT UpdateSemantics(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) override;

  HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) override;
  HRESULT UnlockAttributeBuffer() override;
  HRESULT Optimize(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                   LPD3DXBUFFER* vertexRemap, LPD3DXMESH* optimizedMesh) override;
  HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                          LPD3DXBUFFER* vertexRemap) override;
  HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* attribTable, DWORD attribTableSize) override;

 private:
  Mesh() = default;
  // Private, so that code outside the class cannot delete a mesh and has to give up its reference
  // instead.
  ~Mesh() override;
  // Widens to 32 bits, so callers work on one index type whatever the buffer's format is.
  HRESULT ReadIndices(std::vector<uint32_t>* indices);
  HRESULT WriteIndices(const std::vector<uint32_t>& indices);
  HRESULT ReadPositions(std::vector<float>* positions);

  // Starts at 1: the reference that belongs to whoever created the object.
  std::atomic<ULONG> references_{1};
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DVertexBuffer9* vertexBuffer_ = nullptr;
  IDirect3DIndexBuffer9* indexBuffer_ = nullptr;
  DWORD options_ = 0;
  DWORD fvf_ = 0;
  // Bytes per vertex, used to step through the locked vertex buffer.
  UINT stride_ = 0;
  DWORD faceCount_ = 0;
  // OptimizeInplace lowers this when it drops vertices but keeps the same vertex buffer, so the
  // buffer can be longer than the count says.
  DWORD vertexCount_ = 0;
  // One entry per face, in the order of the index buffer. Moving a face means moving its entry
  // too.
  std::vector<DWORD> attributes_;
  // One range per attribute, rebuilt by OptimizeInplace after it has sorted the faces.
  std::vector<D3DXATTRIBUTERANGE> table_;
  bool attributesWritable_ = false;
};

}  // namespace d3dx_mesh
