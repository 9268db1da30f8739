/*
 * Builds, combines and inverts 3x3 and 4x4 float matrices that act on row vectors, so a factor
 * multiplied on the right takes effect after what is already there. Translate, Scale and Rotate
 * append to the current contents, while Transformation, LookAt, Perspective, Ortho and CubeFace
 * overwrite them, so a chain begins with one of these or with the identity. Both Invert methods
 * finish their result in a local array before writing m, which is how a refused inversion leaves
 * the matrix intact. Quaternion rotations arrive through tQuat::ToMatrix3x3 and keep its row
 * layout.
 */
#include "math/matrix.hpp"

#include "math/quat.hpp"

// ---- tMatrix3x3

tMatrix3x3::tMatrix3x3(tF32 m00, tF32 m01, tF32 m02, tF32 m10, tF32 m11, tF32 m12, tF32 m20,
                       tF32 m21, tF32 m22) {
  m[0] = m00, m[1] = m01, m[2] = m02;
  m[3] = m10, m[4] = m11, m[5] = m12;
  m[6] = m20, m[7] = m21, m[8] = m22;
}

tMatrix3x3::tMatrix3x3(const tQuat& q) { *this = q.ToMatrix3x3(); }

void tMatrix3x3::SetIdentity() {
  Zero();
  m[0] = m[4] = m[8] = 1;
}

void tMatrix3x3::Zero() {
  for (tF32& v : m) v = 0;
}

void tMatrix3x3::Transpose() {
  tF32 t;
  t = m[1], m[1] = m[3], m[3] = t;
  t = m[2], m[2] = m[6], m[6] = t;
  t = m[5], m[5] = m[7], m[7] = t;
}

