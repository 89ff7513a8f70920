/*
 * Runs a program with empty input and both its output streams gathered through one pipe, then
 * hands back its exit code; a separate check tells whether a stream is a terminal.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Console.hpp"

extern char** environ;

namespace voksfx {

bool IsTerminal(std::FILE* stream) { return stream && isatty(fileno(stream)) == 1; }

// An exit code is 0 to 255, so -1 can only mean failure; error is written only then, and output
// may already hold text.
int RunToCompletion(const std::vector<std::string>& argv, std::string& output, std::string& error) {
  output.clear();
  if (argv.empty()) {
    error = "no program to run";
    return -1;
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our write end must close before reading, or read would never see the end of the pipe.
  close(pipeFds[1]);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    close(pipeFds[0]);
    error = "cannot run " + argv[0] + ": " + std::strerror(spawned);
    return -1;
  }
  char buffer[4096];
  // Drained before waitpid: a child blocked on a full pipe would never exit.
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      error = "lost track of " + argv[0] + ": " + std::strerror(errno);
      return -1;
    }
  }
  // A child killed by a signal has no exit code.
  if (!WIFEXITED(status)) {
    error = argv[0] + " did not end normally";
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace voksfx
