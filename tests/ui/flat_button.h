#pragma once

#include <QAbstractButton>
#include <QPainter>
#include <QString>

#include "app/ui/focus_ring.h"

namespace ui_test {

// A button that paints the same whether or not it has the focus.
class FlatButton final : public QAbstractButton {
 public:
  explicit FlatButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("보내기"));
    setProperty(focus_ring::kPaintsOwn, true);
  }
  [[nodiscard]] QSize sizeHint() const override { return {80, 32}; }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::darkCyan); }
};

}  // namespace ui_test
