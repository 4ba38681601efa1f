/*
 * Checks the D3DX maths functions and operators against results worked out by hand or built from
 * simpler functions. Vectors are rows multiplied from the left, so in a product the left matrix
 * acts first; many expected values rest on this. Matrix tests mostly push points through Transform
 * and compare with a small tolerance, while values that must come out exact use EXPECT_EQ. The
 * tests share no state, only the three helpers at the top.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/d3dx9.h"

namespace {

// The tolerance is absolute, per element, and a failure names the row and column. Matrices with
// large elements may need a wider one than the default.
void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected(r, c), actual(r, c), tolerance) << "at " << r << "," << c;
}

// Treats v as a point with w = 1 and divides by the resulting w, so the same helper serves affine
// and projection matrices.
D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}

void ExpectVectorNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance = 1e-5f) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

TEST(MatrixTest, RotationsTurnAxesLeftHanded) {
  // A positive angle turns clockwise when looking down the axis towards the origin.
  struct Case {
    const char* name;
    // A function pointer lets one loop run the three rotation functions; SCOPED_TRACE then names
    // the failing row.
    D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
    D3DXVECTOR3 in, out;
  } cases[] = {
      {"x turns y to z", D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
      {"y turns z to x", D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
      {"z turns x to y", D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DXMATRIX m;
    // The cosine of a float quarter turn is not exactly 0, so the result can only be compared
    // within a tolerance.
    c.rotate(&m, D3DX_PI / 2);
    ExpectVectorNear(c.out, Transform(c.in, m));
  }
}

TEST(MatrixTest, RotationAxisMatchesTheAxisRotationsAndNormalisesTheAxis) {
  D3DXMATRIX byAxis, expected;
  // The axis has length 5 on purpose: used without normalising, it would give a matrix that
  // differs from the plain Y rotation.
  D3DXVECTOR3 axis(0, 5, 0);
  D3DXMatrixRotationAxis(&byAxis, &axis, 0.7f);
  D3DXMatrixRotationY(&expected, 0.7f);
  ExpectMatrixNear(expected, byAxis);

  // A turn of 120 degrees about (1,1,1) cycles the axes x -> y -> z.
  D3DXVECTOR3 diagonal(1, 1, 1);
  D3DXMatrixRotationAxis(&byAxis, &diagonal, 2 * D3DX_PI / 3);
  ExpectVectorNear(D3DXVECTOR3(0, 1, 0), Transform(D3DXVECTOR3(1, 0, 0), byAxis));
}

// The origin tells the two orders apart: turned first, it would stay put and end at (1,0,0)
// instead of (0,1,0).
TEST(MatrixTest, MultiplyAppliesTheFirstMatrixFirst) {
  D3DXMATRIX translate, rotate, product;
  D3DXMatrixTranslation(&translate, 1, 0, 0);
  D3DXMatrixRotationZ(&rotate, D3DX_PI / 2);
  D3DXMatrixMultiply(&product, &translate, &rotate);
  // (0,0,0) moved to (1,0,0), then turned to (0,1,0).
  ExpectVectorNear(D3DXVECTOR3(0, 1, 0), Transform(D3DXVECTOR3(0, 0, 0), product));
  ExpectMatrixNear(product, translate * rotate);
  D3DXMATRIX accumulated = translate;
  accumulated *= rotate;
  ExpectMatrixNear(product, accumulated);
  // Output aliasing the input.
  D3DXMatrixMultiply(&translate, &translate, &rotate);
  // Holds only if the product is finished before the output is written, as the output is also the
  // left factor. From here on translate contains the product.
  ExpectMatrixNear(product, translate);
}

// Arguments come as yaw, pitch, roll but are applied in the opposite order. Three different angles
// make a swapped pair show up.
TEST(MatrixTest, YawPitchRollIsRollThenPitchThenYaw) {
  D3DXMATRIX ypr, rz, rx, ry;
  D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.4f, 1.1f);
  D3DXMatrixRotationZ(&rz, 1.1f);
  D3DXMatrixRotationX(&rx, -0.4f);
  D3DXMatrixRotationY(&ry, 0.3f);
  ExpectMatrixNear(rz * rx * ry, ypr);
}

TEST(MatrixTest, InverseDeterminantAndTranspose) {
  // Scales by 2, 4 and 0.5, then moves by (3,-2,1); the determinant is 2 * 4 * 0.5 = 4.
  D3DXMATRIX m(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 3, -2, 1, 1);
  EXPECT_FLOAT_EQ(4.0f, D3DXMatrixDeterminant(&m));
  D3DXMATRIX inverse, identity;
  float det = 0;
  ASSERT_NE(nullptr, D3DXMatrixInverse(&inverse, &det, &m));
  EXPECT_FLOAT_EQ(4.0f, det);
  // The scales become their reciprocals, and the last row is the negated move divided by each
  // scale: -3/2, 2/4 and -1/0.5.
  ExpectMatrixNear(D3DXMATRIX(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 2, 0, -1.5f, 0.5f, -2, 1), inverse);
  D3DXMatrixIdentity(&identity);
  ExpectMatrixNear(identity, m * inverse);

  // No zero last column here, so a shortcut for affine matrices would fail. The determinant
  // pointer may be null, and the wider tolerance allows for more rounding.
  D3DXMATRIX general(1, 2, 3, 4, 0, 1, 4, 2, 5, 6, 0, 1, 2, 0, 1, 3), generalInverse;
  ASSERT_NE(nullptr, D3DXMatrixInverse(&generalInverse, nullptr, &general));
  ExpectMatrixNear(identity, general * generalInverse, 1e-4f);

  // Row 1 is twice row 0, so the determinant is 0. The call must return null and leave the output
  // alone, which is seen by its still being the identity.
  D3DXMATRIX singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1), untouched = identity;
  EXPECT_EQ(nullptr, D3DXMatrixInverse(&untouched, nullptr, &singular));
  EXPECT_TRUE(D3DXMatrixIsIdentity(&untouched));

  D3DXMATRIX transposed;
  D3DXMatrixTranspose(&transposed, &general);
  // Transposing only moves values, so exact comparison is right.
  EXPECT_EQ(general(1, 2), transposed(2, 1));
  EXPECT_EQ(general(3, 0), transposed(0, 3));
}

TEST(MatrixTest, IsIdentityAndEquality) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
  D3DXMATRIX same = m;
  EXPECT_TRUE(same == m);
  // Even 0.001 must count as a difference, in both the identity check and the comparison. The copy
  // in same keeps the old value.
  m(3, 1) = 0.001f;
  EXPECT_FALSE(D3DXMatrixIsIdentity(&m));
  EXPECT_TRUE(same != m);
  const float* raw = m;
  // Element (3,1) is at 3 * 4 + 1 = 13, which pins the row-by-row layout in memory.
  EXPECT_EQ(0.001f, raw[13]);
}

// Sixteen floats fill the matrix row by row, as the sixteen-argument constructor does.
TEST(MatrixTest, MadeFromSixteenFloatsRowByRow) {
  float values[16];
  // Values run from -4 to 18.5, all different and exact in a float, so any misplaced element fails
  // the equality.
  for (int i = 0; i < 16; ++i) values[i] = 1.5f * i - 4.0f;
  const D3DXMATRIX m(values);
  // Index 6, for example, must land in row 1, column 2.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], m(i / 4, i % 4)) << i;
  EXPECT_TRUE(m == D3DXMATRIX(values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7], values[8],
                              values[9], values[10], values[11], values[12], values[13], values[14], values[15]));
}

TEST(MatrixTest, LookAtPutsTheEyeAtTheOriginLookingDownZ) {
  // The eye is 5 units from the target along +z and level with it, so view space is the world
  // moved by (0,-3,5).
  D3DXVECTOR3 eye(0, 3, -5), at(0, 3, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  ExpectVectorNear(D3DXVECTOR3(0, 0, 0), Transform(eye, view));
  ExpectVectorNear(D3DXVECTOR3(0, 0, 5), Transform(at, view));
  ExpectVectorNear(D3DXVECTOR3(1, 0, 5), Transform(D3DXVECTOR3(1, 3, 0), view));
  ExpectVectorNear(D3DXVECTOR3(0, 1, 5), Transform(D3DXVECTOR3(0, 4, 0), view));

  // Right-handed: the target lies on -z and +x still maps to +x.
  D3DXMatrixLookAtRH(&view, &eye, &at, &up);
  ExpectVectorNear(D3DXVECTOR3(0, 0, -5), Transform(at, view));
  // The x axis of this view is up cross (eye - at), (0,1,0) x (0,0,-1) = (-1,0,0), so a point at
  // world x = 1 comes out at -1.
  ExpectVectorNear(D3DXVECTOR3(-1, 0, -5), Transform(D3DXVECTOR3(1, 3, 0), view));
}

TEST(MatrixTest, ProjectionsMapTheFrustumToTheUnitVolume) {
  struct Case {
    const char* name;
    D3DXMATRIX projection;
    D3DXVECTOR3 in, out;
  };
  D3DXMATRIX fovLH, fovRH, perspectiveLH, orthoLH, orthoRH, offCenter;
  // A 90 degree vertical field makes the half height equal the depth, and aspect 2 doubles the
  // half width: at the far plane, z = 11, the corner is (22,11).
  D3DXMatrixPerspectiveFovLH(&fovLH, D3DX_PI / 2, 2.0f, 1.0f, 11.0f);
  D3DXMatrixPerspectiveFovRH(&fovRH, D3DX_PI / 2, 2.0f, 1.0f, 11.0f);
  // Width and height are measured on the near plane, so at z = 1 the edges lie at x = 2 and y = 1.
  D3DXMatrixPerspectiveLH(&perspectiveLH, 4.0f, 2.0f, 1.0f, 11.0f);
  // Depth is linear here: z = 6 gives (6 - 1) / 10 = 0.5.
  D3DXMatrixOrthoLH(&orthoLH, 4.0f, 2.0f, 1.0f, 11.0f);
  D3DXMatrixOrthoRH(&orthoRH, 4.0f, 2.0f, 1.0f, 11.0f);
  // Bottom 512 and top 0 flip y, so pixel-like coordinates with y downwards map their origin to
  // (-1,1).
  D3DXMatrixOrthoOffCenterLH(&offCenter, 0.0f, 512.0f, 512.0f, 0.0f, 0.0f, 1.0f);
  std::vector<Case> cases = {
      {"fov LH near centre", fovLH, {0, 0, 1}, {0, 0, 0}},
      {"fov LH far corner", fovLH, {22, 11, 11}, {1, 1, 1}},
      {"fov RH far corner", fovRH, {22, 11, -11}, {1, 1, 1}},
      {"fov RH near centre", fovRH, {0, 0, -1}, {0, 0, 0}},
      {"perspective LH near corner", perspectiveLH, {2, -1, 1}, {1, -1, 0}},
      {"ortho LH far edge", orthoLH, {-2, 1, 11}, {-1, 1, 1}},
      {"ortho LH halfway", orthoLH, {1, 0.5f, 6}, {0.5f, 0.5f, 0.5f}},
      {"ortho RH far", orthoRH, {2, 0, -11}, {1, 0, 1}},
      {"off-centre top left", offCenter, {0, 0, 0}, {-1, 1, 0}},
      {"off-centre bottom right", offCenter, {512, 512, 1}, {1, -1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVectorNear(c.out, Transform(c.in, c.projection));
  }
  // This element copies z into w, negated for the right-handed form, so w is positive for points
  // in front of the eye in both.
  EXPECT_FLOAT_EQ(1.0f, fovLH(2, 3));
  EXPECT_FLOAT_EQ(-1.0f, fovRH(2, 3));
}

TEST(MatrixTest, ScalingAndTranslation) {
  D3DXMATRIX s, t;
  D3DXMatrixScaling(&s, 2, 3, 4);
  D3DXMatrixTranslation(&t, -1, 5, 0.5f);
  // Scale first: 1 * 2 - 1 = 1, 1 * 3 + 5 = 8 and 1 * 4 + 0.5 = 4.5. The other order would give
  // (0,18,6).
  ExpectVectorNear(D3DXVECTOR3(1, 8, 4.5f), Transform(D3DXVECTOR3(1, 1, 1), s * t));
}

TEST(VectorTest, ThreeComponentOperations) {
  D3DXVECTOR3 a(1, 2, 3), b(4, -5, 6), out;
  EXPECT_FLOAT_EQ(12.0f, D3DXVec3Dot(&a, &b));
  // The functions return their output pointer, so the result can be compared in the same
  // expression.
  ExpectVectorNear(D3DXVECTOR3(27, 6, -13), *D3DXVec3Cross(&out, &a, &b));
  EXPECT_FLOAT_EQ(14.0f, D3DXVec3LengthSq(&a));
  EXPECT_FLOAT_EQ(std::sqrt(14.0f), D3DXVec3Length(&a));
  D3DXVECTOR3 v(3, 0, 4);
  ExpectVectorNear(D3DXVECTOR3(0.6f, 0, 0.8f), *D3DXVec3Normalize(&out, &v));
  D3DXVECTOR3 zero(0, 0, 0);
  // A zero vector has no direction; it must come back as zero, not as the NaN of a division by its
  // length.
  ExpectVectorNear(zero, *D3DXVec3Normalize(&out, &zero));
  ExpectVectorNear(D3DXVECTOR3(5, -3, 9), *D3DXVec3Add(&out, &a, &b));
  ExpectVectorNear(D3DXVECTOR3(-3, 7, -3), *D3DXVec3Subtract(&out, &a, &b));
  ExpectVectorNear(D3DXVECTOR3(2, 4, 6), *D3DXVec3Scale(&out, &a, 2));
  ExpectVectorNear(D3DXVECTOR3(1.75f, 0.25f, 3.75f), *D3DXVec3Lerp(&out, &a, &b, 0.25f));
}

TEST(VectorTest, TransformsTreatWDifferently) {
  // The last column is not (0,0,0,1), so w becomes z + 2 = 4 for the point, and the three
  // functions must give different results.
  D3DXMATRIX m(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 10, 20, 30, 2);
  D3DXVECTOR3 v(1, 1, 2), out;
  D3DXVECTOR4 full;
  D3DXVec3Transform(&full, &v, &m);
  EXPECT_EQ(D3DXVECTOR4(11, 22, 32, 4), full);
  // The full result (11,22,32,4) divided by its w of 4.
  ExpectVectorNear(D3DXVECTOR3(2.75f, 5.5f, 8), *D3DXVec3TransformCoord(&out, &v, &m));
  // A normal is taken with w = 0: the last row's move drops out and there is no division.
  ExpectVectorNear(D3DXVECTOR3(1, 2, 2), *D3DXVec3TransformNormal(&out, &v, &m));
  D3DXVECTOR4 v4(1, 1, 2, 0), out4;
  D3DXVec4Transform(&out4, &v4, &m);
  EXPECT_EQ(D3DXVECTOR4(1, 2, 2, 2), out4);
}

TEST(VectorTest, TwoAndFourComponentOperations) {
  D3DXVECTOR2 a(3, 4), b(1, -2), out2;
  EXPECT_FLOAT_EQ(-5.0f, D3DXVec2Dot(&a, &b));
  EXPECT_FLOAT_EQ(5.0f, D3DXVec2Length(&a));
  EXPECT_FLOAT_EQ(25.0f, D3DXVec2LengthSq(&a));
  EXPECT_EQ(D3DXVECTOR2(0.6f, 0.8f), *D3DXVec2Normalize(&out2, &a));
  EXPECT_EQ(D3DXVECTOR2(2, 1), *D3DXVec2Lerp(&out2, &a, &b, 0.5f));
  EXPECT_EQ(D3DXVECTOR2(4, 2), *D3DXVec2Add(&out2, &a, &b));

  D3DXVECTOR4 x(1, 0, 0, 0), y(0, 1, 0, 0), z(0, 0, 1, 0), out4;
  D3DXVec4Cross(&out4, &x, &y, &z);
  // The vector orthogonal to the three inputs: along w.
  EXPECT_EQ(0.0f, D3DXVec4Dot(&out4, &x));
  EXPECT_EQ(0.0f, D3DXVec4Dot(&out4, &y));
  EXPECT_EQ(0.0f, D3DXVec4Dot(&out4, &z));
  // The sign is left open; only the direction along w and the unit length are fixed.
  EXPECT_EQ(1.0f, std::fabs(out4.w));
  // 1 + 4 + 4 + 16 = 25, so the length is 5 and the normalised w is 4/5.
  D3DXVECTOR4 v(1, 2, 2, 4);
  EXPECT_FLOAT_EQ(5.0f, D3DXVec4Length(&v));
  D3DXVec4Normalize(&out4, &v);
  EXPECT_FLOAT_EQ(0.8f, out4.w);
}

TEST(QuaternionTest, RotationMatchesTheAxisMatrixAndComposes) {
  D3DXVECTOR3 axis(0, 0, 1);
  D3DXQUATERNION qz, qx, both;
  D3DXQuaternionRotationAxis(&qz, &axis, D3DX_PI / 2);
  D3DXMATRIX fromQuaternion, expected;
  D3DXMatrixRotationQuaternion(&fromQuaternion, &qz);
  D3DXMatrixRotationZ(&expected, D3DX_PI / 2);
  ExpectMatrixNear(expected, fromQuaternion);

  D3DXVECTOR3 xAxis(1, 0, 0);
  D3DXQuaternionRotationAxis(&qx, &xAxis, D3DX_PI / 2);
  D3DXQuaternionMultiply(&both, &qz, &qx);  // z turn, then x turn
  D3DXMatrixRotationQuaternion(&fromQuaternion, &both);
  D3DXMATRIX rx;
  D3DXMatrixRotationX(&rx, D3DX_PI / 2);
  // The left quaternion acts first, as with matrices. Here the x axis goes to y and then z; in the
  // other order it would end at y.
  ExpectMatrixNear(expected * rx, fromQuaternion);
}

TEST(ColorTest, PacksAndUnpacksArgb) {
  // The bytes run alpha, red, green, blue from the top: 0x80 = 128, 0xff, 0x40 = 64 and 0.
  D3DXCOLOR c(0x80ff4000u);
  EXPECT_FLOAT_EQ(1.0f, c.r);
  EXPECT_FLOAT_EQ(64 / 255.0f, c.g);
  EXPECT_FLOAT_EQ(0.0f, c.b);
  EXPECT_FLOAT_EQ(128 / 255.0f, c.a);
  EXPECT_EQ(0x80ff4000u, static_cast<DWORD>(c));
  // Channels outside 0 to 1 are clamped when packed: -1 becomes 00 and 2 becomes ff, with no spill
  // into the neighbouring bytes.
  EXPECT_EQ(0xff00ff00u, static_cast<DWORD>(D3DXCOLOR(-1.0f, 2.0f, 0.0f, 1.0f)));
}

TEST(PlaneTest, FromPointsAndDistance) {
  D3DXVECTOR3 a(0, 2, 0), b(0, 2, 1), c(1, 2, 0), p(5, 7, 5);
  D3DXPLANE plane;
  D3DXPlaneFromPoints(&plane, &a, &b, &c);
  // The normal is (b - a) x (c - a) = (0,1,0), which makes the plane y = 2 and the distance 7 - 2
  // = 5. Swapping b and c would turn the sign.
  EXPECT_FLOAT_EQ(5.0f, D3DXPlaneDotCoord(&plane, &p));
}

TEST(ConversionTest, DegreesAndRadians) {
  EXPECT_FLOAT_EQ(D3DX_PI, D3DXToRadian(180.0f));
  EXPECT_FLOAT_EQ(90.0f, D3DXToDegree(D3DX_PI / 2));
}

}  // namespace
