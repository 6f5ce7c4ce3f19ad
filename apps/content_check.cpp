// Checks the content compiled into the game, with the facts of its level table, and prints every
// fault with its file and element.
#include <cstdio>

#include "levels/catalogue/catalogue.h"
#include "platform/runtime/content.h"

int main() {
  try {
    const vx::Content c = vx::Content::parse(vx::builtInContentFiles(), vexalo::contentFacts());
    std::printf("content ok: %zu scenes\n", c.sceneNames().size());
    return 0;
  } catch (const vx::ContentError& e) {
    for (const std::string& p : e.problems()) std::fprintf(stderr, "%s\n", p.c_str());
    std::fprintf(stderr, "%zu content fault(s)\n", e.problems().size());
    return 1;
  }
}
