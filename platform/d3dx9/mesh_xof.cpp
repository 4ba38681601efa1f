// Mesh records of .x files to plain mesh arrays. Every count and index read from the record is
// checked against the data that is really there before anything is sized by it.
#include <cstring>
#include <unordered_map>

#include "platform/d3dx9/mesh_data.h"

namespace d3dx_mesh {

namespace {

// Marks an edge without a neighbour in the adjacency output and the end of a link chain in
// ConvertMeshRecord.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Bounds only the default materials made up for a list that claims more than it carries, since the
// claimed count has no data behind it.
constexpr uint32_t kMaxMaterials = 65536;

// Reads forward through one record. A failing read moves nothing and leaves the output untouched,
// and null data counts as zero bytes, so the first non-empty read on it fails.
class Cursor {
 public:
  Cursor(const void* data, size_t size) : at_(static_cast<const uint8_t*>(data)), left_(data ? size : 0) {}
  bool U32(uint32_t* value) {
    if (left_ < 4) return false;
    std::memcpy(value, at_, 4);
    at_ += 4;
    left_ -= 4;
    return true;
  }
  bool Floats(float* values, size_t count) {
    if (count == 0) return true;  // values may be the null data of an empty array
    // The division keeps a huge count from wrapping, as count * 4 could. With 10 bytes left, 10 /
    // 4 = 2, so a request for 3 floats is refused.
    if (count > left_ / 4) return false;
    std::memcpy(values, at_, count * 4);
    at_ += count * 4;
    left_ -= count * 4;
    return true;
  }
  // Room for count records of recordSize bytes each.
  bool Holds(uint64_t count, size_t recordSize) const { return count <= left_ / recordSize; }
  // A text member lies in the record as a pointer to its characters, so this takes the pointer
  // bytes and not the text itself.
  bool Pointer(const char** value) {
    if (left_ < sizeof(const char*)) return false;
    std::memcpy(value, at_, sizeof(const char*));
    at_ += sizeof(const char*);
    left_ -= sizeof(const char*);
    return true;
  }

 private:
  const uint8_t* at_;
  size_t left_;
};

// Polygons as corner lists: corners[faceStart[f] .. faceStart[f + 1]).
struct Polygons {
  // Holds one entry more than there are faces. Faces of 3 and 4 corners give {0, 3, 7}, so Size(1)
  // is 7 - 3 = 4. ReadPolygons puts in the leading 0; before that the list is empty and Count
  // would wrap around, so it must run first.
  std::vector<uint32_t> faceStart;
  std::vector<uint32_t> corners;
  uint32_t Count() const { return static_cast<uint32_t>(faceStart.size() - 1); }
  uint32_t Size(uint32_t f) const { return faceStart[f + 1] - faceStart[f]; }
};

// Reads a face count, then for each face a corner count and that many indices, refusing an index
// at or above indexLimit. The same layout serves mesh faces, limited by the position count, and
// normal faces, limited by the normal count. After a false return the output may be partly filled.
bool ReadPolygons(Cursor& cursor, uint32_t indexLimit, Polygons* polygons) {
  uint32_t faceCount;
  // A face takes at least the 4 bytes of its own corner count, so this bounds faceCount before the
  // reserve below relies on it.
  if (!cursor.U32(&faceCount) || !cursor.Holds(faceCount, 4)) return false;
  polygons->faceStart.assign(1, 0);
  polygons->faceStart.reserve(size_t(faceCount) + 1);
  polygons->corners.clear();
  for (uint32_t f = 0; f < faceCount; ++f) {
    uint32_t cornerCount;
    if (!cursor.U32(&cornerCount) || !cursor.Holds(cornerCount, 4)) return false;
    for (uint32_t c = 0; c < cornerCount; ++c) {
      uint32_t index;
      if (!cursor.U32(&index) || index >= indexLimit) return false;
      polygons->corners.push_back(index);
    }
    polygons->faceStart.push_back(static_cast<uint32_t>(polygons->corners.size()));
  }
  return true;
}

// The cursor points into memory owned by the data object, so it may be used only while the caller
// still holds that object.
HRESULT GetData(IDirectXFileData* data, Cursor* cursor) {
  DWORD size = 0;
  void* bytes = nullptr;
  HRESULT hr = data->GetData(nullptr, &size, &bytes);
  if (FAILED(hr)) return hr;
  *cursor = Cursor(bytes, size);
  return S_OK;
}

// The child as a data object: nested data, or the target of a reference. Null otherwise.
IDirectXFileData* ChildData(IDirectXFileObject* child) {
  IDirectXFileData* data = nullptr;
  if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&data)))) return data;
  IDirectXFileDataReference* reference = nullptr;
  if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)))) {
    if (FAILED(reference->Resolve(&data))) data = nullptr;
    reference->Release();
  }
  return data;
}

