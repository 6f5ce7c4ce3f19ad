// The animated clips, stored as keyframes and eases, show the frames they showed when every
// frame was written out: each shape of each frame within a pixel of where it was. The record of
// those frames (tests/runtime/data/clip_frames.txt) is written by this test itself when run with
// VEXALO_WRITE_CLIP_FRAMES=1, from the content it is built with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/runtime/content.h"

namespace vx {
namespace {

// The animated scenes whose clips were written out frame by frame.
const char* const kScenes[] = {"fase28", "fase35", "fase36", "fase38",
                               "fase50", "fase78", "fase88"};

const std::string kRecord = std::string(VEXALO_SOURCE_DIR) + "/tests/runtime/data/clip_frames.txt";

// Every number that places each shape of each frame of every clip of a scene: one line per frame,
// "SCENE CLIP FRAME: n n n ...".
void describe(const std::string& scene, const std::string& path, const ClipDef& clip,
              std::map<std::string, std::vector<float>>& out) {
  for (size_t f = 0; f < clip.frames.size(); ++f) {
    std::vector<float>& line = out[scene + " " + path + " " + std::to_string(f + 1)];
    for (const Shape& s : clip.frames[f].art) {
      for (float v : {s.box.x, s.box.y, s.box.w, s.box.h}) line.push_back(v);
      for (const Point& p : s.points) line.push_back(p.x), line.push_back(p.y);
    }
  }
}

void walk(const std::string& scene, const std::string& path, const std::vector<ElementDef>& els,
          std::map<std::string, std::vector<float>>& out) {
  for (size_t i = 0; i < els.size(); ++i) {
    const std::string p = path + "/" + (els[i].name.empty() ? std::to_string(i) : els[i].name);
    if (els[i].clip) {
      describe(scene, p, *els[i].clip, out);
      walk(scene, p, els[i].clip->children, out);
    }
    walk(scene, p, els[i].children, out);
  }
}

std::map<std::string, std::vector<float>> framesNow() {
  const Content content = Content::parseBuiltIn();
  std::map<std::string, std::vector<float>> out;
  for (const char* scene : kScenes)
    for (const FrameDef& f : content.scene(scene)->frames) walk(scene, "", f.elements, out);
  return out;
}

TEST(Keyframes, ExpandedClipsShowTheFramesTheyShowedWithinAPixel) {
  const auto now = framesNow();
  if (std::getenv("VEXALO_WRITE_CLIP_FRAMES")) {
    std::ofstream out(kRecord);
    for (const auto& [key, values] : now) {
      out << key << ":";
      for (float v : values) out << " " << std::lround(v * 10) / 10.0;
      out << "\n";
    }
    return;
  }
  std::ifstream in(kRecord);
  ASSERT_TRUE(in) << kRecord;
  std::map<std::string, std::vector<float>> then;
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    std::istringstream values(line.substr(colon + 1));
    std::vector<float>& v = then[line.substr(0, colon)];
    for (float x; values >> x;) v.push_back(x);
  }
  ASSERT_EQ(now.size(), then.size());
  for (const auto& [key, was] : then) {
    auto it = now.find(key);
    ASSERT_NE(it, now.end()) << key;
    ASSERT_EQ(it->second.size(), was.size()) << key;
    for (size_t i = 0; i < was.size(); ++i)
      ASSERT_LE(std::fabs(it->second[i] - was[i]), 1.0f) << key << " number " << i;
  }
}

}  // namespace
}  // namespace vx
