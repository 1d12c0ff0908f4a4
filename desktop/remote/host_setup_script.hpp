// The POSIX sh script that checks a host's tools and installs the missing ones. It travels over
// the SSH connection (as standard input of `sh -s`, or as the argument of `sh -c` in a
// terminal) and leaves nothing on the host but what the package manager installs.
//
//   sh -s -- check                  prints the report line
//   sh -s -- install git gh         installs without a prompt, then prints the report line
//   sh -c SCRIPT vesk-setup install_interactive git
//                                   installs in a terminal where sudo may ask for a password;
//                                   no report line, exit status 1 when nothing was installed
//
// The report line is "VESK_HOST_SETUP_V3 <git> <gh> <manager> <privilege> <result>", after a
// newline of its own. An unknown mode or package word ends the script with exit status 2.
#pragma once

#include <string_view>

namespace vesk::desktop::remote {

std::string_view host_setup_script();

}  // namespace vesk::desktop::remote
