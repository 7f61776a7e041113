// quillon-register: the register of issued certificates on the command line, for administrators
// and their schedulers. Standard output carries only what a script reads.
#include <cstdio>

#include "cli/register_cli.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  cli_streams streams;
  const int status = run_register_cli(platform_arguments(argc, argv), platform_time64(), &streams);
  const bool written =
      platform_write_text(stdout, streams.out) && platform_write_text(stderr, streams.err);
  // A result that did not reach its reader is no success.
  return (written || status != EXIT_STATUS_SUCCESS) ? status : EXIT_STATUS_FAILURE;
}
