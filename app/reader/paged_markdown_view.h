#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/reader/markdown_document_view.h"
#include "app/reader/paged_markdown_state.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The inputs of the paged view that only redraw its page.
struct PagedMarkdownLook {
  ReaderPreferences preferences;
  std::optional<TextRange> highlightRange;
  std::optional<int> activeLineStart;
  std::optional<int> activeLineEnd;
};

// One whole document, 160 source lines a page: a header with the line range,
// page buttons and a line-jump field, then a fresh document view per page.
class PagedMarkdownDocument final : public QWidget {
  Q_OBJECT

 public:
  using OpenDocument = MarkdownDocumentView::OpenDocument;

  PagedMarkdownDocument(std::shared_ptr<const EventArchive> archive, PagedMarkdownTarget target,
                        PagedMarkdownLook look = {}, QWidget* parent = nullptr);

  void setOnOpenDocument(OpenDocument open);
  // A new source, line or reveal request goes back to the target line;
  // anything else only redraws the page.
  void setTarget(PagedMarkdownTarget target);
  // The same with another archive, which resolves the links and pictures of
  // the page from now on: records read since, for one. The page, its place
  // and the line-jump field stay unless the target asks to go back.
  void setTarget(std::shared_ptr<const EventArchive> archive, PagedMarkdownTarget target);
  void setLook(PagedMarkdownLook look);

  [[nodiscard]] PagedMarkdownState& state() { return *state_; }
  [[nodiscard]] MarkdownDocumentView* page() const { return page_; }

 private:
  void buildHeader();
  void refreshHeader();
  void rebuildPage();
  void refreshPage();
  void jump();

  std::shared_ptr<const EventArchive> archive_;
  PagedMarkdownLook look_;
  OpenDocument onOpenDocument_;
  PagedMarkdownState* state_ = nullptr;
  QWidget* header_ = nullptr;
  QLabel* range_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* end_ = nullptr;
  QLabel* jumpLabel_ = nullptr;
  QLineEdit* jumpField_ = nullptr;
  QPushButton* go_ = nullptr;
  QFrame* divider_ = nullptr;
  QWidget* pageBox_ = nullptr;
  QPointer<MarkdownDocumentView> page_;
  QString pageKey_;
};
