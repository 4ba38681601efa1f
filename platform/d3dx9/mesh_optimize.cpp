// Mesh optimisation. The levels build on each other as the flags are documented to: COMPACT
// drops unused vertices, ATTRSORT also sorts faces by attribute and builds the attribute table,
// VERTEXCACHE (and STRIPREORDER, treated the same) also reorders each subset's faces for the
// vertex cache (meshoptimizer) and the vertices in order of first use.
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>

#include "platform/d3dx9/mesh_data.h"
#include "platform/d3dx9/mesh_object.h"

namespace d3dx_mesh {

namespace {

// Reorders the faces and vertices of a mesh and keeps everything that refers to them in step.
// OptimizeInplace first plans in memory: newFaces and newVertices name the old element for each
// new place, and oldToNew is the inverse for vertices. Only then does it write vertices, indices,
// attributes, remaps, adjacency and table, in an order where later steps use the results of
// earlier ones. Optimize runs the same work on a clone. The constant marks a dropped vertex or a
// missing neighbour.
constexpr uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

HRESULT Mesh::Optimize(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                       LPD3DXBUFFER* vertexRemap, LPD3DXMESH* optimizedMesh) {
  if (!optimizedMesh) return D3DERR_INVALIDCALL;
  *optimizedMesh = nullptr;
  ID3DXMesh* clone = nullptr;
  // The low 22 bits are mesh creation options and go to the clone; the upper 10 bits are the
  // optimisation flags and go to OptimizeInplace. This mesh is not changed.
  HRESULT hr = CloneMeshFVF(flags & 0x003FFFFF, fvf_, device_, &clone);
  if (FAILED(hr)) return hr;
  hr = clone->OptimizeInplace(flags & 0xFFC00000, adjacencyIn, adjacencyOut, faceRemap, vertexRemap);
  if (FAILED(hr)) {
    clone->Release();
    return hr;
  }
  *optimizedMesh = clone;
  return D3D_OK;
}

HRESULT Mesh::OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                              LPD3DXBUFFER* vertexRemap) {
  if (vertexRemap) *vertexRemap = nullptr;
  // Each level switches on the ones before it, so VERTEXCACHE alone also sorts and compacts.
  // IGNOREVERTS leaves the vertices where they are, but faces are still reordered.
  const bool vertexCache = (flags & (D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) != 0;
  const bool attributeSort = vertexCache || (flags & D3DXMESHOPT_ATTRSORT);
  const bool compact = attributeSort || (flags & D3DXMESHOPT_COMPACT);
  const bool moveVertices = compact && !(flags & D3DXMESHOPT_IGNOREVERTS);

  std::vector<uint32_t> indices;
  HRESULT hr = ReadIndices(&indices);
  if (FAILED(hr)) return hr;
  // The indices address used, oldToNew and the optimiser's tables below. Nothing has been written
  // yet, so the mesh is unchanged when this fails.
  for (uint32_t index : indices)
    if (index >= vertexCount_) return D3DXERR_INVALIDMESH;

  // Face order: newFaces[n] = old face.
  std::vector<uint32_t> newFaces(faceCount_);
  std::iota(newFaces.begin(), newFaces.end(), 0u);
  // Stable, so faces with the same attribute keep their order: attributes 1, 0, 1, 0 give newFaces
  // 1, 3, 0, 2.
  if (attributeSort)
    std::stable_sort(newFaces.begin(), newFaces.end(),
                     [&](uint32_t a, uint32_t b) { return attributes_[a] < attributes_[b]; });

  if (vertexCache) {
    // Reorder each subset's triangles; the optimiser hands back indices, which we match to faces.
    std::vector<uint32_t> subset, optimized;
    // Handles one run of equal attributes at a time, so that no triangle leaves its subset and the
    // sorting holds.
    for (size_t start = 0; start < newFaces.size();) {
      size_t end = start;
      while (end < newFaces.size() && attributes_[newFaces[end]] == attributes_[newFaces[start]]) ++end;
      subset.clear();
      for (size_t n = start; n < end; ++n)
        subset.insert(subset.end(), &indices[size_t(newFaces[n]) * 3], &indices[size_t(newFaces[n]) * 3] + 3);
      optimized.resize(subset.size());
      meshopt_optimizeVertexCache(optimized.data(), subset.data(), subset.size(), vertexCount_);
      // A multimap, because two faces may have the same three corners. Each match is erased, so
      // every face is used once.
      std::multimap<std::array<uint32_t, 3>, uint32_t> byCorners;
      for (size_t n = start; n < end; ++n) {
        const uint32_t* c = &indices[size_t(newFaces[n]) * 3];
        byCorners.emplace(std::array<uint32_t, 3>{c[0], c[1], c[2]}, newFaces[n]);
      }
      bool matched = true;
      std::vector<uint32_t> order;
      order.reserve(end - start);
      for (size_t t = 0; t < optimized.size(); t += 3) {
        auto found = byCorners.find({optimized[t], optimized[t + 1], optimized[t + 2]});
        // The corners must match in the same order. If a triangle is not found, the subset keeps
        // its sorted order, and newFaces remains a permutation of the faces.
        if (found == byCorners.end()) {
          matched = false;
          break;
        }
        order.push_back(found->second);
        byCorners.erase(found);
      }
      if (matched && order.size() == end - start) std::copy(order.begin(), order.end(), newFaces.begin() + start);
      start = end;
    }
  }

  // Vertex order: newVertices[n] = old vertex; oldToNew the inverse (kNone for unused).
  std::vector<uint32_t> reordered(indices.size());
  // Copies three indices of four bytes per face. The corner order within a face is kept, which the
  // adjacency translation below relies on.
  for (size_t n = 0; n < newFaces.size(); ++n)
    std::memcpy(&reordered[n * 3], &indices[size_t(newFaces[n]) * 3], 12);
  std::vector<uint32_t> oldToNew(vertexCount_);
  uint32_t keptVertices = vertexCount_;
  if (moveVertices) {
    if (attributeSort) {
      // Numbers the vertices by first use in the new face order and returns how many are used.
      // Unused ones are marked with 0xFFFFFFFF, the same value as kNone.
      keptVertices = static_cast<uint32_t>(
          meshopt_optimizeVertexFetchRemap(oldToNew.data(), reordered.data(), reordered.size(), vertexCount_));
    } else {
      std::vector<bool> used(vertexCount_, false);
      for (uint32_t index : reordered) used[index] = true;
      keptVertices = 0;
      // Compaction alone keeps the vertices in their old order: of five vertices with 0, 2 and 4
      // in use, oldToNew becomes 0, kNone, 1, kNone, 2.
      for (uint32_t v = 0; v < vertexCount_; ++v) oldToNew[v] = used[v] ? keptVertices++ : kNone;
    }
  } else {
    std::iota(oldToNew.begin(), oldToNew.end(), 0u);
  }
  std::vector<uint32_t> newVertices(keptVertices);
  for (uint32_t v = 0; v < vertexCount_; ++v)
    if (oldToNew[v] != kNone) newVertices[oldToNew[v]] = v;

  // Tells for each new vertex which old one it was. The buffer is created before the mesh is
  // modified, so running out of memory here leaves the mesh as it was.
  if (vertexRemap) {
    hr = D3DXCreateBuffer(keptVertices * 4, vertexRemap);
    if (FAILED(hr)) return hr;
    std::memcpy((*vertexRemap)->GetBufferPointer(), newVertices.data(), size_t(keptVertices) * 4);
  }

  // Write everything back: vertices, indices, attributes, table, remaps, adjacency.
  if (moveVertices) {
    void* data = nullptr;
    hr = vertexBuffer_->Lock(0, 0, &data, 0);
    if (FAILED(hr)) return hr;
    // The vertices are read from a copy, because writing in place could overwrite one that is
    // still to be moved.
    std::vector<uint8_t> copy(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size_t(vertexCount_) * stride_);
    for (uint32_t n = 0; n < keptVertices; ++n)
      std::memcpy(static_cast<uint8_t*>(data) + size_t(n) * stride_, &copy[size_t(newVertices[n]) * stride_], stride_);
    vertexBuffer_->Unlock();
  }
  // Dropped vertices do not occur in reordered, so no index turns into kNone.
  for (uint32_t& index : reordered) index = oldToNew[index];
  hr = WriteIndices(reordered);
  if (FAILED(hr)) return hr;
  // Copied because the entries are permuted within the same array.
  std::vector<DWORD> oldAttributes = attributes_;
  std::vector<uint32_t> oldToNewFace(faceCount_);
  for (uint32_t n = 0; n < faceCount_; ++n) {
    attributes_[n] = oldAttributes[newFaces[n]];
    oldToNewFace[newFaces[n]] = n;
  }
  // Set only after the old count has served to copy the vertices, and before GenerateAdjacency may
  // run on the new mesh.
  vertexCount_ = keptVertices;
  if (faceRemap) std::memcpy(faceRemap, newFaces.data(), newFaces.size() * 4);
  if (adjacencyOut) {
    if (adjacencyIn) {
      // The copy lets a caller pass the same array as input and output.
      std::vector<DWORD> before(adjacencyIn, adjacencyIn + size_t(faceCount_) * 3);
      for (uint32_t n = 0; n < faceCount_; ++n)
        for (int e = 0; e < 3; ++e) {
          DWORD other = before[size_t(newFaces[n]) * 3 + e];
          // The row moves with its face and the neighbour inside it is renumbered. If faces 0 and
          // 1 change places, an entry 0 becomes 1. Values outside the face range become kNone.
          adjacencyOut[size_t(n) * 3 + e] = other < faceCount_ ? oldToNewFace[other] : kNone;
        }
    } else {
      // Without input adjacency it is computed from the mesh as just written, so it already uses
      // the new numbering.
      hr = GenerateAdjacency(0.0f, adjacencyOut);
      if (FAILED(hr)) return hr;
    }
  }
  if (attributeSort) {
    table_.clear();
    // The faces are sorted, so each attribute forms a single run and gets one entry.
    for (uint32_t start = 0; start < faceCount_;) {
      uint32_t end = start;
      uint32_t low = kNone, high = 0;
      while (end < faceCount_ && attributes_[end] == attributes_[start]) {
        for (int c = 0; c < 3; ++c) {
          low = std::min(low, reordered[size_t(end) * 3 + c]);
          high = std::max(high, reordered[size_t(end) * 3 + c]);
        }
        ++end;
      }
      // The vertex range spans the lowest to the highest index used, with both ends counted:
      // indices from 4 to 9 give start 4 and count 6. It may include vertices of other subsets.
      table_.push_back({attributes_[start], start, end - start, low, high - low + 1});
      start = end;
    }
  }
  return D3D_OK;
}

}  // namespace d3dx_mesh
