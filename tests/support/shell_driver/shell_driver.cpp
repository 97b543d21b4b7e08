// The real app under a driver, for end-to-end runs of korvid. The runner loads
// this library as its app; it calls the real app's entry point, acts on the
// real widgets found by their keys, and writes what it saw as JSON.
//
// Arguments: "--report FILE" (required); "--scenario NAME":
//   "start": wait for the workspace, report, close;
//   "read": wait for the workspace and the selected record in the reader,
//     report, close;
//   "open-records": also open every wiki record as a tab, wait for the
//     navigation save, report, close;
//   "reopen": wait for the failure view, report its text, press "다시 열기",
//     wait for the workspace, report, close;
//   "hold": wait for the workspace, report, and stay open (the test ends it);
//   "roads": the user's roads through the real widgets, one step after
//     another: the vault chooser and a new vault, a diary record and a wiki
//     document through the editors, an editor deleted under the dialog open
//     over it, a backup exported to "--backup FILE" through the file dialog,
//     the document deleted and brought back by importing that file, and every
//     action of the getting-started dialog; then report and close. On a
//     real display it notes, after a save, an open from the side list and
//     the import, the reader's pixels on the screen that a fresh painting
//     does not have ("stalePixels"). With "--screens DIR" it also saves
//     pictures of the screens it passes, light and dark, as
//     DIR/<screen>-<state>-<light|dark>.png.
//   "keys": a user with a keyboard only, every key sent to the focused
//     widget: the app menu and the settings page, a backup exported to
//     "--backup FILE", a record opened from the side list and the one above
//     it reached with the arrows (before them, one opened by Enter and the
//     next row reached by Tab), back with Alt+Left from inside the reader,
//     then the find bar, another window and back, more typing, and the
//     getting-started dialog walked to its end by Enter alone; then report
//     and close. "--screens DIR" as above.
//   "first": a keyboard only in an empty vault: the diary chip by Space,
//     the side list's "다이어리 작성" by Enter, a title typed, "저장" by Space, where the keyboard is
//     then and how many Tabs its row is away; then the getting-started
//     dialog walked round by Tab, each stop with its place; report and close.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "engine/app_host.h"
#include "app/ui/theme_fade.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/app_panel.h"
#include "app/ui/document_tab.h"
#include "app/ui/elided_text.h"
#include "app/ui/focus_ring.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/shell/diary_app_view.h"

namespace {

// Generous: a first vault is created by the runtime, on a shared, busy machine.
constexpr auto kStepLimit = std::chrono::seconds(90);
constexpr int kPollMs = 20;
// Long enough for a loaded virtual display to answer an activation.
constexpr int kActivationLimitMs = 10000;

std::string valueOf(const std::vector<std::string>& args, const char* flag) {
  const auto found = std::find(args.begin(), args.end(), flag);
  return found != args.end() && found + 1 != args.end() ? *(found + 1) : std::string();
}

struct Driver {
  engine::AppHost* host = nullptr;
  QWidget* root = nullptr;
  DiaryApp* app = nullptr;
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  std::string scenario;

  void write() const {
    const std::string path = valueOf(host->arguments(), "--report");
    if (!path.empty()) {
      std::ofstream(path + ".part") << report.dump();
      std::rename((path + ".part").c_str(), path.c_str());
    }
  }

  // Calls `then` once `condition` holds; reports a timeout and closes otherwise.
  void when(std::string step, std::function<bool()> condition, std::function<void()> then) {
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    auto* timer = new QTimer(root);
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, root, [this, timer, step, condition, then, deadline] {
      if (condition()) {
        timer->deleteLater();
        then();
      } else if (std::chrono::steady_clock::now() > deadline) {
        timer->deleteLater();
        report["timedOut"] = step;
        // The state the step was left in, not the one noted at the start.
        describe();
        close();
      }
    });
    timer->start();
  }

  [[nodiscard]] DiaryWorkspace* workspace() const { return app->workspace(); }

  [[nodiscard]] bool workspaceReady() const {
    return !app->state().loading && app->state().api && workspace() != nullptr && workspace()->isVisible() &&
           !workspace()->state().opening;
  }

  // The selected record is loaded and its title shown.
  [[nodiscard]] bool readerShown() const {
    auto* title = shown<ElidedText>(QStringLiteral("diary-reader-title"));
    return workspaceReady() && !workspace()->state().readerLoading && title != nullptr && !title->text().isEmpty();
  }

  [[nodiscard]] bool failureShown() const {
    auto* failure = root->findChild<QWidget*>(QStringLiteral("diary-app-failure"));
    return failure != nullptr && failure->isVisible();
  }

