// vexalo-desktop as a player starts it: a real X window (on Xvfb), SDL's dummy audio driver, the
// start-up scene on the screen, and a clean end after a number of frames or on a signal.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(unsigned x, unsigned y) const {
    const size_t i = (size_t(y) * width + x) * 3;
    return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
  }
};

bool readPng(const fs::path& p, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = image.width;
  out.height = image.height;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

TEST(RealWindow, ShowsTheStartUpSceneAndQuitsCleanlyAfterFramesOrOnASignal) {
  // ./vexalo test installs xvfb before it runs the tests: without it this test fails, never
  // passes unseen as skipped.
  ASSERT_EQ(std::system("command -v xvfb-run > /dev/null 2>&1"), 0)
      << "xvfb-run is not installed (Debian package xvfb, which ./vexalo test installs)";
  const fs::path dir = fs::temp_directory_path() / ("vexalo-xvfb-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string bin = VEXALO_DESKTOP_BIN, d = dir.string();
  std::ofstream(dir / "run.sh") << "export SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" << d << "/data'\n"
                                << "unset SDL_VIDEODRIVER\n"
                                << "'" << bin << "' --frames 20 --shot '" << d << "/frames.png' > '"
                                << d << "/out1' 2>&1\n"
                                << "echo $? > '" << d << "/rc1'\n"
                                << "'" << bin << "' --shot '" << d << "/signal.png' > '" << d
                                << "/out2' 2>&1 &\n"
                                << "pid=$!\nsleep 1\nkill -TERM $pid\nwait $pid\necho $? > '" << d
                                << "/rc2'\n";
  const std::string cmd = "xvfb-run -a -s '-screen 0 1024x1024x24' sh '" + d + "/run.sh'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(slurp(dir / "rc1"), "0\n") << slurp(dir / "out1");
  EXPECT_EQ(slurp(dir / "rc2"), "0\n") << slurp(dir / "out2");

  for (const char* shot : {"frames.png", "signal.png"}) {
    Picture p;
    ASSERT_TRUE(readPng(dir / shot, p)) << shot;
    ASSERT_EQ(p.width, 480u) << shot;
    ASSERT_EQ(p.height, 800u) << shot;
    // The three language buttons, on their plain parts (no text, no highlight).
    EXPECT_EQ(p.at(390, 506), 0xff5e7eu) << shot;
    EXPECT_EQ(p.at(390, 610), 0x2bd67bu) << shot;
    EXPECT_EQ(p.at(390, 714), 0xffa62bu) << shot;
  }
  fs::remove_all(dir);
}

TEST(DesktopOptions, ABrokenSettingsFileIsRefusedWithItsReason) {
  const fs::path dir = fs::temp_directory_path() / ("vexalo-opts-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "bad.json") << "{\"rankingBase\": 42}";
  struct Case {
    std::string args, says;
  };
  for (const Case& c : {Case{"--settings '" + (dir / "missing.json").string() + "'", "cannot read"},
                        Case{"--settings '" + (dir / "bad.json").string() + "'", "rankingBase"},
                        Case{"--frames many", "usage"}}) {
    const std::string cmd = "'" + std::string(VEXALO_DESKTOP_BIN) + "' " + c.args + " > '" +
                            (dir / "out").string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.args;
    EXPECT_NE(slurp(dir / "out").find(c.says), std::string::npos)
        << c.args << ": " << slurp(dir / "out");
  }
  fs::remove_all(dir);
}

}  // namespace
