#include "platform/direct3d9/pipeline/line_runs.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SCANBLUR_LINE_PAUSE() _mm_pause()
#else
#define SCANBLUR_LINE_PAUSE() ((void)0)
#endif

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
// The most the copies of a run's written texels may take; a longer run is completed and the
// line starts a new one.
constexpr size_t kMaxLogBytes = size_t(64) << 20;
// Batches of a line that are all shaded before the line writes (4096 pixels); a longer line
// reads a copy of its texels instead.
constexpr int kMaxShadedFirst = 32;
// Line positions (columns or rows) a band's snapshot takes at a time.
constexpr int kSnapshotChunk = 32;
// How long a worker waits for the next line of an open run before it leaves the rest to Flush.
constexpr auto kIdleTime = std::chrono::microseconds(300);
// Pauses before a waiting thread starts to yield its core.
constexpr int kPausesBeforeYield = 2000;
// Lines a band waits for before a worker draws them while the run is open.
constexpr int kLinesBehind = 8;
// Lines a band waits for before a thread other than its home worker takes it.
constexpr int kLinesBehindToTake = 4 * kLinesBehind;
// With one worker the run has two bands, the caller's first: the worker draws its band as the
// lines come, the caller draws its own once it has added them all (drawing between adding the
// lines made both slower: each took the other's data from the caches). The caller's share of
// the clip rectangle starts at this and follows the runs drawn, so that the two finish
// together. With more workers the caller only adds lines and joins in at the end.
constexpr float kFirstCallerShare = 0.4f;
// Runs shorter than this leave the shares as they are: their times say little.
constexpr int kLinesToBalance = 64;
// How far one run moves the caller's share towards the one that would have balanced it.
constexpr float kShareStep = 0.5f;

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

struct LineRuns::Band {
  // Held by the thread drawing the band; drawn: lines of the run done in it.
  alignas(64) std::atomic<bool> held{false};
  std::atomic<int> drawn{0};
  alignas(64) int lo = 0, hi = 0;  // along the band axis
  Clock::duration drawing{};       // spent drawing the run's lines in it, by any thread
  bool prepared = false;           // state and scratch set up for the run
  bool outOfBand = false;          // a fetch of the target outside the band
  DrawState state = DrawState();   // the run's state with this band's copy and guard
  PixelScratch pixel;
  PixelBatch batch;
  // The texels a line may write, within the band, as they were before it: read by a line whose
  // piece in the band takes more than one batch (in one batch every fetch comes before the writes).
  std::vector<BYTE> copy;
  std::vector<float> lineOutputs;   // a line's batches shaded before it writes
  std::vector<uint8_t> lineCovered;
  // Streamed: the band's texels as they were before the run, to put it back from, taken a chunk
  // of line positions at a time just before the first line that writes into the chunk. The
  // rectangle is the clip rectangle within the band, its rows packed one after another.
  std::vector<BYTE> snapshot;
  BYTE* snapshotBits = nullptr;  // its first cache line, where the rows start
  std::vector<uint8_t> taken;    // per chunk
  int snapX0 = 0, snapY0 = 0, snapX1 = 0, snapY1 = 0;

