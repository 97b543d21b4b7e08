/*
 * Turns record data into finished widget trees: the metadata, relation, link and evidence cards of
 * a record, its version history, its related records, and stored JSON of any shape. The
 * record_sections helpers work out most of the wording and the open targets; the code here
 * arranges the results in vertical boxes, rows and chips, and wires clicks to the caller's
 * handlers. Nothing is kept between calls, so changed data is shown by building a block anew.
 * Handlers and the values they need are copied into the click lambdas, since the inputs may be
 * gone when the user presses.
 */
#include "app/workspace/views/record_sections_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/lenient_json.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/eliding_button.h"
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/retry_row.h"
#include "app/ui/text_label.h"
#include "app/ui/theme_follow.h"
#include "app/ui/thin_bars.h"
#include "app/workspace/state/record_sections_state.h"

namespace record_views {
namespace {

constexpr int kChipSpacing = 8;
// Gap between the items of a stored array. It is wider than kRowGap, which separates the labels
// and values inside an object, so the fields of one item read as a group.
constexpr int kStoredGap = 12;
constexpr int kStoredIndent = 12;
constexpr int kRowGap = 4;

QWidget* column(QWidget* parent, int spacing = 8) { return stack(parent, spacing); }

// The cast is unchecked: `box` must come from stack() or column(), which install a QVBoxLayout. A
// chipWrap() box holds a FlowLayout and must not be passed here.
QVBoxLayout* columnLayout(QWidget* box) { return static_cast<QVBoxLayout*>(box->layout()); }

// A chip's words come from the vault (an id, a role, a label): a long one ends
// in "…" within the pane and shows whole as the tooltip.
QPushButton* chip(const record_sections::OpenableText& item, const OpenTarget& onOpenTarget, QWidget* parent) {
  auto* button = new ElidingButton(exact_text::buttonText(item.text), parent);
  setPlainToolTip(button, item.text);
  button->setProperty("appButton", QStringLiteral("outlined"));
  // An item that leads nowhere still gets its chip, with its tooltip, but cannot be pressed.
  button->setEnabled(item.target.has_value());
  if (item.target) {
    // The button is also the context object, so the connection ends with it. The target is copied
    // because `item` belongs to a list that is gone once the caller has built its block.
    QObject::connect(button, &QPushButton::clicked, button,
                     [target = *item.target, onOpenTarget] { onOpenTarget(target); });
  }
  return button;
}

QWidget* chipWrap(const std::vector<record_sections::OpenableText>& items, const OpenTarget& onOpenTarget,
                  QWidget* parent) {
  auto* wrap = new QWidget(parent);
  auto* flow = new FlowLayout(kChipSpacing, kChipSpacing, wrap);
  for (const auto& item : items)
    flow->addWidget(chip(item, onOpenTarget, wrap));
  return wrap;
}

AppSection* section(const QString& title, AppIcon icon, QWidget* body, QWidget* parent) {
  AppSection::Options options;
  options.icon = icon;
  return new AppSection(title, body, true, options, parent);
}

// One row of a list: title over subtitle, tappable when `onTap` is set.
QWidget* listRow(const QString& title, const QString& subtitle, QWidget* trailing, std::function<void()> onTap,
                 QWidget* parent, QWidget* leading = nullptr) {
  // Neither text is selectable: a label with mouse selection handles presses itself and would keep
  // them from the row's tap. Both start without a parent and are handed to the tile.
  auto* titleLabel = plainText(title, nullptr, false);
  AppPanelListTile::Options options;
  options.leading = leading;
  if (!subtitle.isEmpty())
    options.subtitle = plainText(subtitle, nullptr, false);
  options.trailing = trailing;
  options.onTap = std::move(onTap);
  return new AppPanelListTile(titleLabel, false, false, true, std::move(options), parent);
}

}  // namespace

// Only the layout's margins are cleared here. The widget's own contents margins stay free for
// callers, and storedRecordValue() uses them to indent a whole box.
QWidget* stack(QWidget* parent, int spacing) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return box;
}

