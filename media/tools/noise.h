// Deterministic, tileable noise for the procedural textures (no global random state).
#pragma once

#include <cstdint>

namespace media {

// A hash of integer coordinates and a seed, uniform in [0, 1).
double Hash01(int x, int y, uint32_t seed);

// Value noise with smooth interpolation, periodic with `period` lattice cells in x and y.
double ValueNoise(double x, double y, int period, uint32_t seed);

// Sum of `octaves` value-noise layers, each twice the frequency and half the amplitude of the
// one before; (x, y) in [0, 1) maps to one period of every layer, so the result tiles.
// The result lies in [0, 1).
double Fractal(double x, double y, int basePeriod, int octaves, uint32_t seed);

}  // namespace media
