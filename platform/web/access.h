// The web page's accessible layer, its C++ half: the shown frame's texts and controls
// (platform/runtime/access.h) and what the live region says, as text for platform/web/access.js.
#pragma once
#include <string>

namespace vx {
class Stage;
}

class AccessDescription {
 public:
  // What the live region says from the next description on (a level, a life lost).
  void say(std::string line);
  // The description when it changed since the last call, else null. Its first line is the
  // track's language (`lang`, empty until one is picked), a count of what was said and the
  // last thing said; then one line per node: "b"
  // (a control) or "t" (a text), its element, its box, its touch point and its smallest text
  // size (in tenths of a stage pixel) and its name, tab-separated, in reading order.
  const char* update(const vx::Stage& stage, const std::string& lang);

 private:
  std::string said_;
  int saidCount_ = 0;
  std::string last_, next_;
};
