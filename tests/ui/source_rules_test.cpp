// Rules the app's sources keep, checked over the source tree: each names a
// fault that once shipped.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "qt_printers.h"

namespace {

struct Hit {
  QString file;
  int line = 0;
  QString text;
};

// Every line of app/'s C++ sources that `pattern` finds, except in `allowed`
// (paths relative to app/) and in line comments.
std::vector<Hit> find(const QRegularExpression& pattern, const QStringList& allowed = {}) {
  const QString root = QStringLiteral(KORVID_SOURCE_DIR "/app/");
  std::vector<Hit> hits;
  QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = path.mid(root.size());
    if (allowed.contains(relative)) {
      continue;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << path.toStdString();
      continue;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
      if (!lines[i].trimmed().startsWith(QStringLiteral("//")) && pattern.match(lines[i]).hasMatch()) {
        hits.push_back({relative, i + 1, lines[i].trimmed()});
      }
    }
  }
  return hits;
}

std::string listed(const std::vector<Hit>& hits) {
  std::string text;
  for (const Hit& hit : hits) {
    text += hit.file.toStdString() + ":" + std::to_string(hit.line) + ": " + hit.text.toStdString() + "\n";
  }
  return text;
}

TEST(SourceRules, OnlyTheDialogHelperAwaitsADialogsEnd) {
  // A queued wake-up on `finished` dies with a dialog deleted on close, and
  // none comes when the parent goes: the helper in app/ui waits for both.
  const auto hits = find(QRegularExpression(QStringLiteral(R"(\b\w*(Dialog|MessageBox)::finished\b)")),
                         {QStringLiteral("ui/dialog_end.cpp")});
  EXPECT_TRUE(hits.empty()) << listed(hits);
}

TEST(SourceRules, NoPatternEndsInADollar) {
  // "$" also matches before a final line feed: "1234\n" would pass for
  // "^[0-9]{4}$". Whole texts end in "\z".
  const auto hits = find(QRegularExpression(QStringLiteral(R"re(\$\)?"\s*\))re")));
  EXPECT_TRUE(hits.empty()) << listed(hits);
}

TEST(SourceRules, TooltipsWithTextFromAnywhereAreSetAsPlainText) {
  // Qt shows a tooltip that looks like HTML as rich text; anything but a
  // literal goes through setPlainToolTip.
  const QRegularExpression call(QStringLiteral(R"(\bsetToolTip\()"));
  const QRegularExpression literal(QStringLiteral(R"(\bsetToolTip\((QStringLiteral\("[^"]*"\)|QString\(\))\);)"));
  std::vector<Hit> flagged;
  for (const Hit& hit : find(call, {QStringLiteral("ui/plain_tooltip.cpp")})) {
    if (!literal.match(hit.text).hasMatch()) {
      flagged.push_back(hit);
    }
  }
  EXPECT_TRUE(flagged.empty()) << listed(flagged);
}

}  // namespace
