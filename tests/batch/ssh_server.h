#pragma once
// An ssh server of the test's own on 127.0.0.1, so that one machine plays
// the hosts of a login file: sshd run as the current user at a free high
// port, with a throwaway host key, user key and configuration in the test's
// folder (the system's ssh configuration and ~/.ssh are not read or
// changed). It stops when the object goes, and, should the test process die
// first, with it.

#include <sys/types.h>

#include <string>

class ssh_server {
 public:
  // Starts the server with its files in dir; its sessions start in
  // dir/home (also their HOME) with the PATH given.
  ssh_server(const std::string &dir, const std::string &path);
  ~ssh_server();
  ssh_server(const ssh_server &) = delete;
  ssh_server &operator=(const ssh_server &) = delete;

  bool started() const { return pid_ > 0; }
  // Why the server could not start (when !started()).
  const std::string &failure() const { return failure_; }

  // The ssh command of a login through this server under a host name of
  // its own ("machine-a", "machine-b"), as a login file's line takes it.
  std::string login(const std::string &host) const;
  // The folder the sessions start in.
  std::string home() const { return dir_ + "/home"; }

 private:
  bool make_keys();
  bool launch(int port);
  void stop();

  std::string dir_;
  std::string path_;
  pid_t pid_ = -1;
  std::string failure_;
};
