#include "app/ui/eliding_combo_box.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "app/ui/plain_tooltip.h"

namespace {

// The face asks for room for this many characters, whatever its choices.
constexpr int kLeastCharacters = 12;

// On one line: a line break inside a choice reads as a space on the face.
QString oneLine(QString text) {
  for (QChar& c : text) {
    if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      c = u' ';
    }
  }
  return text;
}

}  // namespace

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(kLeastCharacters);
  // The list that opens cuts its rows at its edge too.
  view()->setTextElideMode(Qt::ElideRight);
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) { setPlainToolTip(this, text); });
}

int ElidingComboBox::textRoom() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  if (!option.currentIcon.isNull()) {
    field.setLeft(field.left() + option.iconSize.width() + 4);
  }
  return std::max(0, field.width() - 2);
}

QString ElidingComboBox::shownText() const {
  return fontMetrics().elidedText(oneLine(currentText()), Qt::ElideRight, textRoom());
}

void ElidingComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = shownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
