#include "run/staged_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "run/output_target.h"

namespace {

// Longest file name a folder entry may have on the common file systems.
constexpr size_t NAME_LIMIT = 255;

// The target's own name within the temporary one is cut to this, which leaves
// room for the dot before it and the random part and ".tmp" after it.
constexpr size_t TEMPORARY_BASE_LIMIT = 200;

// Random characters of a temporary name: 62^12, about 2^71 names.
constexpr int RANDOM_CHARACTERS = 12;

// Names tried before giving up (each one taken only by a file made in between).
constexpr int CREATE_ATTEMPTS = 100;

struct path_parts {
  std::string folder;  // with its trailing '/', or empty for the current folder
  std::string name;
};

path_parts split_path(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Random letters and digits from the kernel's generator; false when it gives
// none (then no name is made up).
bool random_characters(std::string &out) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[RANDOM_CHARACTERS];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  out.clear();
  // 256 is no multiple of 62: the first characters come a little more often,
  // which costs a fraction of a bit of the name's 71.
  for (unsigned char b : bytes) out += ALPHABET[b % (sizeof ALPHABET - 1)];
  return true;
}

// Creates ".NAME.RANDOM.tmp" beside the target, exclusively (never a file or a
// link that is there). The mode 0666 gives what the umask leaves, as a new
// file opened with fopen gets. Returns the descriptor, or -1 with errno set.
int create_temporary(const std::string &target, std::string &temporary) {
  const path_parts parts = split_path(target);
  const std::string base = parts.name.substr(0, TEMPORARY_BASE_LIMIT);
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    std::string random;
    if (!random_characters(random)) return -1;
    temporary = parts.folder + "." + base + "." + random + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The file a symbolic link leads to; the path itself when it is none, or when
// the link leads nowhere (then the output is written through it in place).
std::string resolved_target(const std::string &target, bool &dangling) {
  dangling = false;
  struct stat link {};
  if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
  char *resolved = realpath(target.c_str(), nullptr);
  if (!resolved) {
    dangling = true;
    return target;
  }
  std::string path = resolved;
  std::free(resolved);
  return path;
}

// The written bytes reach the disk before the name moves, so that a crash
// right after cannot leave the target's name on an empty file.
void flush_to_disk(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// A rename that never replaces: renameat2 where the file system has it, a hard
// link (which fails on an existing name) where it has not.
int rename_keeping_existing(const std::string &from, const std::string &to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());  // the target has its name by now, whatever this gives
    return 0;
  }
  if (errno == EEXIST) return -1;
  struct stat existing {};
  if (lstat(to.c_str(), &existing) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from.c_str(), to.c_str());
}

}  // namespace

std::string partial_output_name(const std::string &target) {
  const path_parts parts = split_path(target);
  static const std::string mark = ".partial";
  // A dot that starts the name (".hidden") starts no extension.
  const size_t dot = parts.name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  std::string stem = has_extension ? parts.name.substr(0, dot) : parts.name;
  const std::string extension = has_extension ? parts.name.substr(dot) : "";
  const size_t room = NAME_LIMIT > mark.size() + extension.size()
                          ? NAME_LIMIT - mark.size() - extension.size()
                          : 1;
  if (stem.size() > room) stem.resize(room);
  return parts.folder + stem + mark + extension;
}

staged_output::~staged_output() { remove_temporary(); }

void staged_output::remove_temporary() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

FILE *staged_output::open(const std::string &target) {
  if (names_standard_output(target)) return stdout;
  if (target.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  bool dangling = false;
  const std::string path = resolved_target(target, dangling);
  struct stat facts {};
  const bool exists = !dangling && stat(path.c_str(), &facts) == 0;
  if (dangling || (exists && !S_ISREG(facts.st_mode))) return std::fopen(target.c_str(), "wb");
  // A file the user may not write is no output to replace (a read-only file
  // says "keep me").
  if (exists && access(path.c_str(), W_OK) != 0) return nullptr;
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  // A folder that takes no new file while the file itself may be written:
  // written in place, as it always could be.
  if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) return std::fopen(target.c_str(), "wb");
  if (fd < 0) return nullptr;
  if (exists) {
    // The replaced file's permissions (not its set-user-ID and set-group-ID
    // bits, which no written file should gain), owner and group, as far as the
    // user may give them.
    fchmod(fd, facts.st_mode & 0777);
    if (fchown(fd, facts.st_uid, facts.st_gid) != 0) {
      // Only the mode is ours to keep: another owner stays the new file's.
    }
  }
  FILE *file = fdopen(fd, "wb");
  if (!file) {
    const int error = errno;
    close(fd);
    unlink(temporary.c_str());
    errno = error;
    return nullptr;
  }
  target_ = path;
  temporary_ = temporary;
  return file;
}

bool staged_output::commit(bool keep_existing) {
  if (temporary_.empty()) return true;
  flush_to_disk(temporary_);
  const int result = keep_existing ? rename_keeping_existing(temporary_, target_)
                                   : std::rename(temporary_.c_str(), target_.c_str());
  if (result != 0) {
    const int error = errno;
    remove_temporary();
    errno = error;
    return false;
  }
  temporary_.clear();
  return true;
}

std::string staged_output::keep_as_partial() {
  if (temporary_.empty()) return "";
  const std::string name = partial_output_name(target_);
  flush_to_disk(temporary_);
  if (std::rename(temporary_.c_str(), name.c_str()) != 0) {
    remove_temporary();
    return "";
  }
  temporary_.clear();
  partial_ = name;
  return name;
}
