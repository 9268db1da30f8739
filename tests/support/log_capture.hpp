#pragma once
// Collects the log lines written while it lives, through the core log's handler hook.
// One at a time, on the thread that writes the lines.
#include <algorithm>
#include <string>
#include <vector>

#include "system/log.hpp"

struct tLogCapture {
  tLogCapture() { tSetLogHandler(&tLogCapture::Handler, this); }
  ~tLogCapture() { tSetLogHandler(nullptr, nullptr); }
  tLogCapture(const tLogCapture&) = delete;
  tLogCapture& operator=(const tLogCapture&) = delete;

  // How many lines equal `line` exactly.
  int Count(const std::string& line) const {
    return int(std::count(lines.begin(), lines.end(), line));
  }

  std::vector<std::string> lines;

 private:
  static void Handler(const char* text, void* self) {
    static_cast<tLogCapture*>(self)->lines.push_back(text);
  }
};
