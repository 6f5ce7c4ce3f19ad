// vexalo-verifier: this build's replay engine as a program of its own, which the ranking server
// keeps for every build it has served and sends the runs of this build to (replay/worker.h).
//   vexalo-verifier             replays the records sent on standard input
//   vexalo-verifier --build-id  prints this build's identity (the name it is filed under)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "replay/worker.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--build-id") == 0) {
    std::printf("%s\n", vx::buildIdText(vx::buildId()).c_str());
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: vexalo-verifier [--build-id]\n");
    return 2;
  }
#if !defined(__SANITIZE_ADDRESS__)
  // A replay needs a few MB; a record that makes one grow past this stops the verifier, not
  // the machine. (The sanitizer build reserves far more address space than it uses.)
  const rlimit memory{1ul << 30, 1ul << 30};
  setrlimit(RLIMIT_AS, &memory);
#endif
  return vexalo::serveReplays(STDIN_FILENO, STDOUT_FILENO);
}
