// The real helper, run as a child process on real files.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/file_move.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

// The user the helper runs as when a test needs the file system's permissions
// to hold for it: root passes every permission check.
constexpr uid_t kOrdinaryUser = 65534;

bool runsAsRoot() { return ::geteuid() == 0; }

enum class As { thisUser, ordinaryUser };

int runHelper(const QStringList& arguments, As as = As::thisUser) {
  QProcess process;
  if (as == As::ordinaryUser && runsAsRoot()) {
    process.setChildProcessModifier([] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryUser) != 0 || ::setuid(kOrdinaryUser) != 0) {
        ::_exit(126);
      }
    });
  }
  process.start(QStringLiteral(FILEMOVE_EXECUTABLE), arguments);
  if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << "filemove did not end normally";
    return -1;
  }
  EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
  EXPECT_TRUE(process.readAllStandardError().isEmpty());
  return process.exitCode();
}

void write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// The file's content, or nothing when there is no file.
std::optional<QByteArray> contentOf(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  return file.readAll();
}

enum class Destination {
  none,
  file,
  // A file without its owner's write permission: the read-only attribute.
  readOnlyFile,
  folder,
  underAFile,
  // In a folder that does not exist.
  inMissingFolder,
  // A second name of the source file.
  linkOfSource,
  // The source's own name, spelled another way.
  sourceItself,
  // A free name in the source's folder, reached through a symbolic link to it.
  throughALinkedFolder,
};

