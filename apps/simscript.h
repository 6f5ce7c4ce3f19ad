// vexalo-sim's script language: one command a line (see the README and SIMSCRIPT.md).
#pragma once
#include <functional>
#include <istream>
#include <ostream>

#include "apps/session.h"

namespace vexalo {

// Writes the shown frame as a PNG; false with `error` set when it cannot.
using ScreenshotFn = std::function<bool(Session&, const std::string& file, std::string& error)>;

// Plays a script: 0 when every expectation held, 1 at the first that failed ("line N: expected
// …, got …" on `err`), 2 for a script that cannot run ("line N: …").
int runScript(Session& session, std::istream& in, std::ostream& out, std::ostream& err,
              const ScreenshotFn& screenshot = {});

}  // namespace vexalo
