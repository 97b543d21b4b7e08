#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/reader/reader_contracts.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/views/record_body.h"

class DiaryWorkspaceState;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;

// The reading pane in the workspace's reader slot: one of five displays for
// the selected target (file notice, spinner, unavailable link, the record,
// the missing record), brought up to date on every change of the state. The
// record's display is kept while the target stays: its header, notices,
// body, details and history are each built again only when what they show
// changed. The Markdown body and the freshness elements are kept across
// rebuilds of the body (RecordBodyKeep).
class DiaryReaderView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxContentWidth = 980;
  static constexpr int kNarrowBelow = 600;
  static constexpr int kNarrowPadding = 16;
  static constexpr int kWidePadding = 24;
  // How long an opening section takes to settle before it is scrolled to.
  static constexpr int kRevealSettleMs = 200;
  // How long the pane takes to scroll an opened section into view.
  static constexpr int kRevealScrollMs = 160;

  enum class Section { details, history };

  DiaryReaderView(DiaryWorkspaceState* state, std::function<void()> onShowReaderSettings, QWidget* parent = nullptr);

  void refresh();
  // Opens a section and scrolls it into view, unless a later reveal, another
  // vault or another target came first.
  void revealSection(Section section);
  [[nodiscard]] QScrollArea* scroll() const { return scroll_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // What each part of the record's display shows; a part is built again
  // only when its inputs differ from the ones it was built from.
  struct HeaderInputs {
    const void* record = nullptr;
    QString kind;
    QString title;
    bool showsTitle = false;
    QString version;
    bool current = false;
    bool favorite = false;
    bool canToggleFavorite = false;
    bool canEdit = false;
    bool hasHeadings = false;
    double fontSize = 0;
    std::int64_t scope = 0;
    int brightness = 0;
    friend bool operator==(const HeaderInputs&, const HeaderInputs&) = default;
  };
  struct NoticeInputs {
    bool emptyBody = false;
    std::optional<QString> relatedError;
    int brightness = 0;
    friend bool operator==(const NoticeInputs&, const NoticeInputs&) = default;
  };
  struct BodyInputs {
    const void* record = nullptr;
    ReaderPreferences preferences;
    const void* api = nullptr;
    const void* findController = nullptr;
    std::vector<MarkdownHeading> headings;
    std::optional<DiaryPage> relatedPage;
    bool relatedLoading = false;
    int brightness = 0;
    friend bool operator==(const BodyInputs&, const BodyInputs&) = default;
  };
  struct DetailsInputs {
    const void* record = nullptr;
    bool shown = false;
    int brightness = 0;
    friend bool operator==(const DetailsInputs&, const DetailsInputs&) = default;
  };
  struct HistoryInputs {
    std::optional<DiaryVersionPage> versionPage;
    std::optional<std::int64_t> currentRevision;
    bool loading = false;
    std::optional<QString> error;
    bool canRestore = false;
    int brightness = 0;
    friend bool operator==(const HistoryInputs&, const HistoryInputs&) = default;
  };
  // The record's display as built, part by part; each part sits in a holder
  // of its own in the column.
  struct FullReader {
    QPointer<QWidget> page;
    QWidget* header = nullptr;
    QWidget* notices = nullptr;
    QWidget* body = nullptr;
    QWidget* details = nullptr;
    QWidget* history = nullptr;
    HeaderInputs headerInputs;
    NoticeInputs noticeInputs;
    BodyInputs bodyInputs;
    DetailsInputs detailsInputs;
    HistoryInputs historyInputs;
  };

  // The record is read for the first time: a spinner stands in its place.
  // A refresh keeps the record in view instead.
  [[nodiscard]] bool showsSpinner() const;
  [[nodiscard]] bool showsFullReader() const;
  [[nodiscard]] HeaderInputs headerInputs() const;
  [[nodiscard]] NoticeInputs noticeInputs() const;
  [[nodiscard]] BodyInputs bodyInputs() const;
  [[nodiscard]] DetailsInputs detailsInputs() const;
  [[nodiscard]] HistoryInputs historyInputs() const;
  // Builds again the parts whose inputs changed.
  void updateFullReader();
  void refillSections();
  // Puts the parts' controls into the Tab order from the header down.
  void orderParts();
  void fillHeader(QWidget* holder);
  void fillNotices(QWidget* holder);
  void fillBody(QWidget* holder);
  void fillDetails(QWidget* holder);
  void fillHistory(QWidget* holder);
  // Keeps the sections' open state in step with the state's.
  void syncSectionsExpanded();

  QWidget* buildDisplay();
  QWidget* buildFullReader();
  QWidget* buildHeader();
  QWidget* buildActionBar();
  QWidget* buildDetails();
  QWidget* buildHistory(bool keyed);
  QWidget* buildMissingRecord();
  QWidget* buildFailedRead();
  QWidget* buildUnavailableTarget();
  QWidget* centred(QWidget* column);
  // "목록으로 돌아가기": back to the screen behind the reader.
  void addBackToList(QWidget* column);
  void returnToContents();

  DiaryWorkspaceState* state_;
  std::function<void()> onShowReaderSettings_;
  QProgressBar* refreshing_;
  QProgressBar* relatedLoading_;
  QScrollArea* scroll_;
  QWidget* contentsBar_;
  QPushButton* contentsReturn_;
  RecordBodyKeep keep_;
  FullReader reader_;
  // The overflow menu opened last; it may outlive the header it dropped from.
  QPointer<QMenu> openActionsMenu_;
  std::optional<DiaryNavigationTarget> shownTarget_;
  // The key of the control that had the focus when its section was rebuilt
  // without it (a more button while its page loads): it takes the focus back
  // when it returns, if the focus stayed parked on the reader meanwhile.
  QString parkedFocusKey_;
  // Some of that control showed when its section went.
  bool parkedFocusShowed_ = false;
  int padding_ = kWidePadding;
};
