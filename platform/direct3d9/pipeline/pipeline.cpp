#include "platform/direct3d9/pipeline/pipeline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/direct3d9/pipeline/clear.h"
#include "platform/direct3d9/pipeline/clipper.h"
#include "platform/direct3d9/pipeline/depth_bounds.h"
#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/formats.h"
#include "platform/direct3d9/pipeline/line_runs.h"
#include "platform/direct3d9/pipeline/pixel_shading.h"
#include "platform/direct3d9/pipeline/quad_depth.h"
#include "platform/direct3d9/pipeline/quad_depth_wide.h"
#include "platform/direct3d9/pipeline/rasterizer.h"
#include "platform/direct3d9/pipeline/texture_sampler.h"
#include "platform/direct3d9/pipeline/textured_rows.h"
#include "platform/direct3d9/pipeline/textured_rows_wide.h"
#include "platform/direct3d9/pipeline/vertex_processing.h"


namespace scanblur {
namespace pipeline {
namespace {

// Work below which another worker costs more than it saves.
constexpr int64_t kPixelsPerWorker = 128;
constexpr int kVerticesPerWorker = 256;
constexpr int64_t kPrimitivesPerWorker = 256;
// Vertices a single draw may reference (bounds memory on absurd counts).
constexpr int64_t kMaxDrawVertices = int64_t(1) << 24;

// Shaded batches whose writes wait until every read of the draw is done, packed: per batch a
// header, then the lanes' positions, depths, coverage and colours.
class DeferredWrites {
 public:
  void Clear() { used_ = 0; }
  void Add(const PixelBatch& b, float (*const* colors)[kShaderLanes], int targets) {
    size_t need = Bytes(b.count, targets);
    if (used_ + need > arena_.size()) arena_.resize(std::max(arena_.size() * 2, used_ + need));
    unsigned char* p = arena_.data() + used_;
    Header h = {b.count, b.front};
    std::memcpy(p, &h, sizeof h);
    p += sizeof h;
    auto put = [&](const void* data, size_t bytes) {
      std::memcpy(p, data, bytes);
      p += bytes;
    };
    put(b.x, sizeof(int16_t) * b.count);
    put(b.y, sizeof(int16_t) * b.count);
    put(b.z, sizeof(float) * b.count);
    put(b.covered, b.count);
    for (int t = 0; t < targets; ++t)
      for (int c = 0; c < 4; ++c) put(colors[t][c], sizeof(float) * b.count);
    used_ += need;
  }
  // Replays every batch in the order added.
  void Merge(const DrawState& state, PixelBatch& b, float (*colors)[4][kShaderLanes]) const {
    const unsigned char* p = arena_.data();
    const unsigned char* end = p + used_;
    while (p < end) {
      Header h;
      std::memcpy(&h, p, sizeof h);
      const unsigned char* next = p + Bytes(h.count, state.targetCount);
      p += sizeof h;
      auto get = [&](void* data, size_t bytes) {
        std::memcpy(data, p, bytes);
        p += bytes;
      };
      b.count = h.count;
      b.front = h.front;
      get(b.x, sizeof(int16_t) * h.count);
      get(b.y, sizeof(int16_t) * h.count);
      get(b.z, sizeof(float) * h.count);
      get(b.covered, h.count);
      for (int t = 0; t < state.targetCount; ++t)
        for (int c = 0; c < 4; ++c) get(colors[t][c], sizeof(float) * h.count);
      ColorRows rows[kMaxRenderTargets] = {colors[0], colors[1], colors[2], colors[3]};
      MergeBatch(state, b, rows);
      p = next;
    }
  }

 private:
  struct Header {
    int count;
    bool front;
  };
  static size_t Bytes(int count, int targets) {
    size_t bytes = sizeof(Header) + static_cast<size_t>(count) * (2 + 2 + 4 + 1 + 16 * targets);
    return (bytes + 7) & ~size_t(7);
  }
  std::vector<unsigned char> arena_;
  size_t used_ = 0;
};

struct Worker {
  VertexScratch vertex;
  PixelScratch pixel;
  PixelBatch batch;
  DeferredWrites deferred;
  DepthBounds depthBounds;
  QuadDepth quadDepth;
  TexturedRows texturedRows;
  std::vector<float> clipStorage;
};

inline bool SameLine(const unsigned char* a, const unsigned char* b) {
#if defined(__SSE2__)
  __m128i differ = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k)
    differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a) + k),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b) + k)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
#else
  return std::memcmp(a, b, 64) == 0;
#endif
}

// Workers read the per-draw state from their own caches as long as no core writes its lines:
// the caller stores only what differs from the last draw, so that an unchanged line stays valid
// in every core that has it.
template <typename T>
void CopyChangedLines(T* to, const T& from) {
  static_assert(std::is_trivially_copyable<T>::value, "copied bytewise");
  auto* dst = reinterpret_cast<unsigned char*>(to);
  auto* src = reinterpret_cast<const unsigned char*>(&from);
  size_t at = 0;
  for (; at + 64 <= sizeof(T); at += 64)
    if (!SameLine(dst + at, src + at)) std::memcpy(dst + at, src + at, 64);
  if (at < sizeof(T) && std::memcmp(dst + at, src + at, sizeof(T) - at) != 0)
    std::memcpy(dst + at, src + at, sizeof(T) - at);
}

template <typename T>
void Keep(T* field, const T& value) {
  static_assert(std::is_trivially_copyable<T>::value, "compared bytewise");
  if (std::memcmp(field, &value, sizeof(T)) != 0) *field = value;
}

// Whether the draw writes a surface of fewer than 4 bytes a texel.
bool WritesNarrowTexels(const DrawState& s) {
  if ((s.depthWrite || s.stencil) && s.depthStencil.bits && BytesPerTexel(s.depthStencil.format) < 4) return true;
  for (int t = 0; t < s.targetCount; ++t)
    if (s.targets[t].bits && s.writeMask[t] && BytesPerTexel(s.targets[t].format) < 4) return true;
  return false;
}

