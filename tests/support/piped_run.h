#pragma once
// The program run with its standard input on a pipe the test feeds and its
// standard output (the front-end stream) on another pipe, so that a test can
// signal it in the middle of a conversion.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

// The program reading its input from a pipe that the test feeds, with the
// front-end stream on another pipe.
class piped_run {
 public:
  explicit piped_run(const std::vector<std::string> &args) {
    std::vector<char *> argv{const_cast<char *>(BRINDLECASTER_BIN)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      signal(SIGPIPE, SIG_DFL);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      int err = open("/dev/null", O_WRONLY);
      dup2(err, STDERR_FILENO);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(err);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    lines_ = fdopen(out[0], "r");
  }
  ~piped_run() {
    close_input();
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (lines_) std::fclose(lines_);
  }
  piped_run(const piped_run &) = delete;
  piped_run &operator=(const piped_run &) = delete;

  bool started() const { return pid_ > 0 && lines_; }
  pid_t pid() const { return pid_; }

  // Writes bytes to the program's input; false once it reads no more.
  bool feed(const std::string &bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(input_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  void close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // The next front-end line; empty at the end of the stream.
  std::string next_line() {
    std::string line;
    for (int c; (c = std::fgetc(lines_)) != EOF;) {
      line += static_cast<char>(c);
      if (c == '\n') break;
    }
    return line;
  }
  std::string rest() {
    std::string text;
    for (std::string line; !(line = next_line()).empty();) text += line;
    return text;
  }
  int wait_status() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE *lines_ = nullptr;
  bool waited_ = false;
};