bool IsType(IDirectXFileData* data, const GUID& type) {
  const GUID* actual = nullptr;
  return SUCCEEDED(data->GetType(&actual)) && actual && *actual == type;
}

// Stands in for materials the record does not supply: opaque mid grey, with ambient and power left
// at zero.
D3DMATERIAL9 DefaultMaterial() {
  D3DMATERIAL9 material{};
  material.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
  material.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
  material.Emissive = {0.0f, 0.0f, 0.0f, 1.0f};
  return material;
}

// The record holds 11 floats: four of diffuse, one of power, three of specular and three of
// emissive. The last two have no alpha, so 1 is filled in, and ambient stays zero.
HRESULT ReadMaterial(IDirectXFileData* record, MeshMaterial* out) {
  Cursor cursor(nullptr, 0);
  HRESULT hr = GetData(record, &cursor);
  if (FAILED(hr)) return hr;
  float values[11];
  if (!cursor.Floats(values, 11)) return D3DXERR_INVALIDDATA;
  out->material = D3DMATERIAL9{};
  out->material.Diffuse = {values[0], values[1], values[2], values[3]};
  out->material.Power = values[4];
  out->material.Specular = {values[5], values[6], values[7], 1.0f};
  out->material.Emissive = {values[8], values[9], values[10], 1.0f};
  out->hasTexture = false;
  out->textureFile.clear();
  IDirectXFileObject* child = nullptr;
  while (SUCCEEDED(record->GetNextObject(&child))) {
    IDirectXFileData* data = ChildData(child);
    child->Release();
    // A child that is neither data nor a resolvable reference is passed over and does not fail the
    // material.
    if (!data) continue;
    // The first usable file name wins. One that cannot be read leaves hasTexture false, so a later
    // child may still supply it.
    if (IsType(data, TID_D3DRMTextureFilename) && !out->hasTexture) {
      Cursor text(nullptr, 0);
      const char* name = nullptr;
      if (SUCCEEDED(GetData(data, &text)) && text.Pointer(&name) && name) {
        out->hasTexture = true;
        out->textureFile = name;
      }
    }
    data->Release();
  }
  return S_OK;
}

struct MaterialList {
  bool present = false;
  std::vector<uint32_t> faceMaterials;
  std::vector<MeshMaterial> materials;
};