// Primitives that vertices vertices make (the inverse of VertexCountFor, incomplete ones dropped).
int64_t PrimitiveCountFor(D3DPRIMITIVETYPE type, int64_t vertices) {
  switch (type) {
    case D3DPT_POINTLIST: return vertices;
    case D3DPT_LINELIST: return vertices / 2;
    case D3DPT_LINESTRIP: return std::max<int64_t>(0, vertices - 1);
    case D3DPT_TRIANGLELIST: return vertices / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return std::max<int64_t>(0, vertices - 2);
    default: return 0;
  }
}

int64_t VertexCountFor(D3DPRIMITIVETYPE type, int64_t primitives) {
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
  }
}

// Index k of the draw into out[k] for k in [0, total); indices past the index data read 0.
void ReadIndices(const DrawDescription& d, int64_t total, uint32_t* out) {
  const size_t indexBytes = d.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  int64_t inData = 0;
  if (d.indexData)
    inData = std::min(total, std::max<int64_t>(0, static_cast<int64_t>(d.indexDataSize / indexBytes) - d.startIndex));
  if (inData > 0) {
    const BYTE* from = static_cast<const BYTE*>(d.indexData) + static_cast<size_t>(d.startIndex) * indexBytes;
    if (indexBytes == 4) {
      std::memcpy(out, from, static_cast<size_t>(inData) * 4);
    } else {
      for (int64_t k = 0; k < inData; ++k) {
        uint16_t index;
        std::memcpy(&index, from + 2 * k, 2);
        out[k] = index;
      }
    }
  }
  std::fill(out + inData, out + total, 0u);
}

}  // namespace

struct Pipeline::Impl {
  explicit Impl(WorkerPool* workers) : pool(workers), lineRuns(workers) {}
  WorkerPool* pool = nullptr;
  LineRuns lineRuns;
  bool deferLines = false;
  // The draw's state is decoded into building, then copied into state, which the raster
  // workers read, line by changed line. draw points to the pipeline's copy of the description,
  // kept the same way. The copies compare whole lines, padding included: value-initialised, the
  // padding is zeros from the start, not undefined bytes.
  alignas(64) DrawState building = DrawState();
  alignas(64) DrawState state = DrawState();
  // The description version building was decoded from (0: none). The draw steps after the
  // build change only feedback, earlyDepth and the samplers' copy fields; a draw of the same
  // version puts those back instead of decoding again.
  uint64_t builtVersion = 0;
  bool builtFeedback = false, builtEarlyDepth = false;
  uint32_t builtBoundSlots = 0;  // the samplers with a texture, one bit a slot
  static_assert(kSamplerSlots <= 32, "a bit a slot");
  // PlanTargetCopy's outcome for building, kept the same way (plannedVersion 0: none).
  uint64_t plannedVersion = 0;
  int plannedTarget = -1;
  const BYTE* plannedLevels[kSamplerSlots] = {};
  alignas(64) DrawDescription description = DrawDescription();
  VertexSetup vertexSetup;
  uint64_t vertexSetupVersion = 0;  // the description version vertexSetup was made for (0: none)
  std::vector<float> vertices;  // processed rows
  std::vector<int64_t> vertexList;  // scattered indexed draws: one row per index
  std::vector<uint32_t> rows;   // row of each vertex of the draw, in draw order
  std::vector<uint32_t> outcodes;  // per processed vertex: the clip planes it lies outside of
  // building's clip planes, made again only when the state is decoded anew (clipperVersion 0:
  // never kept), since a draw of one or two lines is cheap beside it.
  std::optional<Clipper> clipper;
  uint64_t clipperVersion = 0;
  int clipperStride = 0;
  // The draw's primitives in draw order: those of setups[0], then setups[1], ... (one part of
  // the primitives each, assembled in parallel).
  std::vector<PrimitiveSetup> setups;
  int setupCount = 1;
  int64_t primitiveTotal = 0;
  int assemblyParticipants = 1;
  std::vector<std::unique_ptr<Worker>> workers;

  int64_t firstVertex = 0;
  int vertexCount = 0;
  int vertexParticipants = 1;

  // Per draw, read by the workers; written only when they change (Keep).
  alignas(64) const DrawDescription* draw = &description;
  int participants = 1;
  Ownership owners;
  int lanes = kShaderLanes;
  bool quads = false;

  Worker& WorkerAt(int index) {
    while (static_cast<int>(workers.size()) <= index) workers.emplace_back(new Worker);
    return *workers[index];
  }

  // Copy of written texels, 64-byte aligned: shares copy bands of whole cache lines, and no
  // line is written by two cores.
  BYTE* targetCopy = nullptr;
  int copyTarget = 0, copyX0 = 0, copyY0 = 0, copyX1 = 0, copyRows = 0;
  INT copyPitch = 0;
  std::vector<BYTE> targetCopyStorage;

  HRESULT Draw(const DrawDescription& d);
  bool DecodeState(const DrawDescription& d);
  int PlanCopiedLevels(const DrawDescription& d);
  bool DeferLine(const DrawDescription& d);
  int64_t ReadableVertices(const DrawDescription& d) const;
  void PlanWrittenTexelCopy();
  static void CopyTask(void* self, int share);
  bool PlanVertices(const DrawDescription& d);
  void ProcessAndAssemble(const DrawDescription& d);
  void AssemblePart(const DrawDescription& d, int part);
  static void AssembleTask(void* self, int part) { static_cast<Impl*>(self)->AssemblePart(*static_cast<Impl*>(self)->draw, part); }
  const Primitive* FirstPrimitive() const;
  // The pixel bounds of the draw's set-up primitives (empty: x0 > x1).
  void PrimitiveBounds(int* x0, int* y0, int* x1, int* y1) const;
  int OwnedDiagonals(const Ownership& tiles) const;
  void Raster(int worker);
  static void VertexTask(void* self, int worker);
  static void RasterTask(void* self, int worker) { static_cast<Impl*>(self)->Raster(worker); }
  static void MergeTask(void* self, int share);
};

// Vertices of the draw whose data lies within the index data (indexed) or the streams.
int64_t Pipeline::Impl::ReadableVertices(const DrawDescription& d) const {
  if (d.indexed) {
    int64_t indexBytes = d.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    return std::max<int64_t>(0, static_cast<int64_t>(d.indexDataSize) / indexBytes - d.startIndex);
  }
  int64_t readable = 0;
  const VertexLayout& layout = vertexSetup.layout;
  for (int i = 0; i < layout.count; ++i) {
    const StreamView& stream = d.streams[layout.elements[i].stream];
    if (!stream.data || stream.stride == 0) continue;  // one vertex for all: the same for all
    int64_t count = static_cast<int64_t>(stream.size) / stream.stride + 1 - d.startVertex;
    readable = std::max(readable, count);
  }
  return readable;
}

