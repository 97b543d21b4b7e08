#pragma once

#include <optional>

#include <QObject>
#include <QString>

// The value types through which the rest of the app talks to the Markdown
// reader. Positions inside texts are UTF-16 code units; lines that leave the
// reader are 1-based source lines.

// A text range: start inclusive, end exclusive.
struct TextRange {
  int start = 0;
  int end = 0;

  [[nodiscard]] bool isEmpty() const { return start >= end; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The fields a ReaderPreferences::copyWith replaces; unset fields are kept.
struct ReaderPreferencesChanges {
  std::optional<double> fontSize = std::nullopt;
  std::optional<double> lineHeight = std::nullopt;
  std::optional<double> proseWidth = std::nullopt;
  std::optional<bool> focusMode = std::nullopt;
};

// The reader's typography. The type does not clamp: the readers of stored
// data clamp into the bounds below.
class ReaderPreferences final {
 public:
  static constexpr double kDefaultFontSize = 16.0;
  static constexpr double kMinFontSize = 14.0;
  static constexpr double kMaxFontSize = 22.0;
  static constexpr double kDefaultLineHeight = 1.6;
  static constexpr double kMinLineHeight = 1.35;
  static constexpr double kMaxLineHeight = 2.0;
  static constexpr double kDefaultProseWidth = 720.0;
  static constexpr double kMinProseWidth = 560.0;
  static constexpr double kMaxProseWidth = 960.0;
  static constexpr bool kDefaultFocusMode = false;

  constexpr ReaderPreferences() = default;
  constexpr ReaderPreferences(double fontSize, double lineHeight, double proseWidth, bool focusMode)
      : fontSize_(fontSize), lineHeight_(lineHeight), proseWidth_(proseWidth), focusMode_(focusMode) {}

  // The four defaults.
  static const ReaderPreferences defaults;

  [[nodiscard]] double fontSize() const { return fontSize_; }
  [[nodiscard]] double lineHeight() const { return lineHeight_; }
  [[nodiscard]] double proseWidth() const { return proseWidth_; }
  [[nodiscard]] bool focusMode() const { return focusMode_; }

  [[nodiscard]] ReaderPreferences copyWith(const ReaderPreferencesChanges& changes = {}) const;

  friend bool operator==(const ReaderPreferences&, const ReaderPreferences&) = default;

 private:
  double fontSize_ = kDefaultFontSize;
  double lineHeight_ = kDefaultLineHeight;
  double proseWidth_ = kDefaultProseWidth;
  bool focusMode_ = kDefaultFocusMode;
};

inline constexpr ReaderPreferences ReaderPreferences::defaults{};

// A document to open from the reader.
struct DocumentTarget {
  QString source;  // the reader source id of the document
  std::optional<int> line;
  std::optional<int> endLine;
  std::optional<QString> revision;

  friend bool operator==(const DocumentTarget&, const DocumentTarget&) = default;
};

// One entry of a document's heading outline.
struct MarkdownHeading {
  QString text;   // the heading's visible text
  int line = 0;   // 1-based source line
  int level = 1;  // 1 to 6

  friend bool operator==(const MarkdownHeading&, const MarkdownHeading&) = default;
};

// One search hit: a never-empty range in the visible text of a source line.
struct MarkdownSearchMatch {
  int line = 0;  // 1-based source line
  TextRange range;

  friend bool operator==(const MarkdownSearchMatch&, const MarkdownSearchMatch&) = default;
};

// The workspace's command channel to the open reader. It keeps no state;
// listeners connect to findRequested and are called in the order they connected.
class ReaderCommandController final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Notifies every listener once, synchronously.
  void requestFind();

 signals:
  void findRequested();
};
