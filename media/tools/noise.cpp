/*
 * Produces repeatable noise by hashing lattice points and blending between them. Fractal calls
 * ValueNoise once per octave, and that takes its four corner values from Hash01. Nothing is stored
 * between calls, so equal arguments give equal results.
 */
#include "noise.h"

#include <cmath>

namespace media {

double Hash01(int x, int y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B9u;
  h ^= static_cast<uint32_t>(x) * 0x85EBCA6Bu;
  h = (h ^ (h >> 13)) * 0xC2B2AE35u;
  h ^= static_cast<uint32_t>(y) * 0x27D4EB2Fu;
  h = (h ^ (h >> 15)) * 0x165667B1u;
  h ^= h >> 16;
  // Keeps 24 bits and divides by 2^24, so the largest result stays just below 1.
  return (h & 0xFFFFFF) / double(0x1000000);
}

double ValueNoise(double x, double y, int period, uint32_t seed) {
  // floor, not a cast, keeps negatives in the right cell: -0.25 gives cell -1 and offset 0.75.
  double fx = std::floor(x), fy = std::floor(y);
  int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  double tx = x - fx, ty = y - fy;
  // Flattens the slope to zero at both cell edges, which hides the lattice lines.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto lattice = [&](int i, int j) {
    // Wraps negative indices too: with period 4, -1 becomes 3. The period must be positive.
    int wi = ((i % period) + period) % period, wj = ((j % period) + period) % period;
    return Hash01(wi, wj, seed);
  };
  double top = lattice(x0, y0) + (lattice(x0 + 1, y0) - lattice(x0, y0)) * tx;
  double bottom = lattice(x0, y0 + 1) + (lattice(x0 + 1, y0 + 1) - lattice(x0, y0 + 1)) * tx;
  return top + (bottom - top) * ty;
}

double Fractal(double x, double y, int basePeriod, int octaves, uint32_t seed) {
  double sum = 0, amplitude = 0.5, total = 0;
  int period = basePeriod;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * ValueNoise(x * period, y * period, period, seed + 101u * o);
    total += amplitude;
    amplitude *= 0.5;
    period *= 2;
  }
  // Dividing by the summed amplitudes (0.875 for three octaves) restores the range, and the factor
  // keeps rounding from reaching 1. At least one octave is needed, or this is 0 / 0.
  return sum / total * 0.999999;
}

}  // namespace media
