// Path functions of a user library as the code view builds one: hidden by default, the path
// functions exported by name.

#include <cmath>

#define PATH_EXPORT extern "C" __attribute__((visibility("default")))

PATH_EXPORT void linex(float t, float* x, float* y, float* z) {
  *x = t;
  *y = 0;
  *z = 0;
}

PATH_EXPORT void circle(float t, float* x, float* y, float* z) {
  *x = std::cos(t * 6.2831855f);
  *y = 0;
  *z = std::sin(t * 6.2831855f);
}

PATH_EXPORT void broken(float t, float* x, float* y, float* z) {
  *x = t > 0.4f ? INFINITY : 1.0f;
  *y = NAN;
  *z = 2;
}
