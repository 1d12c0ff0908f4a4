#include "core/git/child_descriptors.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/git/child_process.hpp"

namespace vesk::core::git {
namespace {

// An inheritable socket at a fixed high number, as a page's connection opened without
// close-on-exec would be.
class InheritableSocket {
 public:
  static constexpr int kNumber = 200;
  InheritableSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::dup2(fd, kNumber);
    ::close(fd);
  }
  ~InheritableSocket() { ::close(kNumber); }
};

// A child that reports whether it holds the socket.
ChildCommand holds_the_socket() {
  return ChildCommand{"sh",
                      {"-c", "test -e /proc/$$/fd/" + std::to_string(InheritableSocket::kNumber)}};
}

TEST(ChildDescriptors, ChildrenGetOnlyTheirStandardStreams) {
  InheritableSocket socket;
  ChildCommand run = holds_the_socket();
  EXPECT_EQ(run_child(run, std::nullopt).exit_code, 1);

  ChildCommand piped = holds_the_socket();
  const PipedChild child = start_piped_child(piped);
  ::close(child.input);
  std::string nothing(1, '\0');
  EXPECT_EQ(::read(child.output, nothing.data(), 1), 0);  // its output pipe still works
  ::close(child.output);
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace vesk::core::git
