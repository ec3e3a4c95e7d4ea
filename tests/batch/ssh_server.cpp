#include "ssh_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "test_env.h"

namespace fs = std::filesystem;

namespace {

const char SSHD[] = "/usr/sbin/sshd";

// How long the server may take to listen, and to stop when asked.
constexpr auto START_TIME = std::chrono::seconds(10);
constexpr auto STOP_TIME = std::chrono::seconds(5);
// Ports that another process took between the choice and the start.
constexpr int PORT_TRIES = 4;

// A port the system has free now (it may be taken again before sshd binds it).
int free_port() {
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(socket_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(socket_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(socket_fd);
  return port;
}

bool accepts_connections(int port) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(socket_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(socket_fd);
  return connected;
}

std::string user_name() {
  const passwd *entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "root";
}

// A value of the server's configuration, in the quotes it takes.
std::string config_value(const std::string &text) { return "\"" + text + "\""; }

}  // namespace

ssh_server::ssh_server(const std::string &dir, const std::string &path) : dir_(dir), path_(path) {
  if (access(SSHD, X_OK) != 0) {
    failure_ = std::string(SSHD) + " is missing (Debian package openssh-server)";
    return;
  }
  fs::create_directories(home());
  // sshd started by root wants its privilege separation folder, which the
  // system's service would make; an empty folder, made only when missing.
  if (geteuid() == 0 && mkdir("/run/sshd", 0755) != 0 && errno != EEXIST) {
    failure_ = "as root sshd needs /run/sshd, which cannot be made";
    return;
  }
  if (!make_keys()) return;
  for (int attempt = 0; attempt < PORT_TRIES && !started(); ++attempt) {
    const int port = free_port();
    if (port < 0) {
      failure_ = "no free port on 127.0.0.1";
      return;
    }
    if (!launch(port) && failure_.find("Address already in use") == std::string::npos) return;
  }
}

ssh_server::~ssh_server() { stop(); }

bool ssh_server::make_keys() {
  for (const char *key : {"host_key", "user_key"}) {
    const std::string file = dir_ + "/" + key;
    fs::remove(file);
    fs::remove(file + ".pub");
    const run_result made = run_command({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", key, "-f", file});
    if (made.status != 0) {
      failure_ = "ssh-keygen could not make a key: " + made.err;
      return false;
    }
  }
  fs::copy_file(dir_ + "/user_key.pub", dir_ + "/authorized_keys", fs::copy_options::overwrite_existing);
  // The client knows the server's key under one name for all its hosts.
  write_file(dir_ + "/known_hosts", "batch-test-server " + read_file(dir_ + "/host_key.pub"));
  return true;
}

bool ssh_server::launch(int port) {
  const std::string config = dir_ + "/sshd_config", log = dir_ + "/sshd.log";
  // StrictModes off: the key files sit in the build tree, whatever its modes.
  // The sessions start in the test's home (ForceCommand runs through the
  // login shell, as the command would), so nothing lands in the real one.
  write_file(config, "Port " + std::to_string(port) + "\n" +
                         "ListenAddress 127.0.0.1\n"
                         "HostKey " + config_value(dir_ + "/host_key") + "\n" +
                         "PidFile " + config_value(dir_ + "/sshd.pid") + "\n" +
                         "AuthorizedKeysFile " + config_value(dir_ + "/authorized_keys") + "\n" +
                         "PubkeyAuthentication yes\n"
                         "PasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\n"
                         "UsePAM no\n"
                         "StrictModes no\n"
                         "PermitRootLogin prohibit-password\n"
                         "AllowTcpForwarding no\n"
                         "X11Forwarding no\n"
                         "PrintMotd no\n"
                         "SetEnv " + config_value("PATH=" + path_) + " " + config_value("HOME=" + home()) + "\n" +
                         "ForceCommand cd '" + home() + "' && eval \"$SSH_ORIGINAL_COMMAND\"\n");
  write_file(dir_ + "/ssh_config", "Host machine-a machine-b\n"
                                   "  HostName 127.0.0.1\n"
                                   "  Port " + std::to_string(port) + "\n" +
                                   "  User " + user_name() + "\n" +
                                   "  IdentityFile " + dir_ + "/user_key\n" +
                                   "  IdentitiesOnly yes\n"
                                   "  HostKeyAlias batch-test-server\n"
                                   "  UserKnownHostsFile " + dir_ + "/known_hosts\n" +
                                   "  GlobalKnownHostsFile /dev/null\n"
                                   "  StrictHostKeyChecking yes\n"
                                   "  BatchMode yes\n"
                                   "  LogLevel ERROR\n");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    failure_ = "cannot fork";
    return false;
  }
  if (pid == 0) {
    // The server goes with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execl(SSHD, SSHD, "-D", "-e", "-f", config.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + START_TIME;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "sshd ended at once: " + read_file(log);
      return false;
    }
    if (accepts_connections(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop();
  failure_ = "sshd did not listen within 10 s: " + read_file(log);
  return false;
}

void ssh_server::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + STOP_TIME;
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

std::string ssh_server::login(const std::string &host) const {
  return "ssh -F " + dir_ + "/ssh_config " + host;
}