// The draw's vertex rows (the index scan) and room for their processed data.
bool Pipeline::Impl::PlanVertices(const DrawDescription& d) {
  int64_t total = VertexCountFor(d.primitiveType, d.primitiveCount);
  if (total <= 0) return false;
  // Vertices past the data all read the same (zeros, or index 0's vertex): lines and triangles
  // made only of them draw nothing, so a count far beyond the buffers costs no memory or time.
  // (Points do draw, each one, so they keep their count up to the general limit.)
  if (d.primitiveType != D3DPT_POINTLIST) {
    int64_t readable = ReadableVertices(d);
    if (total > readable + 2) total = readable + 2;
  }
  if (total > kMaxDrawVertices) total = kMaxDrawVertices;
  rows.resize(static_cast<size_t>(total));
  vertexList.clear();
  if (d.indexed) {
    // rows first take the indices themselves, then the rows they make.
    ReadIndices(d, total, rows.data());
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (uint32_t index : rows) {
      lowest = std::min(lowest, index);
      highest = std::max(highest, index);
    }
    if (static_cast<int64_t>(highest - lowest) + 1 <= 2 * total + 1024) {
      firstVertex = static_cast<int64_t>(d.baseVertexIndex) + lowest;
      vertexCount = static_cast<int>(highest - lowest + 1);
      for (uint32_t& row : rows) row -= lowest;
    } else {
      // Indices spread far apart: process each referenced vertex on its own.
      firstVertex = 0;
      vertexCount = static_cast<int>(total);
      vertexList.resize(static_cast<size_t>(total));
      for (int64_t k = 0; k < total; ++k) {
        vertexList[k] = static_cast<int64_t>(d.baseVertexIndex) + rows[k];
        rows[k] = static_cast<uint32_t>(k);
      }
    }
  } else {
    firstVertex = d.startVertex;
    vertexCount = static_cast<int>(total);
    for (int64_t k = 0; k < total; ++k) rows[k] = static_cast<uint32_t>(k);
  }
  int stride = VertexStride(building);
  vertices.resize(static_cast<size_t>(vertexCount) * stride);
  if (!building.pretransformed) outcodes.resize(static_cast<size_t>(vertexCount));
  return true;
}

// One job for both: its shares process their part of the vertices, wait for one another, then
// assemble their part of the primitives, without a return to the caller in between. The split
// that suits the larger of the two serves both.
void Pipeline::Impl::ProcessAndAssemble(const DrawDescription& d) {
  primitiveTotal = PrimitiveCountFor(d.primitiveType, static_cast<int64_t>(rows.size()));
  int shares = 1;
  if (!d.serial && pool) {
    int64_t wanted = std::max<int64_t>(vertexCount / kVerticesPerWorker, primitiveTotal / kPrimitivesPerWorker);
    shares = static_cast<int>(std::min<int64_t>(pool->ThreadCount(), std::max<int64_t>(1, wanted)));
  }
  if (static_cast<int>(setups.size()) < shares) setups.resize(static_cast<size_t>(shares));
  for (int w = 0; w < shares; ++w) WorkerAt(w);
  vertexParticipants = shares;
  assemblyParticipants = shares;
  setupCount = shares;
  const int stride = VertexStride(building);
  if (!clipper || clipperVersion == 0 || clipperVersion != builtVersion || clipperStride != stride) {
    clipper.emplace(building, stride);
    clipperVersion = builtVersion;
    clipperStride = stride;
  }
  if (shares > 1) {
    pool->RunPhased(shares, VertexTask, AssembleTask, this);
  } else {
    VertexTask(this, 0);
    AssemblePart(d, 0);
  }
}

void Pipeline::Impl::VertexTask(void* self, int worker) {
  Impl& impl = *static_cast<Impl*>(self);
  const DrawDescription& d = *impl.draw;
  int stride = VertexStride(impl.building);
  int count = impl.vertexCount;
  int begin = static_cast<int>(static_cast<int64_t>(count) * worker / impl.vertexParticipants);
  int end = static_cast<int>(static_cast<int64_t>(count) * (worker + 1) / impl.vertexParticipants);
  DrawSamplers samplers(&impl.building, kFirstVertexSamplerSlot, kVertexSamplers);
  int batch = d.serial ? 1 : kShaderLanes;
  Worker& w = *impl.workers[worker];
  float* out = impl.vertices.data();
  if (!impl.vertexList.empty()) {
    for (int i = begin; i < end; ++i)
      pipeline::ProcessVertices(d, impl.building, impl.vertexSetup, &samplers, impl.vertexList[i], 1, 1, &w.vertex,
                      out + static_cast<size_t>(i) * stride);
  } else if (end > begin) {
    pipeline::ProcessVertices(d, impl.building, impl.vertexSetup, &samplers, impl.firstVertex + begin, end - begin, batch,
                              &w.vertex, out + static_cast<size_t>(begin) * stride);
  }
  // Each row's outcode once (indexed meshes share rows among primitives), here on the workers.
  if (impl.building.pretransformed) return;
  const Clipper& clipper = *impl.clipper;
  const uint32_t clipMask = impl.building.clipping ? ~0u : (1u << 6) - 1;  // without clipping still keep to the guard band and depth range
  for (int i = begin; i < end; ++i) impl.outcodes[i] = clipper.Outcode(out + static_cast<size_t>(i) * stride) & clipMask;
}

const Primitive* Pipeline::Impl::FirstPrimitive() const {
  for (int k = 0; k < setupCount; ++k)
    if (!setups[k].primitives.empty()) return &setups[k].primitives.front();
  return nullptr;
}