// Appends at the bottom, and the layout makes `child` a child of the box. `stack` must be a box
// made by stack(), as the cast is unchecked.
void add(QWidget* stack, QWidget* child) { static_cast<QVBoxLayout*>(stack->layout())->addWidget(child); }

QLabel* leadingIcon(AppIcon icon) {
  auto* label = new QLabel();
  setThemedPixmap(label, icon, ColorRole::OnSurfaceVariant, AppMetrics::kIconSize);
  return label;
}

QLabel* plainText(const QString& text, QWidget* parent, bool selectable) {
  return plainLabel(text, parent, selectable ? LabelLook().withInteraction(Qt::TextSelectableByMouse) : LabelLook());
}

QWidget* recordMetadata(const DiaryRecord& record, const OpenTarget& onOpenTarget, const ShowNotice& showNotice,
                        QWidget* parent) {
  QWidget* block = column(parent, 12);
  block->setObjectName(QStringLiteral("diary-record-metadata"));
  QVBoxLayout* layout = columnLayout(block);
  // Only the unit "entry" gets this first card. The relation, link and evidence cards below are
  // built for every unit, with a sentence in place of the content when their list is empty.
  if (record.unit() == u"entry") {
    QWidget* lines = column(block, 4);
    for (const QString& line : record_sections::documentMetadataLines(record)) {
      columnLayout(lines)->addWidget(plainText(line, lines));
    }
    layout->addWidget(section(QStringLiteral("문서 메타데이터"), AppIcon::Tune, lines, block));
  }

  std::vector<record_sections::OpenableText> memberships;
  for (const Json& membership : record.list("memberships")) {
    memberships.push_back(record_sections::membershipChip(membership));
  }
  QWidget* relations = memberships.empty()
                           ? static_cast<QWidget*>(plainText(QStringLiteral("직접 연결된 대상이 없습니다."), block))
                           : chipWrap(memberships, onOpenTarget, block);
  layout->addWidget(section(QStringLiteral("직접 관계"), AppIcon::Group, relations, block));

  std::vector<record_sections::OpenableText> links;
  for (const Json& link : record.list("links"))
    links.push_back(record_sections::linkChip(link));
  QWidget* linkBox = links.empty() ? static_cast<QWidget*>(plainText(QStringLiteral("직접 연결이 없습니다."), block))
                                   : chipWrap(links, onOpenTarget, block);
  layout->addWidget(section(QStringLiteral("연결"), AppIcon::Link, linkBox, block));

  QWidget* evidence = column(block, kRowGap);
  // Serves as position and as count: with two elements the rows get 0 and 1 and it ends at 2, so 0
  // after the loop means that there was no evidence.
  std::int64_t ordinal = 0;
  for (const Json& element : record.list("evidence")) {
    const record_sections::EvidenceRow row = record_sections::evidenceRow(record, element, ordinal++);
    std::function<void()> tap;
    // A row marked tappable must carry a target, because the tap dereferences it without a test.
    // Without the mark `tap` stays empty and the row does nothing.
    if (row.tappable) {
      tap = [row, onOpenTarget, showNotice] {
        // The notice comes before the opening and is optional: without a showNotice handler the
        // target still opens.
        if (row.rangeUnsupported && showNotice) {
          showNotice(QStringLiteral("요청한 범위를 표시할 수 없어 같은 버전의 전체 원문을 엽니다."));
        }
        onOpenTarget(*row.target);
      };
    }
    columnLayout(evidence)->addWidget(
        listRow(row.title, row.subtitle, nullptr, std::move(tap), evidence, leadingIcon(AppIcon::FormatQuote)));
  }
  if (ordinal == 0)
    columnLayout(evidence)->addWidget(plainText(QStringLiteral("고정된 근거가 없습니다."), evidence));
  layout->addWidget(section(QStringLiteral("근거"), AppIcon::FormatQuote, evidence, block));
  return block;
}

