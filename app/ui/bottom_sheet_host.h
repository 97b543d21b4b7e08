#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

class QScrollArea;

#include <qcoro/qcorotask.h>

#include "app/ui/focus_return.h"

// Shows one sheet at a time at the bottom of its parent over a scrim, at most
// kMaxSheetWidth wide and as tall as it asks (its height for the width it
// gets, where it has one), up to the parent's height. A sheet that cannot
// shrink to the parent's height without its rows lying over one another
// scrolls as a whole, and the control that takes the focus is scrolled into
// view. open()
// is awaited for the sheet's result: the value given to finish(), or an
// invalid QVariant when the sheet was dismissed (the scrim, Escape, a newer
// sheet, or the host going away). No nested event loop runs. Like a dialog,
// the sheet belongs to the keyboard while it is open: it takes the focus,
// Tab and Shift+Tab go round its own controls, and once it closes the focus
// goes back to the control that had it before.
class BottomSheetHost final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxSheetWidth = 640;
  static constexpr qreal kScrimOpacity = 0.32;

  explicit BottomSheetHost(QWidget* parent);
  ~BottomSheetHost() override;

  // Takes the sheet; it is deleted when it closes.
  QCoro::Task<QVariant> open(QWidget* sheet);
  // Closes the open sheet with this result.
  void finish(const QVariant& result);
  [[nodiscard]] bool isOpen() const { return !sheet_.isNull(); }
  [[nodiscard]] QWidget* sheet() const { return sheet_; }

 signals:
  void finished(const QVariant& result);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  // The sheet's controls that Tab reaches, in their order.
  [[nodiscard]] QList<QWidget*> stops() const;

  // Holds the open sheet and scrolls it where the parent is too short.
  QScrollArea* frame_;
  QPointer<QWidget> sheet_;
  focus_return::Opener opener_;
};