// Primitives [total * part / parts, total * (part + 1) / parts) into setups[part].
void Pipeline::Impl::AssemblePart(const DrawDescription& d, int part) {
  const DrawState& s = building;
  int stride = VertexStride(s);
  const Clipper& clipper = *this->clipper;
  std::vector<float>& clipStorage = workers[part]->clipStorage;
  clipStorage.resize(static_cast<size_t>(kClipStorageVertices) * stride);
  PrimitiveSetup& setup = setups[part];
  setup.Begin(s);
  const int64_t first = primitiveTotal * part / assemblyParticipants;
  const int64_t end = primitiveTotal * (part + 1) / assemblyParticipants;
  const float* base = vertices.data();
  // Vertices are referenced by row, with their outcodes from VertexTask.
  auto row = [&](int64_t k) { return rows[static_cast<size_t>(k)]; };
  auto at = [&](uint32_t r) { return base + static_cast<size_t>(r) * stride; };
  auto toScreen = [&](const float* v) {
    ScreenVertex out;
    if (s.pretransformed) {
      out.x = v[0];
      out.y = v[1];
      out.z = v[2];
      out.rhw = v[3];
    } else {
      float rhw = v[3] != 0.0f ? 1.0f / v[3] : 0.0f;
      out.x = v[0] * rhw * s.viewportScale[0] + s.viewportOffset[0];
      out.y = v[1] * rhw * s.viewportScale[1] + s.viewportOffset[1];
      out.z = v[2] * rhw * s.viewportScale[2] + s.viewportOffset[2];
      out.rhw = rhw;
    }
    out.varyings = v + kVertexHeader;
    out.pointSize = v[4];
    return out;
  };
  auto emitPolygon = [&](const ScreenVertex* sv, int n) {
    if (s.fillMode == D3DFILL_SOLID) {
      for (int i = 1; i + 1 < n; ++i) setup.AddTriangle(sv[0], sv[i], sv[i + 1]);
      return;
    }
    // Wireframe and point fill keep to the faces culling lets through.
    double area = 0.0;
    for (int i = 0; i < n; ++i) {
      const ScreenVertex& a = sv[i];
      const ScreenVertex& b = sv[(i + 1) % n];
      area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    bool clockwise = area > 0.0;
    if (area == 0.0 || (s.cullMode == D3DCULL_CCW && !clockwise) || (s.cullMode == D3DCULL_CW && clockwise)) return;
    for (int i = 0; i < n; ++i) {
      if (s.fillMode == D3DFILL_WIREFRAME) setup.AddLine(sv[i], sv[(i + 1) % n], clockwise);
      else setup.AddPoint(sv[i]);
    }
  };
  auto triangle = [&](uint32_t ra, uint32_t rb, uint32_t rc) {
    const float *a = at(ra), *b = at(rb), *c = at(rc);
    ScreenVertex sv[kMaxClipVertices];
    if (!s.pretransformed) {
      uint32_t ca = outcodes[ra], cb = outcodes[rb], cc = outcodes[rc];
      if (ca & cb & cc) return;
      if (ca | cb | cc) {
        const float* in[3] = {a, b, c};
        const float* out[kMaxClipVertices];
        int n = clipper.ClipPolygon(in, 3, (ca | cb | cc), clipStorage.data(), out);
        if (n < 3) return;
        for (int i = 0; i < n; ++i) sv[i] = toScreen(out[i]);
        emitPolygon(sv, n);
        return;
      }
    }
    sv[0] = toScreen(a);
    sv[1] = toScreen(b);
    sv[2] = toScreen(c);
    emitPolygon(sv, 3);
  };
  auto line = [&](uint32_t ra, uint32_t rb) {
    const float *a = at(ra), *b = at(rb);
    if (!s.pretransformed) {
      uint32_t ca = outcodes[ra], cb = outcodes[rb];
      if (ca & cb) return;
      if (ca | cb) {
        float t0, t1;
        if (!clipper.ClipLine(a, b, ca | cb, &t0, &t1)) return;
        float* va = clipStorage.data();
        float* vb = clipStorage.data() + stride;
        for (int k = 0; k < stride; ++k) {
          va[k] = a[k] + t0 * (b[k] - a[k]);
          vb[k] = a[k] + t1 * (b[k] - a[k]);
        }
        // A line shortened at its start keeps its first pixel rule; its end stays open.
        setup.AddLine(toScreen(va), toScreen(vb), true);
        return;
      }
    }
    setup.AddLine(toScreen(a), toScreen(b), true);
  };
  auto point = [&](uint32_t ra) {
    if (!s.pretransformed && outcodes[ra]) return;
    setup.AddPoint(toScreen(at(ra)));
  };
  // Primitive i's vertices.
  switch (d.primitiveType) {
    case D3DPT_POINTLIST:
      for (int64_t i = first; i < end; ++i) point(row(i));
      break;
    case D3DPT_LINELIST:
      for (int64_t i = first; i < end; ++i) line(row(2 * i), row(2 * i + 1));
      break;
    case D3DPT_LINESTRIP:
      for (int64_t i = first; i < end; ++i) line(row(i), row(i + 1));
      break;
    case D3DPT_TRIANGLELIST:
      for (int64_t i = first; i < end; ++i) triangle(row(3 * i), row(3 * i + 1), row(3 * i + 2));
      break;
    case D3DPT_TRIANGLESTRIP:
      for (int64_t i = first; i < end; ++i) {
        // Every other triangle is reversed so that all keep the strip's winding.
        if (i & 1) triangle(row(i + 1), row(i), row(i + 2));
        else triangle(row(i), row(i + 1), row(i + 2));
      }
      break;
    case D3DPT_TRIANGLEFAN:
      for (int64_t i = first; i < end; ++i) triangle(row(0), row(i + 1), row(i + 2));
      break;
    default: break;
  }
}

namespace {

// The covered pixels of each quad mask in order: their offsets across and down (16-bit lanes,
// the unused ones zero) and how many there are, so that a quad is appended in three stores.
struct QuadPixels {
  int16_t across[8], down[8];
  int count;
};

constexpr QuadPixels MakeQuadPixels(unsigned mask) {
  QuadPixels q{};
  for (int k = 0; k < 4; ++k)
    if ((mask >> k) & 1) {
      q.across[q.count] = static_cast<int16_t>(k & 1);
      q.down[q.count] = static_cast<int16_t>(k >> 1);
      ++q.count;
    }
  return q;
}

constexpr QuadPixels kQuadPixels[16] = {
    MakeQuadPixels(0),  MakeQuadPixels(1),  MakeQuadPixels(2),  MakeQuadPixels(3),  MakeQuadPixels(4),  MakeQuadPixels(5),
    MakeQuadPixels(6),  MakeQuadPixels(7),  MakeQuadPixels(8),  MakeQuadPixels(9),  MakeQuadPixels(10), MakeQuadPixels(11),
    MakeQuadPixels(12), MakeQuadPixels(13), MakeQuadPixels(14), MakeQuadPixels(15)};

// Each quad mask's four coverage flags, lane k for bit k.
struct QuadCoverage {
  uint8_t lanes[4];
};

constexpr QuadCoverage MakeQuadCoverage(unsigned mask) {
  return {{static_cast<uint8_t>(mask & 1), static_cast<uint8_t>((mask >> 1) & 1), static_cast<uint8_t>((mask >> 2) & 1),
           static_cast<uint8_t>((mask >> 3) & 1)}};
}

constexpr QuadCoverage kQuadCoverage[16] = {
    MakeQuadCoverage(0),  MakeQuadCoverage(1),  MakeQuadCoverage(2),  MakeQuadCoverage(3),
    MakeQuadCoverage(4),  MakeQuadCoverage(5),  MakeQuadCoverage(6),  MakeQuadCoverage(7),
    MakeQuadCoverage(8),  MakeQuadCoverage(9),  MakeQuadCoverage(10), MakeQuadCoverage(11),
    MakeQuadCoverage(12), MakeQuadCoverage(13), MakeQuadCoverage(14), MakeQuadCoverage(15)};

// The covered pixels of each row mask of 8 in order: their offsets across and how many.
struct RowPixels {
  int16_t across[8];
  int count;
};

constexpr RowPixels MakeRowPixels(unsigned mask) {
  RowPixels r{};
  for (int i = 0; i < 8; ++i)
    if ((mask >> i) & 1) r.across[r.count++] = static_cast<int16_t>(i);
  return r;
}

template <size_t... kMasks>
constexpr std::array<RowPixels, sizeof...(kMasks)> MakeRowTable(std::index_sequence<kMasks...>) {
  return {{MakeRowPixels(kMasks)...}};
}

constexpr std::array<RowPixels, 256> kRowPixels = MakeRowTable(std::make_index_sequence<256>());

// Collects the pixels of one primitive into batches and runs them. The lane count lives here
// rather than in the batch, so that it stays in a register while pixels are appended.
struct BatchSink {
  const float* planes;
  const DrawDescription* draw;
  const DrawState* state;
  const DrawSamplers* samplers;
  const Primitive* primitive;
  Worker* worker;
  int lanes;
  bool quads;
  const TexturedRows* texturedRows;  // shades the rows of triangles itself; null: batches do
  int count = 0;
  bool wideDepth = false;  // rows' depths tested two at a time in sixteen lanes

  void Flush() {
    if (count == 0) return;
    PixelBatch& b = worker->batch;
    b.count = count;
    count = 0;
    ShadeBatch(*draw, *state, *samplers, *primitive, planes, b, worker->pixel);
    if (state->feedback) {
      worker->deferred.Add(b, worker->pixel.targetColors, state->targetCount);
    } else {
      ColorRows rows[kMaxRenderTargets] = {worker->pixel.targetColors[0], worker->pixel.targetColors[1],
                                           worker->pixel.targetColors[2], worker->pixel.targetColors[3]};
      MergeBatch(*state, b, rows);
    }
    b.count = 0;
  }
  void Quad(int x, int y, unsigned mask) {
    if (lanes < 4) {
      for (int k = 0; k < 4; ++k)
        if ((mask >> k) & 1) Pixel(x + (k & 1), y + (k >> 1));
      return;
    }
    if (worker->batch.depthTested) {
      mask = worker->quadDepth.Test(x, y, mask);
      if (!mask) return;
    }
    if (count + 4 > lanes) Flush();
    PixelBatch& b = worker->batch;
    int n = count;
    if (quads) {
#if defined(__SSE2__)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(b.x + n),
                       _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(x)), _mm_setr_epi16(0, 1, 0, 1, 0, 0, 0, 0)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(b.y + n),
                       _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(y)), _mm_setr_epi16(0, 0, 1, 1, 0, 0, 0, 0)));
#else
      for (int k = 0; k < 4; ++k) {
        b.x[n + k] = static_cast<int16_t>(x + (k & 1));
        b.y[n + k] = static_cast<int16_t>(y + (k >> 1));
      }
#endif
      std::memcpy(b.covered + n, kQuadCoverage[mask & 15u].lanes, 4);
      count = n + 4;
      return;
    }
    // Only the covered pixels, appended without branches; the four lanes written may run past
    // them (the flush above leaves room), the next quad overwrites those.
    const QuadPixels& q = kQuadPixels[mask & 15u];
