#include "platform/direct3d9/pipeline/line_runs.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/direct3d9/pipeline/formats.h"
#include "platform/direct3d9/pipeline/texture_sampler.h"

namespace scanblur {
namespace pipeline {
namespace {

// Bands start on multiples of this many pixels, so that no cache line of a float target is
// written by two workers; the narrowest band.
constexpr int kBandAlign = 16;
// Bands per thread: a band is a long share, and a thread that the system holds back keeps
// only the one it is in from the others (on a busy machine one band per thread left the
// whole run waiting for the last).
constexpr int kBandsPerThread = 4;
// The most a run's snapshot may take; a run over more of a target that its lines sample is
// drawn in order on one thread (huge float targets would otherwise need as much again).
constexpr size_t kMaxSnapshotBytes = size_t(64) << 20;

static_assert(std::is_trivially_copyable<DrawState>::value, "compared and copied bytewise");

// Copies a rectangle of texels between a surface and packed rows.
void CopyRows(BYTE* to, INT toPitch, const BYTE* from, INT fromPitch, size_t rowBytes, int rows) {
  for (int y = 0; y < rows; ++y) {
    BYTE* dst = to + static_cast<ptrdiff_t>(y) * toPitch;
    const BYTE* src = from + static_cast<ptrdiff_t>(y) * fromPitch;
    if (rowBytes == 16) {  // one float texel: a vertical line
      uint64_t a, b;
      std::memcpy(&a, src, 8);
      std::memcpy(&b, src + 8, 8);
      std::memcpy(dst, &a, 8);
      std::memcpy(dst + 8, &b, 8);
    } else {
      std::memcpy(dst, src, rowBytes);
    }
  }
}

}  // namespace

struct LineRuns::Share {
  DrawState state;  // the run's state with this share's copy and guard
  PixelScratch pixel;
  PixelBatch batch;
  std::vector<BYTE> copy;      // the texels of the line being drawn, within the band, before it
  std::vector<BYTE> snapshot;  // the band of the run's rectangle before the run
  int snapX0 = 0, snapY0 = 0, snapRows = 0;
  size_t snapRowBytes = 0;
  bool saved = false;
  bool outOfBand = false;
};

namespace {

// Collects the pixels of one line into batches, shades and writes them.
struct LineSink {
  const DrawDescription* draw;
  DrawState* state;
  const DrawSamplers* samplers;
  const Primitive* primitive;
  const float* planes;
  PixelScratch* pixel;
  PixelBatch* batch;
  int count = 0;

