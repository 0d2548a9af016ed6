// Runs the program under test as a child process and collects what it says.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qf_test::cli {

struct Outcome {
  int exitStatus = -1;  // -1 unless the child exited normally
  int signal = 0;       // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Where the child's standard error goes: a pipe, or a pseudo-terminal (so
// that isatty(2) is true in the child). Both are captured.
enum class ErrStream { Pipe, Terminal };

// One child with standard input from /dev/null and both output streams
// captured. The child runs from construction; finish() reads its output to
// the end and reaps it. The destructor kills and reaps a child still running.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv,
                        ErrStream errStream = ErrStream::Pipe);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  void signal(int number) const;
  // True once the child has ended (it is then reaped; finish() still
  // collects its output and status).
  bool hasEnded();
  // Reads output until text has appeared on standard error (true) or both
  // streams have ended (false). What is read is kept for finish().
  bool waitForErr(const std::string& text);
  Outcome finish();

 private:
  // Reads what is available, blocking until something is; false once both
  // streams have ended.
  bool readSome();

  pid_t child = -1;
  bool reaped = false;
  int waitStatus = 0;
  int fds[2] = {-1, -1};  // standard output, standard error
  std::string captured[2];
};

// The program under test with these arguments, run to its end.
Outcome runCli(const std::vector<std::string>& args);

// The program's path followed by args.
std::vector<std::string> cliArgv(const std::vector<std::string>& args);

}  // namespace qf_test::cli