#if defined(__SSE2__)
    const __m128i across = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q.across));
    const __m128i down = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q.down));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b.x + n), _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(x)), across));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b.y + n), _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(y)), down));
#else
    for (int k = 0; k < 4; ++k) {
      b.x[n + k] = static_cast<int16_t>(x + q.across[k]);
      b.y[n + k] = static_cast<int16_t>(y + q.down[k]);
    }
#endif
    const uint32_t ones = 0x01010101u;
    std::memcpy(b.covered + n, &ones, 4);
    count = n + q.count;
  }
  // Rows for triangles whose lanes need no quad neighbours, batched (REF keeps quads).
  bool TakesRows() const { return !quads && lanes >= 8; }
  void Rows(int x, int y0, int y1, unsigned* masks) {
    if (worker->batch.depthTested) {
      if (wideDepth) {
        WideDepth::TestRows(worker->quadDepth, x, y0, y1, masks);
      } else {
        for (int y = y0; y < y1; ++y)
          if (masks[y - y0]) masks[y - y0] = worker->quadDepth.TestRow(x, y, masks[y - y0]);
      }
    }
    if (texturedRows) {
      texturedRows->Shade(x, y0, y1, masks);
      return;
    }
    for (int y = y0; y < y1; ++y)
      if (masks[y - y0]) Row(x, y, masks[y - y0]);
  }
  void Row(int x, int y, unsigned mask) {
    if (count + 8 > lanes) Flush();
    PixelBatch& b = worker->batch;
    const int n = count;
    const RowPixels& r = kRowPixels[mask & 0xFFu];
    // All eight lanes are written (the flush above leaves room); the next row overwrites those
    // past the covered pixels.
#if defined(__SSE2__)
    const __m128i across = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.across));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b.x + n), _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(x)), across));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b.y + n), _mm_set1_epi16(static_cast<int16_t>(y)));
