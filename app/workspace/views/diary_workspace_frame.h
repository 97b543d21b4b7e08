#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/ui/content_views.h"

class DiaryWorkspaceState;
class DocumentTabs;
class ElidedText;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

// The places of the workspace that other screens fill; the frame only lays
// them out and shows the right one.
enum class DiaryWorkspaceSlot { navigation, reader, dashboard, needs, period, collection };

// The open workspace: the navigation column (a drawer below 760 pixels, a side
// column or the 64-pixel rail from there on), the document tab strip, and the
// content area with its banner and its fade-and-slide transition.
class DiaryWorkspaceFrame final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kNarrowBelow = 760;
  static constexpr int kRailWidth = 64;
  static constexpr int kHandleWidth = 5;
  static constexpr int kAppBarHeight = 56;
  static constexpr int kTransitionMs = 160;
  // The slide starts this fraction of the content's height below its place.
  static constexpr double kSlideFraction = 0.006;
  static constexpr double kFadeFrom = 0.6;

  explicit DiaryWorkspaceFrame(DiaryWorkspaceState* state, QWidget* parent = nullptr);

  // Puts a screen's view into its slot; the frame owns it from then on.
  void setSlotView(DiaryWorkspaceSlot slot, QWidget* view);
  [[nodiscard]] QWidget* slotHolder(DiaryWorkspaceSlot slot) const;

  // Rebuilds what the state shows.
  void refresh();

  [[nodiscard]] bool isNarrow() const { return narrow_; }
  void openDrawer();
  void closeDrawer();
  [[nodiscard]] bool drawerOpen() const;
  // 0 at the start of the content transition, 1 at rest.
  [[nodiscard]] double transitionValue() const { return transition_; }
  [[nodiscard]] DocumentTabs* tabs() const { return tabs_; }
  // Where the reading pane takes the keyboard focus.
  void focusReader();
  // The keyboard goes to the content area, on the screen it shows now or
  // once that has loaded; the control it was on before is not waited for.
  void focusContent();
  [[nodiscard]] QSize minimumSizeHint() const override;

 signals:
  // The navigation column moved between the drawer and the side column.
  void narrowChanged(bool narrow);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // While the drawer is open, Tab and Shift+Tab go round inside it.
  bool focusNextPrevChild(bool next) override;

 private:
  class Handle;
  class Content;
  class Veil;

  QWidget* buildAppBar();
  QWidget* buildRail();
  QWidget* buildBanner();
  QWidget* buildContent();
  void buildDrawer();
  void relayout();
  // The least width of the main column: its parts' and what the shown
  // screen's content needs without scrolling sideways.
  [[nodiscard]] int contentLeastWidth() const;
  // The side column's width as shown: the chosen width, narrowed (not below
  // its least) where the window leaves the content less than it needs.
  [[nodiscard]] int shownNavigationWidth() const;
  // Moves the column's edge by `delta` pixels, by a drag or a key.
  void moveHandle(double delta);
  void refreshAppBar();
  void refreshTabs();
  void refreshBanner();
  void refreshContentBody();
  // The page the body shows for the state as it is now.
  [[nodiscard]] QWidget* contentPage() const;
  // The keyboard's control in the body is kept while a screen reloads.
  [[nodiscard]] bool keepsBodyFocus() const;
  // Notes the keyboard's control in the body before the screens take a
  // change of the state.
  void noteBodyFocus();
  // Puts the parts' controls into the Tab order in reading order.
  void orderTabs();
  // The drawer's controls that Tab reaches, in focus order.
  [[nodiscard]] QList<QWidget*> drawerFocusChain() const;
  void runTransition();
  void settleTransition();
  void setTransition(double value);

  DiaryWorkspaceState* state_;
  bool narrow_ = false;
  double transition_ = 1.0;

  QWidget* side_;
  QWidget* main_;
  QWidget* navigationHolder_;
  QWidget* rail_;
  Handle* handle_;
  QWidget* appBar_;
  ElidedText* title_;
  QToolButton* signIn_;
  DocumentTabs* tabs_;
  Content* content_;
  QWidget* banner_;
  ElidedText* bannerText_;
  QStackedWidget* body_;
  QWidget* loading_;
  // The screen shown next takes the keyboard once it is in place.
  bool screenTakesFocus_ = false;
  // The control that led to that screen and keeps the keyboard meanwhile.
  QPointer<QWidget> screenOpener_;
  void focusShownScreen();
  // Keeps the keyboard on the control of the shown screen across its stay
  // behind the loading page.
  std::optional<content_views::FocusKeeper> bodyFocus_;
  QWidget* drawerScrim_;
  QWidget* drawer_;
  // What had the focus when the drawer opened; it has it again when the
  // drawer closes.
  QPointer<QWidget> drawerOpener_;
  QVariantAnimation* motion_;
};
