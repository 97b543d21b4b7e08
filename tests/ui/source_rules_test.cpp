// Rules the app's sources keep, checked over the source tree: each names a
// fault that once shipped.
#include <optional>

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

TEST(SourceRules, SignalsAreAwaitedThroughTheOneShotWait) {
  // QCoro's signal awaiter posts a resumption for every emission until the
  // first one runs: two emissions in one pass, or one racing its time limit,
  // resume a coroutine that has moved on or ended. signal_wait::next resumes once.
  const auto hits = find(QRegularExpression(QStringLiteral(R"(\bqCoro\s*\([^,;]+,\s*&)")));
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

TEST(SourceRules, MultiLineFieldsAndLengthLimitsGoThroughTheKit) {
  // toPlainText() turns U+00A0 into a blank and U+2028 into a line feed, and
  // setMaxLength counts UTF-16 units and cuts surrogate pairs.
  const auto hits = find(QRegularExpression(QStringLiteral(R"(\b(setPlainText|toPlainText|setMaxLength)\()")),
                         {QStringLiteral("ui/exact_text.cpp")});
  EXPECT_TRUE(hits.empty()) << listed(hits);
}

TEST(SourceRules, LineFieldsAreTheKitsOneLineFields) {
  // A bare QLineEdit keeps a pasted line break in a name or a query, and a
  // validator set on a kit field replaces the rule that keeps it one line.
  const auto hits = find(QRegularExpression(QStringLiteral(R"(\bnew\s+QLineEdit\b|\bsetValidator\s*\()")),
                         {QStringLiteral("ui/line_field.cpp")});
  EXPECT_TRUE(hits.empty()) << listed(hits);
}

TEST(SourceRules, WrappingLabelsAreTheKitsTextLabel) {
  // A word-wrapped QLabel cannot break a word wider than its line: one long
  // name makes the label, and every layout above it, as wide as the word.
  const auto hits = find(QRegularExpression(QStringLiteral(R"(\bsetWordWrap\s*\(\s*true\s*\))")),
                         {QStringLiteral("ui/text_label.cpp")});
  EXPECT_TRUE(hits.empty()) << listed(hits);
}

TEST(SourceRules, ScreensAskTheirQuestionsThroughTheKitsQuestion) {
  // A message box shows its title only in the window's title bar (nowhere
  // without a window manager), lets Enter press its default button, and runs
  // a nested event loop when shown with exec() or one of its static askers.
  // Screens ask through question_dialog::ask; only app/ui may know the box.
  std::vector<Hit> flagged;
  for (const Hit& hit : find(QRegularExpression(QStringLiteral(R"(\bQMessageBox\b)")))) {
    if (!hit.file.startsWith(QStringLiteral("ui/"))) {
      flagged.push_back(hit);
    }
  }
  EXPECT_TRUE(flagged.empty()) << listed(flagged);
}

// Labels built from outside text: a button, radio button, check box, tool
// button, action or menu item reads "&" as a mnemonic, and a window title
// drops "[*]". Their text is a literal or goes through the kit's helpers.
namespace labels {

// The arguments of the call whose "(" is at `open`, split at top-level commas.
QStringList arguments(const QString& text, qsizetype open) {
  QStringList args;
  QString current;
  int depth = 0;
  for (qsizetype i = open; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'"' || c == u'\'') {
      const qsizetype start = i;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == u'\\') {
          ++i;
        }
      }
      if (depth > 0) {
        current += text.mid(start, i - start + 1);
      }
      continue;
    }
    if (c == u'(' || c == u'[' || c == u'{') {
      if (depth++ == 0) {
        continue;
      }
    } else if (c == u')' || c == u']' || c == u'}') {
      if (--depth == 0) {
        if (!current.trimmed().isEmpty()) {
          args.append(current.trimmed());
        }
        return args;
      }
    } else if (c == u',' && depth == 1) {
      args.append(current.trimmed());
      current.clear();
      continue;
    }
    current += c;
  }
  return args;
}

