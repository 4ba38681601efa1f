// Runs of one-line draws. A program that filters an image line by line (each line reading what
// the lines before it wrote) costs a hand-off to the workers per line when each draw runs on its
// own. Instead, axis-aligned lines that share one state are kept, set up, in a run; the run is
// drawn when something else needs the target, the workers each taking a band across the lines
// (rows for vertical lines, columns for horizontal ones) and drawing every line of the run in
// order, their own pixels of it only.
//
// Within its band a worker sees exactly what the draws one by one would have shown it, and
// outside the run's rectangle nobody writes. A fetch of the target elsewhere (another worker's
// band) is noted by the sampler; then every band goes back to its snapshot and the run is drawn
// again line by line on the calling thread.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/pixel_shading.h"
#include "platform/direct3d9/pipeline/rasterizer.h"
#include "platform/direct3d9/pipeline/worker_pool.h"

namespace scanblur {
namespace pipeline {

class LineRuns {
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
  // Adds the line, drawing the run first when the line cannot join it (another state, program,
  // constants or direction) or the run is full. The run copies what it keeps: draw's pointers
  // need not stay valid.
  void Add(const DrawState& state, const DrawDescription& draw, const Primitive& p, const float* planes);
  // Draws the run, if any.
  void Flush();

 private:
  struct Share;
  bool Joins(const DrawState& state, const DrawDescription& draw, const Primitive& p) const;
  void Start(const DrawState& state, const DrawDescription& draw, const Primitive& p);
  // Draws every line of the run, the pixels of [bandLo, bandHi) along the lines only. guarded:
  // others draw the rest at once (fetches elsewhere in the run are noted, the band saved first).
  void Draw(int share, int bandLo, int bandHi, bool guarded);
  static void BandTask(void* self, int share);
  Share& ShareAt(int index);

  WorkerPool* pool_;
  // The run's state, copied from its first line.
  DrawState state_;
  DrawDescription draw_;  // what shading reads: the pixel program and its constants, held here
  std::vector<float> constantsF_;
  std::vector<int> constantsI_;
  std::vector<BOOL> constantsB_;
  int copiedTarget_ = -1;  // the target that a sampler reads (as copiedLevel), -1 none
  int major_ = 0;          // 0: horizontal lines (bands of columns), 1: vertical (bands of rows)
  int quantities_ = 0;
  // The lines, each with its planes at primitive.planes.
  std::vector<Primitive> lines_;
  std::vector<float> planes_;
  int count_ = 0;
  int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;  // the rectangle the run writes
  // Bands of the current flush: share k draws [bands_[k], bands_[k + 1]).
  std::vector<int> bands_;
  std::vector<std::unique_ptr<Share>> shares_;
};

}  // namespace pipeline
}  // namespace scanblur
