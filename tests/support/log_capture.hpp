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
  // Whether some line holds part.
  bool Contains(const std::string& part) const {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // The lines, each ended by a line feed: for failure messages.
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  std::vector<std::string> lines;

 private:
  static void Handler(const char* text, void* self) {
    static_cast<tLogCapture*>(self)->lines.push_back(text);
  }
};
