#include "platform/direct3d9/pipeline/clear.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/direct3d9/pipeline/formats.h"
#include "platform/direct3d9/pipeline/rasterizer.h"

namespace scanblur {
namespace pipeline {
namespace {

struct Box {
  LONG left, top, right, bottom;
  bool Empty() const { return left >= right || top >= bottom; }
};

Box Intersect(Box a, Box b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// One surface to fill: each texel becomes (old & ~mask) | (value & mask), byte by byte.
struct FillJob {
  BYTE* bits;
  INT pitch;
  UINT texelBytes;
  BYTE value[16];
  BYTE mask[16];
  bool whole;    // mask is all ones
  bool uniform;  // whole, and every byte of the value is the same
  bool stream;   // whole, a texel size dividing 16, more rows than the caches hold, threads sharing it
  // Whole texels of the value back to back: a row is filled by copies of it.
  BYTE pattern[256];
  size_t patternBytes;
};

void PrepareFill(FillJob* job) {
  job->stream = false;
  job->uniform = job->whole;
  for (UINT i = 1; i < job->texelBytes; ++i) job->uniform = job->uniform && job->value[i] == job->value[0];
  job->patternBytes = sizeof job->pattern / job->texelBytes * job->texelBytes;
  for (size_t at = 0; at < job->patternBytes; at += job->texelBytes) std::memcpy(job->pattern + at, job->value, job->texelBytes);
}

void FillRow(const FillJob& job, BYTE* row, LONG count) {
  UINT size = job.texelBytes;
#if defined(__SSE2__)
  if (job.stream) {
    // Whole lines written past the caches: no line is read first, nor taken from another core.
    size_t total = static_cast<size_t>(count) * size;
    BYTE* end = row + total;
    BYTE* aligned = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(row) + 15) & ~uintptr_t(15));
    if (aligned > end) aligned = end;
    size_t head = static_cast<size_t>(aligned - row);
    std::memcpy(row, job.pattern, head);  // the pattern repeats every 16 bytes
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(job.pattern + head));
    BYTE* p = aligned;
    for (; p + 16 <= end; p += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p), value);
    std::memcpy(p, job.pattern + head, static_cast<size_t>(end - p));
    return;
  }
#endif
  if (job.whole) {
    size_t total = static_cast<size_t>(count) * size;
    if (job.uniform) {
      std::memset(row, job.value[0], total);
      return;
    }
    for (size_t at = 0; at < total; at += job.patternBytes)
      std::memcpy(row + at, job.pattern, std::min(job.patternBytes, total - at));
    return;
  }
  for (LONG x = 0; x < count; ++x) {
    BYTE* texel = row + static_cast<size_t>(x) * size;
    for (UINT b = 0; b < size; ++b) texel[b] = static_cast<BYTE>((texel[b] & ~job.mask[b]) | (job.value[b] & job.mask[b]));
  }
}

struct ClearWork {
  const FillJob* jobs;
  int jobCount;
  const Box* boxes;
  int boxCount;
  int participants;
  int bandShift;  // participant k fills the bands of 1 << bandShift rows that draws give it
};

void RunClear(void* context, int worker) {
  const ClearWork& work = *static_cast<const ClearWork*>(context);
  // Each participant fills the draws' bands of rows of its own, of all the boxes together: the
  // lines it writes are the ones it draws into next, its stores stream along whole rows, and a
  // texel of boxes that overlap is written by one thread only.
  const int64_t bandRows = int64_t(1) << work.bandShift;
  for (int j = 0; j < work.jobCount; ++j) {
    const FillJob& job = work.jobs[j];
    for (int b = 0; b < work.boxCount; ++b) {
      const Box& box = work.boxes[b];
      for (int64_t band = box.top >> work.bandShift; band << work.bandShift < box.bottom; ++band) {
        if (band % work.participants != worker) continue;
        const LONG first = static_cast<LONG>(std::max<int64_t>(box.top, band * bandRows));
        const LONG last = static_cast<LONG>(std::min<int64_t>(box.bottom, (band + 1) * bandRows));
        for (LONG y = first; y < last; ++y) {
          BYTE* row = job.bits + static_cast<ptrdiff_t>(y) * job.pitch + static_cast<size_t>(box.left) * job.texelBytes;
          FillRow(job, row, box.right - box.left);
        }
      }
    }
  }
#if defined(__SSE2__)
  _mm_sfence();  // streamed stores are seen by the other threads once this share is done
#endif
}

}  // namespace

