/*
 * Computes the two-pass recursive blur on the CPU. Each pass mixes a texel with its already
 * filtered neighbour, and the weight map raises the texel's own share from a base set by the size
 * towards 1. The row pass works on the column pass's output.
 */
#include "scan_filter_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace scanblur_test {
namespace {

// SIZE 16 gives sqrt(1 / 256) = 0.0625. Sizes up to 1 give 1, so the infinite invSize2 of size 0
// is never used.
float BaseShare(FilterParams params) { return params.size > 1 ? std::sqrt(params.invSize2) : 1.0f; }

// Point sampling of the weight map at the centre of image texel (x, y).
float WeightAt(const FloatImage& weights, const FloatImage& image, int x, int y) {
  int wx = x * weights.width / image.width, wy = y * weights.height / image.height;
  return weights.at(wx, wy)[0];
}

Texel Mix(const Texel& own, const Texel& prev, float ownShare) {
  Texel out;
  float keep = 1 - ownShare;
  // This form returns `own` exactly when the share is 1 or both texels are equal.
  for (int c = 0; c < 4; ++c) out[c] = own[c] + keep * (prev[c] - own[c]);
  return out;
}

void ColumnPass(FloatImage& image, const FloatImage& weights, float r) {
  for (int x = 0; x < image.width; ++x)
    for (int y = 0; y < image.height; ++y) {
      float k = r + (1 - r) * WeightAt(weights, image, x, y);
      image.at(x, y) = Mix(image.at(x, y), image.at(std::max(x - 1, 0), y), k);  // clamped at the edge
    }
}

void RowPass(FloatImage& image, const FloatImage& weights, float r) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      float k = r + (1 - r) * WeightAt(weights, image, x, y);
      image.at(x, y) = Mix(image.at(x, y), image.at(x, std::max(y - 1, 0)), k);
    }
}

}  // namespace

FilterParams ParamsForSize(float size) {
  double square = double(size) * size;
  return {size, static_cast<float>(1.0 / square)};
}

FloatImage DemoWeightMap() {
  FloatImage map(128, 128);
  uint32_t state = 1;
  for (Texel& t : map.texels) {
    state = state * 214013u + 2531011u;
    int r = (state >> 16) & 0x7FFF;
    double w = static_cast<float>(r / 32767.0 * 0.9f + 0.1f);
    double v = w;
    // Seven multiplications give the eighth power.
    for (int i = 0; i < 7; ++i) v *= w;
    t.fill(static_cast<float>(v));
  }
  return map;
}

void RunColumnPass(FloatImage& image, const FloatImage& weights, FilterParams params) {
  ColumnPass(image, weights, BaseShare(params));
}

void RunScanFilter(FloatImage& image, const FloatImage& weights, FilterParams params) {
  float r = BaseShare(params);
  ColumnPass(image, weights, r);
  RowPass(image, weights, r);
}

}  // namespace scanblur_test