#else
    for (int i = 0; i < 8; ++i) {
      b.x[n + i] = static_cast<int16_t>(x + r.across[i]);
      b.y[n + i] = static_cast<int16_t>(y);
    }
#endif
    const uint64_t ones = 0x0101010101010101ull;
    std::memcpy(b.covered + n, &ones, 8);
    count = n + r.count;
  }
  // Blocks of this worker's tiles only: no other worker writes their depths meanwhile.
  bool BlockHidden(int x0, int y0, int x1, int y1) const {
    return worker->depthBounds.Active() && worker->depthBounds.Hidden(x0, y0, x1, y1);
  }
  void Pixel(int x, int y) {
    if (count + 1 > lanes) Flush();
    PixelBatch& b = worker->batch;
    b.x[count] = static_cast<int16_t>(x);
    b.y[count] = static_cast<int16_t>(y);
    b.covered[count] = 1;
    ++count;
  }
  void Span(int x, int y, int dx, int dy, int total) {
    PixelBatch& b = worker->batch;
    while (total > 0) {
      if (count == lanes) Flush();
      const int k = std::min(total, lanes - count);
      for (int i = 0; i < k; ++i) {
        b.x[count + i] = static_cast<int16_t>(x + i * dx);
        b.y[count + i] = static_cast<int16_t>(y + i * dy);
        b.covered[count + i] = 1;
      }
      count += k;
      x += k * dx;
      y += k * dy;
      total -= k;
    }
  }
};

}  // namespace

void Pipeline::Impl::Raster(int index) {
  Worker& w = *workers[index];
  const DrawDescription& d = *draw;
  DrawSamplers samplers(&state, 0, kPixelSamplers);
  w.deferred.Clear();
  w.batch.count = 0;
  // REF rejects nothing early: it stays the plain reference the batched path is checked against.
  bool texturedRows = false;
  if (d.serial) {
    w.depthBounds = DepthBounds();
    w.quadDepth = QuadDepth();
  } else {
    w.depthBounds.Begin(state);
    w.quadDepth.Begin(state);
    texturedRows = !quads && w.texturedRows.Begin(state, w.quadDepth.Active());
  }
  BatchSink sink{nullptr, &d, &state, &samplers, nullptr, &w, lanes, quads, nullptr, 0};
  sink.wideDepth = !d.serial && WideRows::Available();
  for (int part = 0; part < setupCount; ++part) {
    const PrimitiveSetup& setup = setups[part];
    sink.planes = setup.planes.data();
    for (const Primitive& p : setup.primitives) {
      // Shares skip the triangles that touch none of their tiles before any set-up for them.
      if (p.kind == PrimitiveKind::Triangle && owners.workers > 1 && !owners.OwnsTileIn(index, p.minX, p.minY, p.maxX, p.maxY))
        continue;
      sink.primitive = &p;
      sink.quads = quads && p.kind == PrimitiveKind::Triangle;
      sink.lanes = sink.quads ? lanes - lanes % 4 : (d.serial ? 1 : lanes);
      w.batch.quads = sink.quads;
      w.batch.front = p.front;
      if (p.kind == PrimitiveKind::Triangle && w.depthBounds.Active()) w.depthBounds.SetTriangle(p, setup.planes.data());
      w.batch.depthTested = p.kind == PrimitiveKind::Triangle && w.quadDepth.Active();
      if (w.batch.depthTested) w.quadDepth.SetTriangle(p, setup.planes.data());
      sink.texturedRows = nullptr;
      if (texturedRows && p.kind == PrimitiveKind::Triangle && sink.TakesRows()) {
        w.texturedRows.SetTriangle(p, setup.planes.data());
        sink.texturedRows = &w.texturedRows;
      }
      Rasterize(p, index, owners, sink);
      sink.Flush();
    }
  }
}

// The held-back writes of one share, its own pixels in primitive order.
void Pipeline::Impl::MergeTask(void* self, int share) {
  Impl& impl = *static_cast<Impl*>(self);
  Worker& w = *impl.workers[share];
  w.deferred.Merge(impl.state, w.batch, w.pixel.colors);
}

void Pipeline::Impl::PrimitiveBounds(int* x0, int* y0, int* x1, int* y1) const {
  *x0 = *y0 = INT32_MAX;
  *x1 = *y1 = INT32_MIN;
  for (int part = 0; part < setupCount; ++part)
    for (const Primitive& p : setups[part].primitives) {
      *x0 = std::min(*x0, p.minX);
      *y0 = std::min(*y0, p.minY);
      *x1 = std::max(*x1, p.maxX);
      *y1 = std::max(*y1, p.maxY);
    }
}

// A draw that samples its own target: copy the texels it may write, so that every fetch of the
// draw reads them as they were before it, and writes need not wait for the reads.
void Pipeline::Impl::PlanWrittenTexelCopy() {
  int t = PlanCopiedLevels(*draw);
  if (t < 0) {  // other overlaps hold the draw's writes back instead
    Keep(&copyRows, 0);
    return;
  }
  int x0, y0, x1, y1;
  PrimitiveBounds(&x0, &y0, &x1, &y1);
  Keep(&copyTarget, t);
  Keep(&copyX0, x0);
  Keep(&copyY0, y0);
  Keep(&copyX1, x1);
  Keep(&copyRows, y1 - y0);
  UINT texelBytes = BytesPerTexel(building.targets[t].format);
  Keep(&copyPitch, static_cast<INT>((x1 - x0) * texelBytes));
  size_t bytes = static_cast<size_t>(copyPitch) * copyRows;
  if (targetCopyStorage.size() < bytes + 64) targetCopyStorage.resize(bytes + 64);
  Keep(&targetCopy, reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(targetCopyStorage.data()) + 63) & ~uintptr_t(63)));
  for (SamplerState& sampler : building.samplers) {
    if (!sampler.copiedLevel) continue;
    sampler.copyX0 = x0;
    sampler.copyY0 = y0;
    sampler.copyX1 = x1;
    sampler.copyY1 = y1;
    sampler.copyBits = targetCopy;
    sampler.copyPitch = copyPitch;
  }
  building.feedback = false;
  building.earlyDepth = (building.depthTest || building.stencil) && !building.alphaTest && !building.usesDiscard && !building.pixelWritesDepth;
}

