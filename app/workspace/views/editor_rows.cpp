/*
 * Builds a list row from a flat button that carries the title and subtitle labels, with an
 * optional remove button beside it. It keeps no state: what a press does is up to the two
 * callbacks.
 */
#include "app/workspace/views/editor_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/button_height.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/text_label.h"
#include "app/workspace/views/editor_dialog_frame.h"

namespace editor_widgets {

QWidget* listRow(const QString& title, const QStringList& subtitles, const std::function<void()>& onTap,
                 const QString& removeTip, const std::function<void()>& onRemove, QWidget* parent, const QString& key) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* body = new QPushButton(row);
  body->setObjectName(key);
  body->setFlat(true);
  // Without a tap callback the button is disabled, so the row still shows its text but takes
  // neither clicks nor focus.
  body->setEnabled(static_cast<bool>(onTap));
  // The face is labels, not the button's own words: assistive technology
  // reads the title as the row's name and the lines under it as its
  // description.
  body->setAccessibleName(title);
  body->setAccessibleDescription(subtitles.join(u'\n'));
  auto* lines = new QVBoxLayout(body);
  lines->addWidget(plainLabel(title, body));
  for (const QString& subtitle : subtitles) {
    lines->addWidget(plainLabel(subtitle, body));
  }
  // A push button's own size hint counts its text and icon, not the layout set inside it, and this
  // one has no text.
  button_height::fitContent(body);
  layout->addWidget(body, 1);
  if (onTap) {
    QObject::connect(body, &QPushButton::clicked, row, onTap);
  }
  if (onRemove) {
    auto* remove = new QToolButton(row);
    // Without a key the remove button stays unnamed too, rather than every such row sharing the
    // name "-remove".
    if (!key.isEmpty()) {
      remove->setObjectName(key + QStringLiteral("-remove"));
    }
    remove->setText(QStringLiteral("✕"));
    setPlainToolTip(remove, removeTip);
    layout->addWidget(remove);
    QObject::connect(remove, &QToolButton::clicked, row, onRemove);
  }
  return row;
}

}  // namespace editor_widgets
