// Runs of one-line draws. A program that filters an image line by line (each line reading what
// the lines before it wrote) costs a hand-off to the workers per line when each draw runs on its
// own. Instead, axis-aligned lines that share one state are kept, set up, in a run, and the
// workers draw the run while the program still adds lines to it: the clip rectangle is cut into
// bands across the lines (rows for vertical lines, columns for horizontal ones), and a thread
// that holds a band draws the lines added so far, in order, their pixels in the band only (with
// one worker the caller has a band of its own, which it draws when the run is complete). The
// run is complete when something else needs the target (Flush waits for it).
//
// Within its band a worker sees exactly what the draws one by one would have shown it, and
// outside its band it writes nothing. A fetch of the target in another band is noted by the
// sampler; then every band is put back from its snapshot (its texels as they were before the
// run, taken a chunk at a time before the first line that writes there), and the run is drawn
// again line by line on the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/pixel_shading.h"
#include "platform/direct3d9/pipeline/rasterizer.h"
#include "platform/direct3d9/pipeline/worker_pool.h"

namespace scanblur {
namespace pipeline {

class LineRuns {
  using Clock = std::chrono::steady_clock;

 public:
  // Lines one run holds; storage for them is allocated once.
  static constexpr int kMaxLines = 2048;

  explicit LineRuns(WorkerPool* pool);
  ~LineRuns();
  LineRuns(const LineRuns&) = delete;
  LineRuns& operator=(const LineRuns&) = delete;

  // Whether a draw of the one primitive p with this state may wait in a run: an axis-aligned
  // line, one render target, no depth or stencil, and the target either not sampled or sampled
  // as one level laid out like it (state's samplers marked by PlanTargetCopy, feedback cleared).
  static bool Deferrable(const DrawState& state, const Primitive& p);

  bool Empty() const { return count_ == 0; }
  // Adds the line, completing the run first when the line cannot join it (another state,
  // program, constants or direction) or the run is full. The run copies what it keeps: draw's
  // pointers need not stay valid.
  void Add(const DrawState& state, const DrawDescription& draw, const Primitive& p, const float* planes);
  // Completes the run, if any: returns when every line of it is drawn.
  void Flush();

 private:
  struct Band;
  bool Joins(const DrawState& state, const DrawDescription& draw, const Primitive& p) const;
  void Start(const DrawState& state, const DrawDescription& draw, const Primitive& p);
  // Bands over the clip rectangle; more than one: the workers draw the run as it grows.
  void PlanBands();
  // Draws lines [from, to) of the run in band b. streamed: other threads draw the other bands
  // at the same time (fetches in their bands are noted, each line's texels kept in b's log).
  // Returns the lines done: fewer than to - from when the run is abandoned.
  int DrawLines(Band& b, int from, int to, bool streamed);
  // Claims bands with lines waiting and draws them, until the run is complete or abandoned; a
  // worker (not the caller) also stops when no line comes for a while.
  void DrawBands(int participant, bool caller);
  // Moves the caller's share towards the one that would have let the caller, adding the lines
  // and drawing its band, finish with the worker in the run just drawn (closed: when it ended).
  void BalanceBands(Clock::time_point closed);
  static void StreamTask(void* self, int share);
  static void CompleteStream(void* self);
  // Puts every band's texels back as they were before the run.
  void RestoreBands();
  struct Chunk;
  Chunk ChunkOf(const Band& b, int k) const;
  // Keeps the texels of band b that the line at [x0, x1) x [y0, y1) is the run's first to write.
  void TakeSnapshot(Band& b, int x0, int y0, int x1, int y1);

  WorkerPool* pool_;
  // The run's state, copied from its first line; compared bytewise, so value-initialised (zero
  // padding).
  DrawState state_ = DrawState();
  DrawDescription draw_ = DrawDescription();  // what shading reads: the pixel program and its constants, held here
  std::vector<float> constantsF_;
  std::vector<int> constantsI_;
  std::vector<BOOL> constantsB_;
  uint64_t version_ = 0;   // the first line's stateVersion
  int copiedTarget_ = -1;  // the target that a sampler reads (as copiedLevel), -1 none
  size_t copiedTexelBytes_ = 0;  // its bytes a texel, 0 none: what the log keeps a pixel
  int major_ = 0;          // 0: horizontal lines (bands of columns), 1: vertical (bands of rows)
  int quantities_ = 0;
  // The lines, each with its planes at primitive.planes.
  std::vector<Primitive> lines_;
  std::vector<float> planes_;
  int count_ = 0;
  size_t logBytes_ = 0;  // texels of the target the run's lines write, in bytes
  // Streaming: the lines the workers may draw, whether the run is closed (published_ is then
  // its final count) or abandoned (a fetch in another band: it is drawn again in order).
  bool streaming_ = false;
  // published_ changes as lines come; the flags, which every line drawn reads, keep to a line
  // of their own so that those stores do not take it from the drawing cores.
  alignas(64) std::atomic<int> published_{0};
  alignas(64) std::atomic<bool> closed_{false};
  std::atomic<bool> abandoned_{false};
  alignas(64) int bandCount_ = 0;
  int callerBands_ = 0;  // the first ones: the caller's
  // With one worker: the caller's share of the clip rectangle across lines of each direction
  // (major_ 0, 1), and when the current run started.
  float callerShare_[2];
  Clock::time_point runStart_;
  std::vector<std::unique_ptr<Band>> bands_;
  std::unique_ptr<Band> serial_;  // the whole clip rectangle, drawn on the calling thread
};

}  // namespace pipeline
}  // namespace scanblur
