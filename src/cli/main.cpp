// migrel: the command line of the storage conversion.
#include "cli/command_line_main.h"

int main(int argc, char** argv) {
  return migrel::commandLineMain(argc, argv);
}