  void Flush() {
    if (count == 0) return;
    PixelBatch& b = *batch;
    b.count = count;
    count = 0;
    ShadeBatch(*draw, *state, *samplers, *primitive, planes, b, *pixel);
    ColorRows rows[kMaxRenderTargets] = {pixel->targetColors[0], pixel->targetColors[1], pixel->targetColors[2],
                                         pixel->targetColors[3]};
    MergeBatch(*state, b, rows);
    b.count = 0;
  }
  // The pixels of an axis-aligned line from major coordinate begin (count of them, in the
  // direction of step) on minor coordinate n, a batch at a time.
  template <bool kXMajor>
  void Line(int begin, int step, int total, int n) {
    PixelBatch& b = *batch;
    for (int first = 0; first < total; first += kShaderLanes) {
      const int k = total - first < kShaderLanes ? total - first : kShaderLanes;
      const int m0 = begin + first * step;
      for (int i = 0; i < k; ++i) {
        const int m = m0 + i * step;
        b.x[i] = static_cast<int16_t>(kXMajor ? m : n);
        b.y[i] = static_cast<int16_t>(kXMajor ? n : m);
        b.covered[i] = 1;
      }
      count = k;
      Flush();
    }
  }
};

}  // namespace

LineRuns::LineRuns(WorkerPool* pool) : pool_(pool) {}
LineRuns::~LineRuns() = default;

bool LineRuns::Deferrable(const DrawState& s, const Primitive& p) {
  if (p.kind != PrimitiveKind::Line || p.minorSlope != 0.0f) return false;
  if (s.targetCount != 1 || s.depthTest || s.depthWrite || s.stencil || s.feedback) return false;
  // Vertex textures are read when a draw is set up, before the lines waiting ahead of it are drawn.
  for (int slot = kFirstVertexSamplerSlot; slot < kSamplerSlots; ++slot)
    if (s.samplers[slot].texture) return false;
  return true;
}

bool LineRuns::Joins(const DrawState& state, const DrawDescription& draw, const Primitive& p) const {
  if (count_ >= kMaxLines || p.major != major_ || draw.pixelProgram != draw_.pixelProgram) return false;
  if (std::memcmp(&state, &state_, sizeof(DrawState)) != 0) return false;
  if (!draw.pixelProgram) return true;
  const ShaderConstants& c = draw.pixelConstants;
  const ShaderConstants& ours = draw_.pixelConstants;
  if (c.fCount != ours.fCount || c.iCount != ours.iCount || c.bCount != ours.bCount) return false;
  return (c.fCount == 0 || std::memcmp(c.f, ours.f, sizeof(float) * 4 * c.fCount) == 0) &&
         (c.iCount == 0 || std::memcmp(c.i, ours.i, sizeof(int) * 4 * c.iCount) == 0) &&
         (c.bCount == 0 || std::memcmp(c.b, ours.b, sizeof(BOOL) * c.bCount) == 0);
}

void LineRuns::Start(const DrawState& state, const DrawDescription& draw, const Primitive& p) {
  std::memcpy(&state_, &state, sizeof(DrawState));
  draw_.pixelProgram = draw.pixelProgram;
  const ShaderConstants& c = draw.pixelConstants;
  constantsF_.assign(c.f ? &c.f[0][0] : nullptr, c.f ? &c.f[0][0] + 4 * c.fCount : nullptr);
  constantsI_.assign(c.i ? &c.i[0][0] : nullptr, c.i ? &c.i[0][0] + 4 * c.iCount : nullptr);
  constantsB_.assign(c.b ? c.b : nullptr, c.b ? c.b + c.bCount : nullptr);
  draw_.pixelConstants.f = reinterpret_cast<const float(*)[4]>(constantsF_.data());
  draw_.pixelConstants.fCount = c.f ? c.fCount : 0;
  draw_.pixelConstants.i = reinterpret_cast<const int(*)[4]>(constantsI_.data());
  draw_.pixelConstants.iCount = c.i ? c.iCount : 0;
  draw_.pixelConstants.b = constantsB_.data();
  draw_.pixelConstants.bCount = c.b ? c.bCount : 0;
  copiedTarget_ = -1;
  for (int slot = 0; slot < kPixelSamplers; ++slot)
    if (state_.samplers[slot].copiedLevel && state_.samplers[slot].copiedLevel == state_.targets[0].bits) copiedTarget_ = 0;
  major_ = p.major;
  quantities_ = QuantityCount(state_);
  if (lines_.size() < static_cast<size_t>(kMaxLines)) lines_.resize(kMaxLines);
  size_t planeFloats = static_cast<size_t>(kMaxLines) * 3 * quantities_;
  if (planes_.size() < planeFloats) planes_.resize(planeFloats);
  x0_ = p.minX;
  y0_ = p.minY;
  x1_ = p.maxX;
  y1_ = p.maxY;
}

void LineRuns::Add(const DrawState& state, const DrawDescription& draw, const Primitive& p, const float* planes) {
  if (count_ > 0 && !Joins(state, draw, p)) Flush();
  if (count_ == 0) Start(state, draw, p);
  size_t floats = static_cast<size_t>(3) * quantities_;
  Primitive& line = lines_[count_];
  line = p;
  line.planes = static_cast<uint32_t>(count_ * floats);
  std::memcpy(planes_.data() + line.planes, planes + p.planes, sizeof(float) * floats);
  x0_ = std::min(x0_, p.minX);
  y0_ = std::min(y0_, p.minY);
  x1_ = std::max(x1_, p.maxX);
  y1_ = std::max(y1_, p.maxY);
  if (++count_ == kMaxLines) Flush();
}

LineRuns::Share& LineRuns::ShareAt(int index) {
  while (static_cast<int>(shares_.size()) <= index) shares_.emplace_back(new Share);
  return *shares_[index];
}

void LineRuns::BandTask(void* self, int share) {
  LineRuns& runs = *static_cast<LineRuns*>(self);
  runs.Draw(share, runs.bands_[share], runs.bands_[share + 1], true);
}

void LineRuns::Flush() {
  if (count_ == 0) return;
  const int lo = major_ == 0 ? x0_ : y0_, hi = major_ == 0 ? x1_ : y1_;
  int shares = 1;
  if (pool_ && pool_->ThreadCount() > 1)
    shares = std::max(1, std::min(pool_->ThreadCount() * kBandsPerThread, (hi - lo) / kBandAlign));
  if (copiedTarget_ >= 0 && static_cast<size_t>(x1_ - x0_) * (y1_ - y0_) *
                                    BytesPerTexel(state_.targets[copiedTarget_].format) > kMaxSnapshotBytes)
    shares = 1;
  bands_.resize(static_cast<size_t>(shares) + 1);
  bands_[0] = lo;
  for (int k = 1; k < shares; ++k) {
    int at = lo + static_cast<int>(static_cast<int64_t>(hi - lo) * k / shares);
    at = (at + kBandAlign / 2) & ~(kBandAlign - 1);
    bands_[k] = std::min(hi, std::max(bands_[k - 1], at));
  }
  bands_[shares] = hi;
  for (int k = 0; k < shares; ++k) ShareAt(k);
  if (shares > 1) {
    pool_->Run(shares, BandTask, this);
    bool outOfBand = false;
    for (int k = 0; k < shares; ++k) outOfBand |= shares_[k]->outOfBand;
    if (outOfBand) {
      // The program read across bands: put the target back and draw the lines in order.
      const SurfaceView& target = state_.targets[copiedTarget_];
      const size_t texelBytes = BytesPerTexel(target.format);
      for (int k = 0; k < shares; ++k) {
        const Share& s = *shares_[k];
        if (!s.saved) continue;
        BYTE* at = target.bits + static_cast<ptrdiff_t>(s.snapY0) * target.pitch + static_cast<size_t>(s.snapX0) * texelBytes;
        CopyRows(at, target.pitch, s.snapshot.data(), static_cast<INT>(s.snapRowBytes), s.snapRowBytes, s.snapRows);
      }
      Draw(0, lo, hi, false);
    }
  } else {
    Draw(0, lo, hi, false);
  }
  count_ = 0;
}

void LineRuns::Draw(int index, int bandLo, int bandHi, bool guarded) {
  Share& s = *shares_[index];
  s.saved = false;
  s.outOfBand = false;
  const bool columns = major_ == 0;  // bands of columns across horizontal lines
  const int bx0 = columns ? std::max(bandLo, x0_) : x0_, bx1 = columns ? std::min(bandHi, x1_) : x1_;
  const int by0 = columns ? y0_ : std::max(bandLo, y0_), by1 = columns ? y1_ : std::min(bandHi, y1_);
  if (bx0 >= bx1 || by0 >= by1) return;
  std::memcpy(&s.state, &state_, sizeof(DrawState));
  s.pixel.Prepare(draw_.pixelProgram);
  s.batch.count = 0;
  s.batch.quads = false;
  const SurfaceView* target = copiedTarget_ >= 0 ? &s.state.targets[copiedTarget_] : nullptr;
  const size_t texelBytes = target ? BytesPerTexel(target->format) : 0;
  auto texelAt = [&](int x, int y) {
    return target->bits + static_cast<ptrdiff_t>(y) * target->pitch + static_cast<size_t>(x) * texelBytes;
  };
  if (target) {
    if (guarded) {
      s.snapX0 = bx0;
      s.snapY0 = by0;
      s.snapRows = by1 - by0;
      s.snapRowBytes = static_cast<size_t>(bx1 - bx0) * texelBytes;
      size_t bytes = s.snapRowBytes * s.snapRows;
      if (s.snapshot.size() < bytes) s.snapshot.resize(bytes);
      CopyRows(s.snapshot.data(), static_cast<INT>(s.snapRowBytes), texelAt(bx0, by0), target->pitch, s.snapRowBytes,
               s.snapRows);
      s.saved = true;
    }
    // A line is one pixel across: its copy is at most the band's length of texels.
    size_t copyBytes = static_cast<size_t>(std::max(bx1 - bx0, by1 - by0)) * texelBytes;
    if (s.copy.size() < copyBytes) s.copy.resize(copyBytes);
    for (int slot = 0; slot < kPixelSamplers; ++slot) {
      SamplerState& sampler = s.state.samplers[slot];
      if (!sampler.copiedLevel) continue;
      sampler.copyBits = s.copy.data();
      if (guarded) sampler.guard = {x0_, y0_, x1_, y1_, bx0, by0, bx1, by1, &s.outOfBand};
    }
  }
  DrawSamplers samplers(&s.state, 0, kPixelSamplers);
  LineSink sink{&draw_, &s.state, &samplers, nullptr, planes_.data(), &s.pixel, &s.batch, 0};
  for (int i = 0; i < count_; ++i) {
    Primitive q = lines_[i];
    // Keep to the band along the line.
    int& lo = columns ? q.minX : q.minY;
    int& hi = columns ? q.maxX : q.maxY;
    lo = std::max(lo, columns ? bx0 : by0);
    hi = std::min(hi, columns ? bx1 : by1);
    if (lo >= hi) continue;
    if (q.step > 0) {
      q.begin = std::max(q.begin, lo);
      q.end = std::min(q.end, hi);
      if (q.begin >= q.end) continue;
    } else {
      q.begin = std::min(q.begin, hi - 1);
      q.end = std::max(q.end, lo - 1);
      if (q.begin <= q.end) continue;
    }
    if (target) {
      // What this line may write, as it was before the line.
      size_t rowBytes = static_cast<size_t>(q.maxX - q.minX) * texelBytes;
      CopyRows(s.copy.data(), static_cast<INT>(rowBytes), texelAt(q.minX, q.minY), target->pitch, rowBytes,
               q.maxY - q.minY);
      for (int slot = 0; slot < kPixelSamplers; ++slot) {
        SamplerState& sampler = s.state.samplers[slot];
        if (!sampler.copiedLevel) continue;
        sampler.copyX0 = q.minX;
        sampler.copyY0 = q.minY;
        sampler.copyX1 = q.maxX;
        sampler.copyY1 = q.maxY;
        sampler.copyPitch = static_cast<INT>(rowBytes);
      }
    }
    // The one minor pixel of the line, found as the traversal finds it.
    int n;
    if (!detail::LineMinor(q, q.begin, &n)) continue;
    if (columns ? (n < q.minY || n >= q.maxY) : (n < q.minX || n >= q.maxX)) continue;
    sink.primitive = &q;
    s.batch.front = q.front;
    const int total = (q.end - q.begin) * q.step;
    if (columns) sink.Line<true>(q.begin, q.step, total, n);
    else sink.Line<false>(q.begin, q.step, total, n);
  }
}

}  // namespace pipeline
}  // namespace scanblur