  void Reset() {
    drawn.store(0, std::memory_order_relaxed);
    drawing = Clock::duration::zero();
    prepared = false;
    outOfBand = false;
    std::fill(taken.begin(), taken.end(), 0);
  }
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
  // A line of more than one batch (at most kMaxShadedFirst, drawn by a pixel program) shades
  // them all before it writes any, so that its fetches see the target as it was before the
  // line: the program's outputs are kept per batch, with the batch's covered lanes.
  bool shadeFirst = false;
  std::vector<float>* outputs = nullptr;
  std::vector<uint8_t>* covered = nullptr;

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
    b.span = step != 1 ? LaneSpan::Unknown : kXMajor ? LaneSpan::Row : LaneSpan::Column;
    auto place = [&](int first) {  // the batch of pixels [first, first + kShaderLanes) of the line
      const int k = total - first < kShaderLanes ? total - first : kShaderLanes;
      const int m0 = begin + first * step;
      for (int i = 0; i < k; ++i) {
        const int m = m0 + i * step;
        b.x[i] = static_cast<int16_t>(kXMajor ? m : n);
        b.y[i] = static_cast<int16_t>(kXMajor ? n : m);
        b.covered[i] = 1;
      }
      return k;
    };
    if (!shadeFirst || total <= kShaderLanes) {
      for (int first = 0; first < total; first += kShaderLanes) {
        count = place(first);
        Flush();
      }
      return;
    }
    const int batches = (total + kShaderLanes - 1) / kShaderLanes;
    const size_t stride = static_cast<size_t>(pixel->outputRegs) * 4 * kShaderLanes;
    if (outputs->size() < stride * batches) outputs->resize(stride * batches);
    if (covered->size() < static_cast<size_t>(kShaderLanes) * batches) covered->resize(static_cast<size_t>(kShaderLanes) * batches);
    ColorRows rows[kMaxShadedFirst][kMaxRenderTargets];
    for (int k = 0; k < batches; ++k) {
      b.count = place(k * kShaderLanes);
      pixel->outputBuffer = outputs->data() + stride * k;
      ShadeBatch(*draw, *state, *samplers, *primitive, planes, b, *pixel);
      std::memcpy(covered->data() + static_cast<size_t>(kShaderLanes) * k, b.covered, kShaderLanes);
      for (int t = 0; t < kMaxRenderTargets; ++t) rows[k][t] = pixel->targetColors[t];
    }
    pixel->outputBuffer = nullptr;
    for (int k = 0; k < batches; ++k) {
      b.count = place(k * kShaderLanes);
      std::memcpy(b.covered, covered->data() + static_cast<size_t>(kShaderLanes) * k, kShaderLanes);
      MergeBatch(*state, b, rows[k]);
    }
    b.count = 0;
  }
};

}  // namespace


LineRuns::LineRuns(WorkerPool* pool) : pool_(pool), callerShare_{kFirstCallerShare, kFirstCallerShare}, serial_(new Band) {}

LineRuns::~LineRuns() {
  if (!streaming_) return;
  // The run is dropped: the workers stop at their next line.
  abandoned_.store(true, std::memory_order_release);
  closed_.store(true, std::memory_order_release);
  pool_->Finish();
}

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
  // One version: the same state and constants as the run's first line.
  if (draw.stateVersion != 0 && draw.stateVersion == version_) return true;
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
  version_ = draw.stateVersion;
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
  copiedTexelBytes_ = copiedTarget_ >= 0 ? BytesPerTexel(state_.targets[copiedTarget_].format) : 0;
  major_ = p.major;
  quantities_ = QuantityCount(state_);
  if (lines_.size() < static_cast<size_t>(kMaxLines)) lines_.resize(kMaxLines);
  size_t planeFloats = static_cast<size_t>(kMaxLines) * 3 * quantities_;
  if (planes_.size() < planeFloats) planes_.resize(planeFloats);
  logBytes_ = 0;
  PlanBands();
}

