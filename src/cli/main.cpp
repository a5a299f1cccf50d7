// migrel: the command line of the storage conversion.
#include "cli/command_line_main.h"
#include "platform/large_blocks.h"

int main(int argc, char** argv) {
  migrel::returnLargeBlocksToTheSystem(migrel::kLargeBlockBytes);
  return migrel::commandLineMain(argc, argv);
}
