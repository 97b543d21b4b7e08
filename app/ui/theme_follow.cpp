#include "app/ui/theme_follow.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace {

// Calls its function when the watched widget's palette or style changes. A
// child of the widget, so it goes with it.
class ThemeWatcher final : public QObject {
  Q_OBJECT

 public:
  ThemeWatcher(QWidget* widget, std::function<void()> apply) : QObject(widget), apply_(std::move(apply)) {
    widget->installEventFilter(this);
  }

  void run() {
    // Applying may change the palette or style again; that is no new switch.
    if (running_) {
      return;
    }
    running_ = true;
    apply_();
    running_ = false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) {
      run();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> apply_;
  bool running_ = false;
};

void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

void followTheme(QWidget* widget, std::function<void()> apply) {
  auto* watcher = new ThemeWatcher(widget, std::move(apply));
  watcher->run();
}

void setThemedStyleSheet(QWidget* widget, std::function<QString(const AppTheme&)> sheet) {
  followTheme(widget, [widget, sheet = std::move(sheet)] {
    const QString written = sheet(AppDesign::current());
    // Setting the same sheet again would repolish for nothing.
    if (widget->styleSheet() != written) {
      widget->setStyleSheet(written);
    }
  });
}

void setTextRole(QWidget* widget, ColorRole role) {
  widget->setProperty(AppTheme::kTextRoleProperty, colorRoleName(role));
  repolish(widget);
}

void setButtonLook(QWidget* button, const QString& look) {
  button->setProperty("appButton", look);
  repolish(button);
}

void setSurfaceRole(QWidget* widget, ColorRole role, qreal opacity) {
  widget->setAutoFillBackground(true);
  followTheme(widget, [widget, role, opacity] {
    // The whole palette of the theme in effect, its background the role's: the
    // widgets inside it (text painted by hand included) read their colours
    // from it, and it is written again at every switch.
    const AppTheme& theme = AppDesign::current();
    QPalette palette = theme.palette();
    palette.setColor(QPalette::Window, withOpacity(theme.colors.role(role), opacity));
    if (widget->palette() != palette) {
      widget->setPalette(palette);
    }
  });
}

void setThemedPixmap(QLabel* label, AppIcon icon, ColorRole role, int size) {
  followTheme(label, [label, icon, role, size] {
    label->setPixmap(appIcon(icon, AppDesign::current().colors.role(role), size).pixmap(size, size));
  });
}

#include "theme_follow.moc"
