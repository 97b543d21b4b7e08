/*
 * Builds real files and folders for the tests, reads them back, and converts between plain strings
 * and the types the folder-sync calls take and return. Each SyncTree owns a temporary folder with
 * the synchronized root and a second folder beside it. HeldElsewhere forks a child that keeps a
 * file open or locked, and two pipes keep the processes in step: one reports that the file is
 * held, the other tells the child to let go.
 */
#include "sync_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runner/folder_sync/folder_sync_channel.h"
#include "runner/folder_sync/path_rules.h"

namespace folder_sync_test {

namespace fs = std::filesystem;
using namespace runner::folder_sync;

SyncTree::SyncTree() {
  root_ = folder_.makeFolder(QStringLiteral("root")).toStdString();
  outside_ = folder_.makeFolder(QStringLiteral("outside")).toStdString();
}

// Runs before folder_ is destroyed, so the path is still valid. The error_code overload keeps a
// failed removal from throwing out of a destructor.
SyncTree::~SyncTree() {
  std::error_code ignored;
  fs::remove_all(folder_.path().toStdString(), ignored);
}

WideString SyncTree::wideRoot() const { return utf8ToWide(root_).value(); }

std::string SyncTree::identity() const {
  const auto inspected = inspectRoot(wideRoot());
  if (inspected.status != FolderSyncStatus::Ok || !inspected.value) {
    throw std::runtime_error("the root cannot be inspected");
  }
  return *member(*inspected.value, "identity")->getIf<std::string>();
}

// Creates missing parent folders and replaces existing content. The stream closes on return, so
// the bytes are in the file before the next step looks at it.
void SyncTree::write(const std::string& relative, const std::string& content) const {
  const fs::path path = at(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void SyncTree::makeFolder(const std::string& relative) const { fs::create_directories(at(relative)); }

// An absent file gives no value, while an empty one gives an empty string, so tests can tell the
// two apart.
std::optional<std::string> SyncTree::read(const std::string& relative) const {
  std::ifstream in(at(relative), std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> SyncTree::files(const std::string& relative) const {
  const fs::path base = relative.empty() ? fs::path(root_) : fs::path(at(relative));
  std::vector<std::string> found;
  if (!fs::exists(base)) {
    return found;
  }
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    // is_directory follows links, so a link to a folder is left out of the list, and the iterator
    // does not descend into it either.
    if (!entry.is_directory()) {
      found.push_back(fs::relative(entry.path(), base).string());
    }
  }
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(found.begin(), found.end());
  return found;
}

// Throws on a path that parseRelativePath refuses, including one with a ".korvid" folder.
std::vector<WideString> pathOf(const std::string& relative) { return parseRelativePath(relative, true).value(); }

engine::EncodableBytes bytesOf(const std::string& text) { return engine::EncodableBytes(text.begin(), text.end()); }

std::string sha256Of(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

std::string codeOf(const FolderSyncOutcome& outcome) {
  return outcome.status == FolderSyncStatus::Ok ? "ok" : statusCodeName(outcome.status);
}

// Null means either that the value is no map or that the key is absent. The pointer leads into the
// map, so the map must outlive its use.
const engine::EncodableValue* member(const engine::EncodableValue& map, const char* key) {
  const auto* entries = map.getIf<engine::EncodableMap>();
  if (entries == nullptr) {
    return nullptr;
  }
  const auto found = entries->find(engine::EncodableValue(key));
  return found == entries->end() ? nullptr : &found->second;
}

HeldElsewhere::HeldElsewhere(const std::string& path, How how) {
  int locked[2];
  int release[2];
  if (::pipe(locked) != 0 || ::pipe(release) != 0) {
    throw std::runtime_error("no pipe");
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls in the child.
    const int fd = ::open(path.c_str(), how == How::OpenForWriting ? O_WRONLY : O_RDONLY);
    // LOCK_EX waits while another process holds the lock. The descriptor stays open until the
    // child exits, which also drops the lock.
    char done = fd >= 0 && (how != How::Locked || ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
    (void)::write(locked[1], &done, 1);
    (void)::read(release[0], &done, 1);
    ::_exit(0);
  }
  ::close(locked[1]);
  ::close(release[0]);
  release_ = release[1];
  char done = '0';
  const bool told = ::read(locked[0], &done, 1) == 1;
  ::close(locked[0]);
  // A child that dies before answering closes its end of the pipe, so the read returns 0 and told
  // is false.
  if (!told || done != '1') {
    throw std::runtime_error("the other process could not hold the file");
  }
}

// The byte is needed: the child has its own copy of the write end, so closing this one alone would
// not end its read. Waiting for the child's exit means the file is released once the destructor
// returns.
HeldElsewhere::~HeldElsewhere() {
  const char go = 'x';
  (void)::write(release_, &go, 1);
  ::close(release_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace folder_sync_test
