// The content built into the program, read with what the level table knows (its texts say
// "{levels} trick questions"): it is defined here, beside the table, rather than with the
// content reader, which knows no level.
#include "levels/catalogue/catalogue.h"
#include "platform/runtime/content.h"

namespace vx {

Content& Content::builtInContent() {
#ifdef VEXALO_PACKED_CONTENT
  // Packed at build time, facts filled in (apps/content_pack.cpp).
  static Content content = unpack(packedContent(), true);
#else
  // The game reads a scene's file when the scene is first shown: start-up reads two files, not
  // all of them. The tests read and check every file (parse), so nothing is found faulty here.
  static Content content = read(builtInContentFiles(), true, vexalo::contentFacts());
#endif
  return content;
}

Content Content::parseBuiltIn() {
  return parse(builtInContentFiles(), vexalo::contentFacts());
}

const Content& Content::builtIn() {
  return builtInContent();
}

void Content::addToBuiltIn(std::string_view bytes) {
  builtInContent().unpackMore(bytes);
}

}  // namespace vx
