# Writes every content file under ROOT into OUT as a C++ table of {path, text}.
file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*.json)
list(SORT files)
set(body "// Generated from content/ at build time.\n#include \"platform/runtime/content.h\"\nnamespace vx {\nconst std::vector<Content::File>& builtInContentFiles() {\n  static const std::vector<Content::File> files = {\n")
foreach(f ${files})
  file(READ ${ROOT}/${f} text)
  # A raw string literal cannot hold its own terminator; content never needs ")~~~\"".
  string(APPEND body "    {\"${f}\", R\"~~~(${text})~~~\"},\n")
endforeach()
string(APPEND body "  };\n  return files;\n}\n}  // namespace vx\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