void LineRuns::PlanBands() {
  const bool columns = major_ == 0;
  const int lo = columns ? state_.clipLeft : state_.clipTop, hi = columns ? state_.clipRight : state_.clipBottom;
  serial_->lo = lo;
  serial_->hi = hi;
  serial_->Reset();
  const int threads = pool_ ? pool_->ThreadCount() : 1;
  int bands = 1;
  if (threads == 2) {
    // One piece of each line a thread: each piece is a batch of its own, which costs the same
    // whatever its width.
    bands = (hi - lo) / kBandAlign >= 2 ? 2 : 1;
  } else if (threads > 2) {
    // No more bands than a batch's width allows, unless there would be fewer than one a thread
    // and one more (each batch pays for itself, and a thread held up leaves one band behind,
    // not two).
    const int wide = std::max(threads + 1, (hi - lo) / kShaderLanes);
    bands = std::max(1, std::min({threads * kBandsPerThread, wide, (hi - lo) / kBandAlign}));
  }
  streaming_ = bands > 1;
  if (!streaming_) return;
  bandCount_ = bands;
  callerBands_ = threads == 2 ? 1 : 0;
  while (static_cast<int>(bands_.size()) < bands) {
    bands_.emplace_back(new Band);
  }
  int from = lo;
  for (int k = 0; k < bands; ++k) {
    int to = hi;
    if (k + 1 < bands) {
      if (threads == 2) {
        // The caller's share, on a multiple of kBandAlign strictly inside the rectangle.
        to = lo + static_cast<int>(static_cast<float>(hi - lo) * callerShare_[major_]);
        to = std::min((hi - 1) & ~(kBandAlign - 1), std::max((lo + kBandAlign) & ~(kBandAlign - 1), (to + kBandAlign / 2) & ~(kBandAlign - 1)));
      } else {
        to = lo + static_cast<int>(static_cast<int64_t>(hi - lo) * (k + 1) / bands);
        to = std::min(hi, std::max(from, (to + kBandAlign / 2) & ~(kBandAlign - 1)));
      }
    }
    Band& b = *bands_[k];
    b.lo = from;
    b.hi = to;
    b.Reset();
    b.held.store(false, std::memory_order_relaxed);
    from = to;
  }
  runStart_ = Clock::now();
  published_.store(0, std::memory_order_relaxed);
  closed_.store(false, std::memory_order_relaxed);
  abandoned_.store(false, std::memory_order_relaxed);
  pool_->Begin(pool_->ThreadCount(), StreamTask, this, CompleteStream, this);
}

void LineRuns::Add(const DrawState& state, const DrawDescription& draw, const Primitive& p, const float* planes) {
  const size_t area = static_cast<size_t>(p.maxX - p.minX) * (p.maxY - p.minY);
  if (count_ > 0 && (!Joins(state, draw, p) || logBytes_ + area * copiedTexelBytes_ > kMaxLogBytes)) Flush();
  if (count_ == 0) Start(state, draw, p);
  logBytes_ += area * copiedTexelBytes_;
  size_t floats = static_cast<size_t>(3) * quantities_;
  Primitive& line = lines_[count_];
  line = p;
  line.planes = static_cast<uint32_t>(count_ * floats);
  std::memcpy(planes_.data() + line.planes, planes + p.planes, sizeof(float) * floats);
  ++count_;
  // Workers take lines kLinesBehind at a time while the run is open: publishing them as often
  // spares the line that every waiting worker reads a store per line.
  if (streaming_ && count_ % kLinesBehind == 0) published_.store(count_, std::memory_order_release);
  if (count_ == kMaxLines) Flush();
}

void LineRuns::BalanceBands(Clock::time_point closed) {
  if (callerBands_ != 1 || bandCount_ != 2 || count_ < kLinesToBalance) return;
  const Band& mine = *bands_[0];
  const Band& theirs = *bands_[1];
  const double wide = mine.hi - mine.lo + theirs.hi - theirs.lo;
  const double mineCost = std::chrono::duration<double>(mine.drawing).count() / (mine.hi - mine.lo);
  const double theirCost = std::chrono::duration<double>(theirs.drawing).count() / (theirs.hi - theirs.lo);
  if (!(mineCost > 0 && theirCost > 0)) return;
  // The caller's time before it drew: adding the lines.
  const double adding = std::chrono::duration<double>(closed - runStart_).count();
  // adding + share * wide * mineCost = (1 - share) * wide * theirCost
  const double balanced = (wide * theirCost - adding) / (wide * (mineCost + theirCost));
  float& share = callerShare_[major_];
  share += kShareStep * (static_cast<float>(std::min(1.0, std::max(0.0, balanced))) - share);
}

void LineRuns::StreamTask(void* self, int share) { static_cast<LineRuns*>(self)->DrawBands(share, false); }

void LineRuns::CompleteStream(void* self) { static_cast<LineRuns*>(self)->Flush(); }