// Gives every polygon a material index and builds the material array those indices point into.
// With 5 polygons and the indices {0, 2}, the faces get 0, 2, 2, 2, 2.
HRESULT ReadMaterialList(IDirectXFileData* record, uint32_t polygonCount, MaterialList* list) {
  Cursor cursor(nullptr, 0);
  HRESULT hr = GetData(record, &cursor);
  if (FAILED(hr)) return hr;
  uint32_t materialCount, indexCount;
  if (!cursor.U32(&materialCount) || !cursor.U32(&indexCount) || !cursor.Holds(indexCount, 4))
    return D3DXERR_INVALIDDATA;
  std::vector<MeshMaterial> given;
  IDirectXFileObject* child = nullptr;
  while (SUCCEEDED(record->GetNextObject(&child))) {
    IDirectXFileData* data = ChildData(child);
    child->Release();
    if (!data) continue;
    if (IsType(data, TID_D3DRMMaterial)) {
      given.emplace_back();
      hr = ReadMaterial(data, &given.back());
    }
    data->Release();
    // Checked only after the release above, so a bad material does not leak its data object.
    if (FAILED(hr)) return hr;
  }
  // Fewer material children than the count claims is allowed, and the rest become defaults.
  // Children beyond the count are dropped by the copy below.
  if (materialCount > given.size() && materialCount > kMaxMaterials) return D3DXERR_INVALIDDATA;
  list->materials.resize(materialCount);
  for (uint32_t m = 0; m < materialCount; ++m) {
    if (m < given.size()) {
      list->materials[m] = given[m];
    } else {
      list->materials[m].material = DefaultMaterial();
    }
  }
  list->faceMaterials.assign(polygonCount, 0);
  uint32_t last = 0;
  for (uint32_t f = 0; f < indexCount; ++f) {
    uint32_t index;
    // Indices beyond the last polygon are still read and checked, and only their storing is
    // skipped.
    if (!cursor.U32(&index) || index >= materialCount) return D3DXERR_INVALIDDATA;
    if (f < polygonCount) list->faceMaterials[f] = index;
    last = index;
  }
  // Faces the list does not name keep the last material it gave.
  for (uint32_t f = indexCount; f < polygonCount; ++f) list->faceMaterials[f] = last;
  list->present = true;
  return S_OK;
}

struct Normals {
  bool present = false;
  std::vector<float> vectors;
  Polygons faces;
};

// Reads the vectors and then a second face list that indexes them. Equal face counts and equal
// sizes per face let ConvertMeshRecord use one corner number for both lists.
HRESULT ReadNormals(IDirectXFileData* record, const Polygons& mesh, Normals* normals) {
  Cursor cursor(nullptr, 0);
  HRESULT hr = GetData(record, &cursor);
  if (FAILED(hr)) return hr;
  uint32_t count;
  if (!cursor.U32(&count) || !cursor.Holds(count, 12)) return D3DXERR_INVALIDDATA;
  normals->vectors.resize(size_t(count) * 3);
  if (!cursor.Floats(normals->vectors.data(), size_t(count) * 3)) return D3DXERR_INVALIDDATA;
  if (!ReadPolygons(cursor, count, &normals->faces)) return D3DXERR_INVALIDDATA;
  // The normal faces must follow the mesh faces corner for corner.
  if (normals->faces.Count() != mesh.Count()) return D3DXERR_INVALIDDATA;
  for (uint32_t f = 0; f < mesh.Count(); ++f)
    if (normals->faces.Size(f) != mesh.Size(f)) return D3DXERR_INVALIDDATA;
  // Set last, so normals count as present only when they have passed all the checks.
  normals->present = true;
  return S_OK;
}

// Coordinates belong to positions by order. Surplus pairs are ignored and missing ones stay zero:
// 3 pairs for 4 positions leave the fourth at (0, 0).
HRESULT ReadTextureCoords(IDirectXFileData* record, uint32_t vertexCount, std::vector<float>* coords) {
  Cursor cursor(nullptr, 0);
  HRESULT hr = GetData(record, &cursor);
  if (FAILED(hr)) return hr;
  uint32_t count;
  if (!cursor.U32(&count) || !cursor.Holds(count, 8)) return D3DXERR_INVALIDDATA;
  coords->assign(size_t(vertexCount) * 2, 0.0f);
  uint32_t used = count < vertexCount ? count : vertexCount;
  if (!cursor.Floats(coords->data(), size_t(used) * 2)) return D3DXERR_INVALIDDATA;
  return S_OK;
}

