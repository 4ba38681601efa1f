// The saucer is built as surfaces of revolution (lower hull, rim band, upper hull, dome) plus
// a ring of small spherical lights. Each part is smooth-shaded on its own, so the seams between
// parts stay sharp.
#include <cmath>
#include <vector>

#include "models.h"

namespace media {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSegments = 48;

enum UfoMaterial : uint32_t { kHull, kRim, kDome, kLights };

struct ProfilePoint {
  double radius, height;
};

// Revolves a profile (listed from one pole or edge to the other) about the y axis. A point of
// radius 0 becomes a single pole vertex. Faces are wound to face away from `centre`.
void AddRevolution(Mesh& mesh, const std::vector<ProfilePoint>& profile, Vec3 centre, uint32_t material,
                   int segments = kSegments) {
  size_t firstFace = mesh.FaceCount();
  std::vector<std::vector<uint32_t>> rings;
  for (const ProfilePoint& p : profile) {
    std::vector<uint32_t> ring;
    int count = p.radius == 0 ? 1 : segments;
    for (int s = 0; s < count; ++s) {
      double angle = 2 * kPi * s / segments;
      Vertex v;
      v.position = {p.radius * std::cos(angle), p.height, p.radius * std::sin(angle)};
      ring.push_back(mesh.AddVertex(v));
    }
    rings.push_back(ring);
  }
  auto outward = [&](uint32_t a, uint32_t b, uint32_t c) {
    Vec3 pa = mesh.vertices[a].position, pb = mesh.vertices[b].position, pc = mesh.vertices[c].position;
    Vec3 middle = (pa + pb + pc) * (1.0 / 3);
    if (Dot(Cross(pb - pa, pc - pa), middle - centre) >= 0)
      mesh.AddTriangle(a, b, c, material);
    else
      mesh.AddTriangle(a, c, b, material);
  };
  for (size_t r = 0; r + 1 < rings.size(); ++r) {
    const std::vector<uint32_t>& lower = rings[r];
    const std::vector<uint32_t>& upper = rings[r + 1];
    for (int s = 0; s < segments; ++s) {
      int t = (s + 1) % segments;
      if (lower.size() == 1) {
        outward(lower[0], upper[s], upper[t]);
      } else if (upper.size() == 1) {
        outward(lower[s], lower[t], upper[0]);
      } else {
        outward(lower[s], lower[t], upper[t]);
        outward(lower[s], upper[t], upper[s]);
      }
    }
  }
  mesh.SmoothNormals(firstFace);
}

// Quarter of an ellipse centred on (r1, h0), running from (r0, h0) to (r1, h1).
std::vector<ProfilePoint> EllipseArc(double r0, double h0, double r1, double h1, int steps) {
  std::vector<ProfilePoint> arc;
  for (int i = 0; i <= steps; ++i) {
    double a = 0.5 * kPi * i / steps;
    arc.push_back({r1 + (r0 - r1) * std::cos(a), h0 + (h1 - h0) * std::sin(a)});
  }
  return arc;
}

void AddSphere(Mesh& mesh, Vec3 centre, double radius, uint32_t material) {
  std::vector<ProfilePoint> profile;
  const int rings = 6;
  for (int i = 0; i <= rings; ++i) {
    double a = kPi * i / rings - 0.5 * kPi;
    profile.push_back({i == 0 || i == rings ? 0.0 : radius * std::cos(a), radius * std::sin(a)});
  }
  size_t firstVertex = mesh.vertices.size();
  AddRevolution(mesh, profile, {0, 0, 0}, material, 10);
  for (size_t v = firstVertex; v < mesh.vertices.size(); ++v)
    mesh.vertices[v].position = mesh.vertices[v].position + centre;
}

}  // namespace

Mesh BuildUfo() {
  Mesh mesh;
  mesh.name = "Saucer";
  //               name      diffuse rgba               power  specular          emissive
  mesh.materials = {{"Hull", {0.62f, 0.64f, 0.70f, 1.0f}, 40.0f, {0.9f, 0.9f, 0.9f}, {0.0f, 0.0f, 0.0f}, ""},
                    {"Rim", {0.70f, 0.12f, 0.10f, 1.0f}, 20.0f, {0.6f, 0.6f, 0.6f}, {0.05f, 0.0f, 0.0f}, ""},
                    {"Dome", {0.30f, 0.70f, 0.95f, 1.0f}, 80.0f, {1.0f, 1.0f, 1.0f}, {0.02f, 0.05f, 0.10f}, ""},
                    {"Lights", {1.0f, 0.90f, 0.40f, 1.0f}, 10.0f, {1.0f, 1.0f, 1.0f}, {0.9f, 0.75f, 0.25f}, ""}};

  const double hullRadius = 0.30;
  // Lower hull: from the rim down to the bottom pole.
  std::vector<ProfilePoint> lower = EllipseArc(hullRadius, -0.012, 0.0, -0.075, 12);
  lower.back().radius = 0;
  AddRevolution(mesh, lower, {0, -0.012, 0}, kHull);
  // Rim band.
  AddRevolution(mesh, {{hullRadius, -0.012}, {hullRadius + 0.008, 0.0}, {hullRadius, 0.012}}, {0, 0, 0}, kRim);
  // Upper hull: from the rim in to the foot of the dome.
  AddRevolution(mesh, EllipseArc(hullRadius, 0.012, 0.10, 0.055, 10), {0, 0.012, 0}, kHull);
  // Dome: a cap from its foot to the top pole.
  std::vector<ProfilePoint> dome = EllipseArc(0.105, 0.050, 0.0, 0.150, 10);
  dome.back().radius = 0;
  AddRevolution(mesh, dome, {0, 0.050, 0}, kDome);

  // Lights under the rim and a landing light at the bottom.
  const int lights = 12;
  for (int i = 0; i < lights; ++i) {
    double a = 2 * kPi * (i + 0.5) / lights;
    AddSphere(mesh, {0.255 * std::cos(a), -0.030, 0.255 * std::sin(a)}, 0.016, kLights);
  }
  AddSphere(mesh, {0, -0.075, 0}, 0.025, kLights);
  return mesh;
}

}  // namespace media