// Shows exactly one of four bodies, tested in this order: error, loading, empty, rows. An error
// therefore hides a page that is also present, and the busy bar stands only while there is
// neither.
CollapsibleSection* historySection(const HistoryInputs& inputs, QWidget* parent) {
  QWidget* body = column(nullptr, kRowGap);
  QVBoxLayout* layout = columnLayout(body);
  if (inputs.errorText) {
    auto* failure = new RetryRow(*inputs.errorText, QStringLiteral("diary-retry-versions"), inputs.onRetry, body);
    failure->setObjectName(QStringLiteral("diary-versions-error"));
    layout->addWidget(failure);
  } else if (!inputs.versionPage) {
    layout->addWidget(busyBar(body));
  } else if (inputs.versionPage->items.empty()) {
    layout->addWidget(plainText(QStringLiteral("표시할 버전이 없습니다."), body));
  } else {
    for (const DiaryVersion& version : inputs.versionPage->items) {
      QWidget* trailing = nullptr;
      // With current revision 3 and versions 3, 2 and 1, the first row gets the "현재" mark and the
      // others get buttons, so the current version is never offered for restoring. Without a known
      // current revision every row gets buttons.
      if (inputs.currentRevision && version.revision == *inputs.currentRevision) {
        trailing = plainText(QStringLiteral("현재"), nullptr, false);
      } else {
        trailing = new QWidget();
        auto* buttons = new QHBoxLayout(trailing);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(kRowGap);
        auto* open = new QToolButton(trailing);
        open->setIcon(appIcon(AppIcon::OpenInBrowser, ColorRole::OnSurfaceVariant));
        open->setToolTip(QStringLiteral("열기"));
        open->setAccessibleName(QStringLiteral("열기"));
        open->setObjectName(QStringLiteral("diary-version-open-") + QString::number(version.revision));
        // Inside the lambda `open` is the copied handler, not the button of the same name outside
        // it.
        QObject::connect(open, &QToolButton::clicked, open, [version, open = inputs.onOpenVersion] {
          if (open)
            open(version);
        });
        buttons->addWidget(open);
        // A tombstone version can be opened but gets no restore button.
        if (!version.isTombstone()) {
          auto* restore = new QToolButton(trailing);
          // A clock with a turning arrow: going back to an earlier state.
          restore->setIcon(appIcon(AppIcon::History, ColorRole::OnSurfaceVariant));
          restore->setToolTip(QStringLiteral("이 버전으로 복원"));
          restore->setAccessibleName(QStringLiteral("이 버전으로 복원"));
          restore->setObjectName(QStringLiteral("diary-version-restore-") + QString::number(version.revision));
          restore->setEnabled(bool(inputs.onRestoreVersion));
          QObject::connect(restore, &QToolButton::clicked, restore,
                           [version, restoreVersion = inputs.onRestoreVersion] {
                             if (restoreVersion)
                               restoreVersion(version);
                           });
          buttons->addWidget(restore);
        }
      }
      // Tapping the row does the same as its open button, and is the way to open the current
      // version, which has no button.
      std::function<void()> tap = [version, open = inputs.onOpenVersion] {
        if (open)
          open(version);
      };
      layout->addWidget(listRow(record_sections::versionTitle(version), version.recordedAt.value_or(QString()),
                                trailing, std::move(tap), body));
    }
    // Present only while a cursor points to further versions; without a load handler it is shown
    // disabled.
    if (inputs.versionPage->nextCursor) {
      auto* more = new QPushButton(QStringLiteral("이력 더 보기"), body);
      more->setIcon(appIcon(AppIcon::ExpandMore, ColorRole::Primary));
      more->setObjectName(QStringLiteral("diary-versions-more"));
      more->setEnabled(bool(inputs.onLoadMore));
      QObject::connect(more, &QPushButton::clicked, more, [load = inputs.onLoadMore] {
        if (load)
          load();
      });
      layout->addWidget(more, 0, Qt::AlignLeft);
    }
  }
  auto* history = new CollapsibleSection(QStringLiteral("버전 이력"), body, parent);
  history->setIcon(AppIcon::History);
  history->setObjectName(QStringLiteral("diary-version-history"));
  // Keyed, so that the keyboard finds it again when the history is made anew.
  history->setExpanded(inputs.expanded);
  // Connected after setExpanded(), so setting the initial state cannot call back into the caller's
  // handler.
  if (inputs.onExpandedChanged) {
    QObject::connect(history, &CollapsibleSection::expandedChanged, history, inputs.onExpandedChanged);
  }
  return history;
}

