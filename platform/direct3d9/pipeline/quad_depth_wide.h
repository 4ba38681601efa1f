// QuadDepth's test of a block's rows on sixteen lanes (AVX-512, chosen at run time): two rows of
// 16-bit keys at a time, compared and written under masks. The keys are those of TestRow, lane
// for lane; other surfaces and rows near the right edge go to TestRow.
#pragma once

#include "platform/direct3d9/pipeline/quad_depth.h"
#include "platform/direct3d9/pipeline/textured_rows_wide.h"

namespace scanblur {
namespace pipeline {

struct WideDepth {
  // TestRow for each row y0 .. y1 - 1 of the block 8 wide from x, a multiple of 8: masks[y - y0]
  // becomes the pixels that pass. Only where WideRows::Available.
  SCANBLUR_WIDE_LANES static void TestRows(const QuadDepth& depth, int x, int y0, int y1, unsigned* masks);
};

}  // namespace pipeline
}  // namespace scanblur
