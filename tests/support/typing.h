#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace typing {

// Types `text` into `widget` one character at a time, each as the key event a
// keyboard or an input method sends for it: QTest::keyClicks takes Latin-1
// only, so Hangul, emoji and separators go this way.
inline void type(QWidget* widget, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, units), Qt::NoModifier);
    i += units - 1;
  }
}

}  // namespace typing
