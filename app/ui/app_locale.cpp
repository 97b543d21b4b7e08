#include "app/ui/app_locale.h"

#include <cstring>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

struct StandardText {
  const char* context;
  const char* source;
  const char* korean;
};

// The texts of the standard buttons, as Qt's platform themes and its file
// dialog ask for them. Qt's own translations cover these too, but not every
// machine has them, so the buttons never depend on them.
constexpr StandardText kStandardTexts[] = {
    {"QPlatformTheme", "OK", "확인"},
    {"QPlatformTheme", "Save", "저장"},
    {"QPlatformTheme", "Save All", "모두 저장"},
    {"QPlatformTheme", "Open", "열기"},
    {"QPlatformTheme", "&Yes", "예(&Y)"},
    {"QPlatformTheme", "Yes to &All", "모두 예(&A)"},
    {"QPlatformTheme", "&No", "아니요(&N)"},
    {"QPlatformTheme", "N&o to All", "모두 아니요(&O)"},
    {"QPlatformTheme", "Abort", "중단"},
    {"QPlatformTheme", "Retry", "다시 시도"},
    {"QPlatformTheme", "Ignore", "무시"},
    {"QPlatformTheme", "Close", "닫기"},
    {"QPlatformTheme", "Cancel", "취소"},
    {"QPlatformTheme", "Discard", "버리기"},
    {"QPlatformTheme", "Help", "도움말"},
    {"QPlatformTheme", "Apply", "적용"},
    {"QPlatformTheme", "Reset", "초기화"},
    {"QPlatformTheme", "Restore Defaults", "기본값 복원"},
    {"QGnomeTheme", "&OK", "확인(&O)"},
    {"QGnomeTheme", "&Save", "저장(&S)"},
    {"QGnomeTheme", "&Cancel", "취소(&C)"},
    {"QGnomeTheme", "&Close", "닫기(&C)"},
    {"QGnomeTheme", "Close without Saving", "저장하지 않고 닫기"},
    {"QFileDialog", "&Open", "열기(&O)"},
    {"QFileDialog", "&Save", "저장(&S)"},
    {"QFileDialog", "&Choose", "선택(&C)"},
};

class StandardTexts final : public QTranslator {
 public:
  using QTranslator::QTranslator;

  [[nodiscard]] bool isEmpty() const override { return false; }

  [[nodiscard]] QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                                  int /*n*/) const override {
    if (context == nullptr || source == nullptr) {
      return {};
    }
    for (const StandardText& text : kStandardTexts) {
      if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, source) == 0) {
        return QString::fromUtf8(text.korean);
      }
    }
    return {};
  }
};

}  // namespace

namespace app_locale {

void install() {
  static bool installed = false;
  QCoreApplication* app = QCoreApplication::instance();
  if (installed || app == nullptr) {
    return;
  }
  installed = true;
  QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
  // The system's Qt translations, where there are any, for the rest of Qt's
  // dialogs (the file dialog's labels and columns).
  auto* system = new QTranslator(app);
  if (system->load(QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(system);
  } else {
    delete system;
  }
  // Installed last, so it is asked first.
  QCoreApplication::installTranslator(new StandardTexts(app));
}

}  // namespace app_locale
