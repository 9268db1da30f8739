#pragma once
// 3x3 and 4x4 float matrices: row-major storage (element (row, column) at m[row * n + column]),
// row vectors multiplied from the left (v' = v x M), translation in the fourth row, left-handed
// view and projection matrices with depth 0..1. Plain values with no heap, as in constant
// buffers. Inversion fails below |determinant| 1e-5 and then leaves the matrix as it was.

#include "math/vector.hpp"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

class tMatrix3x3 {
 public:
  tMatrix3x3() { SetIdentity(); }
  tMatrix3x3(tF32 m00, tF32 m01, tF32 m02, tF32 m10, tF32 m11, tF32 m12, tF32 m20, tF32 m21,
             tF32 m22);
  // The rotation of q (tQuat::ToMatrix3x3).
  explicit tMatrix3x3(const tQuat& q);

  void SetIdentity();
  void Zero();
  void Transpose();
  tF32 Determinant() const;
  // Adjugate / determinant; false (matrix untouched) when |det| < 1e-5 or det is not finite.
  bool Invert();
  tF32* GetRow(tU32 i) { return m + i * 3; }  // i in 0..2, three floats
  const tF32* GetRow(tU32 i) const { return m + i * 3; }
  tVector3 GetColumn(tU32 i) const { return tVector3(m[i], m[i + 3], m[i + 6]); }

  tF32 m[9];
};

class tMatrix4x4 {
 public:
  tMatrix4x4() { SetIdentity(); }
  tMatrix4x4(tF32 m00, tF32 m01, tF32 m02, tF32 m03, tF32 m10, tF32 m11, tF32 m12, tF32 m13,
             tF32 m20, tF32 m21, tF32 m22, tF32 m23, tF32 m30, tF32 m31, tF32 m32, tF32 m33);
  // The rotation of q in the upper 3x3, no translation, m(3, 3) = 1.
  explicit tMatrix4x4(const tQuat& q);

  void SetIdentity();
  void Zero();

  // out = this x other. out may be this or other.
  void Multiply(const tMatrix4x4& other, tMatrix4x4& out) const;
  tMatrix4x4& operator*=(const tMatrix4x4& other) {
    Multiply(other, *this);
    return *this;
  }
  tMatrix4x4 operator*(const tMatrix4x4& other) const {
    tMatrix4x4 out;
    Multiply(other, out);
    return out;
  }

  tF32 Determinant() const;
  // Adjugate / determinant; false (matrix untouched) when |det| < 1e-5 or det is not finite.
  bool Invert();
  // An inverted copy; the copy keeps this matrix's values when inversion fails.
  tMatrix4x4 GetInverse() const {
    tMatrix4x4 r = *this;
    r.Invert();
    return r;
  }
  void Transpose();
  tMatrix4x4 GetTransposed() const {
    tMatrix4x4 r = *this;
    r.Transpose();
    return r;
  }

  // this = this x T(t), this = this x S(s), this = this x R(angles).
  void Translate(const tVector3& t);
  void Scale(const tVector3& s);
  // R is the z-y-z form (radians): applied to a row vector it turns by angles.z about z, then
  // by angles.y about y, then by angles.x about z.
  void Rotate(const tVector3& angles);

  // Replace this matrix. Transformation composes from the identity in one of four orders:
  // 0 scale-rotate-translate, 1 scale-translate-rotate, 2 rotate-translate-scale,
  // 3 translate-rotate-scale; any other order leaves the identity.
  void Transformation(const tVector3& translation, const tQuat& rotation, const tVector3& scale,
                      tU32 order);
  // Left-handed view matrix.
  void LookAt(const tVector3& eye, const tVector3& target, const tVector3& up);
  // Field of view in degrees; depth 0 at near, 1 at far, w = view z.
  void Perspective(tF32 fovYDegrees, tF32 aspect, tF32 nearZ, tF32 farZ);
  void Ortho(tF32 left, tF32 right, tF32 bottom, tF32 top, tF32 nearZ, tF32 farZ);
  // View rotation of cube-map face 0..5 (+x, -x, +y, -y, +z, -z); other faces give all zeros.
  void CubeFace(tU32 face);

  tMatrix3x3 GetRotation3x3() const;
  // Row 3, columns 0..2, as a vector aliasing the matrix.
  tVector3& GetTranslation() { return *reinterpret_cast<tVector3*>(m + 12); }
  const tVector3& GetTranslation() const { return *reinterpret_cast<const tVector3*>(m + 12); }
  tVector4 GetColumn(tU32 i) const { return tVector4(m[i], m[i + 4], m[i + 8], m[i + 12]); }

  // "[{a,b,c,d} | {...} | {...} | {...}]", one brace group per row.
  tString ToString() const;

  tF32 m[16];
};

inline tVector3 tVector3::operator*(const tMatrix4x4& mat) const {
  const tF32* m = mat.m;
  // (x row 0 + y row 1) + (z row 2 + row 3): the grouping the four-wide form used, so every
  // bit is as before. Plain scalar code lets the compiler keep the point in registers and
  // vectorise a loop over many points, which the lane shuffles of the four-wide form prevented.
  return tVector3((x * m[0] + y * m[4]) + (z * m[8] + m[12]),
                  (x * m[1] + y * m[5]) + (z * m[9] + m[13]),
                  (x * m[2] + y * m[6]) + (z * m[10] + m[14]));
}

inline tVector3 tVector3::operator*(const tMatrix3x3& mat) const {
  const tF32* m = mat.m;
  return tVector3(x * m[0] + y * m[3] + z * m[6], x * m[1] + y * m[4] + z * m[7],
                  x * m[2] + y * m[5] + z * m[8]);
}

inline tVector4 tVector4::operator*(const tMatrix4x4& mat) const {
  const tF32* m = mat.m;
  return tVector4(
      x * m[0] + y * m[4] + z * m[8] + w * m[12], x * m[1] + y * m[5] + z * m[9] + w * m[13],
      x * m[2] + y * m[6] + z * m[10] + w * m[14], x * m[3] + y * m[7] + z * m[11] + w * m[15]);
}

inline void tVector4::Transform(const tMatrix4x4& m) { *this = *this * m; }

// Row by row with four-wide multiply-adds: out row i = sum over k of this(i, k) x other row k.
inline void tMatrix4x4::Multiply(const tMatrix4x4& other, tMatrix4x4& out) const {
#if defined(__SSE__)
  const __m128 b0 = _mm_loadu_ps(other.m + 0), b1 = _mm_loadu_ps(other.m + 4);
  const __m128 b2 = _mm_loadu_ps(other.m + 8), b3 = _mm_loadu_ps(other.m + 12);
  auto row = [&](const tF32* a) {
    __m128 r = _mm_mul_ps(_mm_set1_ps(a[0]), b0);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a[1]), b1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a[2]), b2));
    return _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a[3]), b3));
  };
  // All four rows are read before any is written, so out may alias either operand.
  const __m128 r0 = row(m), r1 = row(m + 4), r2 = row(m + 8), r3 = row(m + 12);
  _mm_storeu_ps(out.m + 0, r0);
  _mm_storeu_ps(out.m + 4, r1);
  _mm_storeu_ps(out.m + 8, r2);
  _mm_storeu_ps(out.m + 12, r3);
#else
  tF32 r[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      r[i * 4 + j] = m[i * 4] * other.m[j] + m[i * 4 + 1] * other.m[4 + j] +
                     m[i * 4 + 2] * other.m[8 + j] + m[i * 4 + 3] * other.m[12 + j];
  for (int i = 0; i < 16; i++) out.m[i] = r[i];
#endif
}