// A literal, a choice between literals, a named constant, or text through the
// kit's helper.
bool isSafe(const QString& expression) {
  static const QRegularExpression helper(QStringLiteral(R"(^exact_text::(buttonText|windowTitle)\()"));
  static const QRegularExpression literal(QStringLiteral(R"re(QStringLiteral\("(?:[^"\\]|\\.)*"\)|QString\(\))re"));
  static const QRegularExpression constant(QStringLiteral(R"(^k[A-Z]\w*$)"));
  static const QRegularExpression choice(QStringLiteral(R"(^[^?]+\?(.+):(.+)$)"));
  static const QRegularExpression onlyJoins(QStringLiteral(R"(^[\s+()]*$)"));
  const QString e = expression.trimmed();
  if (helper.match(e).hasMatch() || constant.match(e).hasMatch()) {
    return true;
  }
  QString rest = e;
  rest.replace(literal, QString());
  if (onlyJoins.match(rest).hasMatch()) {
    return true;
  }
  const QRegularExpressionMatch either = choice.match(e);
  return either.hasMatch() && isSafe(either.captured(1)) && isSafe(either.captured(2));
}

bool isIcon(const QString& argument) {
  static const QRegularExpression icon(QStringLiteral(R"(^(appIcon\(|QIcon\b|\w*[iI]con\b))"));
  return icon.match(argument).hasMatch();
}

// Whether `name` is declared in `text` as a pointer (a parent widget, an
// action), or, with `types`, as a pointer to one of those types.
bool declaredPointer(const QString& text, const QString& name, const QString& types = QStringLiteral(R"(\w+)")) {
  const QString n = QRegularExpression::escape(name);
  const QRegularExpression declared(QStringLiteral(R"(\b(%1)\s*\*\s*(const\s+)?%2\b(?!\s*\())").arg(types, n));
  const QRegularExpression made(QStringLiteral(R"(\bauto\s*\*\s*%1\s*=\s*new\s+(%2)\b)").arg(n, types));
  return declared.match(text).hasMatch() || made.match(text).hasMatch();
}

bool isParent(const QString& text, const QString& argument) {
  // A name or a member (`strip.controls`) declared as a pointer.
  static const QRegularExpression name(QStringLiteral(R"(^(?:\w+(?:\.|->))*(\w+)$)"));
  const QRegularExpressionMatch m = name.match(argument);
  return argument == u"this" || argument == u"nullptr" || (m.hasMatch() && declaredPointer(text, m.captured(1)));
}

struct Finding {
  qsizetype offset = 0;
  QString call;
};

// Every label sink in `text` (one source file, with its header appended)
// whose text is not safe.
std::vector<Finding> unsafeLabels(const QString& text) {
  static const QString buttonTypes =
      QStringLiteral("QPushButton|QRadioButton|QCheckBox|QToolButton|QAbstractButton|QAction");
  static const QRegularExpression constructor(
      QStringLiteral(R"(\bnew\s+(QPushButton|QRadioButton|QCheckBox|QToolButton|QAction)\s*\()"));
  static const QRegularExpression method(
      QStringLiteral(R"((?:\b(\w+)\s*(?:->|\.)\s*)?\b(setText|addButton|addAction|addMenu|setWindowTitle)\s*\()"));
  std::vector<Finding> findings;
  const auto check = [&](qsizetype offset, const QString& call, const std::optional<QString>& argument) {
    if (argument && !isSafe(*argument)) {
      findings.push_back({offset, call});
    }
  };
  for (auto it = constructor.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QStringList args = arguments(text, m.capturedEnd() - 1);
    std::optional<QString> label;
    if (!args.isEmpty() && isIcon(args[0])) {
      if (args.size() >= 2 && !isParent(text, args[1])) {
        label = args[1];
      }
    } else if (args.size() >= 2 || (args.size() == 1 && !isParent(text, args[0]))) {
      label = args[0];
    }
    check(m.capturedStart(), m.captured(0), label);
  }
  for (auto it = method.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString receiver = m.captured(1);
    const QString name = m.captured(2);
    const QStringList args = arguments(text, m.capturedEnd() - 1);
    if (args.isEmpty()) {
      continue;
    }
    std::optional<QString> label;
    if (name == u"setText") {
      if (!receiver.isEmpty() && declaredPointer(text, receiver, buttonTypes)) {
        label = args[0];
      }
    } else if (name == u"setWindowTitle") {
      label = args[0];
    } else if (name == u"addButton") {
      // QDialogButtonBox and QMessageBox take a text and a role; a button
      // group takes a button.
      if (args.size() == 2 && args[1].contains(QStringLiteral("Role"))) {
        label = args[0];
      }
    } else if (isIcon(args[0])) {
      if (args.size() >= 2 && !args[1].contains(QStringLiteral("Position"))) {
        label = args[1];
      }
    } else if (!(args.size() == 1 && isParent(text, args[0]))) {
      label = args[0];
    }
    check(m.capturedStart(), m.captured(0), label);
  }
  return findings;
}

}  // namespace labels

TEST(SourceRules, TheLabelRuleFlagsOutsideTextAndPassesLiterals) {
  struct Case {
    const char* source;
    bool flagged;
  };
  const Case cases[] = {
      {R"(auto* b = new QPushButton(vault.name, this);)", true},
      {R"(auto* b = new QPushButton(name);)", true},
      {R"(QWidget* list_; auto* b = new QPushButton(list_);)", false},
      {R"(auto* b = new QPushButton(appIcon(AppIcon::Back, ColorRole::OnSurface), options_.backLabel);)", true},
      {R"(auto* b = new QPushButton(QStringLiteral("취소"), this);)", false},
      {R"(auto* b = new QRadioButton(exact_text::buttonText(vault.name), list);)", false},
      {R"(auto* c = new QCheckBox(label + QStringLiteral(" 허용"));)", true},
      {R"(QPushButton* save_; save_->setText(state.label());)", true},
      {R"(QLabel* title_; title_->setText(state.label());)", false},
      {R"(save_->setText(s.saving() ? QStringLiteral("저장 중…") : QStringLiteral("저장"));  QPushButton* save_;)",
       false},
      {R"(QAction* a = menu->addAction(item.label);)", true},
      {R"(QAction* a = menu->addAction(appIcon(x), label);)", true},
      {R"(search_->addAction(appIcon(AppIcon::Search, r), QLineEdit::LeadingPosition);)", false},
      {R"(buttons->addButton(request.confirmLabel, QDialogButtonBox::AcceptRole);)", true},
      {R"(group->addButton(row, i);)", false},
      {R"(dialog->setWindowTitle(draftTitle(draft));)", true},
      {R"(setWindowTitle(exact_text::windowTitle(form->dialogTitle()));)", false},
      {R"(setWindowTitle(kTitle);)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!labels::unsafeLabels(QString::fromUtf8(c.source)).empty(), c.flagged) << c.source;
  }
}

TEST(SourceRules, LabelsShowOutsideTextThroughTheHelpers) {
  const QString root = QStringLiteral(KORVID_SOURCE_DIR "/app/");
  std::string flagged;
  QDirIterator it(root, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    // Comment lines are blanked, so that offsets still give line numbers.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines) {
      if (line.trimmed().startsWith(QStringLiteral("//"))) {
        line.fill(QLatin1Char(' '));
      }
    }
    QString text = lines.join(QLatin1Char('\n'));
    const qsizetype sourceSize = text.size();
    // Members are declared in the header.
    QFile header(path.left(path.size() - 4) + QStringLiteral(".h"));
    if (header.open(QIODevice::ReadOnly)) {
      text += QLatin1Char('\n') + QString::fromUtf8(header.readAll());
    }
    for (const labels::Finding& finding : labels::unsafeLabels(text)) {
      if (finding.offset >= sourceSize) {
        continue;  // the header is there for its declarations
      }
      const int line = static_cast<int>(text.left(finding.offset).count(QLatin1Char('\n'))) + 1;
      flagged +=
          path.mid(root.size()).toStdString() + ":" + std::to_string(line) + ": " + finding.call.toStdString() + "\n";
    }
  }
  EXPECT_TRUE(flagged.empty()) << flagged;
}
}  // namespace