// Packs to the D3DCOLOR layout, alpha in the top byte and blue in the lowest. The floats (1, 0.5,
// 0, 1) become 0xFFFF8000, the half giving 0.5 * 255 + 0.5 = 128.
uint32_t PackColor(const float rgba[4]) {
  auto channel = [](float v) -> uint32_t {
    // Written as a negated comparison so that NaN also becomes 0; converting NaN to an integer
    // would be undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint32_t>(v * 255.0f + 0.5f);
  };
  return (channel(rgba[3]) << 24) | (channel(rgba[0]) << 16) | (channel(rgba[1]) << 8) | channel(rgba[2]);
}

HRESULT ReadVertexColors(IDirectXFileData* record, uint32_t vertexCount, std::vector<uint32_t>* colors) {
  Cursor cursor(nullptr, 0);
  HRESULT hr = GetData(record, &cursor);
  if (FAILED(hr)) return hr;
  uint32_t count;
  // An entry is 20 bytes: a 4-byte position index and four floats.
  if (!cursor.U32(&count) || !cursor.Holds(count, 20)) return D3DXERR_INVALIDDATA;
  // Positions the record does not name stay opaque white. If one is named twice, the later entry
  // wins.
  colors->assign(vertexCount, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index;
    float rgba[4];
    if (!cursor.U32(&index) || !cursor.Floats(rgba, 4) || index >= vertexCount) return D3DXERR_INVALIDDATA;
    (*colors)[index] = PackColor(rgba);
  }
  return S_OK;
}

