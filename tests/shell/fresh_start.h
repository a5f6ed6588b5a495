// A fresh start of the program for tests of what happens at start-up.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// Runs body in a child process, as a fresh start of the program would: the
// registries of this process stay as they were. 0 means every check held.
template <typename Body>
int run_fresh_start(const Body& body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}
