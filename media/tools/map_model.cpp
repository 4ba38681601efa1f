// The background scene. The ground lies at y = -3; a brick wall closes a 40 x 40 courtyard
// paved in the middle and grassed around, with eight pillars on a ring and four buildings in
// the corners. Grass continues outside the wall to a sky box 90 units across, whose lower half
// (below the ground) is rock, so that the view is filled even from under the ground.
// Texture coordinates stay within [0, 1]: the demo samples with clamped addressing, so every
// surface is split into panels that each map the whole texture.
#include <algorithm>
#include <cmath>

#include "models.h"

namespace media {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGround = -3.0;
constexpr double kCourt = 20.0;  // half size of the courtyard, to the wall's centre line
constexpr double kSky = 45.0;    // half size of the sky box

enum MapMaterial : uint32_t { kPaving, kGrass, kBrick, kStone, kFacade, kRoof, kSkySide, kClouds, kRock };

Material Textured(const char* name, const char* file) {
  return {name, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, file};
}

int Panels(double extent, double panel) { return std::max(1, static_cast<int>(std::lround(extent / panel))); }

// One face given by its top-left corner as seen from the front, its rightward and downward
// edges; the front is the side that right x down points to.
void AddFace(Mesh& mesh, Vec3 a, Vec3 right, Vec3 down, double panel, uint32_t material) {
  double width = std::sqrt(Dot(right, right)), height = std::sqrt(Dot(down, down));
  mesh.AddPanelledQuad(a, a + right, a + right + down, a + down, Panels(width, panel), Panels(height, panel), material);
}

struct BoxStyle {
  uint32_t sides, top, bottom;
  double panel;
  bool drawTop, drawBottom;
};

// An axis-aligned box; `inward` turns its faces to the inside (for the sky box).
void AddBox(Mesh& mesh, Vec3 lo, Vec3 hi, const BoxStyle& style, bool inward = false) {
  double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
  auto face = [&](Vec3 a, Vec3 right, Vec3 down, uint32_t material) {
    if (inward)
      AddFace(mesh, a + right, right * -1.0, down, style.panel, material);
    else
      AddFace(mesh, a, right, down, style.panel, material);
  };
  face({hi.x, hi.y, lo.z}, {0, 0, dz}, {0, -dy, 0}, style.sides);                        // +x
  face({lo.x, hi.y, hi.z}, {0, 0, -dz}, {0, -dy, 0}, style.sides);                       // -x
  face({hi.x, hi.y, hi.z}, {-dx, 0, 0}, {0, -dy, 0}, style.sides);                       // +z
  face({lo.x, hi.y, lo.z}, {dx, 0, 0}, {0, -dy, 0}, style.sides);                        // -z
  if (style.drawTop) face({lo.x, hi.y, hi.z}, {dx, 0, 0}, {0, 0, -dz}, style.top);       // +y
  if (style.drawBottom) face({lo.x, lo.y, lo.z}, {dx, 0, 0}, {0, 0, dz}, style.bottom);  // -y
}

void AddGround(Mesh& mesh) {
  // Courtyard: 2.5-unit cells, paving inside |x|, |z| < 10, grass around it.
  const double cell = 2.5;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      double x0 = -kCourt + i * cell, z1 = kCourt - j * cell;
      bool paved = i >= 4 && i < 12 && j >= 4 && j < 12;
      AddFace(mesh, {x0, kGround, z1}, {cell, 0, 0}, {0, 0, -cell}, cell, paved ? kPaving : kGrass);
    }
  // Outside the wall: coarser grass out to the sky box.
  const double outer = 5.0;
  int cells = static_cast<int>(2 * kSky / outer);
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      double x0 = -kSky + i * outer, z1 = kSky - j * outer;
      if (x0 >= -kCourt && x0 + outer <= kCourt && z1 <= kCourt && z1 - outer >= -kCourt) continue;
      AddFace(mesh, {x0, kGround, z1}, {outer, 0, 0}, {0, 0, -outer}, outer, kGrass);
    }
  // Underside, seen only from below the ground.
  AddFace(mesh, {-kSky, kGround, -kSky}, {2 * kSky, 0, 0}, {0, 0, 2 * kSky}, 10.0, kRock);
}