void LineRuns::DrawBands(int participant, bool caller) {
  const int n = bandCount_;
  // Each band has a home thread, which keeps the band's texels in one core's caches from line
  // to line: the first callerBands_ the caller's, the others a worker's.
  // A thread takes another's band only when that band falls well behind (its thread is held
  // up) or the run is closed.
  const int workers = pool_->ThreadCount() - 1;
  const int home = workers > 0 && participant > 0 ? (participant - 1) % workers : -1;

  auto idleSince = std::chrono::steady_clock::now();
  int waits = 0;
  for (;;) {
    if (abandoned_.load(std::memory_order_acquire)) return;
    // Closed first: once it is seen, published_ holds the final count.
    const bool closed = closed_.load(std::memory_order_acquire);
    const int published = published_.load(std::memory_order_acquire);
    bool complete = true, worked = false;
    // The thread's own bands on the first pass, the others' on the second.
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 0, slot = -callerBands_; k < n; ++k, slot = slot + 1 == workers ? 0 : slot + 1) {
        if ((slot == home) != (pass == 0)) continue;  // slot: the home of band k (-1 the caller's)
        Band& b = *bands_[k];
        const int waiting = published - b.drawn.load(std::memory_order_acquire);
        if (waiting <= 0) continue;
        complete = false;
        // Behind the caller by a few lines: it writes the lines' memory, not what this thread reads.
        if (!closed && waiting < (pass == 0 ? kLinesBehind : kLinesBehindToTake)) continue;
        if (b.held.load(std::memory_order_relaxed) || b.held.exchange(true, std::memory_order_acquire)) continue;
        // Keep the band while lines come: its texels stay in this core's caches.
        int drawn = b.drawn.load(std::memory_order_relaxed);
        const Clock::time_point start = Clock::now();
        for (int upTo = published; drawn < upTo;) {
          int done = DrawLines(b, drawn, upTo, true);
          drawn += done;
          if (drawn < upTo) break;  // abandoned
          const bool closedNow = closed_.load(std::memory_order_acquire);
          const int now = published_.load(std::memory_order_acquire);
          if (closedNow || now - drawn >= kLinesBehind) upTo = now;
        }
        b.drawing += Clock::now() - start;
        b.drawn.store(drawn, std::memory_order_release);
        b.held.store(false, std::memory_order_release);
        worked = true;
      }
    }
    if (complete && closed) return;
    if (worked) {
      waits = 0;
      idleSince = std::chrono::steady_clock::now();
      continue;
    }
    if (++waits < kPausesBeforeYield) SCANBLUR_LINE_PAUSE();
    else std::this_thread::yield();
    if (!caller && !closed && (waits & 255) == 0 && std::chrono::steady_clock::now() - idleSince > kIdleTime) return;
  }
}

void LineRuns::Flush() {
  if (count_ == 0) return;
  if (streaming_) {
    const Clock::time_point closed = Clock::now();
    published_.store(count_, std::memory_order_relaxed);  // seen with closed_
    closed_.store(true, std::memory_order_release);
    DrawBands(0, true);
    streaming_ = false;
    pool_->Finish();
    if (!abandoned_.load(std::memory_order_acquire)) BalanceBands(closed);
    if (abandoned_.load(std::memory_order_acquire)) {
      // The program read across bands: put the target back and draw the lines in order.
      RestoreBands();
      DrawLines(*serial_, 0, count_, false);
    }
  } else {
    DrawLines(*serial_, 0, count_, false);
  }
  count_ = 0;
  logBytes_ = 0;
}

// The chunk of line positions (columns for vertical lines, rows for horizontal ones) k of
// band b's snapshot, as a rectangle of the target and its place in the snapshot.
struct LineRuns::Chunk {
  int x0, y0, x1, y1;
  size_t at;
};

LineRuns::Chunk LineRuns::ChunkOf(const Band& b, int k) const {
  const size_t pitch = static_cast<size_t>(b.snapX1 - b.snapX0) * copiedTexelBytes_;
  Chunk c = {b.snapX0, b.snapY0, b.snapX1, b.snapY1, 0};
  if (major_ == 1) {  // vertical lines: chunks of columns
    c.x0 = b.snapX0 + k * kSnapshotChunk;
    c.x1 = std::min(b.snapX1, c.x0 + kSnapshotChunk);
    c.at = static_cast<size_t>(c.x0 - b.snapX0) * copiedTexelBytes_;
  } else {
    c.y0 = b.snapY0 + k * kSnapshotChunk;
    c.y1 = std::min(b.snapY1, c.y0 + kSnapshotChunk);
    c.at = static_cast<size_t>(c.y0 - b.snapY0) * pitch;
  }
  return c;
}

