#include "cli/app.h"

int main(int argc, char** argv) {
  App app = New();
  return app.Run(std::vector<std::string>(argv + 1, argv + argc));
}
