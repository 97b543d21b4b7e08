/*
 * Shows one frameless window and ends once that window has painted, so its run time covers start,
 * first frame and exit.
 */
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Quits after its first paint has been delivered.
class Window final : public QWidget {
 public:
  Window() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!painted_) {
      painted_ = true;
      // The zero timer closes the window from the event loop, after this paint has returned.
      QTimer::singleShot(0, this, &QWidget::close);
    }
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  Window window;
  window.setWindowTitle(QStringLiteral("minimal"));
  window.setGeometry(10, 10, 1280, 720);
  window.show();
  return QApplication::exec();
}
