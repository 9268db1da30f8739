#pragma once
// Writes packed vector-graphics bits, most significant bit first, field by field, and the
// shapes the import tests and the fuzz seeds share.
#include <cstdint>
#include <vector>

struct tSvgWriter {
  unsigned P = 8, V = 2, B = 3, C = 1, I = 4, N = 4;
  unsigned wa = 3, wr = 3;  // of the outline being written
  std::vector<uint8_t> bits;
  std::vector<size_t> shapeEnds;  // bit count after each shape's end bit

  void Put(uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) bits.push_back(uint8_t((v >> i) & 1));
  }
  void Header(unsigned shapes) {
    Put(P, 6), Put(0, 4), Put(V, 6), Put(B, 4), Put(C, 4), Put(I, 4), Put(N, 4), Put(shapes, 16);
  }
  void Shape() { Put(0x204060, 24); }
  void EndShape() {
    Put(1, 1);
    shapeEnds.push_back(bits.size());
  }
  void Outline(unsigned a, unsigned r, bool negative, unsigned m) {
    Put(0, 1), Put(a, C), Put(r, C), Put(negative, 1), Put(m, V ? V - 1 : 0);
    wa = B + a, wr = B + r;
  }
  // Angle and radius fields of the three further control points.
  void Curve(const unsigned (&ar)[6], bool first = false, unsigned x = 0, unsigned y = 0) {
    Put(1, 1);
    if (first) Put(x, P), Put(y, P);
    for (int k = 0; k < 3; k++) Put(ar[2 * k], wa), Put(ar[2 * k + 1], wr);
  }
  void BackRef(unsigned index, unsigned count) { Put(0, 1), Put(index, I), Put(count, N); }
  void EndOutline() { BackRef(0, 0); }

  // With the default widths (angle and radius 3 bits, scale 1/2): angles 4 right, 6 up, 2
  // down, 0 left; radius 7 adds 1/2 to the accumulator, 4 keeps it, 0 takes 1/2 away.
  // The lower-left part of the unit square below a curve from (1, 0) to (0, 1): the bottom
  // edge, the curve (segment index base + 1) and the left edge, from (0, 0).
  void LowerShape() {
    Shape();
    Outline(0, 0, false, 1);
    Curve({4, 7, 4, 0, 4, 0}, true, 0, 0);
    Curve({6, 7, 0, 4, 0, 0});
    Curve({2, 7, 0, 0, 0, 0});
    EndOutline();
    EndShape();
  }
  // The rest of the square: the curve of segment `curve` copied reversed, the right edge and
  // the top edge.
  void UpperShape(unsigned curve) {
    Shape();
    Outline(0, 0, false, 1);
    BackRef(curve, 1);
    Curve({6, 7, 0, 0, 0, 0});
    Curve({0, 7, 0, 0, 0, 0});
    EndOutline();
    EndShape();
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++) out[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
    return out;
  }
};
