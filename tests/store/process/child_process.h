#pragma once
// A helper process started by fork/exec with its standard input and output on pipes, so a test
// can drive it line by line or read what it reports, and kill it with SIGKILL.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace storetest {

class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (to_child_ >= 0) close(to_child_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (from_child_ >= 0) close(from_child_);
  }

  void Send(const std::string& line) {
    std::string text = line + "\n";
    if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("child's input is closed");
  }

  // The next whole line the child wrote, waiting at most `timeout`; empty at end of output.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (!Fill(timeout)) return {};
    }
  }

  std::string Ask(const std::string& line) {
    Send(line);
    return ReadLine();
  }

  // Reads what is there within `timeout`; false at end of output or on timeout.
  bool Fill(std::chrono::milliseconds timeout) {
    pollfd p{from_child_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char chunk[4096];
    ssize_t n = read(from_child_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, n);
    return true;
  }

  // Everything the child wrote until it ended (call after it ended or was killed).
  std::string Drain() {
    while (Fill(std::chrono::seconds(10))) {
    }
    std::string rest;
    rest.swap(buffer_);
    return rest;
  }

  void Kill() { kill(pid_, SIGKILL); }

  // The raw wait status.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }

  bool Exited() {
    int status = 0;
    if (reaped_) return true;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      exit_status_ = status;
      return true;
    }
    return false;
  }
  int exit_status() const { return exit_status_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool reaped_ = false;
  int exit_status_ = 0;
  std::string buffer_;
};

}  // namespace storetest