tF32 tMatrix3x3::Determinant() const {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

bool tMatrix3x3::Invert() {
  // The limit applies to the determinant itself, so plain scale counts: a uniform scale of 0.02
  // gives 8e-6 and is refused, while 0.03 gives 2.7e-5 and inverts.
  tF32 det = Determinant();
  // A not-a-number or infinite determinant would fill the matrix with garbage: refuse it too.
  if (!(tAbs(det) >= tEPSILON) || !tIsFinite(det)) return false;
  tF32 k = 1.0f / det;
  // These are the cofactors already transposed. They go to r first because later entries still
  // read the old m.
  tF32 r[9] = {
      (m[4] * m[8] - m[5] * m[7]) * k, (m[2] * m[7] - m[1] * m[8]) * k,
      (m[1] * m[5] - m[2] * m[4]) * k, (m[5] * m[6] - m[3] * m[8]) * k,
      (m[0] * m[8] - m[2] * m[6]) * k, (m[2] * m[3] - m[0] * m[5]) * k,
      (m[3] * m[7] - m[4] * m[6]) * k, (m[1] * m[6] - m[0] * m[7]) * k,
      (m[0] * m[4] - m[1] * m[3]) * k,
  };
  for (int i = 0; i < 9; i++) m[i] = r[i];
  return true;
}

// ---- tMatrix4x4

tMatrix4x4::tMatrix4x4(tF32 m00, tF32 m01, tF32 m02, tF32 m03, tF32 m10, tF32 m11, tF32 m12,
                       tF32 m13, tF32 m20, tF32 m21, tF32 m22, tF32 m23, tF32 m30, tF32 m31,
                       tF32 m32, tF32 m33) {
  m[0] = m00, m[1] = m01, m[2] = m02, m[3] = m03;
  m[4] = m10, m[5] = m11, m[6] = m12, m[7] = m13;
  m[8] = m20, m[9] = m21, m[10] = m22, m[11] = m23;
  m[12] = m30, m[13] = m31, m[14] = m32, m[15] = m33;
}

// The quaternion is not normalised here, and the 3x3 part grows with its squared length: (0, 0, 0,
// 2) puts 4 on the first three diagonal entries. SetIdentity supplies the fourth row and column,
// which the loop does not touch.
tMatrix4x4::tMatrix4x4(const tQuat& q) {
  tMatrix3x3 r = q.ToMatrix3x3();
  SetIdentity();
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[i * 4 + j] = r.m[i * 3 + j];
}

void tMatrix4x4::SetIdentity() {
  Zero();
  m[0] = m[5] = m[10] = m[15] = 1;
}

void tMatrix4x4::Zero() {
  for (tF32& v : m) v = 0;
}

namespace {
// Adjugate (transposed cofactors) of a 4x4 matrix; the determinant follows from row 0.
void Adjugate(const tF32* m, tF32* inv) {
  // Entries 0, 4, 8 and 12 are the cofactors of m[0] to m[3], so callers get the determinant by
  // multiplying those pairs and adding them up. The two arrays must not overlap, since m is read
  // until the last entry is written.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
}
}  // namespace

tF32 tMatrix4x4::Determinant() const {
  tF32 inv[16];
  Adjugate(m, inv);
  return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

bool tMatrix4x4::Invert() {
  tF32 inv[16];
  Adjugate(m, inv);
  tF32 det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // A not-a-number or infinite determinant would fill the matrix with garbage: refuse it too.
  if (!(tAbs(det) >= tEPSILON) || !tIsFinite(det)) return false;
  tF32 k = 1.0f / det;
  for (int i = 0; i < 16; i++) m[i] = inv[i] * k;
  return true;
}

void tMatrix4x4::Transpose() {
  // Starting j at i + 1 visits each off-diagonal pair once; a full sweep would swap every pair
  // back again.
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++) {
      tF32 t = m[i * 4 + j];
      m[i * 4 + j] = m[j * 4 + i];
      m[j * 4 + i] = t;
    }
}

// Each row gains its own fourth element times t. In an affine matrix that element is 0 in rows 0
// to 2 and 1 in row 3, so only the translation row moves; after Perspective, row 2 holds the 1 and
// shifts instead.
void tMatrix4x4::Translate(const tVector3& t) {
  for (int i = 0; i < 4; i++) {
    tF32 w = m[i * 4 + 3];
    m[i * 4 + 0] += w * t.x;
    m[i * 4 + 1] += w * t.y;
    m[i * 4 + 2] += w * t.z;
  }
}

// Whole columns are scaled, including row 3, so a translation already present is scaled too: (1,
// 2, 3) becomes (2, 4, 6) for s = (2, 2, 2).
void tMatrix4x4::Scale(const tVector3& s) {
  for (int i = 0; i < 4; i++) {
    m[i * 4 + 0] *= s.x;
    m[i * 4 + 1] *= s.y;
    m[i * 4 + 2] *= s.z;
  }
}

void tMatrix4x4::Rotate(const tVector3& angles) {
  tF32 sx, cx, sy, cy, sz, cz;
  tSinCos(angles.x, sx, cx);
  tSinCos(angles.y, sy, cy);
  tSinCos(angles.z, sz, cz);
  // The product of the three turns written out. With angles.y = 0 both remaining turns are about z
  // and simply add: (0.25, 0, 0.5) rotates by 0.75.
  tMatrix4x4 r(cz * cy * cx - sz * sx, cz * cy * sx + sz * cx, -cz * sy, 0,  //
               -sz * cy * cx - cz * sx, cz * cx - sz * cy * sx, sz * sy, 0,  //
               sy * cx, sy * sx, cy, 0,                                      //
               0, 0, 0, 1);
  Multiply(r, *this);
}

void tMatrix4x4::Transformation(const tVector3& t, const tQuat& q, const tVector3& s, tU32 order) {
  SetIdentity();
  const tMatrix4x4 r(q);
  // The order decides what happens to the translation row: it ends as t for order 0, as t rotated
  // for 1, as t scaled for 2, and as t rotated and then scaled for 3.
  switch (order) {
    case 0:  // ((v S) R) T
      Scale(s);
      *this *= r;
      Translate(t);
      break;
    case 1:
      Scale(s);
      Translate(t);
      *this *= r;
      break;
    case 2:
      *this *= r;
      Translate(t);
      Scale(s);
      break;
    case 3:
      Translate(t);
      *this *= r;
      Scale(s);
      break;
    default:
      break;
  }
}

// The view axes become the columns, and row 3 moves eye to the origin. y needs no normalising,
// being the cross product of two perpendicular unit vectors. up must not be parallel to the
// viewing direction: looking along (0, -1, 0) with up (0, 1, 0) makes x and y zero and the matrix
// singular.
void tMatrix4x4::LookAt(const tVector3& eye, const tVector3& target, const tVector3& up) {
  tVector3 z = target - eye;
  z.Normalize();
  tVector3 x = tVector3::Cross(up, z);
  x.Normalize();
  tVector3 y = tVector3::Cross(z, x);
  *this = tMatrix4x4(x.x, y.x, z.x, 0,  //
                     x.y, y.y, z.y, 0,  //
                     x.z, y.z, z.z, 0,  //
                     -tVector3::Dot(x, eye), -tVector3::Dot(y, eye), -tVector3::Dot(z, eye), 1);
}

void tMatrix4x4::Perspective(tF32 fovY, tF32 aspect, tF32 n, tF32 f) {
  // Converts degrees to radians and halves the angle: 90 degrees gives tan(pi / 4), so e is about
  // 1.
  tF32 e = 1.0f / tTan(fovY * (1.0f / 360.0f) * (2.0f * tPI) * 0.5f);
  Zero();
  m[0] = e / aspect;
  m[5] = e;
  // With n = 1 and f = 101 this is 1.01 and m[14] is -1.01. View z = 1 then gives depth 0, and z =
  // 101 gives 101 / 101 = 1 after the division by w. n and f must differ.
  m[10] = f / (f - n);
  m[11] = 1;
  m[14] = -m[10] * n;
}

// Maps l..r and b..t to -1..1 and n..f to 0..1. For l = 0 and r = 800, m[0] is 0.0025 and m[12] is
// -1, so x = 800 lands on 1. Each pair of bounds must differ, as each difference is a divisor.
void tMatrix4x4::Ortho(tF32 l, tF32 r, tF32 b, tF32 t, tF32 n, tF32 f) {
  Zero();
  m[0] = 2.0f / (r - l);
  m[5] = 2.0f / (t - b);
  m[10] = 1.0f / (f - n);
  m[12] = (l + r) / (l - r);
  m[13] = (b + t) * (-1.0f / (t - b));
  m[14] = n / (n - f);
  m[15] = 1;
}

void tMatrix4x4::CubeFace(tU32 face) {
  // Rows 0..2 of each face; the fourth row is (0, 0, 0, 1).
  static const tF32 kFaces[6][9] = {
      {0, 0, 1, 0, 1, 0, -1, 0, 0}, {0, 0, -1, 0, 1, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, -1, 0},
      {1, 0, 0, 0, 0, -1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1},  {-1, 0, 0, 0, 1, 0, 0, 0, -1},
  };
  Zero();
  // Leaving here keeps m[15] at 0 as well, so the result is singular and Invert refuses it.
  if (face >= 6) return;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[i * 4 + j] = kFaces[face][i * 3 + j];
  m[15] = 1;
}

// Copies the upper-left block as it stands, so any scale in it comes along.
tMatrix3x3 tMatrix4x4::GetRotation3x3() const {
  return tMatrix3x3(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
}

tString tMatrix4x4::ToString() const {
  tString s("[");
  for (int i = 0; i < 4; i++) {
    if (i > 0) s += " | ";
    s += tString::FromFloats(m + i * 4, 4);
  }
  s += "]";
  return s;
}