void LineRuns::TakeSnapshot(Band& b, int x0, int y0, int x1, int y1) {
  const SurfaceView& target = state_.targets[copiedTarget_];
  const size_t pitch = static_cast<size_t>(b.snapX1 - b.snapX0) * copiedTexelBytes_;
  const int first = major_ == 1 ? (x0 - b.snapX0) / kSnapshotChunk : (y0 - b.snapY0) / kSnapshotChunk;
  const int last = major_ == 1 ? (x1 - 1 - b.snapX0) / kSnapshotChunk : (y1 - 1 - b.snapY0) / kSnapshotChunk;
  for (int k = first; k <= last; ++k) {
    if (b.taken[static_cast<size_t>(k)]) continue;
    const Chunk c = ChunkOf(b, k);
    const BYTE* from = target.bits + static_cast<ptrdiff_t>(c.y0) * target.pitch + static_cast<size_t>(c.x0) * copiedTexelBytes_;
    CopyRows(b.snapshotBits + c.at, static_cast<INT>(pitch), from, target.pitch,
             static_cast<size_t>(c.x1 - c.x0) * copiedTexelBytes_, c.y1 - c.y0);
    b.taken[static_cast<size_t>(k)] = 1;
  }
}

void LineRuns::RestoreBands() {
  if (copiedTarget_ < 0) return;
  const SurfaceView& target = state_.targets[copiedTarget_];
  for (int k = 0; k < bandCount_; ++k) {
    const Band& b = *bands_[k];
    const size_t pitch = static_cast<size_t>(b.snapX1 - b.snapX0) * copiedTexelBytes_;
    for (size_t chunk = 0; chunk < b.taken.size(); ++chunk) {
      if (!b.taken[chunk]) continue;
      const Chunk c = ChunkOf(b, static_cast<int>(chunk));
      BYTE* to = target.bits + static_cast<ptrdiff_t>(c.y0) * target.pitch + static_cast<size_t>(c.x0) * copiedTexelBytes_;
      CopyRows(to, target.pitch, b.snapshotBits + c.at, static_cast<INT>(pitch), static_cast<size_t>(c.x1 - c.x0) * copiedTexelBytes_,
               c.y1 - c.y0);
    }
  }
}