// Compares bits and not floats, which keeps equality in step with the hash and lets even a NaN
// position match its own copy.
struct PositionKey {
  uint32_t bits[3];
  bool operator==(const PositionKey& other) const { return std::memcmp(bits, other.bits, sizeof bits) == 0; }
};
struct PositionHash {
  size_t operator()(const PositionKey& key) const {
    uint64_t h = key.bits[0] * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + key.bits[1] * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + key.bits[2] * 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

// Maps each vertex to the first vertex at the same place, so vertices split for their normals can
// still be seen as one point. Positions A, B, A give 0, 1, 0.
void ComputePointReps(MeshData* mesh) {
  uint32_t stride = mesh->FloatsPerVertex();
  mesh->pointReps.resize(mesh->vertexCount);
  std::unordered_map<PositionKey, uint32_t, PositionHash> first;
  first.reserve(mesh->vertexCount);
  for (uint32_t v = 0; v < mesh->vertexCount; ++v) {
    float position[3];
    std::memcpy(position, &mesh->vertices[size_t(v) * stride], 12);
    for (float& p : position)
      if (p == 0.0f) p = 0.0f;  // -0 and +0 are one position
    PositionKey key;
    std::memcpy(key.bits, position, 12);
    // emplace leaves an existing entry alone, so the lowest vertex number at a position stays its
    // representative.
    mesh->pointReps[v] = first.emplace(key, v).first->second;
  }
}

}  // namespace

// Writes three entries per triangle, the neighbour across each edge or kNone. Neighbours run along
// a shared edge in opposite directions: (0, 1, 2) holds 1->2 and (2, 1, 3) holds 2->1, so entry 1
// becomes 1 and entry 3 becomes 0. With null pointReps, vertices are matched by index alone.
void ComputeAdjacency(const uint32_t* indices, uint32_t faceCount, const uint32_t* pointReps, uint32_t* adjacency) {
  auto rep = [&](uint32_t v) -> uint64_t { return pointReps ? pointReps[v] : v; };
  // Directed edges (from, to) -> face * 3 + edge, in an open-addressing table twice the size
  // needed; the first face to hold an edge keeps it.
  size_t capacity = 16;
  while (capacity < size_t(faceCount) * 6) capacity *= 2;
  // No real edge equals this key as long as vertex numbers stay below 0xFFFFFFFF.
  const uint64_t kEmpty = ~0ull;
  std::vector<uint64_t> keys(capacity, kEmpty);
  std::vector<uint32_t> slots(capacity);
  auto slotOf = [&](uint64_t key) {
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    // The lowest bits of the product depend only on the lowest bits of the key, so the slot is
    // taken from higher up. The mask works because capacity is a power of two.
    return static_cast<size_t>(h >> 20) & (capacity - 1);
  };
  for (uint32_t f = 0; f < faceCount; ++f) {
    for (int e = 0; e < 3; ++e) {
      adjacency[f * 3 + e] = kNone;
      uint64_t key = (rep(indices[f * 3 + e]) << 32) | rep(indices[f * 3 + (e + 1) % 3]);
      // Probing ends because the table is at most half full: up to 3 entries per face against at
      // least 6 slots.
      size_t at = slotOf(key);
      while (keys[at] != kEmpty && keys[at] != key) at = (at + 1) & (capacity - 1);
      if (keys[at] == kEmpty) {
        keys[at] = key;
        slots[at] = f * 3 + e;
      }
    }
  }
  for (uint32_t f = 0; f < faceCount; ++f) {
    for (int e = 0; e < 3; ++e) {
      // Already paired from the other side, since a match below fills in both faces at once.
      if (adjacency[f * 3 + e] != kNone) continue;
      uint64_t from = rep(indices[f * 3 + e]), to = rep(indices[f * 3 + (e + 1) % 3]);
      // An edge whose ends are the same point has no direction to match, so it keeps kNone.
      if (from == to) continue;
      uint64_t key = (to << 32) | from;
      size_t at = slotOf(key);
      while (keys[at] != kEmpty && keys[at] != key) at = (at + 1) & (capacity - 1);
      if (keys[at] == kEmpty) continue;
      uint32_t other = slots[at] / 3;
      // A triangle is not its own neighbour, and an edge that has a partner keeps it. Where three
      // faces meet at one edge, one of them is left with kNone there.
      if (other == f || adjacency[slots[at]] != kNone) continue;
      adjacency[f * 3 + e] = other;
      adjacency[slots[at]] = f;
    }
  }
}

// Reads the positions and polygons, then the optional children, and only then builds the output.
// The mesh is reset first and filled after the last failing return, so a refused record leaves it
// in its reset state.
HRESULT ConvertMeshRecord(IDirectXFileData* record, MeshData* mesh) {
  if (!record || !mesh) return D3DERR_INVALIDCALL;
  *mesh = MeshData{};
  Cursor cursor(nullptr, 0);
  HRESULT hr = GetData(record, &cursor);
  if (FAILED(hr)) return hr;

  uint32_t positionCount;
  if (!cursor.U32(&positionCount) || !cursor.Holds(positionCount, 12)) return D3DXERR_INVALIDDATA;
  std::vector<float> positions(size_t(positionCount) * 3);
  if (!cursor.Floats(positions.data(), positions.size())) return D3DXERR_INVALIDDATA;
  Polygons polygons;
  if (!ReadPolygons(cursor, positionCount, &polygons)) return D3DXERR_INVALIDDATA;

  Normals normals;
  std::vector<float> textureCoords;
  std::vector<uint32_t> colors;
  MaterialList materialList;
  IDirectXFileObject* child = nullptr;
  // Children are read after the polygons because their checks need the polygon and position
  // counts. The first of each kind is used, and further ones are released unread.
  while (SUCCEEDED(record->GetNextObject(&child))) {
    IDirectXFileData* data = ChildData(child);
    child->Release();
    if (!data) continue;
    hr = S_OK;
    if (IsType(data, TID_D3DRMMeshNormals) && !normals.present)
      hr = ReadNormals(data, polygons, &normals);
    else if (IsType(data, TID_D3DRMMeshTextureCoords) && textureCoords.empty())
      hr = ReadTextureCoords(data, positionCount, &textureCoords);
    else if (IsType(data, TID_D3DRMMeshVertexColors) && colors.empty())
      hr = ReadVertexColors(data, positionCount, &colors);
    else if (IsType(data, TID_D3DRMMeshMaterialList) && !materialList.present)
      hr = ReadMaterialList(data, polygons.Count(), &materialList);
    data->Release();
    if (FAILED(hr)) return hr;
  }

  mesh->fvf = D3DFVF_XYZ | (normals.present ? D3DFVF_NORMAL : 0) | (!colors.empty() ? D3DFVF_DIFFUSE : 0) |
              (!textureCoords.empty() ? D3DFVF_TEX1 : 0);
  // Asked for after fvf is set. It has to agree with the writes below: 3 floats of position, then
  // 3 of normal, 1 of colour and 2 of coordinates where present, 9 with everything.
  const uint32_t stride = mesh->FloatsPerVertex();

  // Output vertices: one per position, or one per (position, normal) pair in use.
  std::vector<uint32_t> cornerVertex(polygons.corners.size());
  std::vector<uint32_t> sourcePosition, sourceNormal;
  if (normals.present) {
    // Each position heads a chain of the normals it has been used with. If position 5 appears with
    // normals 2, 7 and 2, the first two corners make vertices and the third finds the first one
    // again.
    std::vector<uint32_t> head(positionCount, kNone);
    struct Link {
      uint32_t normal, vertex, next;
    };
    std::vector<Link> links;
    for (size_t c = 0; c < polygons.corners.size(); ++c) {
      uint32_t p = polygons.corners[c], n = normals.faces.corners[c];
      uint32_t at = head[p];
      while (at != kNone && links[at].normal != n) at = links[at].next;
      if (at == kNone) {
        // The link stores the old head as its next before the following line replaces it.
        links.push_back({n, static_cast<uint32_t>(sourcePosition.size()), head[p]});
        at = head[p] = static_cast<uint32_t>(links.size() - 1);
        sourcePosition.push_back(p);
        sourceNormal.push_back(n);
      }
      cornerVertex[c] = links[at].vertex;
    }
  } else {
    // Without normals nothing is split: vertex numbers equal position numbers, and positions no
    // polygon uses are kept.
    cornerVertex = polygons.corners;
    sourcePosition.resize(positionCount);
    for (uint32_t p = 0; p < positionCount; ++p) sourcePosition[p] = p;
  }
  mesh->vertexCount = static_cast<uint32_t>(sourcePosition.size());
  mesh->vertices.resize(size_t(mesh->vertexCount) * stride);
  for (uint32_t v = 0; v < mesh->vertexCount; ++v) {
    float* out = &mesh->vertices[size_t(v) * stride];
    uint32_t p = sourcePosition[v];
    std::memcpy(out, &positions[size_t(p) * 3], 12);
    out += 3;
    if (normals.present) {
      std::memcpy(out, &normals.vectors[size_t(sourceNormal[v]) * 3], 12);
      out += 3;
    }
    if (!colors.empty()) {
      // The packed colour goes into a float slot as raw bits; assigning it would convert the
      // number and destroy the channels.
      std::memcpy(out, &colors[p], 4);
      out += 1;
    }
    if (!textureCoords.empty()) std::memcpy(out, &textureCoords[size_t(p) * 2], 8);
  }

  // Triangles: each polygon as a fan around its first corner.
  for (uint32_t f = 0; f < polygons.Count(); ++f) {
    uint32_t start = polygons.faceStart[f], size = polygons.Size(f);
    uint32_t material = materialList.present ? materialList.faceMaterials[f] : 0;
    // Four corners give (0, 1, 2) and (0, 2, 3). A polygon with fewer than three corners adds no
    // triangle. Attributes get one entry per triangle, in step with the indices.
    for (uint32_t c = 2; c < size; ++c) {
      mesh->indices.push_back(cornerVertex[start]);
      mesh->indices.push_back(cornerVertex[start + c - 1]);
      mesh->indices.push_back(cornerVertex[start + c]);
      mesh->attributes.push_back(material);
    }
  }
  if (materialList.present) {
    mesh->materials = std::move(materialList.materials);
  } else {
    mesh->materials.resize(1);
    mesh->materials[0].material = DefaultMaterial();
  }
  // Comes last because it reads the finished vertices and their count.
  ComputePointReps(mesh);
  return S_OK;
}

}  // namespace d3dx_mesh