// One row for each preview, in the given order. Direction and `via` are part of a row's name, so a
// record related both ways gets two different names, one with "incoming" and one with "outgoing".
QWidget* relatedSection(const QString& title, const std::vector<DiaryPreview>& previews, const QString& emptyText,
                        const OpenTarget& onOpenTarget, QWidget* parent) {
  QWidget* body = column(nullptr, kRowGap);
  QVBoxLayout* layout = columnLayout(body);
  if (previews.empty())
    layout->addWidget(plainText(emptyText, body));
  for (const DiaryPreview& preview : previews) {
    const record_sections::RelatedRow row = record_sections::relatedRow(preview);
    std::function<void()> tap;
    if (row.target)
      tap = [target = *row.target, onOpenTarget] { onOpenTarget(target); };
    // An arrow turning down to the left (incoming) or to the right: a picture, not part of the title.
    QWidget* tile = listRow(row.title, row.subtitle, nullptr, std::move(tap), body,
                            leadingIcon(row.incoming ? AppIcon::ArrowTurnLeft : AppIcon::ArrowTurnRight));
    // Named from the record it shows, so that the keyboard on it comes back
    // to it when the body is made anew.
    tile->setObjectName(QStringLiteral("diary-related-%1-%2-%3-%4")
                            .arg(row.incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing"),
                                 preview.via.value_or(QString()), preview.unit, preview.id));
    layout->addWidget(tile);
  }
  AppSection::Options options;
  options.icon = AppIcon::AccountTree;
  return new AppSection(title, body, false, options, parent);
}

// Calls itself for nested values, one depth further each time. Only object values are indented,
// and the indents add up: for {"a": {"b": 1}} the label of a stands at 0, that of b at 12 and the
// 1 at 24.
QWidget* storedRecordValue(const Json& value, QWidget* parent, int depth) {
  // Bounds the nesting of widgets: from this depth on an array or object becomes its JSON text in
  // one label, so an empty one reads [] or {} here. Plain values at the same depth are shown as
  // usual.
  if (depth >= kMaxStoredDepth && (value.is_array() || value.is_object())) {
    return plainText(QString::fromStdString(value.dump()), parent);
  }
  if (value.is_array()) {
    if (value.empty())
      return plainText(QStringLiteral("저장된 항목 없음"), parent);
    QWidget* box = column(parent, kStoredGap);
    for (const Json& item : value)
      columnLayout(box)->addWidget(storedRecordValue(item, box, depth + 1));
    return box;
  }
  if (value.is_object()) {
    if (value.empty())
      return plainText(QStringLiteral("저장된 항목 없음"), parent);
    QWidget* box = column(parent, kRowGap);
    for (auto it = value.begin(); it != value.end(); ++it) {
      auto* label = plainText(record_sections::storedRecordLabel(json::toQString(it.key())), box);
      QFont font = label->font();
      font.setWeight(QFont::DemiBold);
      label->setFont(font);
      columnLayout(box)->addWidget(label);
      QWidget* inner = storedRecordValue(it.value(), box, depth + 1);
      inner->setContentsMargins(kStoredIndent, 0, 0, 0);
      columnLayout(box)->addWidget(inner);
    }
    return box;
  }
  // Null and the empty string are spelled out, so that a label never stands over a blank value and
  // the two can be told apart.
  if (value.is_null())
    return plainText(QStringLiteral("값 없음 (null)"), parent);
  if (value.is_string()) {
    const QString text = json::toQString(value.get_ref<const std::string&>());
    return plainText(text.isEmpty() ? QStringLiteral("빈 문자열") : text, parent);
  }
  // Numbers and booleans are what remains here.
  return plainText(record_sections::plainValueText(value), parent);
}

}  // namespace record_views