// Each share copies the texels of its own pixels, which its core most likely wrote last. Owners
// go by tiles, so a share walks its own bands and tiles instead of asking for every row's owner.
void Pipeline::Impl::CopyTask(void* self, int share) {
  Impl& impl = *static_cast<Impl*>(self);
  const SurfaceView& target = impl.state.targets[impl.copyTarget];
  const Ownership& owners = impl.owners;
  const size_t texelBytes = BytesPerTexel(target.format);
  const int x0 = impl.copyX0, x1 = impl.copyX1, y0 = impl.copyY0, y1 = impl.copyY0 + impl.copyRows;
  auto copy = [&](int y, int from, int to) {
    BYTE* dst = impl.targetCopy + static_cast<size_t>(y - y0) * impl.copyPitch + static_cast<size_t>(from - x0) * texelBytes;
    const BYTE* src = target.bits + static_cast<ptrdiff_t>(y) * target.pitch + static_cast<size_t>(from) * texelBytes;
    size_t bytes = static_cast<size_t>(to - from) * texelBytes;
    if (bytes == 16) {
      uint64_t a, b;  // one float texel: the column lines of the filter
      std::memcpy(&a, src, 8);
      std::memcpy(&b, src + 8, 8);
      std::memcpy(dst, &a, 8);
      std::memcpy(dst + 8, &b, 8);
    } else {
      std::memcpy(dst, src, bytes);
    }
  };
  if (owners.workers <= 1) {
    for (int y = y0; y < y1; ++y) copy(y, x0, x1);
    return;
  }
  // Rows go by bands of 1 << shiftY; in band ty, tile column tx belongs to (tx + ty) % workers
  // (a shift of kWholeAxis gives one tile column: bands of rows).
  const int workers = owners.workers;
  const int tx0 = x0 >> owners.shiftX;
  for (int64_t ty = y0 >> owners.shiftY; (ty << owners.shiftY) < y1; ++ty) {
    int from = static_cast<int>(std::max<int64_t>(ty << owners.shiftY, y0));
    int to = static_cast<int>(std::min<int64_t>((ty + 1) << owners.shiftY, y1));
    int64_t first = tx0 + ((share - tx0 - ty) % workers + workers) % workers;
    for (int y = from; y < to; ++y)
      for (int64_t tx = first; (tx << owners.shiftX) < x1; tx += workers)
        copy(y, static_cast<int>(std::max<int64_t>(tx << owners.shiftX, x0)),
             static_cast<int>(std::min<int64_t>((tx + 1) << owners.shiftX, x1)));
  }
}

// A line that may wait in the run of lines before it instead of being drawn now.
bool Pipeline::Impl::DeferLine(const DrawDescription& d) {
  if (setupCount != 1 || setups[0].primitives.size() != 1) return false;
  const PrimitiveSetup& setup = setups[0];
  const Primitive& p = setup.primitives.front();
  bool feedback = building.feedback;
  building.feedback = false;
  bool deferrable = LineRuns::Deferrable(building, p);
  building.feedback = feedback;
  if (!deferrable) return false;
  if (feedback) {
    // The line samples its target as one level laid out like it: each line reads a copy of
    // the texels it writes, taken just before it is drawn.
    if (PlanCopiedLevels(d) != 0) return false;
    building.feedback = false;
  }
  lineRuns.Add(building, d, p, setup.planes.data());
  return true;
}

// Tiles belong to workers by diagonals ((tx + ty) % workers): the draw's primitives can keep
// busy only as many workers as there are diagonals through the tiles their bounds cover.
int Pipeline::Impl::OwnedDiagonals(const Ownership& tiles) const {
  int x0, y0, x1, y1;
  PrimitiveBounds(&x0, &y0, &x1, &y1);
  if (x0 >= x1 || y0 >= y1) return 1;
  int64_t across = static_cast<int64_t>((x1 - 1) >> tiles.shiftX) - (x0 >> tiles.shiftX) + 1;
  int64_t down = static_cast<int64_t>((y1 - 1) >> tiles.shiftY) - (y0 >> tiles.shiftY) + 1;
  return static_cast<int>(std::min<int64_t>(across + down - 1, INT32_MAX));
}

// building as BuildDrawState makes it from d.
bool Pipeline::Impl::DecodeState(const DrawDescription& d) {
  if (d.stateVersion == 0 || d.stateVersion != builtVersion) {
    builtVersion = plannedVersion = 0;
    if (!BuildDrawState(d, &building)) return false;
    builtVersion = d.stateVersion;
    builtFeedback = building.feedback;
    builtEarlyDepth = building.earlyDepth;
    builtBoundSlots = 0;
    for (int slot = 0; slot < kSamplerSlots; ++slot)
      if (building.samplers[slot].texture) builtBoundSlots |= 1u << slot;
    return true;
  }
  building.feedback = builtFeedback;
  building.earlyDepth = builtEarlyDepth;
  // Unbound slots hold the unbound sampler throughout; bound ones are built without a copy.
  for (uint32_t slots = builtBoundSlots; slots; slots &= slots - 1) {
    SamplerState& sampler = building.samplers[__builtin_ctz(slots)];
    sampler.copiedLevel = nullptr;
    sampler.copyX0 = sampler.copyY0 = sampler.copyX1 = sampler.copyY1 = 0;
    sampler.copyBits = nullptr;
    sampler.copyPitch = 0;
  }
  return true;
}