void AddWalls(Mesh& mesh) {
  const double half = 0.5, top = 3.0;
  BoxStyle brick{kBrick, kStone, kStone, 2.5, true, false};
  // North and south walls run the full width; east and west fit between them.
  AddBox(mesh, {-kCourt - half, kGround, kCourt - half}, {kCourt + half, top, kCourt + half}, brick);
  AddBox(mesh, {-kCourt - half, kGround, -kCourt - half}, {kCourt + half, top, -kCourt + half}, brick);
  AddBox(mesh, {kCourt - half, kGround, -kCourt + half}, {kCourt + half, top, kCourt - half}, brick);
  AddBox(mesh, {-kCourt - half, kGround, -kCourt + half}, {-kCourt + half, top, kCourt - half}, brick);
}

void AddBuildings(Mesh& mesh) {
  BoxStyle house{kFacade, kRoof, kRoof, 3.0, true, false};
  const double half = 3.5, height = 9.0, centre = 14.0;
  for (int sx = -1; sx <= 1; sx += 2)
    for (int sz = -1; sz <= 1; sz += 2) {
      double h = height - 2.0 * (sx * sz > 0);  // two heights for some variety
      AddBox(mesh, {sx * centre - half, kGround, sz * centre - half},
             {sx * centre + half, kGround + h, sz * centre + half}, house);
    }
}

void AddPillar(Mesh& mesh, double cx, double cz) {
  const int sides = 12, rows = 3;
  const double radius = 0.6, bottom = kGround + 0.5, top = 4.0;
  for (int s = 0; s < sides; ++s) {
    // Seen from outside, the face's right edge runs towards increasing angle.
    double a0 = 2 * kPi * s / sides, a1 = 2 * kPi * (s + 1) / sides;
    Vec3 p0 = {cx + radius * std::cos(a0), top, cz + radius * std::sin(a0)};
    Vec3 p1 = {cx + radius * std::cos(a1), top, cz + radius * std::sin(a1)};
    mesh.AddPanelledQuad(p0, p1, {p1.x, bottom, p1.z}, {p0.x, bottom, p0.z}, 1, rows, kStone);
  }
  BoxStyle block{kStone, kStone, kStone, 1.6, true, false};
  AddBox(mesh, {cx - 0.8, kGround, cz - 0.8}, {cx + 0.8, bottom, cz + 0.8}, block);
  AddBox(mesh, {cx - 0.8, top, cz - 0.8}, {cx + 0.8, top + 0.4, cz + 0.8}, block);
}

void AddSkyBox(Mesh& mesh) {
  // Upper half: the sky on the sides, each side six panels wide and one panel high so that the
  // gradient runs once from the zenith to the horizon at the ground; clouds on the ceiling.
  const double skyHeight = kSky - kGround;
  const Vec3 corners[4] = {{-kSky, kSky, kSky}, {kSky, kSky, kSky}, {kSky, kSky, -kSky}, {-kSky, kSky, -kSky}};
  for (int side = 0; side < 4; ++side) {
    Vec3 step = (corners[(side + 1) % 4] - corners[side]) * (1.0 / 6);
    Vec3 down = {0, -skyHeight, 0};
    for (int i = 0; i < 6; ++i) {
      Vec3 p = corners[side] + step * i;
      mesh.AddQuad(p, p + step, p + step + down, p + down, kSkySide);
    }
  }
  AddFace(mesh, {-kSky, kSky, -kSky}, {2 * kSky, 0, 0}, {0, 0, 2 * kSky}, 15.0, kClouds);
  // Lower half: rock all round and below; its top is the ground's underside.
  AddBox(mesh, {-kSky, -kSky, -kSky}, {kSky, kGround, kSky}, BoxStyle{kRock, kRock, kRock, 15.0, false, true}, true);
}

}  // namespace

Mesh BuildMap() {
  Mesh mesh;
  mesh.name = "Courtyard";
  mesh.hasTextureCoords = true;
  mesh.hasNormals = false;
  mesh.materials = {Textured("Paving", "paving.png"), Textured("Grass", "grass.png"),   Textured("Brick", "brick.png"),
                    Textured("Stone", "stone.png"),   Textured("Facade", "facade.png"), Textured("Roof", "roof.png"),
                    Textured("Sky", "sky.png"),       Textured("Clouds", "clouds.png"), Textured("Rock", "rock.png")};
  AddGround(mesh);
  AddWalls(mesh);
  AddBuildings(mesh);
  for (int i = 0; i < 8; ++i) {
    double a = 2 * kPi * (i + 0.5) / 8;
    AddPillar(mesh, 9.5 * std::cos(a), 9.5 * std::sin(a));
  }
  AddSkyBox(mesh);
  return mesh;
}

}  // namespace media