struct Case {
  const char* name;
  // The command (or nothing) put before the source and destination paths.
  QStringList leadingArguments;
  bool sourceExists;
  Destination destination;
  int expectedCode;
  bool moves;
  // When set, the whole argument list, with "SRC" and "DST" standing for the paths.
  std::optional<QStringList> wholeArguments = std::nullopt;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const QByteArray kSource = "new content";
const QByteArray kOld = "old content";

class FileMoveCases : public ::testing::TestWithParam<Case> {};

TEST_P(FileMoveCases, ExitCodeAndFiles) {
  const Case& c = GetParam();
  test_support::TempFolder folder;
  const QString source = folder.file(QStringLiteral("source.tmp"));
  QString destination = folder.file(QStringLiteral("state.json"));
  if (c.sourceExists) {
    write(source, kSource);
  }
  switch (c.destination) {
    case Destination::none:
      break;
    case Destination::file:
      write(destination, kOld);
      break;
    case Destination::readOnlyFile:
      write(destination, kOld);
      ASSERT_TRUE(QFile::setPermissions(destination, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
      break;
    case Destination::folder:
      folder.makeFolder(QStringLiteral("state.json"));
      break;
    case Destination::underAFile:
      write(destination, kOld);
      destination += QStringLiteral("/inner.json");
      break;
    case Destination::inMissingFolder:
      destination = folder.file(QStringLiteral("missing/state.json"));
      break;
    case Destination::linkOfSource:
      ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()), 0);
      break;
    case Destination::sourceItself:
      destination = folder.path() + QStringLiteral("/./source.tmp");
      break;
    case Destination::throughALinkedFolder:
      ASSERT_TRUE(QFile::link(folder.path(), folder.file(QStringLiteral("linked"))));
      destination = folder.file(QStringLiteral("linked/state.json"));
      break;
  }

  QStringList arguments;
  if (c.wholeArguments) {
    for (const QString& argument : *c.wholeArguments) {
      arguments << (argument == QStringLiteral("SRC")   ? source
                    : argument == QStringLiteral("DST") ? destination
                                                        : argument);
    }
  } else {
    arguments << c.leadingArguments << source << destination;
  }

  EXPECT_EQ(runHelper(arguments), c.expectedCode);

  const QString finalName = folder.file(QStringLiteral("state.json"));
  if (c.moves) {
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(contentOf(finalName), kSource);
  } else {
    EXPECT_EQ(contentOf(source), c.sourceExists ? std::optional(kSource) : std::nullopt);
    if (c.destination == Destination::file || c.destination == Destination::readOnlyFile ||
        c.destination == Destination::underAFile) {
      EXPECT_EQ(contentOf(finalName), kOld);
    } else if (c.destination == Destination::folder) {
      EXPECT_TRUE(QFileInfo(finalName).isDir());
    } else if (c.destination == Destination::linkOfSource) {
      EXPECT_EQ(contentOf(finalName), kSource);
    } else {
      EXPECT_FALSE(QFileInfo::exists(finalName));
    }
  }
}

const QString kReplace = QStringLiteral("replace");
const QString kPublish = QStringLiteral("publish");

INSTANTIATE_TEST_SUITE_P(
    Table, FileMoveCases,
    ::testing::Values(
        Case{"NoArguments", {}, true, Destination::file, 87, false, QStringList{}},
        Case{"OnlyTwoArguments", {}, true, Destination::file, 87, false, QStringList{kReplace, QStringLiteral("SRC")}},
        Case{"FourArguments",
             {},
             true,
             Destination::file,
             87,
             false,
             QStringList{kReplace, QStringLiteral("SRC"), QStringLiteral("DST"), QStringLiteral("extra")}},
        Case{"CapitalisedReplace", {QStringLiteral("Replace")}, true, Destination::file, 87, false},
        Case{"UpperCaseReplace", {QStringLiteral("REPLACE")}, true, Destination::none, 87, false},
        Case{"CapitalisedPublish", {QStringLiteral("Publish")}, true, Destination::none, 87, false},
        Case{"UnknownCommand", {QStringLiteral("move")}, true, Destination::none, 87, false},
        Case{"ReplaceOntoExisting", {kReplace}, true, Destination::file, 0, true},
        Case{"ReplaceToFreeName", {kReplace}, true, Destination::none, 0, true},
        Case{"ReplaceOntoALinkOfTheSource", {kReplace}, true, Destination::linkOfSource, 0, true},
        Case{"ReplaceOntoTheSourceItself", {kReplace}, true, Destination::sourceItself, 0, false},
        Case{"ReplaceThroughALinkedFolder", {kReplace}, true, Destination::throughALinkedFolder, 0, true},
        Case{"PublishThroughALinkedFolder", {kPublish}, true, Destination::throughALinkedFolder, 0, true},
        Case{"PublishOntoALinkOfTheSource", {kPublish}, true, Destination::linkOfSource, 183, false},
        Case{"PublishOntoExisting", {kPublish}, true, Destination::file, 183, false},
        Case{"PublishToFreeName", {kPublish}, true, Destination::none, 0, true},
        Case{"ReplaceMissingSource", {kReplace}, false, Destination::file, 2, false},
        Case{"PublishMissingSource", {kPublish}, false, Destination::none, 2, false},
        Case{"ReplaceOntoFolder", {kReplace}, true, Destination::folder, 5, false},
        // A read-only file is never replaced, whoever runs the helper.
        Case{"ReplaceOntoAReadOnlyFile", {kReplace}, true, Destination::readOnlyFile, 5, false},
        Case{"PublishOntoAReadOnlyFile", {kPublish}, true, Destination::readOnlyFile, 183, false},
        Case{"DestinationUnderAFile", {kReplace}, true, Destination::underAFile, 3, false},
        // A folder missing on the way is a path not found, not a missing file.
        Case{"ReplaceIntoAMissingFolder", {kReplace}, true, Destination::inMissingFolder, 3, false},
        Case{"PublishIntoAMissingFolder", {kPublish}, true, Destination::inMissingFolder, 3, false},
        Case{"MissingSourceIntoAMissingFolder", {kReplace}, false, Destination::inMissingFolder, 2, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A source that is a symbolic link moves as the link itself, as a rename moves
// it, whether or not its target exists; the target is left as it was. A named
// pipe moves as its name at once, without waiting for a writer. A read-only
// source moves like any other.
TEST(FileMove, ALinkANamedPipeOrAReadOnlySourceMovesItself) {
  enum class Source { linkToNothing, linkToAFile, namedPipe, readOnlyFile };
  const struct {
    const char* name;
    Source source;
    QString command;
    bool destinationExists;
  } cases[] = {
      {"a dangling link replacing a file", Source::linkToNothing, kReplace, true},
      {"a dangling link published", Source::linkToNothing, kPublish, false},
      {"a link to a file replacing a file", Source::linkToAFile, kReplace, true},
      {"a named pipe replacing a file", Source::namedPipe, kReplace, true},
      {"a named pipe published", Source::namedPipe, kPublish, false},
      {"a read-only file replacing a file", Source::readOnlyFile, kReplace, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    const QString source = folder.file(QStringLiteral("source.tmp"));
    const QString destination = folder.file(QStringLiteral("state.json"));
    const QString target = folder.file(QStringLiteral("target.json"));
    if (c.destinationExists) {
      write(destination, kOld);
    }
    if (c.source == Source::readOnlyFile) {
      write(source, kSource);
      ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner));
    } else if (c.source == Source::namedPipe) {
      ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    } else {
      if (c.source == Source::linkToAFile) {
        write(target, kSource);
      }
      ASSERT_TRUE(QFile::link(target, source));
    }
    EXPECT_EQ(runHelper({c.command, source, destination}), 0);
    EXPECT_FALSE(QFileInfo(source).exists() || QFileInfo(source).isSymLink());
    if (c.source == Source::readOnlyFile) {
      EXPECT_EQ(contentOf(destination), kSource);
      continue;
    }
    if (c.source == Source::namedPipe) {
      struct stat info {};
      EXPECT_TRUE(::lstat(QFile::encodeName(destination).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
      continue;
    }
    EXPECT_TRUE(QFileInfo(destination).isSymLink());
    EXPECT_EQ(QFileInfo(destination).symLinkTarget(), target);
    EXPECT_EQ(contentOf(target), c.source == Source::linkToAFile ? std::optional(kSource) : std::nullopt);
  }
}

// Moved onto its own name, spelled another way, a read-only file is not a
// file to replace: nothing happens and the move succeeds, as for any file.
TEST(FileMove, AReadOnlyFileMovedOntoItsOwnNameStays) {
  test_support::TempFolder folder;
  const QString source = folder.file(QStringLiteral("source.tmp"));
  write(source, kSource);
  ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner));
  EXPECT_EQ(runHelper({kReplace, source, folder.path() + QStringLiteral("/./source.tmp")}), 0);
  EXPECT_EQ(contentOf(source), kSource);
}

// A source whose folder does not exist: the path is not found, as on Windows.
TEST(FileMove, ASourceInAMissingFolderIsAPathNotFound) {
  test_support::TempFolder folder;
  const QString destination = folder.file(QStringLiteral("state.json"));
  write(destination, kOld);
  for (const QString& command : {kReplace, kPublish}) {
    EXPECT_EQ(runHelper({command, folder.file(QStringLiteral("missing/source.tmp")), destination}), 3)
        << command.toStdString();
    EXPECT_EQ(contentOf(destination), kOld);
  }
}

// Another file system: the move is never done by copying.
TEST(FileMove, AnotherFileSystemFailsAndKeepsTheSource) {
  QTemporaryDir other(QStringLiteral("/dev/shm/filemove-test-XXXXXX"));
  test_support::TempFolder folder;
  struct stat here {};
  struct stat there {};
  if (!other.isValid() || ::stat(QFile::encodeName(folder.path()).constData(), &here) != 0 ||
      ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system to move to";
  }
  const QString source = folder.file(QStringLiteral("source.tmp"));
  write(source, kSource);
  for (const QString& command : {kReplace, kPublish}) {
    const QString destination = other.filePath(QStringLiteral("state.json"));
    EXPECT_EQ(runHelper({command, source, destination}), 17) << command.toStdString();
    EXPECT_EQ(contentOf(source), kSource);
    EXPECT_FALSE(QFileInfo::exists(destination));
  }
}

// A folder takes a free name with either command, but never replaces anything
// that has the name, folder or file, and never moves into itself; whatever the
// file system can do, both commands answer alike.
TEST(FileMove, AFolderTakesOnlyAFreeName) {
  enum class Target { freeName, emptyFolder, file, ownSubfolder, itself };
  const struct {
    const char* name;
    QString command;
    Target target;
    int expectedCode;
  } cases[] = {
      {"replace to a free name", kReplace, Target::freeName, 0},
      {"publish to a free name", kPublish, Target::freeName, 0},
      {"replace onto an empty folder", kReplace, Target::emptyFolder, 5},
      {"publish onto an empty folder", kPublish, Target::emptyFolder, 183},
      {"replace onto a file", kReplace, Target::file, 5},
      {"replace into its own subfolder", kReplace, Target::ownSubfolder, 87},
      {"publish into its own subfolder", kPublish, Target::ownSubfolder, 87},
      {"replace onto its own name", kReplace, Target::itself, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    const QString source = folder.makeFolder(QStringLiteral("source.d"));
    write(source + QStringLiteral("/inner"), kSource);
    QString destination = folder.file(QStringLiteral("state.d"));
    switch (c.target) {
      case Target::freeName:
        break;
      case Target::emptyFolder:
        folder.makeFolder(QStringLiteral("state.d"));
        break;
      case Target::file:
        write(destination, kOld);
        break;
      case Target::ownSubfolder:
        destination = source + QStringLiteral("/sub");
        break;
      case Target::itself:
        destination = folder.path() + QStringLiteral("/./source.d");
        break;
    }
    EXPECT_EQ(runHelper({c.command, source, destination}), c.expectedCode);
    const bool moved = c.expectedCode == 0 && c.target == Target::freeName;
    EXPECT_EQ(contentOf(source + QStringLiteral("/inner")), moved ? std::nullopt : std::optional(kSource));
    EXPECT_EQ(contentOf(destination + QStringLiteral("/inner")),
              moved || c.target == Target::itself ? std::optional(kSource) : std::nullopt);
    if (c.target == Target::emptyFolder) {
      EXPECT_TRUE(QFileInfo(destination).isDir());
    } else if (c.target == Target::file) {
      EXPECT_EQ(contentOf(destination), kOld);
    }
  }
}

// As an ordinary user, permissions hold: a move the system allows is done,
// flushed and reported done, even where the helper cannot read the file or a
// folder to flush it; a move the system refuses is reported failed with
// nothing moved. Never the one reported as the other.
TEST(FileMove, AsAnOrdinaryUserAMoveIsReportedDoneExactlyWhenItIsDone) {
  const struct {
    const char* name;
    QFile::Permissions sourceMode;
    QFile::Permissions sourceFolderMode;
    QFile::Permissions destinationFolderMode;
    // Whether the two names lie in one folder.
    bool oneFolder;
    bool moves;
  } cases[] = {
      {"an unreadable source",
       QFile::WriteOwner,
       QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner,
       {},
       true,
       true},
      {"a source without any permission", {}, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, {}, true, true},
      {"a destination folder it cannot read", QFile::ReadOwner | QFile::WriteOwner,
       QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, QFile::WriteOwner | QFile::ExeOwner, false, true},
      {"a source folder it cannot read", QFile::ReadOwner | QFile::WriteOwner, QFile::WriteOwner | QFile::ExeOwner,
       QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, false, true},
      {"nothing it can read on the way",
       {},
       QFile::WriteOwner | QFile::ExeOwner,
       QFile::WriteOwner | QFile::ExeOwner,
       false,
       true},
      {"a destination folder it cannot write", QFile::ReadOwner | QFile::WriteOwner,
       QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, QFile::ReadOwner | QFile::ExeOwner, false, false},
  };
  for (const auto& c : cases) {
    for (const QString& command : {kReplace, kPublish}) {
      SCOPED_TRACE(std::string(c.name) + " " + command.toStdString());
      test_support::TempFolder folder;
      const QString sourceFolder = folder.makeFolder(QStringLiteral("from"));
      const QString destinationFolder = c.oneFolder ? sourceFolder : folder.makeFolder(QStringLiteral("to"));
      const QString source = sourceFolder + QStringLiteral("/source.tmp");
      const QString destination = destinationFolder + QStringLiteral("/state.json");
      write(source, kSource);
      if (command == kReplace) {
        write(destination, kOld);
      }
      if (runsAsRoot()) {
        for (const QString& path : {folder.path(), sourceFolder, destinationFolder, source, destination}) {
          if (QFileInfo::exists(path)) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOrdinaryUser, kOrdinaryUser), 0);
          }
        }
      }
      ASSERT_TRUE(QFile::setPermissions(source, c.sourceMode));
      ASSERT_TRUE(QFile::setPermissions(sourceFolder, c.sourceFolderMode));
      if (!c.oneFolder) {
        ASSERT_TRUE(QFile::setPermissions(destinationFolder, c.destinationFolderMode));
      }

      const int code = runHelper({command, source, destination}, As::ordinaryUser);

      // Looked at with every permission back, whoever runs the test.
      const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
      ASSERT_TRUE(QFile::setPermissions(sourceFolder, all));
      ASSERT_TRUE(QFile::setPermissions(destinationFolder, all));
      const bool sourceGone = !QFileInfo::exists(source);
      if (QFileInfo::exists(destination)) {
        ASSERT_TRUE(QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner));
      }
      EXPECT_EQ(code, c.moves ? 0 : 5);
      EXPECT_EQ(sourceGone, c.moves);
      EXPECT_EQ(contentOf(destination), c.moves               ? std::optional(kSource)
                                        : command == kReplace ? std::optional(kOld)
                                                              : std::nullopt);
    }
  }
}

// Every errno reaches the exit status as a small Windows code, never as itself.
TEST(FileMove, ErrnoMapsToWindowsCodes) {
  const std::pair<int, int> table[] = {
      {ENOENT, 2},       {ENOTDIR, 3},  {EACCES, 5},         {EPERM, 5},       {EISDIR, 5},   {EXDEV, 17}, {EROFS, 19},
      {ENOSPC, 112},     {EEXIST, 183}, {ENAMETOOLONG, 206}, {ENOTEMPTY, 145}, {EIO, 1},      {ELOOP, 1},  {EBUSY, 32},
      {EWOULDBLOCK, 33}, {EMFILE, 4},   {ENOMEM, 8},         {EINVAL, 87},     {EDQUOT, 112},
  };
  for (const auto& [error, code] : table) {
    EXPECT_EQ(platform::windowsErrorForErrno(error), code) << error;
  }
}

}  // namespace
