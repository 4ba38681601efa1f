// ID3DXMesh: vertices and indices in device buffers, attributes and the attribute table in the
// mesh itself. Drawing goes through the device's FVF, stream, index and draw calls.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/d3dx9/mesh_data.h"
#include "platform/d3dx9/mesh_object.h"

const IID IID_ID3DXBaseMesh = {0x7ed943dd, 0x52e8, 0x40b5, {0xa8, 0xd8, 0x76, 0x68, 0x5c, 0x40, 0x63, 0x30}};
const IID IID_ID3DXMesh = {0x4020e5c2, 0x1403, 0x4929, {0x88, 0x3f, 0xe2, 0xe8, 0x49, 0xfa, 0xc1, 0x95}};

namespace d3dx_mesh {

namespace {

// The system memory bit is tested first, so it wins when both bits are set. With neither bit the
// buffer goes to the default pool.
D3DPOOL PoolOf(DWORD options, DWORD systemBit, DWORD managedBit) {
  if (options & systemBit) return D3DPOOL_SYSTEMMEM;
  if (options & managedBit) return D3DPOOL_MANAGED;
  return D3DPOOL_DEFAULT;
}

// The caller passes the option bits of one buffer kind, so vertex and index buffers share this
// mapping although their bits differ. The resulting usages combine: write-only and dynamic
// together give both flags.
DWORD UsageOf(DWORD options, DWORD writeOnly, DWORD dynamic, DWORD software) {
  return ((options & writeOnly) ? D3DUSAGE_WRITEONLY : 0) | ((options & dynamic) ? D3DUSAGE_DYNAMIC : 0) |
         ((options & software) ? D3DUSAGE_SOFTWAREPROCESSING : 0);
}

}  // namespace

// Validates everything before allocating, then fills the mesh step by step. Once the object
// exists, a failure goes through Release, whose destructor frees only what has been acquired so
// far. On success the caller receives the object's initial reference, since no AddRef is made
// here.
HRESULT Mesh::Create(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                     Mesh** created) {
  if (!created) return D3DERR_INVALIDCALL;
  *created = nullptr;
  if (!device || numFaces == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
  // 65535 vertices use indices 0 to 65534, which fit in 16 bits; one vertex more requires the
  // 32-bit option.
  if (numVertices > 0xFFFF && !(options & D3DXMESH_32BIT)) return D3DERR_INVALIDCALL;
  UINT stride = D3DXGetFVFVertexSize(fvf);
  if (stride == 0 || (fvf & D3DFVF_POSITION_MASK) == 0) return D3DERR_INVALIDCALL;
  // Sizes are computed in 64 bits so that large counts cannot wrap before the limit check. With
  // 32-bit indices, 178956970 faces need 2147483640 bytes and pass; one more face needs 2147483652
  // and is refused.
  uint64_t vertexBytes = uint64_t(numVertices) * stride;
  uint64_t indexBytes = uint64_t(numFaces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2);
  if (vertexBytes > 0x7FFFFFFF || indexBytes > 0x7FFFFFFF) return E_OUTOFMEMORY;

  Mesh* mesh = new (std::nothrow) Mesh();
  if (!mesh) return E_OUTOFMEMORY;
  mesh->device_ = device;
  // The mesh holds its own device reference, taken before any step that can fail because the
  // destructor releases it whenever device_ is set.
  device->AddRef();
  mesh->options_ = options;
  mesh->fvf_ = fvf;
  mesh->stride_ = stride;
  mesh->faceCount_ = numFaces;
  mesh->vertexCount_ = numVertices;
  // The attribute array can throw when memory runs out. The exception is turned into an HRESULT
  // here, so callers see a failure code like any other. Every face starts with attribute 0.
  try {
    mesh->attributes_.assign(numFaces, 0);
  } catch (...) {
    mesh->Release();
    return E_OUTOFMEMORY;
  }
  HRESULT hr = device->CreateVertexBuffer(
      static_cast<UINT>(vertexBytes),
      UsageOf(options, D3DXMESH_VB_WRITEONLY, D3DXMESH_VB_DYNAMIC, D3DXMESH_VB_SOFTWAREPROCESSING), fvf,
      PoolOf(options, D3DXMESH_VB_SYSTEMMEM, D3DXMESH_VB_MANAGED), &mesh->vertexBuffer_, nullptr);
  if (SUCCEEDED(hr))
    hr = device->CreateIndexBuffer(
        static_cast<UINT>(indexBytes),
        UsageOf(options, D3DXMESH_IB_WRITEONLY, D3DXMESH_IB_DYNAMIC, D3DXMESH_IB_SOFTWAREPROCESSING),
        (options & D3DXMESH_32BIT) ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
        PoolOf(options, D3DXMESH_IB_SYSTEMMEM, D3DXMESH_IB_MANAGED), &mesh->indexBuffer_, nullptr);
  // A call that reports success but yields no buffer also counts as failure, because the other
  // methods use both buffers without null checks.
  if (FAILED(hr) || !mesh->vertexBuffer_ || !mesh->indexBuffer_) {
    mesh->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  *created = mesh;
  return D3D_OK;
}

Mesh::~Mesh() {
  if (vertexBuffer_) vertexBuffer_->Release();
  if (indexBuffer_) indexBuffer_->Release();
  if (device_) device_->Release();
}

// The three accepted ids share one pointer, since the interfaces form a single inheritance chain.
// An unknown id clears the output, and the reference is added only on a match.
HRESULT Mesh::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ID3DXBaseMesh || riid == IID_ID3DXMesh) {
    AddRef();
    *object = static_cast<ID3DXMesh*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Mesh::AddRef() { return ++references_; }

ULONG Mesh::Release() {
  // The count is kept in a local because the member no longer exists after the delete.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// Binds the format, stream and indices, then draws the triangles carrying the attribute. An
// attribute that no face uses draws nothing and still succeeds. The first failing device call ends
// the work, so earlier ranges may already be drawn.
HRESULT Mesh::DrawSubset(DWORD attribId) {
  HRESULT hr = device_->SetFVF(fvf_);
  if (FAILED(hr)) return hr;
  hr = device_->SetStreamSource(0, vertexBuffer_, 0, stride_);
  if (FAILED(hr)) return hr;
  hr = device_->SetIndices(indexBuffer_);
  if (FAILED(hr)) return hr;
  if (!table_.empty()) {
    for (const D3DXATTRIBUTERANGE& range : table_) {
      if (range.AttribId != attribId || range.FaceCount == 0) continue;
      // The table counts faces while the device wants a start index, hence the factor of three: a
      // range starting at face 4 begins at index 12.
      hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.VertexStart, range.VertexCount,
                                         range.FaceStart * 3, range.FaceCount);
      if (FAILED(hr)) return hr;
    }
    return D3D_OK;
  }
  // No table: draw each run of faces with this attribute.
  for (DWORD f = 0; f < faceCount_;) {
    if (attributes_[f] != attribId) {
      ++f;
      continue;
    }
    DWORD start = f;
    while (f < faceCount_ && attributes_[f] == attribId) ++f;
    // Without a table the vertices used by a run are unknown, so the whole vertex range is
    // declared. Attributes 0, 0, 1, 0 drawn for 0 give two calls: index 0 with two faces, then
    // index 9 with one.
    hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount_, start * 3, f - start);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

HRESULT Mesh::GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) {
  return D3DXDeclaratorFromFVF(fvf_, declaration);
}

HRESULT Mesh::GetDevice(LPDIRECT3DDEVICE9* device) {
  if (!device) return D3DERR_INVALIDCALL;
  // The caller gets its own reference and must release it; the buffer getters below follow the
  // same rule.
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

HRESULT Mesh::GetVertexBuffer(LPDIRECT3DVERTEXBUFFER9* vertexBuffer) {
  if (!vertexBuffer) return D3DERR_INVALIDCALL;
  vertexBuffer_->AddRef();
  *vertexBuffer = vertexBuffer_;
  return D3D_OK;
}

HRESULT Mesh::GetIndexBuffer(LPDIRECT3DINDEXBUFFER9* indexBuffer) {
  if (!indexBuffer) return D3DERR_INVALIDCALL;
  indexBuffer_->AddRef();
  *indexBuffer = indexBuffer_;
  return D3D_OK;
}

HRESULT Mesh::LockVertexBuffer(DWORD flags, LPVOID* data) {
  if (!data) return D3DERR_INVALIDCALL;
  // Offset and size of zero lock the entire buffer.
  return vertexBuffer_->Lock(0, 0, data, flags);
}
HRESULT Mesh::UnlockVertexBuffer() { return vertexBuffer_->Unlock(); }
HRESULT Mesh::LockIndexBuffer(DWORD flags, LPVOID* data) {
  if (!data) return D3DERR_INVALIDCALL;
  return indexBuffer_->Lock(0, 0, data, flags);
}
HRESULT Mesh::UnlockIndexBuffer() { return indexBuffer_->Unlock(); }

// Hands out a direct pointer into the attribute array, one DWORD per face, without copying. The
// flags are remembered so that UnlockAttributeBuffer can tell a read from a write; a read-only
// lock leaves the table intact.
HRESULT Mesh::LockAttributeBuffer(DWORD flags, DWORD** data) {
  if (!data) return D3DERR_INVALIDCALL;
  attributesWritable_ = !(flags & D3DLOCK_READONLY);
  *data = attributes_.data();
  return D3D_OK;
}

HRESULT Mesh::UnlockAttributeBuffer() {
  // Written attributes no longer match the table; DrawSubset then finds the faces itself.
  if (attributesWritable_) table_.clear();
  attributesWritable_ = false;
  return D3D_OK;
}

// With a null table pointer only the entry count is returned, so a caller can ask for the size,
// allocate, and call again. The incoming size is not consulted: the array must have room for the
// whole table.
HRESULT Mesh::GetAttributeTable(D3DXATTRIBUTERANGE* attribTable, DWORD* attribTableSize) {
  if (!attribTableSize) return D3DERR_INVALIDCALL;
  if (attribTable) std::copy(table_.begin(), table_.end(), attribTable);
  *attribTableSize = static_cast<DWORD>(table_.size());
  return D3D_OK;
}

// Every range is checked before the old table is replaced, so a rejected call changes nothing.
// Only bounds are checked; agreement with the per-face attributes is up to the caller, and
// DrawSubset trusts the table over them. Zero entries clear the table.
HRESULT Mesh::SetAttributeTable(const D3DXATTRIBUTERANGE* attribTable, DWORD attribTableSize) {
  if (!attribTable && attribTableSize) return D3DERR_INVALIDCALL;
  for (DWORD i = 0; i < attribTableSize; ++i) {
    const D3DXATTRIBUTERANGE& r = attribTable[i];
    // The sums are widened to 64 bits because a start of 0xFFFFFFFF plus a count of 2 would wrap
    // to 1 and pass.
    if (uint64_t(r.FaceStart) + r.FaceCount > faceCount_ || uint64_t(r.VertexStart) + r.VertexCount > vertexCount_)
      return D3DERR_INVALIDCALL;
  }
  table_.assign(attribTable, attribTable + attribTableSize);
  return D3D_OK;
}

// Returns the indices as 32-bit values whatever the buffer format, so callers need no separate
// 16-bit path.
HRESULT Mesh::ReadIndices(std::vector<uint32_t>* indices) {
  void* data = nullptr;
  HRESULT hr = indexBuffer_->Lock(0, 0, &data, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  size_t count = size_t(faceCount_) * 3;
  indices->resize(count);
  if (options_ & D3DXMESH_32BIT) {
    std::memcpy(indices->data(), data, count * 4);
  } else {
    const uint16_t* small = static_cast<const uint16_t*>(data);
    for (size_t i = 0; i < count; ++i) (*indices)[i] = small[i];
  }
  indexBuffer_->Unlock();
  return D3D_OK;
}

// The counterpart of ReadIndices. The vector must not exceed the three indices per face that the
// buffer was sized for, and values for a 16-bit buffer must fit, since the cast drops the high
// bits.
HRESULT Mesh::WriteIndices(const std::vector<uint32_t>& indices) {
  void* data = nullptr;
  HRESULT hr = indexBuffer_->Lock(0, 0, &data, 0);
  if (FAILED(hr)) return hr;
  if (options_ & D3DXMESH_32BIT) {
    std::memcpy(data, indices.data(), indices.size() * 4);
  } else {
    uint16_t* small = static_cast<uint16_t*>(data);
    for (size_t i = 0; i < indices.size(); ++i) small[i] = static_cast<uint16_t>(indices[i]);
  }
  return indexBuffer_->Unlock();
}

HRESULT Mesh::ReadPositions(std::vector<float>* positions) {
  if ((fvf_ & D3DFVF_POSITION_MASK) == 0) return D3DERR_INVALIDCALL;
  void* data = nullptr;
  HRESULT hr = vertexBuffer_->Lock(0, 0, &data, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  positions->resize(size_t(vertexCount_) * 3);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Position is the first element of an FVF vertex, so its x, y and z are the first 12 bytes of
  // each stride. Anything after them, such as a fourth position component, is skipped.
  for (DWORD v = 0; v < vertexCount_; ++v) std::memcpy(&(*positions)[size_t(v) * 3], bytes + size_t(v) * stride_, 12);
  vertexBuffer_->Unlock();
  return D3D_OK;
}

HRESULT Mesh::ConvertPointRepsToAdjacency(const DWORD* pointReps, DWORD* adjacency) {
  if (!adjacency) return D3DERR_INVALIDCALL;
  std::vector<uint32_t> indices;
  HRESULT hr = ReadIndices(&indices);
  if (FAILED(hr)) return hr;
  // All indices are checked before ComputeAdjacency runs. The index itself is tested first,
  // because an out-of-range one would read past the end of pointReps.
  for (uint32_t index : indices)
    if (index >= vertexCount_ || (pointReps && pointReps[index] >= vertexCount_)) return D3DERR_INVALIDCALL;
  ComputeAdjacency(indices.data(), faceCount_, pointReps, adjacency);
  return D3D_OK;
}

HRESULT Mesh::ConvertAdjacencyToPointReps(const DWORD*, DWORD*) { return E_NOTIMPL; }

HRESULT Mesh::GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) {
  // Written as a negated comparison so that NaN is refused along with negative values.
  if (!adjacency || !(epsilon >= 0)) return D3DERR_INVALIDCALL;
  std::vector<float> positions;
  HRESULT hr = ReadPositions(&positions);
  if (FAILED(hr)) return hr;
  // Point reps: a vertex takes the rep of an earlier vertex within epsilon on every axis, found
  // through a grid of cells epsilon wide (exact positions when epsilon is 0).
  std::vector<uint32_t> reps(vertexCount_);
  struct Cell {
    int64_t c[3];
    bool operator==(const Cell& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
  };
  struct CellHash {
    size_t operator()(const Cell& k) const {
      uint64_t h = uint64_t(k.c[0]) * 0x9E3779B97F4A7C15ull;
      h ^= (h >> 29) + uint64_t(k.c[1]) * 0xBF58476D1CE4E5B9ull;
      h ^= (h >> 31) + uint64_t(k.c[2]) * 0x94D049BB133111EBull;
      return static_cast<size_t>(h ^ (h >> 32));
    }
  };
  // Maps one coordinate to its cell number. With epsilon 0.5, 1.2 falls in cell 2 and -0.1 in cell
  // -1. With epsilon 0 the float's bit pattern serves as the cell, so only equal values meet.
  auto cellOf = [&](float value) -> int64_t {
    if (epsilon == 0) {
      if (value == 0.0f) value = 0.0f;  // -0 and +0 meet
      uint32_t bits;
      std::memcpy(&bits, &value, 4);
      return bits;
    }
    double cell = std::floor(double(value) / epsilon);
    if (std::isnan(cell)) return 0;  // NaN positions match nothing anyway
    // Converting a double outside the 64-bit range is undefined, so far cells are clamped. The
    // limit also leaves room for adding or subtracting one during the neighbour search.
    if (cell < -4e18) return -4000000000000000000ll;
    return cell < 4e18 ? static_cast<int64_t>(cell) : 4000000000000000000ll;
  };
  std::unordered_map<Cell, std::vector<uint32_t>, CellHash> grid;
  grid.reserve(vertexCount_);
  // Two values within epsilon can lie on either side of a cell border but no further than one cell
  // apart, so the adjacent cells suffice. Bit-pattern cells have no meaningful neighbours, so only
  // the home cell is searched.
  const int reach = epsilon == 0 ? 0 : 1;
  for (uint32_t v = 0; v < vertexCount_; ++v) {
    const float* p = &positions[size_t(v) * 3];
    Cell home = {{cellOf(p[0]), cellOf(p[1]), cellOf(p[2])}};
    // A vertex starts as its own representative, and the loops run while that holds. A match
    // always brings a lower number, because only earlier vertices are in the grid, so it ends the
    // search.
    reps[v] = v;
    for (int dx = -reach; dx <= reach && reps[v] == v; ++dx)
      for (int dy = -reach; dy <= reach && reps[v] == v; ++dy)
        for (int dz = -reach; dz <= reach && reps[v] == v; ++dz) {
          auto found = grid.find(Cell{{home.c[0] + dx, home.c[1] + dy, home.c[2] + dz}});
          if (found == grid.end()) continue;
          for (uint32_t u : found->second) {
            const float* q = &positions[size_t(u) * 3];
            // Sharing a nearby cell is only a hint; the distance test decides. NaN fails each
            // comparison and therefore never matches.
            if (std::abs(p[0] - q[0]) <= epsilon && std::abs(p[1] - q[1]) <= epsilon &&
                std::abs(p[2] - q[2]) <= epsilon) {
              // Taking the neighbour's representative, not the neighbour, keeps chains flat. With
              // epsilon 0.5 and x values 0, 0.4 and 0.8, the third vertex matches the second and
              // gets representative 0, although it is 0.8 away from it.
              reps[v] = reps[u];
              break;
            }
          }
        }
    // Added only after the search, so a vertex cannot find itself. Merged vertices are added too,
    // which lets later ones chain through them.
    grid[home].push_back(v);
  }
  return ConvertPointRepsToAdjacency(reps.data(), adjacency);
}

HRESULT Mesh::UpdateSemantics(D3DVERTEXELEMENT9*) { return E_NOTIMPL; }

HRESULT Mesh::CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, LPDIRECT3DDEVICE9 device,
                        LPD3DXMESH* cloneMesh) {
  DWORD fvf = 0;
  HRESULT hr = D3DXFVFFromDeclarator(declaration, &fvf);
  if (FAILED(hr)) return hr;
  return CloneMeshFVF(options, fvf, device, cloneMesh);
}

// Builds a mesh with the same faces and vertex order, converting vertex layout and index width on
// the way. A null device means the clone shares this mesh's device. The output stays null unless
// every copy succeeds.
HRESULT Mesh::CloneMeshFVF(DWORD options, DWORD fvf, LPDIRECT3DDEVICE9 device, LPD3DXMESH* cloneMesh) {
  if (!cloneMesh) return D3DERR_INVALIDCALL;
  *cloneMesh = nullptr;
  Mesh* clone = nullptr;
  HRESULT hr = Create(faceCount_, vertexCount_, options, fvf, device ? device : device_, &clone);
  if (FAILED(hr)) return hr;

  D3DVERTEXELEMENT9 from[MAX_FVF_DECL_SIZE], to[MAX_FVF_DECL_SIZE];
  D3DXDeclaratorFromFVF(fvf_, from);
  D3DXDeclaratorFromFVF(fvf, to);
  void* source = nullptr;
  void* target = nullptr;
  hr = vertexBuffer_->Lock(0, 0, &source, D3DLOCK_READONLY);
  if (SUCCEEDED(hr)) {
    hr = clone->vertexBuffer_->Lock(0, 0, &target, 0);
    if (SUCCEEDED(hr)) {
      // Copies one target element at a time across all vertices. A source element matches only
      // when usage, usage index and type agree: a two-float texture coordinate does not feed a
      // three-float one, which is then filled with zeros.
      for (UINT t = 0; to[t].Stream != 0xFF; ++t) {
        const D3DVERTEXELEMENT9* match = nullptr;
        for (UINT s = 0; from[s].Stream != 0xFF; ++s)
          if (from[s].Usage == to[t].Usage && from[s].UsageIndex == to[t].UsageIndex && from[s].Type == to[t].Type)
            match = &from[s];
        // Elements the source lacks: zero, colours white.
        D3DVERTEXELEMENT9 single[2] = {to[t], D3DDECL_END()};
        // The size of a one-element declaration reaches to the end of that element, so subtracting
        // its offset leaves the element's own size. Three floats at offset 12 give 24 - 12 = 12.
        UINT size = D3DXGetDeclVertexSize(single, 0) - to[t].Offset;
        uint32_t white = 0xFFFFFFFFu;
        for (DWORD v = 0; v < vertexCount_; ++v) {
          uint8_t* out = static_cast<uint8_t*>(target) + size_t(v) * clone->stride_ + to[t].Offset;
          if (match)
            std::memcpy(out, static_cast<const uint8_t*>(source) + size_t(v) * stride_ + match->Offset, size);
          else if (to[t].Type == D3DDECLTYPE_D3DCOLOR)
            std::memcpy(out, &white, 4);
          else
            std::memset(out, 0, size);
        }
      }
      clone->vertexBuffer_->Unlock();
    }
    vertexBuffer_->Unlock();
  }
  std::vector<uint32_t> indices;
  // Indices travel as 32-bit values, so the two meshes may differ in index width. Create has
  // already refused a 16-bit clone with too many vertices.
  if (SUCCEEDED(hr)) hr = ReadIndices(&indices);
  if (SUCCEEDED(hr)) hr = clone->WriteIndices(indices);
  if (FAILED(hr)) {
    clone->Release();
    return hr;
  }
  // Face and vertex order are unchanged, so the attributes and table ranges remain valid for the
  // clone as they are.
  clone->attributes_ = attributes_;
  clone->table_ = table_;
  *cloneMesh = clone;
  return D3D_OK;
}

}  // namespace d3dx_mesh

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, LPDIRECT3DDEVICE9 device,
                          LPD3DXMESH* mesh) {
  if (!mesh) return D3DERR_INVALIDCALL;
  // Starts as null and is stored even when Create fails, so the caller's pointer never keeps an
  // old value.
  d3dx_mesh::Mesh* created = nullptr;
  HRESULT hr = d3dx_mesh::Mesh::Create(numFaces, numVertices, options, fvf, device, &created);
  *mesh = created;
  return hr;
}

HRESULT D3DXCreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       LPDIRECT3DDEVICE9 device, LPD3DXMESH* mesh) {
  // Cleared up front because a declaration with no FVF equivalent returns before
  // D3DXCreateMeshFVF, which otherwise sets the output and rejects a null one.
  if (mesh) *mesh = nullptr;
  DWORD fvf = 0;
  HRESULT hr = D3DXFVFFromDeclarator(declaration, &fvf);
  if (FAILED(hr)) return hr;
  return D3DXCreateMeshFVF(numFaces, numVertices, options, fvf, device, mesh);
}
