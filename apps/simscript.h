// vexalo-sim's script language: one command a line (see the README and SIMSCRIPT.md).
#pragma once
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "apps/session.h"

namespace vexalo {

// Writes the shown frame as a PNG; false with `error` set when it cannot.
using ScreenshotFn = std::function<bool(Session&, const std::string& file, std::string& error)>;

class Runner;

// Plays a script line by line, as runScript does.
class ScriptRunner {
 public:
  ScriptRunner(Session& session, std::ostream& out, const ScreenshotFn& screenshot = {});
  ~ScriptRunner();
  // Runs line `number`: 0, or 1 / 2 with `message` set ("line N: …").
  int line(const std::string& text, int number, std::string& message);
  // The end of the script: launches the game if no line did.
  void finish();

 private:
  Session& session_;
  ScreenshotFn shot_;
  std::unique_ptr<Runner> runner_;
  std::vector<std::string> words_;
};

// Plays a script: 0 when every expectation held, 1 at the first that failed ("line N: expected
// …, got …" on `err`), 2 for a script that cannot run ("line N: …").
int runScript(Session& session, std::istream& in, std::ostream& out, std::ostream& err,
              const ScreenshotFn& screenshot = {});

// The script language's commands as SIMSCRIPT.md's table shows them (Markdown), and as a usage
// lists them: one form a line.
std::string commandsMarkdown();
std::string commandsText();

}  // namespace vexalo
