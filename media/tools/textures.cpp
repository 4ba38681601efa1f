// Each texture is a function from texel position (x, y in [0, 1)) to colour. They favour
// strong edges and contrast (mortar lines, window frames, slab joints) so that the blur of the
// demo shows clearly. Every texture tiles, since the model repeats it on neighbouring panels.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "textures.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "noise.h"
#include "stb_image_write.h"

namespace media {
namespace {

struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour Scale(Colour c, double s) { return {c.r * s, c.g * s, c.b * s}; }

double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }
double Fract(double v) { return v - std::floor(v); }

// Distance (in cell units) from the nearest edge of the unit cell that contains (x, y).
double EdgeDistance(double x, double y) {
  double fx = Fract(x), fy = Fract(y);
  return std::min(std::min(fx, 1 - fx), std::min(fy, 1 - fy));
}

TextureFile Render(const std::string& name, const std::function<Colour(double, double)>& shade) {
  TextureFile file{name, std::vector<unsigned char>(kTextureSize * kTextureSize * 3)};
  for (int y = 0; y < kTextureSize; ++y) {
    for (int x = 0; x < kTextureSize; ++x) {
      Colour c = shade((x + 0.5) / kTextureSize, (y + 0.5) / kTextureSize);
      unsigned char* p = &file.pixels[(y * kTextureSize + x) * 3];
      p[0] = static_cast<unsigned char>(std::lround(Clamp01(c.r) * 255));
      p[1] = static_cast<unsigned char>(std::lround(Clamp01(c.g) * 255));
      p[2] = static_cast<unsigned char>(std::lround(Clamp01(c.b) * 255));
    }
  }
  return file;
}

Colour Brick(double x, double y) {
  const int rows = 8, perRow = 4;
  double row = y * rows;
  int r = static_cast<int>(std::floor(row));
  double shifted = x * perRow + (r % 2 ? 0.5 : 0.0);
  int b = static_cast<int>(std::floor(shifted));
  double grain = Fractal(x, y, 16, 4, 11);
  Colour mortar = Scale({0.78, 0.76, 0.70}, 0.85 + 0.3 * grain);
  // Mortar joints: about 3 texels wide in both directions.
  double jointV = std::min(Fract(row), 1 - Fract(row)) * 32;
  double jointH = std::min(Fract(shifted), 1 - Fract(shifted)) * 64;
  if (std::min(jointV, jointH) < 1.5) return mortar;
  double tint = Hash01(((b % perRow) + perRow) % perRow, r, 7);
  Colour brick = Mix({0.55, 0.16, 0.10}, {0.78, 0.33, 0.18}, tint);
  if (Hash01(b, r, 8) > 0.85) brick = Scale(brick, 0.6);  // a few burnt bricks
  double edge = Clamp01(std::min(jointV, jointH) / 4);
  return Scale(brick, (0.7 + 0.3 * edge) * (0.75 + 0.5 * grain));
}

Colour Paving(double x, double y) {
  const int slabs = 4;
  int sx = static_cast<int>(std::floor(x * slabs)), sy = static_cast<int>(std::floor(y * slabs));
  double edge = EdgeDistance(x * slabs, y * slabs) * 64;
  double grain = Fractal(x, y, 32, 3, 21);
  if (edge < 2) return Scale({0.16, 0.15, 0.14}, 0.8 + 0.4 * grain);
  // Alternate light and dark slabs, each with its own tint, for a strong checker.
  double tone = ((sx + sy) % 2 ? 0.85 : 0.45) + 0.15 * Hash01(sx, sy, 22);
  Colour stone = Mix({0.62, 0.58, 0.52}, {0.80, 0.78, 0.74}, Hash01(sx, sy, 23));
  double bevel = Clamp01((edge - 2) / 5);
  return Scale(stone, tone * (0.6 + 0.4 * bevel) * (0.8 + 0.4 * grain));
}

Colour Grass(double x, double y) {
  double coarse = Fractal(x, y, 4, 3, 31);
  double blades = ValueNoise(x * 128, y * 16, 128, 32);  // tall, thin streaks
  double speck = Hash01(static_cast<int>(x * 256), static_cast<int>(y * 256), 33);
  Colour dark = {0.10, 0.28, 0.06}, light = {0.42, 0.66, 0.20};
  Colour c = Mix(dark, light, Clamp01(0.2 + 0.5 * coarse + 0.5 * blades - 0.25));
  if (speck > 0.97) c = {0.85, 0.82, 0.35};  // small flowers
  return c;
}

Colour Facade(double x, double y) {
  const int columns = 2, rows = 2;
  double grain = Fractal(x, y, 16, 4, 41);
  Colour wall = Scale({0.80, 0.74, 0.62}, 0.8 + 0.3 * grain);
  double cx = Fract(x * columns), cy = Fract(y * rows);
  int wx = static_cast<int>(std::floor(x * columns)), wy = static_cast<int>(std::floor(y * rows));
  // Window opening inside each cell, with a dark frame and a sill below it.
  double left = 0.22, right = 0.78, top = 0.18, bottom = 0.78;
  if (cy > bottom && cy < bottom + 0.06 && cx > left - 0.05 && cx < right + 0.05) return {0.55, 0.52, 0.48};
  if (cx < left || cx > right || cy < top || cy > bottom) return wall;
  double frame = 0.035;
  bool inFrame = cx < left + frame || cx > right - frame || cy < top + frame || cy > bottom - frame ||
                 std::fabs(cx - 0.5) < frame / 2 || std::fabs(cy - 0.45) < frame / 2;
  if (inFrame) return {0.15, 0.13, 0.12};
  bool lit = Hash01(wx, wy, 42) > 0.5;
  double glint = Clamp01(1 - std::fabs((cx - left) - (cy - top) * 0.8 - 0.15) * 6);  // a diagonal reflection
  Colour glass = lit ? Colour{0.95, 0.80, 0.35} : Colour{0.10, 0.16, 0.30};
  return Mix(glass, {0.85, 0.90, 1.0}, 0.5 * glint);
}

Colour Roof(double x, double y) {
  const int rows = 8, perRow = 8;
  double row = y * rows;
  int r = static_cast<int>(std::floor(row));
  double shifted = x * perRow + (r % 2 ? 0.5 : 0.0);
  double u = Fract(shifted) - 0.5, v = Fract(row);
  // Rounded tile ends: dark where the tile above overlaps.
  double curve = 0.75 + 0.25 * std::sqrt(std::max(0.0, 1 - 4 * u * u));
  double shade = v < curve ? 0.55 + 0.45 * (v / curve) : 0.25;
  double grain = Fractal(x, y, 16, 3, 51);
  Colour tile =
      Mix({0.45, 0.12, 0.08}, {0.65, 0.25, 0.12}, Hash01(static_cast<int>(std::floor(shifted)) % perRow, r, 52));
  return Scale(tile, shade * (0.8 + 0.4 * grain));
}

Colour Stone(double x, double y) {
  const int courses = 4;
  double row = y * courses;
  double joint = std::min(Fract(row), 1 - Fract(row)) * 64;
  double vertical =
      std::min(Fract(x * 2 + (static_cast<int>(row) % 2) * 0.5), 1 - Fract(x * 2 + (static_cast<int>(row) % 2) * 0.5)) *
      128;
  double grain = Fractal(x, y, 8, 5, 61);
  double veins = std::fabs(ValueNoise(x * 8 + 3 * grain, y * 8, 8, 62) - 0.5) < 0.03 ? 0.7 : 1.0;
  Colour c = Scale({0.86, 0.82, 0.72}, (0.75 + 0.35 * grain) * veins);
  if (std::min(joint, vertical) < 1.5) return Scale(c, 0.45);
  return c;
}

Colour Sky(double x, double y) {
  // Top row matches the zenith colour of the cloud texture; the bottom is the hazy horizon.
  Colour zenith = {0.18, 0.36, 0.78}, horizon = {0.78, 0.86, 0.95};
  Colour c = Mix(zenith, horizon, std::pow(y, 1.6));
  double cloud = Fractal(x, y * 3.5, 4, 5, 71);  // squashed: the sky panels stretch it 3.2 times in height
  double amount = Clamp01((cloud - 0.5) * 3) * (0.3 + 0.7 * y);
  c = Mix(c, {1.0, 1.0, 1.0}, amount);
  // Distant hills along the bottom edge.
  double hill = 0.90 + 0.06 * Fractal(x, 0.3, 4, 4, 72);
  if (y > hill) c = Mix({0.25, 0.35, 0.28}, {0.35, 0.45, 0.38}, Fractal(x, y, 16, 3, 73));
  return c;
}

Colour Clouds(double x, double y) {
  Colour zenith = {0.18, 0.36, 0.78};
  double cloud = Fractal(x, y, 4, 6, 81);
  return Mix(zenith, {1.0, 1.0, 1.0}, Clamp01((cloud - 0.45) * 2.5));
}

Colour Rock(double x, double y) {
  double grain = Fractal(x, y, 8, 6, 91);
  double crack = std::fabs(ValueNoise(x * 6, y * 6, 6, 92) - 0.5) < 0.02 ? 0.35 : 1.0;
  return Scale(Mix({0.22, 0.19, 0.16}, {0.55, 0.50, 0.44}, grain), crack);
}

}  // namespace

std::vector<TextureFile> BuildTextures() {
  return {Render("brick.png", Brick),   Render("paving.png", Paving), Render("grass.png", Grass),
          Render("facade.png", Facade), Render("roof.png", Roof),     Render("stone.png", Stone),
          Render("sky.png", Sky),       Render("clouds.png", Clouds), Render("rock.png", Rock)};
}

bool WritePng(const std::string& path, const TextureFile& texture) {
  return stbi_write_png(path.c_str(), kTextureSize, kTextureSize, 3, texture.pixels.data(), kTextureSize * 3) != 0;
}

}  // namespace media
