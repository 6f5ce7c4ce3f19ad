#include "platform/web/access.h"

#include <cmath>

#include "platform/runtime/access.h"
#include "platform/runtime/stage.h"

namespace {

// A tab and a whole number, written out here: the page's code carries no number formatting.
void number(std::string& out, long long v) {
  out += '\t';
  if (v < 0) out += '-', v = -v;
  char digits[24];
  int n = 0;
  do digits[n++] = char('0' + v % 10);
  while (v /= 10);
  while (n) out += digits[--n];
}

}  // namespace

void AccessDescription::say(std::string line) {
  said_ = std::move(line);
  ++saidCount_;
}

const char* AccessDescription::update(const vx::Stage& stage, const std::string& lang) {
  next_ = lang;
  number(next_, saidCount_);
  next_ += '\t' + said_ + '\n';
  for (const vx::AccessNode& n : vx::accessNodes(stage)) {
    next_ += n.control ? 'b' : 't';
    number(next_, (long long)(n.id));
    // Tenths of a stage pixel.
    for (float v : {n.box.x, n.box.y, n.box.w, n.box.h, n.touch.x, n.touch.y, n.fontSize})
      number(next_, std::lround(v * 10));
    next_ += '\t' + n.name + '\n';
  }
  if (next_ == last_) return nullptr;
  last_.swap(next_);
  return last_.c_str();
}
