// vantacel-cli: the command-line front end beside the window.
#include <cstdio>
#include <cstring>

#include "tools/cli/Commands.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vantacel-cli COMMAND ...\n");
  for (const TCommand &c : Commands()) std::fprintf(stderr, "  vantacel-cli %s %s\n", c.Name, c.Usage);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  const TArgs args(argv + 2, argv + argc);
  for (const TCommand &c : Commands())
    if (std::strcmp(argv[1], c.Name) == 0) return c.Run(args);
  return Usage();
}