HRESULT ClearSurfaces(const ClearDescription& clear, WorkerPool* pool) {
  FillJob jobs[kMaxRenderTargets + 1];
  int jobCount = 0;
  Box limit = {static_cast<LONG>(clear.viewport.X), static_cast<LONG>(clear.viewport.Y),
               static_cast<LONG>(clear.viewport.X + clear.viewport.Width),
               static_cast<LONG>(clear.viewport.Y + clear.viewport.Height)};
  if (clear.scissorEnable) {
    limit = Intersect(limit, {clear.scissorRect.left, clear.scissorRect.top, clear.scissorRect.right,
                              clear.scissorRect.bottom});
  }
  // Every surface must cover the cleared area; clip to the smallest.
  UINT surfaceWidth = 0x7FFFFFFF, surfaceHeight = 0x7FFFFFFF;
  if (clear.flags & D3DCLEAR_TARGET) {
    float rgba[4] = {((clear.color >> 16) & 0xFF) / 255.0f, ((clear.color >> 8) & 0xFF) / 255.0f,
                     (clear.color & 0xFF) / 255.0f, ((clear.color >> 24) & 0xFF) / 255.0f};
    for (const SurfaceView& target : clear.renderTargets) {
      if (!target.bits) continue;
      if (!IsColorFormat(target.format)) return D3DERR_INVALIDCALL;
      FillJob& job = jobs[jobCount++];
      job.bits = target.bits;
      job.pitch = target.pitch;
      job.texelBytes = BytesPerTexel(target.format);
      std::memset(job.value, 0, sizeof job.value);
      std::memset(job.mask, 0xFF, sizeof job.mask);
      EncodeTexel(target.format, rgba, job.value);
      job.whole = true;
      PrepareFill(&job);
      surfaceWidth = std::min(surfaceWidth, target.width);
      surfaceHeight = std::min(surfaceHeight, target.height);
    }
  }
  const SurfaceView& ds = clear.depthStencil;
  bool clearZ = (clear.flags & D3DCLEAR_ZBUFFER) != 0;
  bool clearStencil = (clear.flags & D3DCLEAR_STENCIL) != 0 && StencilBits(ds.format) != 0;
  if ((clearZ || clearStencil) && ds.bits) {
    if (!IsDepthFormat(ds.format)) return D3DERR_INVALIDCALL;
    FillJob& job = jobs[jobCount++];
    job.bits = ds.bits;
    job.pitch = ds.pitch;
    job.texelBytes = BytesPerTexel(ds.format);
    BYTE ones[16], zeros[16];
    std::memset(ones, 0xFF, sizeof ones);
    std::memset(zeros, 0, sizeof zeros);
    std::memset(job.value, 0, sizeof job.value);
    std::memset(job.mask, 0, sizeof job.mask);
    if (clearZ) {
      EncodeDepth(ds.format, clear.z, job.value);
      // Depth bits: those that encoding depth into an all-zero and an all-one texel both set or clear alike.
      BYTE a[16], b[16];
      std::memcpy(a, zeros, 16);
      std::memcpy(b, ones, 16);
      EncodeDepth(ds.format, 0.0f, a);
      EncodeDepth(ds.format, 0.0f, b);
      for (int i = 0; i < 16; ++i) job.mask[i] |= static_cast<BYTE>(~(a[i] ^ b[i]));
    }
    if (clearStencil) {
      EncodeStencil(ds.format, clear.stencil, job.value);
      BYTE a[16], b[16];
      std::memcpy(a, zeros, 16);
      std::memcpy(b, ones, 16);
      EncodeStencil(ds.format, 0, a);
      EncodeStencil(ds.format, 0, b);
      for (int i = 0; i < 16; ++i) job.mask[i] |= static_cast<BYTE>(~(a[i] ^ b[i]));
    }
    if (!StencilBits(ds.format) || (clearZ && clearStencil)) std::memset(job.mask, 0xFF, sizeof job.mask);
    job.whole = true;
    for (UINT i = 0; i < job.texelBytes; ++i) job.whole = job.whole && job.mask[i] == 0xFF;
    PrepareFill(&job);
    surfaceWidth = std::min(surfaceWidth, ds.width);
    surfaceHeight = std::min(surfaceHeight, ds.height);
  }
  if (jobCount == 0) return D3D_OK;
  limit = Intersect(limit, {0, 0, static_cast<LONG>(surfaceWidth), static_cast<LONG>(surfaceHeight)});
  if (limit.Empty()) return D3D_OK;
  // Large surfaces that threads share are streamed past the caches: their lines may sit in
  // other cores' caches since the frame before, and streamed stores neither read them first nor
  // take them from another core. One thread alone keeps them in its caches (and the shared
  // cache behind them) for the draws that follow (4 MB of float image: 0.11 -> 0.065 ms).
  constexpr uint64_t kStreamBytes = uint64_t(1) << 20;  // beyond this a core's cache cannot keep it
  const bool shared = !clear.serial && pool && pool->ThreadCount() > 1;
  for (int j = 0; j < jobCount; ++j) {
    FillJob& job = jobs[j];
    uint64_t bytes = uint64_t(limit.bottom - limit.top) * uint64_t(limit.right - limit.left) * job.texelBytes;
    job.stream = shared && job.whole && 16 % job.texelBytes == 0 && bytes > kStreamBytes;
  }

  // The bands of the draws into these surfaces (which go by render target 0, else the depth).
  const SurfaceView& first = clear.renderTargets[0].bits ? clear.renderTargets[0] : ds;
  const int bandShift = pool ? SurfaceOwnership(pool->ThreadCount(), first.width, first.height, 4).shiftY : kWholeAxis;

  // Rectangles of one clear may overlap; filling twice gives the same texels.
  constexpr int kBoxBatch = 64;
  Box boxes[kBoxBatch];
  DWORD total = clear.rects ? clear.rectCount : 0;
  DWORD next = 0;
  do {
    int boxCount = 0;
    if (total == 0) {
      boxes[boxCount++] = limit;
    } else {
      while (next < total && boxCount < kBoxBatch) {
        const D3DRECT& r = clear.rects[next++];
        Box box = Intersect(limit, {r.x1, r.y1, r.x2, r.y2});
        if (!box.Empty()) boxes[boxCount++] = box;
      }
    }
    LONG rows = 0;
    for (int b = 0; b < boxCount; ++b) rows += boxes[b].bottom - boxes[b].top;
    int participants = 1;
    if (!clear.serial && pool && rows >= 64) participants = std::min(pool->ThreadCount(), static_cast<int>(rows / 32));
    ClearWork work = {jobs, jobCount, boxes, boxCount, participants, bandShift};
    if (participants > 1) pool->Run(participants, RunClear, &work);
    else RunClear(&work, 0);
  } while (next < total);
  return D3D_OK;
}

}  // namespace pipeline
}  // namespace scanblur
