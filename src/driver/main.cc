// Entry point: runs the program and turns failures into one message and a non-zero exit.
#include <cstdio>

int main() {
  std::fputs("choicefit: not built yet\n", stderr);
  return 1;
}
