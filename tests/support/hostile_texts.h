#pragma once

#include <vector>

#include <QString>

// Texts that a careless road through a widget changes: every editor, dialog
// and label that holds outside text is driven with each of them.
namespace hostile_texts {

struct Case {
  const char* name;
  QString text;
};

// A stored text longer than a line field's default limit of 32,767 units.
inline QString longText() { return QStringLiteral("가나다라마").repeated(8000); }

inline const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"no-break space", QStringLiteral("두\u00A0칸 사이")},
      {"line separator", QStringLiteral("첫 줄\u2028둘째 줄")},
      {"paragraph separator", QStringLiteral("첫 문단\u2029둘째 문단")},
      {"CR LF", QStringLiteral("첫 줄\r\n둘째 줄\r\n")},
      {"lone CR", QStringLiteral("첫 줄\r둘째 줄")},
      {"leading U+FEFF", QStringLiteral("\uFEFF머리")},
      {"ampersand", QStringLiteral("R&D 계획")},
      {"percent", QStringLiteral("%1 완료 %2")},
      {"placeholder", QStringLiteral("할 일 [*] 정리")},
      {"emoji", QStringLiteral("\U0001F600 앞뒤 \U0001F600")},
      {"everything", QStringLiteral("\uFEFF&%1[*]\u00A0\u2028\u2029\r\n\r\U0001F600")},
      {"40,000 characters", longText()},
  };
  return all;
}

inline QString byName(const char* name) {
  for (const Case& c : cases()) {
    if (QString::fromUtf8(c.name) == QString::fromUtf8(name)) {
      return c.text;
    }
  }
  return {};
}

// What the screen audit puts wherever a screen shows vault or user text: a
// 300-character word that cannot break, "&", "%1", emoji, a line feed and a
// line separator; at over 120 characters it is also the longest vault name.
inline QString screenText() {
  return QString(300, u'a') + QStringLiteral(" &%1 \U0001F600 이름\n둘째 줄\u2028셋째 줄");
}

// The cases that fit on one line.
inline std::vector<Case> oneLineCases() {
  std::vector<Case> line;
  for (const Case& c : cases()) {
    if (!c.text.contains(QLatin1Char('\n')) && !c.text.contains(QLatin1Char('\r')) && !c.text.contains(QChar(0x2028)) &&
        !c.text.contains(QChar(0x2029))) {
      line.push_back(c);
    }
  }
  return line;
}

}  // namespace hostile_texts