  void describe() {
    auto* title = root->findChild<ElidedText*>(QStringLiteral("diary-app-title"));
    report["title"] = title != nullptr ? title->toolTip().toStdString() : std::string();
    report["workspaceShown"] = workspace() != nullptr && workspace()->isVisible();
    report["workspaceId"] = app->state().workspaceId.toStdString();
    if (workspace() != nullptr) {
      const DiaryWorkspaceState& state = workspace()->state();
      auto tabs = nlohmann::ordered_json::array();
      for (const QString& key : state.tabOrder) {
        tabs.push_back(key.toStdString());
      }
      report["tabs"] = tabs;
      report["selectedTab"] = state.selectedTab ? state.selectedTab->id().toStdString() : std::string();
      auto history = nlohmann::ordered_json::array();
      for (const DiaryNavigationTarget& target : state.history) {
        history.push_back(target.unit().toStdString() + ":" + target.id().toStdString());
      }
      report["history"] = history;
    }
    // The dialogs a user sees, with their texts: a step that waits on one
    // shows here why it did not move on (a refusal under the form, say).
    auto dialogs = nlohmann::ordered_json::array();
    for (QDialog* dialog : root->findChildren<QDialog*>()) {
      if (!dialog->isVisible()) {
        continue;
      }
      auto texts = nlohmann::ordered_json::array();
      for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisibleTo(dialog) && !label->text().isEmpty()) {
          texts.push_back(label->text().toStdString());
        }
      }
      dialogs.push_back({{"key", dialog->objectName().toStdString()},
                         {"title", dialog->windowTitle().toStdString()},
                         {"texts", texts}});
    }
    report["dialogs"] = dialogs;
    report["listed"] = strings(textsUnder(QStringLiteral("diary-record-list")));
    auto* readerTitle = shown<ElidedText>(QStringLiteral("diary-reader-title"));
    report["readerTitle"] = readerTitle != nullptr ? readerTitle->text().toStdString() : std::string();
    write();
  }

  void close() {
    write();
    root->window()->close();
  }

  void openRecords() {
    DiaryWorkspaceState& state = workspace()->state();
    state.selectCollection(DiaryScreen::wiki);
    when(
        "records listed",
        [this] {
          const DiaryWorkspaceState& s = workspace()->state();
          return !s.navigationLoading && s.navigationPage && s.navigationPage->items.size() >= 2;
        },
        [this] { openNext(0); });
  }

  void openNext(std::size_t index) {
    DiaryWorkspaceState& state = workspace()->state();
    if (index >= state.navigationPage->items.size()) {
      when(
          "navigation saved",
          [this] {
            const DiaryWorkspaceState& s = workspace()->state();
            return !s.readerLoading && s.pendingNavigationSave->isDone();
          },
          [this] {
            describe();
            close();
          });
      return;
    }
    const auto target = state.navigationPage->items[index].target;
    if (target) {
      state.openTarget(*target);
    }
    when(
        "record opened", [this] { return !workspace()->state().readerLoading; },
        [this, index] { openNext(index + 1); });
  }

  // ---- The user's roads, acted on the real widgets.

  // The shown widget of that key, if any: dialogs of an earlier step may
  // still wait for their deletion.
  template <typename T = QWidget>
  T* shown(const QString& key) const {
    for (T* widget : root->findChildren<T*>(key)) {
      if (widget->isVisible()) {
        return widget;
      }
    }
    return nullptr;
  }

  [[nodiscard]] QFileDialog* fileDialog() const { return shown<QFileDialog>(QString()); }

  static QList<ElidedText*> elidedUnder(QWidget* within) { return within->findChildren<ElidedText*>(); }

  // Every shown text under `key`: labels, buttons and list rows.
  [[nodiscard]] QStringList textsUnder(const QString& key) const {
    QStringList texts;
    auto* within = shown(key);
    if (within == nullptr) {
      return texts;
    }
    for (QLabel* label : within->findChildren<QLabel*>()) {
      if (label->isVisibleTo(within)) {
        texts << label->text();
      }
    }
    for (QAbstractButton* button : within->findChildren<QAbstractButton*>()) {
      if (button->isVisibleTo(within)) {
        texts << button->text();
      }
    }
    // List rows paint their titles themselves.
    for (ElidedText* text : elidedUnder(within)) {
      if (text->isVisibleTo(within)) {
        texts << text->text();
      }
    }
    return texts;
  }

  [[nodiscard]] bool listShows(const QString& title) const {
    return textsUnder(QStringLiteral("diary-record-list")).contains(title);
  }
  [[nodiscard]] bool readerShows(const QString& title) const {
    auto* label = shown<ElidedText>(QStringLiteral("diary-reader-title"));
    return (label != nullptr && label->text() == title) ||
           textsUnder(QStringLiteral("diary-reader-header")).contains(title);
  }

  // The scroll areas around `widget` scrolled to show it.
  static void scrollTo(QWidget* widget) {
    for (QWidget* up = widget != nullptr ? widget->parentWidget() : nullptr; up != nullptr; up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) {
        area->ensureWidgetVisible(widget);
      }
    }
  }

  void press(const QString& key) {
    if (auto* button = shown<QAbstractButton>(key)) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else if (auto* widget = shown(key)) {
      QTest::mouseClick(widget, Qt::LeftButton);
    } else {
      report["missing"] = key.toStdString();
    }
  }

  void menu(const char* key) {
    emit app->appMenu()->aboutToShow();
    if (auto* action = app->appMenu()->findChild<QAction*>(QString::fromLatin1(key))) {
      action->trigger();
    }
  }

  void type(const QString& key, const QString& text) {
    auto* widget = shown(key);
    if (widget == nullptr) {
      report["missing"] = key.toStdString();
      return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
      line->selectAll();
    }
    // QTest::keyClicks maps each character to an ASCII key and stops at Korean
    // text: each character goes as a key event that carries it.
    for (const QChar c : text) {
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }

  // Chooses `path` in the shown file dialog through its own widgets.
  void choose(const QString& path) {
    QFileDialog* dialog = fileDialog();
    auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    auto* buttons = dialog != nullptr ? dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")) : nullptr;
    if (name == nullptr || buttons == nullptr) {
      report["missing"] = "file dialog";
      return;
    }
    name->setText(path);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Open) != nullptr ? buttons->button(QDialogButtonBox::Open)
                                                                         : buttons->button(QDialogButtonBox::Save),
                      Qt::LeftButton);
  }

  [[nodiscard]] QStringList chooserTitles() const {
    QStringList titles;
    if (auto* chooser = shown(QStringLiteral("diary-vault-chooser"))) {
      // Each row's title carries its vault's id after this prefix.
      static const QRegularExpression rowTitle(QStringLiteral("^diary-vault-row-title-"));
      for (ElidedText* title : chooser->findChildren<ElidedText*>(rowTitle)) {
        titles << title->text();
      }
    }
    return titles;
  }

  // Runs the steps in order: each acts, then waits until its check holds.
  struct Step {
    std::string name;
    std::function<void()> act;
    std::function<bool()> done;
  };

  void runSteps(std::shared_ptr<std::vector<Step>> steps, std::size_t index) {
    if (index == steps->size()) {
      report["roadsDone"] = true;
      describe();
      close();
      return;
    }
    const Step& step = (*steps)[index];
    report["step"] = step.name;
    write();
    if (step.act) {
      step.act();
    }
    if (report.contains("missing")) {
      report["timedOut"] = step.name;
      describe();
      close();
      return;
    }
    when(step.name, step.done, [this, steps, index] {
      const auto shot = shots_.find((*steps)[index].name);
      if (shot == shots_.end() || screens_.isEmpty()) {
        runSteps(steps, index + 1);
      } else {
        shoot(QString::fromStdString(shot->second), [this, steps, index] { runSteps(steps, index + 1); });
      }
    });
  }

  // ---- Pictures of the screens ("--screens DIR"), in both brightnesses.

  // What the user sees: the main window with every shown dialog over it. On
  // a real display that is the screen itself; elsewhere the windows are
  // painted one over the other where they stand.
  [[nodiscard]] QImage picture() const {
    QWidget* window = root->window();
    const QRect frame = window->frameGeometry();
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
      if (QScreen* screen = window->screen()) {
        return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
      }
    }
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    for (QDialog* dialog : root->findChildren<QDialog*>()) {
      if (dialog->isVisible()) {
        painter.drawPixmap(dialog->geometry().topLeft() - window->geometry().topLeft(), dialog->grab());
      }
    }
    return image;
  }

  // Saves `name`-light.png and `name`-dark.png, then goes on in the user's
  // brightness. Each picture waits for a few turns of the loop after the
  // switch, so that what repaints later has done so.
  void shoot(const QString& name, std::function<void()> then) {
    const ThemeMode before = app->themeMode();
    auto turns = std::make_shared<int>(0);
    // A few turns, and the old theme's colours faded out.
    const auto settled = [this, turns] {
      return ++*turns % 4 == 0 && app->findChild<QWidget*>(QString::fromLatin1(theme_fade::kKey)) == nullptr;
    };
    app->setThemeMode(ThemeMode::Light);
    when("picture", settled, [this, name, before, settled, then] {
      picture().save(screens_ + u'/' + name + QStringLiteral("-light.png"));
      app->setThemeMode(ThemeMode::Dark);
      when("picture", settled, [this, name, before, settled, then] {
        picture().save(screens_ + u'/' + name + QStringLiteral("-dark.png"));
        app->setThemeMode(before);
        when("picture", settled, then);
      });
    });
  }

  QString screens_;
  std::map<std::string, std::string> shots_;

  // ---- Stale pictures on a real display.

  // The pixels of the reader on the screen that differ from a fresh painting
  // of the window there: what an earlier picture left behind. Only a real
  // display keeps such pixels; elsewhere -1.
  [[nodiscard]] int stalePixels() const {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
      return -1;
    }
    QWidget* reader = shown(QStringLiteral("diary-reader"));
    if (reader == nullptr || reader->window()->screen() == nullptr) {
      return -2;
    }
    QWidget* window = reader->window();
    const QRect area(reader->mapTo(window, QPoint()), reader->size());
    const QImage fresh = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = window->mapToGlobal(area.topLeft());
    const QImage screen = window->screen()
                              ->grabWindow(0, at.x(), at.y(), area.width(), area.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    if (fresh.size() != screen.size()) {
      return -3;
    }
    int differing = 0;
    for (int y = 0; y < fresh.height(); ++y) {
      const auto* a = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
      const auto* b = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
      for (int x = 0; x < fresh.width(); ++x) {
        const int most = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                   std::abs(qBlue(a[x]) - qBlue(b[x]))});
        differing += most > 24 ? 1 : 0;
      }
    }
    if (differing > 0 && !screens_.isEmpty()) {
      fresh.save(screens_ + QStringLiteral("/stale-fresh.png"));
      screen.save(screens_ + QStringLiteral("/stale-screen.png"));
    }
    return differing;
  }

  // A step that waits for the content's fade to end and the window to rest,
  // then notes the reader's stale pixels as report["stalePixels"][what].
  [[nodiscard]] std::function<bool()> staleNoted(const std::string& what) {
    auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [this, what, since] {
      const auto now = std::chrono::steady_clock::now();
      if (!*since) {
        *since = now;
      }
      if (now - **since < std::chrono::milliseconds(1500)) {
        return false;
      }
      report["stalePixels"][what] = stalePixels();
      return true;
    };
  }

  void roads() {
    const QString vault = QStringLiteral("여행 기록");
    const QString event = QStringLiteral("제주 여행 준비");
    const QString wiki = QStringLiteral("여행 준비물");
    const QString backup = QString::fromStdString(valueOf(host->arguments(), "--backup"));
    auto steps = std::make_shared<std::vector<Step>>();
    const auto add = [&](std::string name, std::function<void()> act, std::function<bool()> done) {
      steps->push_back({std::move(name), std::move(act), std::move(done)});
    };
    const auto gone = [this](const char* key) {
      return [this, key] { return shown(QString::fromLatin1(key)) == nullptr; };
    };

    // The chooser, then a new vault by name.
    add(
        "chooser", [this] { menu("diary-menu-workspaces"); },
        [this] { return shown(QStringLiteral("diary-vault-chooser")) != nullptr; });
    add(
        "chooser dismissed by Escape",
        [this] {
          report["chooserBefore"] = strings(chooserTitles());
          QTest::keyClick(shown(QStringLiteral("diary-vault-chooser")), Qt::Key_Escape);
        },
        gone("diary-vault-chooser"));
    add(
        "name asked", [this] { menu("diary-menu-new"); },
        [this] { return shown(QStringLiteral("diary-new-vault-name")) != nullptr; });
    add(
        "new vault open",
        [this, vault] {
          type(QStringLiteral("diary-new-vault-name"), QStringLiteral("  ") + vault + QStringLiteral(" "));
          press(QStringLiteral("diary-new-vault-create"));
        },
        [this, vault] { return workspaceReady() && app->state().workspaceName == vault; });
    add(
        "chooser lists it", [this] { menu("diary-menu-workspaces"); },
        [this, vault] { return chooserTitles().contains(vault); });
    add(
        "chooser closed",
        [this] {
          report["chooserAfter"] = strings(chooserTitles());
          press(QStringLiteral("diary-vault-chooser-close"));
        },
        gone("diary-vault-chooser"));

    // A diary record and a wiki document through the editors.
    add(
        "event editor", [this] { trigger("diary-create-diary"); },
        [this] { return shown(QStringLiteral("diary-event-title")) != nullptr; });
    add(
        "event saved",
        [this, event] {
          type(QStringLiteral("diary-event-title"), event);
          // A new event's time is a date, and the form refuses it empty.
          type(QStringLiteral("diary-event-date"), QStringLiteral("2026-07-01"));
          press(QStringLiteral("diary-event-save"));
        },
        [this, event] { return shown(QStringLiteral("diary-event-title")) == nullptr && readerShows(event); });
    add(
        "diary listed", [this] { press(QStringLiteral("diary-nav-diary")); },
        [this, event] { return listShows(event); });
    add(
        "wiki editor", [this] { trigger("diary-create-wiki"); },
        [this] { return shown(QStringLiteral("diary-entry-title")) != nullptr; });
    add(
        "wiki saved",
        [this, wiki] {
          type(QStringLiteral("diary-entry-title"), wiki);
          type(QStringLiteral("diary-entry-body"), QStringLiteral("여권과 충전기"));
          press(QStringLiteral("diary-entry-save"));
        },
        [this, wiki] { return shown(QStringLiteral("diary-entry-title")) == nullptr && readerShows(wiki); });
    add(
        "reader at rest after the save", [] {}, staleNoted("save"));
    add(
        "wiki listed", [this] { press(QStringLiteral("diary-nav-wiki")); }, [this, wiki] { return listShows(wiki); });
    add(
        "diary listed again", [this] { press(QStringLiteral("diary-nav-diary")); },
        [this, event] { return listShows(event); });
    add(
        "opened from the side list", [this, event] { openListed(event); },
        [this, event] { return readerShown() && readerShows(event); });
    add(
        "reader at rest after the side list", [] {}, staleNoted("side list"));
    add(
        "wiki listed again", [this] { press(QStringLiteral("diary-nav-wiki")); },
        [this, wiki] { return listShows(wiki); });
    add(
        "wiki opened from the side list", [this, wiki] { openListed(wiki); },
        [this, wiki] { return readerShown() && readerShows(wiki); });
    // A dialog whose parent goes while it is open: the link picker over the
    // editor, and the editor deleted under it.
    add(
        "editor again", [this] { trigger("diary-create-wiki"); },
        [this] { return shown(QStringLiteral("diary-entry-insert-link")) != nullptr; });
    add(
        "picker over the editor", [this] { press(QStringLiteral("diary-entry-insert-link")); },
        [this] { return shown(QStringLiteral("diary-editor-picker-cancel")) != nullptr; });
    add(
        "editor gone under the picker",
        [this] {
          editor_ = shown(QStringLiteral("diary-entry-title"))->window();
          picker_ = shown(QStringLiteral("diary-editor-picker-cancel"))->window();
          report["pickerOverEditor"] = picker_ != editor_ && picker_->parentWidget() == editor_;
          delete editor_.data();
        },
        [this] { return editor_.isNull() && picker_.isNull() && workspaceReady(); });
    add(
        "editor opens after that", [this] { trigger("diary-create-wiki"); },
        [this] { return shown(QStringLiteral("diary-entry-title")) != nullptr; });
    add(
        "editor cancelled by Escape",
        [this] { QTest::keyClick(shown(QStringLiteral("diary-entry-title")), Qt::Key_Escape); },
        // The backup takes the navigation as last saved: the save of the
        // document's tab is through before the export below.
        [this] {
          return shown(QStringLiteral("diary-entry-title")) == nullptr &&
                 workspace()->state().pendingNavigationSave->isDone();
        });

    // The backup through the file dialog.
    add(
        "settings", [this] { menu("diary-menu-settings"); },
        [this] { return shown(QStringLiteral("diary-settings-export")) != nullptr; });
    // The vault's local AI access dialog, its stdio configuration opened:
    // the body grows with it and scrolls, and the text is shown whole.
    add(
        "local access dialog", [this] { press(QStringLiteral("diary-settings-mcp")); },
        [this] { return shown(QStringLiteral("diary-local-mcp-stdio-toggle")) != nullptr; });
    add(
        "local access stdio",
        [this] {
          // Scrolled to, as a user reaches it below the fold.
          QWidget* toggle = shown(QStringLiteral("diary-local-mcp-stdio-toggle"));
          scrollTo(toggle);
          press(QStringLiteral("diary-local-mcp-stdio-toggle"));
        },
        [this] {
          auto* text = shown<QLabel>(QStringLiteral("diary-local-mcp-stdio-config"));
          if (text == nullptr || text->height() < text->heightForWidth(text->width())) {
            return false;
          }
          scrollTo(text);
          report["localAccessWhole"] = true;
          return true;
        });
    add(
        "local access closed", [this] { press(QStringLiteral("diary-local-mcp-close")); },
        gone("diary-local-mcp-dialog"));
    add(
        "save dialog", [this] { press(QStringLiteral("diary-settings-export")); },
        [this] { return fileDialog() != nullptr; });
    add(
        "backup written", [this, backup] { choose(backup); },
        [this, backup] { return fileDialog() == nullptr && !app->state().backupBusy() && QFile::exists(backup); });

    // The document deleted, then brought back from the backup.
    add(
        "back from the settings after the export", [this] { app->state().closePage(); },
        [this, wiki] { return workspaceReady() && app->page() == nullptr && listShows(wiki); });
    add(
        "back to the document", [this, wiki] { openTab(wiki); },
        [this, wiki] { return workspaceReady() && readerShows(wiki); });
    // The question reads as its own dialog, its title over its text, with
    // no title bar to show it.
    add(
        "delete asked", [this] { readerAction(QStringLiteral("삭제")); },
        [this] {
          const QStringList texts = textsUnder(QStringLiteral("confirmation-dialog"));
          return shown(QStringLiteral("diary-delete-confirm")) != nullptr &&
                 texts.contains(QStringLiteral("기록을 삭제할까요?")) &&
                 texts.contains(QStringLiteral("삭제는 이력을 지우지 않고 새 삭제 버전을 만듭니다."));
        });
    // The list says so once the deletion is through: no document left.
    add(
        "document deleted", [this] { press(QStringLiteral("diary-delete-confirm")); },
        [this] {
          auto* heading = shown<QLabel>(QStringLiteral("diary-navigation-empty-heading"));
          return workspaceReady() && heading != nullptr && heading->text() == QStringLiteral("위키 (0)");
        });
    // A backup is never merged into a vault that holds records: the import
    // into this one is refused, says why and leaves the vault as it is.
    add(
        "settings for the refused import", [this] { menu("diary-menu-settings"); },
        [this] { return shown(QStringLiteral("diary-settings-import")) != nullptr; });
    add(
        "open dialog for the refused import", [this] { press(QStringLiteral("diary-settings-import")); },
        [this] { return fileDialog() != nullptr; });
    add(
        "backup refused",
        [this, backup] {
          workspaceKey_ = app->state().workspaceKey;
          lostVault_ = app->state().workspaceId;
          choose(backup);
        },
        [this] {
          const auto& state = app->state();
          if (fileDialog() != nullptr || state.backupBusy() || !state.feedbackText) {
            return false;
          }
          report["importRefused"] = state.feedbackText->toStdString();
          report["refusalKeptTheVault"] = state.workspaceKey == workspaceKey_;
          return true;
        });
    add(
        "back from the settings after the refusal", [this] { app->state().closePage(); },
        [this] { return workspaceReady() && app->page() == nullptr; });
    // The vault lost from the disk while another one is open, as on a new
    // machine: the backup brings it back whole.
    add(
        "chooser for the default vault", [this] { menu("diary-menu-workspaces"); },
        [this] { return chooserTitles().contains(QStringLiteral("내 보관함")); });
    add(
        "default vault open",
        [this] {
          auto* chooser = shown(QStringLiteral("diary-vault-chooser"));
          static const QRegularExpression rowTitle(QStringLiteral("^diary-vault-row-title-"));
          for (ElidedText* title : chooser->findChildren<ElidedText*>(rowTitle)) {
            if (title->text() == QStringLiteral("내 보관함")) {
              QTest::mouseClick(title->parentWidget(), Qt::LeftButton);
              return;
            }
          }
        },
        [this] { return workspaceReady() && app->state().workspaceName == QStringLiteral("내 보관함"); });
    add(
        "travel vault lost",
        [this] {
          QDir(qEnvironmentVariable("LOCALAPPDATA") + QStringLiteral("/korvid/vaults/") + lostVault_)
              .removeRecursively();
        },
        [this] {
          return !lostVault_.isEmpty() &&
                 !QDir(qEnvironmentVariable("LOCALAPPDATA") + QStringLiteral("/korvid/vaults/") + lostVault_).exists();
        });
    add(
        "settings for the import", [this] { menu("diary-menu-settings"); },
        [this] { return shown(QStringLiteral("diary-settings-import")) != nullptr; });
    add(
        "open dialog", [this] { press(QStringLiteral("diary-settings-import")); },
        [this] { return fileDialog() != nullptr; });
    // The import rebuilds the workspace under the settings page.
    add(
        "backup imported",
        [this, backup] {
          workspaceKey_ = app->state().workspaceKey;
          choose(backup);
        },
        [this] {
          return fileDialog() == nullptr && !app->state().backupBusy() && app->state().workspaceKey > workspaceKey_ &&
                 app->state().workspaceId == lostVault_;
        });
    add(
        "back from the settings", [this] { app->state().closePage(); },
        [this] { return workspaceReady() && app->page() == nullptr; });
    add(
        "document back", [this] { press(QStringLiteral("diary-nav-wiki")); },
        [this, wiki] { return workspaceReady() && listShows(wiki); });
    add(
        "document opened after the import", [this, wiki] { openListed(wiki); },
        [this, wiki] { return readerShown() && readerShows(wiki); });
    add(
        "reader at rest after the import", [] {}, staleNoted("import"));

    // Every action of the getting-started dialog. Each opens the dialog,
    // turns to the action's page (its buttons show on the next turn), then
    // presses it.
    const auto tutorialAt = [&, this](const std::string& name, int page, const char* key, std::function<bool()> done) {
      add(
          name + ": dialog", [this] { menu("diary-menu-tutorial"); },
          [this] { return shown(QStringLiteral("diary-tutorial-next")) != nullptr; });
      for (int i = 1; i <= page; ++i) {
        add(
            name + ": page " + std::to_string(i + 1), [this] { press(QStringLiteral("diary-tutorial-next")); },
            [this, i, key, page] {
              return tutorialProgress().startsWith(QString::number(i + 1) + QStringLiteral(" / ")) &&
                     (i < page || shown(QString::fromLatin1(key)) != nullptr);
            });
      }
      add(
          name, [this, key] { press(QString::fromLatin1(key)); }, std::move(done));
    };
    tutorialAt("tutorial: choose a vault", 1, "diary-tutorial-open-workspaces", [this] {
      return shown(QStringLiteral("diary-tutorial-dialog")) == nullptr && !chooserTitles().isEmpty();
    });
    add(
        "chooser from the tutorial closed", [this] { press(QStringLiteral("diary-vault-chooser-close")); },
        gone("diary-vault-chooser"));
    tutorialAt("tutorial: create a vault", 1, "diary-tutorial-create-local",
               [this] { return shown(QStringLiteral("diary-new-vault-name")) != nullptr; });
    add(
        "name dialog from the tutorial cancelled", [this] { press(QStringLiteral("diary-new-vault-cancel")); },
        [this, vault] {
          return shown(QStringLiteral("diary-new-vault-name")) == nullptr && app->state().workspaceName == vault;
        });
    tutorialAt("tutorial: account", 1, "diary-tutorial-account",
               [this] { return app->state().page == ManagementPage::Account && app->page() != nullptr; });
    tutorialAt("tutorial: settings", 4, "diary-tutorial-settings", [this] {
      return app->state().page == ManagementPage::Settings && shown(QStringLiteral("diary-settings-export"));
    });
    add(
        "tutorial again", [this] { menu("diary-menu-tutorial"); },
        [this] { return shown(QStringLiteral("diary-tutorial-close")) != nullptr; });
    add(
        "tutorial: closed by its cross", [this] { press(QStringLiteral("diary-tutorial-close")); },
        gone("diary-tutorial-dialog"));
    add(
        "workspace again", [this] { app->state().closePage(); },
        [this] { return workspaceReady() && app->page() == nullptr; });
    screens_ = QString::fromStdString(valueOf(host->arguments(), "--screens"));
    if (!screens_.isEmpty()) {
      QDir().mkpath(screens_);
    }
    shots_ = {
        {"chooser", "vault-chooser-default"},
        {"name asked", "new-vault-name-empty"},
        {"new vault open", "workspace-new-vault"},
        {"chooser lists it", "vault-chooser-two"},
        {"event editor", "event-editor-new"},
        {"event saved", "reader-event"},
        {"diary listed", "diary-list-one"},
        {"wiki editor", "entry-editor-new"},
        {"wiki saved", "reader-wiki"},
        {"wiki listed", "wiki-list-one"},
        {"picker over the editor", "link-picker-over-editor"},
        {"settings", "settings-page"},
        {"local access stdio", "local-mcp-dialog-from-settings"},
        {"save dialog", "file-dialog-save"},
        {"delete asked", "delete-confirm"},
        {"document deleted", "wiki-list-empty"},
        {"open dialog", "file-dialog-open"},
        {"document back", "wiki-list-restored"},
        {"tutorial: choose a vault: page 2", "tutorial-create"},
        {"tutorial: choose a vault", "vault-chooser-from-tutorial"},
        {"tutorial: create a vault", "new-vault-name-from-tutorial"},
        {"tutorial: account", "account-page"},
        {"tutorial: settings: page 5", "tutorial-last"},
        {"workspace again", "workspace-end"},
    };
    runSteps(steps, 0);
  }

  // ---- A keyboard only: every key goes where the focus is.

  // The focused widget, or the open popup menu, which takes the keys. When no
  // window is active (a dialog closed; seldom, the window at its start), a
  // window manager would hand the activation back to the main window: the
  // virtual display has none, so do so.
  QWidget* keyTarget() const {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      return popup;
    }
    if (QApplication::activeWindow() == nullptr) {
      QWidget* modal = QApplication::activeModalWidget();
      (modal != nullptr ? modal : root->window())->activateWindow();
      // The activation comes back from the window system: wait for it.
      QEventLoop wait;
      QTimer limit;
      limit.setSingleShot(true);
      QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
      QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &wait, [&wait](QWindow* window) {
        if (window != nullptr) {
          wait.quit();
        }
      });
      limit.start(kActivationLimitMs);
      if (QApplication::activeWindow() == nullptr) {
        wait.exec();
      }
    }
    if (QWidget* focus = QApplication::focusWidget()) {
      return focus;
    }
    return QApplication::activeWindow();
  }

  void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = keyTarget();
    if (target == nullptr) {
      report["missing"] = "focus";
      return;
    }
    QTest::keyClick(target, static_cast<Qt::Key>(code), modifiers);
  }

  // Each character as a key event that carries it, to the focused widget.
  void typeKeys(const QString& text) {
    for (const QChar c : text) {
      QWidget* target = keyTarget();
      if (target == nullptr) {
        report["missing"] = "focus";
        return;
      }
      QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }

  // Presses Tab until the focused widget is the wanted one; a full round of
  // the window's stops without it is a missing stop.
  void tabTo(const std::string& what, const std::function<bool(QWidget*)>& wanted) {
    constexpr int kTabLimit = 400;
    for (int i = 0; i < kTabLimit; ++i) {
      QWidget* focus = QApplication::focusWidget();
      if (focus != nullptr && wanted(focus)) {
        // Reached by Tab: it shows so.
        if (i > 0 && !focus_ring::showsFocusRing(focus)) {
          report["noRing"].push_back(what);
        }
        report["stops"][what] = i;
        return;
      }
      key(Qt::Key_Tab);
    }
    report["missing"] = what;
  }

  static bool keyed(QWidget* widget, const char* name) {
    return widget != nullptr && widget->objectName() == QLatin1String(name);
  }

  [[nodiscard]] static bool inside(QWidget* widget, const QString& key) {
    for (QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
      if (up->objectName() == key) {
        return true;
      }
    }
    return false;
  }

  // The side list's row of that title.
  [[nodiscard]] static bool listedRow(QWidget* widget, const QString& title) {
    auto* row = qobject_cast<AppPanelListTile*>(widget);
    if (row == nullptr || !inside(row, QStringLiteral("diary-record-list"))) {
      return false;
    }
    for (ElidedText* text : row->findChildren<ElidedText*>()) {
      if (text->text() == title) {
        return true;
      }
    }
    return false;
  }

  void keys() {
    const QString first = QStringLiteral("문서 wiki-1");
    const QString second = QStringLiteral("문서 wiki-2");
    const QString backup = QString::fromStdString(valueOf(host->arguments(), "--backup"));
    report["noRing"] = nlohmann::ordered_json::array();
    auto steps = std::make_shared<std::vector<Step>>();
    const auto add = [&](std::string name, std::function<void()> act, std::function<bool()> done) {
      steps->push_back({std::move(name), std::move(act), std::move(done)});
    };

    add(
        "app menu",
        [this] {
          tabTo("app menu", [](QWidget* w) { return keyed(w, "diary-app-menu"); });
          key(Qt::Key_Space);
        },
        [this] { return app->appMenu()->isVisible(); });
    add(
        "settings",
        [this] {
          QMenu* menu = app->appMenu();
          for (int i = 0; i < 12 && (menu->activeAction() == nullptr ||
                                     menu->activeAction()->objectName() != QStringLiteral("diary-menu-settings"));
               ++i) {
            key(Qt::Key_Down);
          }
          key(Qt::Key_Return);
        },
        [this] { return !app->appMenu()->isVisible() && shown(QStringLiteral("diary-settings-export")) != nullptr; });
    add(
        "export row", [this] { tabTo("export row", [](QWidget* w) { return keyed(w, "diary-settings-export"); }); },
        [] { return keyed(QApplication::focusWidget(), "diary-settings-export"); });
    add(
        "save dialog", [this] { key(Qt::Key_Return); },
        [this] { return fileDialog() != nullptr && QApplication::activeWindow() == fileDialog(); });
    add(
        "backup written",
        [this, backup] {
          report["fileFieldFocused"] = keyed(QApplication::focusWidget(), "fileNameEdit");
          key(Qt::Key_A, Qt::ControlModifier);
          typeKeys(backup);
          key(Qt::Key_Return);
        },
        [this, backup] { return fileDialog() == nullptr && !app->state().backupBusy() && QFile::exists(backup); });
    add(
        // The keyboard goes on from the row that started the export once the
        // file dialog is over and the file written; where it is, is told.
        "focus after the export", [this] { (void)keyTarget(); },
        [this] {
          QWidget* focus = QApplication::focusWidget();
          report["focusAfterExport"] = focus != nullptr ? focus->objectName().toStdString() : std::string();
          return keyed(focus, "diary-settings-export");
        });
    add(
        "back from the settings",
        [this] {
          tabTo("settings back", [](QWidget* w) { return keyed(w, "diary-management-back"); });
          key(Qt::Key_Space);
        },
        [this] { return workspaceReady() && app->page() == nullptr; });
    add(
        "wiki list",
        [this] {
          tabTo("wiki chip", [](QWidget* w) { return keyed(w, "diary-nav-wiki"); });
          key(Qt::Key_Space);
        },
        [this, first, second] { return workspaceReady() && listShows(first) && listShows(second); });
    add(
        "top row", [this, second] { tabTo("top row", [second](QWidget* w) { return listedRow(w, second); }); },
        [second] { return listedRow(QApplication::focusWidget(), second); });
    add(
        // Opened by Enter, the record leaves the keyboard where it was: the
        // next row is a Tab or two away, not a walk round the window.
        "top record by Enter", [this] { key(Qt::Key_Return); },
        [this, second] { return readerShown() && readerShows(second); });
    add(
        "next row by Tab",
        [this, first] {
          QWidget* after = QApplication::focusWidget();
          report["focusAfterEnter"] = after != nullptr ? after->objectName().toStdString() : std::string();
          report["ringAfterEnter"] = after != nullptr && focus_ring::showsFocusRing(after);
          for (int tabs = 1; tabs <= 3; ++tabs) {
            key(Qt::Key_Tab);
            if (listedRow(QApplication::focusWidget(), first)) {
              report["tabsToNextRow"] = tabs;
              return;
            }
          }
          report["tabsToNextRow"] = nullptr;
        },
        [] { return true; });
    add(
        "first row", [this, first] { tabTo("first row", [first](QWidget* w) { return listedRow(w, first); }); },
        [first] { return listedRow(QApplication::focusWidget(), first); });
    add(
        "first record", [this] { key(Qt::Key_Return); }, [this, first] { return readerShown() && readerShows(first); });
    add(
        "second record by the arrows",
        [this, first, second] {
          tabTo("first row again", [first](QWidget* w) { return listedRow(w, first); });
          // The newer record stands above it.
          key(Qt::Key_Up);
          report["arrowReached"] = listedRow(QApplication::focusWidget(), second);
          key(Qt::Key_Space);
        },
        [this, second] { return readerShown() && readerShows(second); });
    add(
        "back from inside the reader",
        [this] {
          tabTo("reader", [](QWidget* w) {
            return inside(w, QStringLiteral("diary-reader")) && qobject_cast<QAbstractScrollArea*>(w) != nullptr;
          });
          report["readerFocus"] =
              QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->metaObject()->className() : "";
          key(Qt::Key_Left, Qt::AltModifier);
        },
        // The reader's sections are in too: they take the focus no more.
        [this, first] {
          return readerShown() && readerShows(first) && !workspace()->state().versionsLoading &&
                 !workspace()->state().relatedLoading;
        });
    add(
        "reader settings by keys",
        [this] {
          tabTo("reader settings", [](QWidget* w) { return keyed(w, "diary-reader-settings"); });
          key(Qt::Key_Return);
        },
        [this] {
          QWidget* sheet = workspace()->sheets().sheet();
          return sheet != nullptr && sheet->isVisible() && sheet->isAncestorOf(QApplication::focusWidget());
        });
    add(
        "reader settings closed by Escape",
        [this] {
          // Tab goes round the sheet's own controls.
          for (int i = 0; i < 10; ++i) {
            key(Qt::Key_Tab);
            QWidget* sheet = workspace()->sheets().sheet();
            if (sheet == nullptr || !sheet->isAncestorOf(QApplication::focusWidget())) {
              report["leftTheSheet"] = true;
            }
          }
          key(Qt::Key_Escape);
        },
        [this] {
          return !workspace()->sheets().isOpen() && keyed(QApplication::focusWidget(), "diary-reader-settings");
        });
    add(
        "find bar", [this] { key(Qt::Key_F, Qt::ControlModifier); },
        [this] {
          QWidget* focus = QApplication::focusWidget();
          report["focusAtFind"] =
              focus != nullptr ? std::string(focus->metaObject()->className()) + " " + focus->objectName().toStdString()
                               : std::string();
          return keyed(focus, "diary-reader-find-input");
        });
    add(
        "find typed", [this] { typeKeys(QStringLiteral("본")); },
        [this] {
          auto* field = shown<QLineEdit>(QStringLiteral("diary-reader-find-input"));
          return field != nullptr && field->text() == QStringLiteral("본");
        });
    add(
        "another window",
        [this] {
          other_ = new QWidget(nullptr, Qt::Window);
          other_->setAttribute(Qt::WA_DeleteOnClose);
          other_->setWindowTitle(QStringLiteral("다른 창"));
          other_->resize(200, 100);
          other_->show();
          other_->activateWindow();
        },
        [this] { return other_ && QApplication::activeWindow() == other_; });
    add(
        "back to the window",
        [this] {
          other_->close();
          root->window()->activateWindow();
        },
        [this] { return QApplication::activeWindow() == root->window(); });
    add(
        "typing goes on",
        [this] {
          report["focusAfterReturn"] =
              QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName().toStdString() : "";
          typeKeys(QStringLiteral("문"));
        },
        [this] {
          auto* field = shown<QLineEdit>(QStringLiteral("diary-reader-find-input"));
          report["findText"] = field != nullptr ? field->text().toStdString() : std::string();
          return field != nullptr && field->text() == QStringLiteral("본문");
        });
    add(
        // The getting-started dialog from the app menu, walked to its end by
        // Enter alone: each Enter goes on, the last one closes it.
        "tutorial by keys",
        [this] {
          tabTo("app menu again", [](QWidget* w) { return keyed(w, "diary-app-menu"); });
          key(Qt::Key_Space);
          QMenu* menu = app->appMenu();
          for (int i = 0; i < 12 && (menu->activeAction() == nullptr ||
                                     menu->activeAction()->objectName() != QStringLiteral("diary-menu-tutorial"));
               ++i) {
            key(Qt::Key_Down);
          }
          key(Qt::Key_Return);
        },
        [this] {
          QWidget* dialog = shown(QStringLiteral("diary-tutorial-dialog"));
          return dialog != nullptr && QApplication::activeWindow() == dialog->window();
        });
    for (int step = 1; step <= 5; ++step) {
      add(
          "tutorial Enter " + std::to_string(step),
          [this, step] {
            report["tutorialByEnter"].push_back(tutorialProgress().toStdString());
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr || !focus_ring::showsFocusRing(focus)) {
              report["tutorialNoRing"].push_back(step);
            }
            key(Qt::Key_Return);
          },
          [this, step] {
            return step < 5 ? tutorialProgress().startsWith(QString::number(step + 1) + QStringLiteral(" / "))
                            : shown(QStringLiteral("diary-tutorial-dialog")) == nullptr;
          });
    }
    add("done", {}, [] { return true; });
    screens_ = QString::fromStdString(valueOf(host->arguments(), "--screens"));
    if (!screens_.isEmpty()) {
      QDir().mkpath(screens_);
    }
    shots_ = {
        {"top record by Enter", "reader-opened-by-enter"},
        {"tutorial Enter 1", "tutorial-step2-by-enter"},
        {"settings", "settings-by-keys"},
        {"export row", "settings-export-focused"},
        {"first row", "side-list-row-focused"},
        {"first record", "reader-from-list-by-keys"},
        {"back from inside the reader", "reader-back-by-keys"},
        {"reader settings by keys", "reader-settings-by-keys"},
        {"typing goes on", "reader-find-after-return"},
    };
    runSteps(steps, 0);
  }

  QPointer<QWidget> other_;

  // The app menu's entry of that key, chosen by keys.
  void menuByKeys(const char* entry) {
    tabTo("app menu", [](QWidget* w) { return keyed(w, "diary-app-menu"); });
    key(Qt::Key_Space);
    QMenu* menu = app->appMenu();
    for (int i = 0;
         i < 12 && (menu->activeAction() == nullptr || menu->activeAction()->objectName() != QLatin1String(entry));
         ++i) {
      key(Qt::Key_Down);
    }
    key(Qt::Key_Return);
  }

  static std::string described(const QWidget* widget) {
    return widget == nullptr
               ? std::string()
               : std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString();
  }

  void first() {
    const QString title = QStringLiteral("첫 기록 & 100%");
    report["noRing"] = nlohmann::ordered_json::array();
    auto steps = std::make_shared<std::vector<Step>>();
    const auto add = [&](std::string name, std::function<void()> act, std::function<bool()> done) {
      steps->push_back({std::move(name), std::move(act), std::move(done)});
    };
    add(
        "diary list",
        [this] {
          tabTo("diary chip", [](QWidget* w) { return keyed(w, "diary-nav-diary"); });
          key(Qt::Key_Space);
        },
        [this] { return workspaceReady() && shown(QStringLiteral("diary-empty-create")) != nullptr; });
    add(
        "editor by Enter",
        [this] {
          tabTo("write", [](QWidget* w) { return keyed(w, "diary-empty-create"); });
          key(Qt::Key_Return);
        },
        [this] {
          QWidget* field = shown(QStringLiteral("diary-event-title"));
          return field != nullptr && QApplication::activeWindow() == field->window();
        });
    add(
        "title typed",
        [this, title] {
          tabTo("title", [](QWidget* w) { return keyed(w, "diary-event-title"); });
          typeKeys(title);
          // A new record's time is a date, and the form refuses it empty.
          tabTo("date", [](QWidget* w) { return keyed(w, "diary-event-date"); });
          typeKeys(QStringLiteral("2026-07-01"));
        },
        [this, title] {
          auto* field = shown<QLineEdit>(QStringLiteral("diary-event-title"));
          auto* date = shown<QLineEdit>(QStringLiteral("diary-event-date"));
          return field != nullptr && field->text() == title && date != nullptr &&
                 date->text() == QStringLiteral("2026-07-01");
        });
    add(
        "saved by Space",
        [this] {
          tabTo("save", [](QWidget* w) { return keyed(w, "diary-event-save"); });
          key(Qt::Key_Space);
        },
        [this, title] {
          return shown(QStringLiteral("diary-event-title")) == nullptr && workspaceReady() && listShows(title);
        });
    add(
        "its row by Tab",
        [this, title] {
          (void)keyTarget();
          // The app settles the keyboard once the window has taken the
          // activation back from the closed editor: let that posted work run.
          for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
          }
          QWidget* after = QApplication::focusWidget();
          report["focusAfterSave"] = described(after);
          report["ringAfterSave"] = after != nullptr && focus_ring::showsFocusRing(after);
          report["tabsToRow"] = nullptr;
          for (int tabs = 0; tabs <= 3; ++tabs) {
            if (listedRow(QApplication::focusWidget(), title)) {
              report["tabsToRow"] = tabs;
              return;
            }
            key(Qt::Key_Tab);
          }
        },
        [] { return true; });
    add(
        "tutorial", [this] { menuByKeys("diary-menu-tutorial"); },
        [this] {
          QWidget* dialog = shown(QStringLiteral("diary-tutorial-dialog"));
          return dialog != nullptr && QApplication::activeWindow() == dialog->window();
        });
    add(
        "tutorial by Tab",
        [this] {
          QWidget* dialog = QApplication::activeWindow();
          // On to the second step by keys: it holds "이전" beside "다음".
          QWidget* next = dialog->findChild<QWidget*>(QStringLiteral("diary-tutorial-next"));
          for (int i = 0; i < 10 && next != nullptr && QApplication::focusWidget() != next; ++i) {
            key(Qt::Key_Tab);
          }
          key(Qt::Key_Return);
          report["tutorialStep"] = tutorialProgress().toStdString();
          auto& walk = report["tutorialTabs"] = nlohmann::ordered_json::array();
          std::vector<QWidget*> seen;
          for (int i = 0; i < 40; ++i) {
            key(Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr || focus->window() != dialog ||
                std::find(seen.begin(), seen.end(), focus) != seen.end()) {
              break;
            }
            seen.push_back(focus);
            const QRect at(focus->mapTo(dialog, QPoint(0, 0)), focus->size());
            walk.push_back(
                {{"stop", described(focus)}, {"x", at.x()}, {"y", at.y()}, {"w", at.width()}, {"h", at.height()}});
          }
          key(Qt::Key_Escape);
        },
        [this] { return shown(QStringLiteral("diary-tutorial-dialog")) == nullptr; });
    add("done", {}, [] { return true; });
    runSteps(steps, 0);
  }

  [[nodiscard]] QString tutorialProgress() const {
    auto* progress = shown(QStringLiteral("diary-tutorial-progress"));
    auto* text = progress != nullptr ? progress->findChild<QLabel*>() : nullptr;
    return text != nullptr ? text->text() : QString();
  }

  void trigger(const char* key) {
    if (auto* action = root->findChild<QAction*>(QString::fromLatin1(key))) {
      action->trigger();
    } else {
      report["missing"] = key;
    }
  }

  // Selects the tab of the current version of the record of that title (not one
  // pinned to a revision), as a click on the tab does.
  void openTab(const QString& title) {
    for (DocumentTab* tab : root->findChildren<DocumentTab*>()) {
      if (tab->isVisible() && tab->item().title == title && !tab->item().key.contains(QStringLiteral("\"revision\""))) {
        QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(24, tab->height() / 2));
        return;
      }
    }
    report["missing"] = title.toStdString();
  }

  // Opens the listed record of that title, as a tap on its row does.
  void openListed(const QString& title) {
    if (auto* list = shown(QStringLiteral("diary-record-list"))) {
      for (AppPanelListTile* row : list->findChildren<AppPanelListTile*>()) {
        for (ElidedText* text : elidedUnder(row)) {
          if (text->text() == title && row->isVisible()) {
            QTest::mouseClick(row, Qt::LeftButton);
            return;
          }
        }
      }
    }
    report["missing"] = title.toStdString();
  }

  static nlohmann::ordered_json strings(const QStringList& texts) {
    auto list = nlohmann::ordered_json::array();
    for (const QString& text : texts) {
      list.push_back(text.toStdString());
    }
    return list;
  }

  // Picks an entry of the reader's "더 보기" menu by its text.
  void readerAction(const QString& text) {
    auto* menu = root->findChild<QMenu*>(QStringLiteral("diary-reader-actions-menu"));
    if (menu != nullptr) {
      emit menu->aboutToShow();
      for (QAction* action : menu->actions()) {
        if (action->text() == text && action->isEnabled()) {
          action->trigger();
          return;
        }
      }
    }
    report["missing"] = text.toStdString();
  }

  QPointer<QWidget> editor_;
  std::int64_t workspaceKey_ = 0;
  QString lostVault_;
  QPointer<QWidget> picker_;

  void run() {
    if (scenario == "reopen") {
      when(
          "failure view", [this] { return failureShown(); },
          [this] {
            auto* text = root->findChild<QLabel*>(QStringLiteral("diary-app-failure-text"));
            report["failure"] = text != nullptr ? text->text().toStdString() : std::string();
            root->findChild<QAbstractButton*>(QStringLiteral("diary-app-reopen"))->click();
            when(
                "workspace", [this] { return workspaceReady(); },
                [this] {
                  describe();
                  close();
                });
          });
      return;
    }
    when(
        "workspace", [this] { return workspaceReady(); },
        [this] {
          describe();
          if (scenario == "open-records") {
            openRecords();
          } else if (scenario == "read") {
            when(
                "reader", [this] { return readerShown(); },
                [this] {
                  describe();
                  close();
                });
          } else if (scenario == "roads") {
            roads();
          } else if (scenario == "keys") {
            keys();
          } else if (scenario == "first") {
            first();
          } else if (scenario == "hold") {
            report["holding"] = true;
            write();
          } else {
            close();
          }
        });
  }
};

}  // namespace

KORVID_APP_ENTRY korvidAppMain(engine::AppHost* host) {
  // This library's own entry point shadows the real one by name: ask the
  // real library, already loaded as a dependency, for its own.
  void* real = dlopen("libapp.so", RTLD_NOW | RTLD_NOLOAD);
  auto entry = real != nullptr ? reinterpret_cast<engine::AppEntryFunction>(dlsym(real, "korvidAppMain")) : nullptr;
  if (entry == nullptr || entry == &korvidAppMain) {
    return nullptr;
  }
  auto* driver = new Driver;
  driver->host = host;
  driver->root = entry(host);
  driver->app = driver->root != nullptr ? qobject_cast<DiaryApp*>(driver->root) : nullptr;
  if (driver->app == nullptr) {
    delete driver;
    return nullptr;
  }
  driver->scenario = valueOf(host->arguments(), "--scenario");
  QObject::connect(driver->root, &QObject::destroyed, [driver] { delete driver; });
  host->addPostFrameCallback([driver] { driver->run(); });
  return driver->root;
}
