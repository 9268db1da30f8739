// A search loop run once per separator, cut down from the grammar's text splitting. Nothing in
// it is undefined; a sound compiler makes it print 7. GCC 12.2 at -O3 makes the second part start
// one character after the first instead of after the separator and prints 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct Part {
  char text[256];
};
struct Parts {
  Part p[4];
  unsigned count;
};

static int Find(const char* text, const char* sub) {
  for (int i = 0; text[i]; i++) {
    int k = 0;
    while (sub[k] && text[i + k] == sub[k]) k++;
    if (!sub[k]) return i;
  }
  return -1;
}

static unsigned Length(const char* s) {
  unsigned n = 0;
  while (s[n]) n++;
  return n;
}

static void Set(Part* p, const char* t, unsigned n) {
  if (n) memcpy(p->text, t, n);
  p->text[n] = 0;
}

static void Split(const char* text, const char* const* seps, unsigned count, Parts* out) {
  out->count = 0;
  unsigned start = 0;
  for (unsigned s = 0; s < count; s++) {
    int j = Find(text, seps[s]);
    if (j < 0) continue;
    if (unsigned(j) < start) abort();
    Set(&out->p[out->count++], text + start, unsigned(j) - start);
    start = unsigned(j) + Length(seps[s]);
  }
  Set(&out->p[out->count++], text + start, Length(text + start));
}

static int Priority(const char* line) {
  static const char* const colon[1] = {":"};
  Parts parts;
  Split(line, colon, 1, &parts);
  return atoi(parts.p[1].text);
}

int main(int argc, char** argv) {
  printf("%d\n", Priority(argc > 1 ? argv[1] : "priority:7x"));
  return 0;
}