int LineRuns::DrawLines(Band& b, int from, int to, bool streamed) {
  const bool columns = major_ == 0;  // bands of columns across horizontal lines
  const SurfaceView* target = copiedTarget_ >= 0 ? &b.state.targets[copiedTarget_] : nullptr;
  if (!b.prepared) {
    std::memcpy(&b.state, &state_, sizeof(DrawState));
    b.pixel.Prepare(draw_.pixelProgram);
    b.batch.count = 0;
    b.batch.quads = false;
    if (target && streamed) {
      // Others write the rest of the clip rectangle meanwhile: fetches there are noted.
      const int bx0 = columns ? b.lo : state_.clipLeft, bx1 = columns ? b.hi : state_.clipRight;
      const int by0 = columns ? state_.clipTop : b.lo, by1 = columns ? state_.clipBottom : b.hi;
      b.snapX0 = bx0, b.snapY0 = by0, b.snapX1 = std::max(bx0, bx1), b.snapY1 = std::max(by0, by1);
      const size_t area = static_cast<size_t>(b.snapX1 - b.snapX0) * static_cast<size_t>(b.snapY1 - b.snapY0);
      if (b.snapshot.size() < area * copiedTexelBytes_ + 63) b.snapshot.resize(area * copiedTexelBytes_ + 63);
      b.snapshotBits = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(b.snapshot.data()) + 63) & ~uintptr_t(63));
      const int positions = major_ == 1 ? b.snapX1 - b.snapX0 : b.snapY1 - b.snapY0;
      b.taken.assign(static_cast<size_t>((positions + kSnapshotChunk - 1) / kSnapshotChunk), 0);
      for (int slot = 0; slot < kPixelSamplers; ++slot) {
        SamplerState& sampler = b.state.samplers[slot];
        if (sampler.copiedLevel)
          sampler.guard = {state_.clipLeft, state_.clipTop, state_.clipRight, state_.clipBottom, bx0, by0, bx1, by1,
                           &b.outOfBand};
      }
    }
    b.prepared = true;
  }
  const size_t texelBytes = target ? BytesPerTexel(target->format) : 0;
  auto texelAt = [&](int x, int y) {
    return target->bits + static_cast<ptrdiff_t>(y) * target->pitch + static_cast<size_t>(x) * texelBytes;
  };
  // The samplers that read the target, which read each line's copy.
  int copiedSlots[kPixelSamplers];
  int copiedCount = 0;
  if (target)
    for (int slot = 0; slot < kPixelSamplers; ++slot)
      if (b.state.samplers[slot].copiedLevel) copiedSlots[copiedCount++] = slot;
  DrawSamplers samplers(&b.state, 0, kPixelSamplers);
  LineSink sink{&draw_, &b.state, &samplers, nullptr, planes_.data(), &b.pixel, &b.batch, 0};
  sink.outputs = &b.lineOutputs;
  sink.covered = &b.lineCovered;
  int i = from;
  for (; i < to; ++i) {
    if (streamed && abandoned_.load(std::memory_order_relaxed)) break;
    Primitive q = lines_[i];
    // Keep to the band along the line; the bounds stay in registers (read back from q as one
    // vector they would wait for the stores).
    int x0 = q.minX, y0 = q.minY, x1 = q.maxX, y1 = q.maxY;
    int& lo = columns ? x0 : y0;
    int& hi = columns ? x1 : y1;
    lo = std::max(lo, b.lo);
    hi = std::min(hi, b.hi);
    if (lo >= hi) continue;
    q.minX = x0;
    q.minY = y0;
    q.maxX = x1;
    q.maxY = y1;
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
      if (streamed) TakeSnapshot(b, x0, y0, x1, y1);
      // What this line may write, as it was before the line, for a piece of more than one batch
      // that cannot be shaded before it writes.
      const int pixels = (q.end - q.begin) * q.step;
      sink.shadeFirst = !b.state.fixedPixel && pixels <= kMaxShadedFirst * kShaderLanes;
      const bool oneBatch = pixels <= kShaderLanes || sink.shadeFirst;
      const size_t rowBytes = oneBatch ? 0 : static_cast<size_t>(x1 - x0) * texelBytes;
      const size_t bytes = rowBytes * (y1 - y0);
      if (b.copy.size() < bytes) b.copy.resize(std::max(bytes, b.copy.size() * 2));
      if (!oneBatch) CopyRows(b.copy.data(), static_cast<INT>(rowBytes), texelAt(x0, y0), target->pitch, rowBytes, y1 - y0);
      for (int k = 0; k < copiedCount; ++k) {
        SamplerState& sampler = b.state.samplers[copiedSlots[k]];
        sampler.copyX0 = oneBatch ? 0 : x0;
        sampler.copyY0 = oneBatch ? 0 : y0;
        sampler.copyX1 = oneBatch ? 0 : x1;
        sampler.copyY1 = oneBatch ? 0 : y1;
        sampler.copyBits = b.copy.data();
        sampler.copyPitch = static_cast<INT>(rowBytes);
      }
    }
    // The one minor pixel of the line, found as the traversal finds it.
    int n;
    if (!detail::LineMinor(q, q.begin, &n)) continue;
    if (columns ? (n < y0 || n >= y1) : (n < x0 || n >= x1)) continue;
    sink.primitive = &q;
    b.batch.front = q.front;
    const int total = (q.end - q.begin) * q.step;
    if (columns) sink.Line<true>(q.begin, q.step, total, n);
    else sink.Line<false>(q.begin, q.step, total, n);
    if (b.outOfBand) {
      abandoned_.store(true, std::memory_order_release);
      return i + 1 - from;
    }
  }
  return i - from;
}

}  // namespace pipeline
}  // namespace scanblur