// PlanTargetCopy(&building), which depends on nothing but the decoded state.
int Pipeline::Impl::PlanCopiedLevels(const DrawDescription& d) {
  if (d.stateVersion != 0 && d.stateVersion == plannedVersion) {
    // Only bound samplers read a copy; the others keep none from decoding on.
    for (uint32_t slots = builtBoundSlots; slots; slots &= slots - 1) {
      const int slot = __builtin_ctz(slots);
      building.samplers[slot].copiedLevel = plannedLevels[slot];
    }
    return plannedTarget;
  }
  plannedTarget = PlanTargetCopy(&building);
  for (int slot = 0; slot < kSamplerSlots; ++slot) plannedLevels[slot] = building.samplers[slot].copiedLevel;
  plannedVersion = builtVersion;
  return plannedTarget;
}

HRESULT Pipeline::Impl::Draw(const DrawDescription& d) {
  if (d.primitiveCount == 0) return D3D_OK;
  CopyChangedLines(&description, d);
  if (!DecodeState(d)) return D3DERR_INVALIDCALL;
  // The vertex set-up, like the state, follows from the description's state alone.
  const bool sameSetup = d.stateVersion != 0 && d.stateVersion == vertexSetupVersion;
  if (!sameSetup) {
    vertexSetupVersion = 0;
    if (!BuildVertexLayout(d, &vertexSetup.layout)) return D3DERR_INVALIDCALL;
  }
  building.pretransformed = vertexSetup.layout.pretransformed && !d.vertexProgram;
  // Vertex textures are read now: the lines waiting ahead of this draw come first.
  for (int slot = kFirstVertexSamplerSlot; slot < kSamplerSlots; ++slot)
    if (building.samplers[slot].texture) lineRuns.Flush();
  if (!sameSetup) {
    BuildVertexSetup(d, building, &vertexSetup);
    vertexSetupVersion = d.stateVersion;
  }
  if (!PlanVertices(d)) return D3D_OK;
  ProcessAndAssemble(d);
  const Primitive* firstPrimitive = FirstPrimitive();
  if (!firstPrimitive) return D3D_OK;
  if (deferLines && !d.serial && DeferLine(d)) return D3D_OK;
  lineRuns.Flush();
  if (building.feedback) PlanWrittenTexelCopy();
  else Keep(&copyRows, 0);
  CopyChangedLines(&state, building);

  // Ownership: one layout (bands of whole rows, or square tiles) for triangles, lines and the
  // clear, so that a pixel stays on one core from draw to draw whatever the draws' shapes. It
  // follows from the surface and the pool alone, the same for every draw into it.
  Ownership owning;
  const SurfaceView& surface = building.targetCount > 0 ? building.targets[0] : building.depthStencil;
  // 2-byte depth or targets take tiles of 32 or more, or two workers would write one cache line.
  const int leastTileShift = WritesNarrowTexels(building) ? 5 : 4;
  if (firstPrimitive->kind == PrimitiveKind::Point) {
    owning.shiftX = owning.shiftY = 3;
  } else if (pool) {
    owning = SurfaceOwnership(pool->ThreadCount(), surface.width, surface.height, leastTileShift);
  }
  bool derivatives = false;
  if (building.fixedPixel) {
    for (int st = 0; st < building.stageCount; ++st)
      if (building.stages[st].usesTexture && building.samplers[st].needsLod) derivatives = true;
  } else if (d.pixelProgram->UsesDerivatives()) {
    // Quads only where a derivative can matter: ddx/ddy, or a fetch whose level depends on it.
    // Serial draws keep them: four pixels a batch cost less there than one.
    const ShaderProgram& program = *d.pixelProgram;
    derivatives = d.serial || program.UsesDerivativeOps();
    for (int slot = 0; slot < kPixelSamplers && !derivatives; ++slot)
      derivatives = building.samplers[slot].texture && building.samplers[slot].needsLod && program.ChoosesLevelThrough(slot);
  }
  Keep(&quads, derivatives);
  Keep(&lanes, d.serial ? (quads ? 4 : 1) : kShaderLanes);
  int shares = 1;
  if (!d.serial && pool) {
    int64_t pixelEstimate = 0;
    for (int part = 0; part < setupCount; ++part) pixelEstimate += setups[part].pixelEstimate;
    shares = static_cast<int>(std::min<int64_t>(pool->ThreadCount(), std::max<int64_t>(1, pixelEstimate / kPixelsPerWorker)));
    if (shares > 1) {
      int diagonals = OwnedDiagonals(owning);
      if (diagonals < shares && owning.shiftX == kWholeAxis) {
        // A draw only a few bands tall (a line of text): square tiles spread it over more threads.
        Ownership tiles;
        tiles.shiftX = tiles.shiftY = SquareTileShift(pool->ThreadCount(), surface.width, surface.height, leastTileShift);
        const int tileDiagonals = OwnedDiagonals(tiles);
        if (tileDiagonals > diagonals) {
          owning = tiles;
          diagonals = tileDiagonals;
        }
      }
      shares = std::min(shares, diagonals);
    }
  }
  Keep(&participants, shares);
  owning.workers = participants;
  Keep(&owners, owning);
  for (int w = 0; w < participants; ++w) WorkerAt(w).pixel.Prepare(d.pixelProgram);
  // Copies of written texels come before any write; writes held back come after every read.
  WorkerPool::Task firstPart = RasterTask, second = nullptr;
  if (copyRows > 0) {
    firstPart = CopyTask;
    second = RasterTask;
  } else if (building.feedback) {
    second = MergeTask;
  }
  if (participants > 1) {
    pool->RunPhased(participants, firstPart, second, this);
  } else {
    firstPart(this, 0);
    if (second) second(this, 0);
  }
  return D3D_OK;
}

Pipeline::Pipeline(WorkerPool* pool) : impl_(new Impl(pool)) {}
Pipeline::~Pipeline() = default;

void Pipeline::DeferLineRuns(bool enable) {
  if (!enable) impl_->lineRuns.Flush();
  impl_->deferLines = enable;
}

void Pipeline::Flush() { impl_->lineRuns.Flush(); }

bool Pipeline::HasDeferredWork() const { return !impl_->lineRuns.Empty(); }

HRESULT Pipeline::Draw(const DrawDescription& draw) { return impl_->Draw(draw); }

HRESULT Pipeline::Clear(const ClearDescription& clear) {
  impl_->lineRuns.Flush();
  return ClearSurfaces(clear, impl_->pool);
}

}  // namespace pipeline
}  // namespace scanblur
