/*
 * Builds the reading pane's body for one record as a new widget tree, with the content chosen by
 * the record's unit and, outside focus mode, the version, material, source and related parts below
 * it. build() is the entry, and the helpers turn its inputs into the widgets it stacks. The
 * Markdown view and the freshness views carry state from one build to the next: they are looked up
 * in RecordBodyKeep, given the new inputs and moved into the new tree. build() notes which of them
 * it placed, schedules the others for deletion and then replaces the caller's keep.
 */
#include "app/workspace/views/diary_icons.h"
#include "app/workspace/views/record_body.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/lenient_json.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/dialog_end.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/collapsible_section.h"
#include "app/reader/paged_markdown_view.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/record_sections_state.h"
#include "app/workspace/state/record_sources.h"
#include "app/workspace/views/markdown_body_view.h"
#include "app/workspace/views/record_sections_view.h"
#include "app/workspace/views/record_source_freshness_view.h"
#include "app/ui/exact_text.h"
#include "app/ui/theme_follow.h"

namespace record_body {
namespace {

constexpr int kGap = 16;
constexpr int kSourceInfoWidth = 420;
constexpr int kSourceInfoHeight = 360;
constexpr int kJsonIndent = 2;

using record_views::add;
using record_views::plainText;
using record_views::stack;

QLabel* errorText(const QString& text, QWidget* parent) {
  QLabel* label = plainText(text, parent, false);
  setTextRole(label, ColorRole::Error);
  return label;
}

AppSection* titled(const QString& title, QWidget* body, QWidget* parent, std::optional<AppIcon> icon = {}) {
  AppSection::Options options;
  options.icon = icon;
  return new AppSection(title, body, true, options, parent);
}

// The time and the summary always get a section; the others appear only when the record stores
// something for them. A target that names a line adds a notice above the content, which is still
// shown.
QWidget* eventContent(const RecordBodyInputs& in, QWidget* parent) {
  QWidget* box = stack(parent, 12);
  const DiaryRecord& record = in.record;
  if (in.target.line())
    add(box, errorText(record_sections::unsupportedRangeNotice(in.target), box));
  add(box, titled(QStringLiteral("발생 시점"), plainText(record_sections::eventTimeLabel(record.map("time")), nullptr),
                  box));
  add(box, titled(record.string("summaryKind") == u"excerpt" ? QStringLiteral("원문 발췌") : QStringLiteral("요약"),
                  plainText(record.string("summary"), nullptr), box));
  const QString caution = record.string("caution");
  if (!caution.isEmpty())
    add(box, titled(QStringLiteral("주의"), plainText(caution, nullptr), box));
  const std::pair<const char*, const char*> parts[] = {
      {"sections", "상세 구획"}, {"actions", "후속 작업"}, {"arrival", "도착 정보"}, {"outlook", "전망"}};
  for (const auto& [member, title] : parts) {
    const Json& value = lenient::member(record.json(), member);
    // Only a filled array gets a section; a missing or empty member, or one of another type, is
    // passed over silently.
    if (!value.is_array() || value.empty())
      continue;
    add(box, titled(QString::fromUtf8(title), record_views::storedRecordValue(value, nullptr), box));
  }
  const QString conversion = record.string("conversion");
  if (!conversion.isEmpty()) {
    add(box,
        titled(QStringLiteral("변환 방식"), plainText(record_sections::conversionLabel(conversion), nullptr), box));
  }
  return box;
}

QWidget* scheduleContent(const RecordBodyInputs& in, QWidget* parent) {
  QWidget* box = stack(parent, 12);
  if (in.target.line())
    add(box, errorText(record_sections::unsupportedRangeNotice(in.target), box));
  QWidget* plan = stack(nullptr, 4);
  add(plan, plainText(diary_labels::scheduleStatusLabel(in.record.string("status")), plan));
  add(plan, plainText(diary_record::scheduleTimeLabel(in.record), plan));
  add(box, titled(QStringLiteral("계획 상태"), plan, box));
  return box;
}

// Picks the widget by unit. Only an entry's Markdown view is kept between builds; event and
// schedule content is made anew each time, and any other unit gets an empty widget so that build()
// still has something to place.
QWidget* content(const RecordBodyInputs& in, RecordBodyKeep& keep, QWidget* parent) {
  const QString unit = in.record.unit();
  if (unit == u"entry") {
    // Reads as null if the view was destroyed along with an earlier tree, and then a new one is
    // made.
    MarkdownBodyView* body = keep.markdownBody;
    if (body) {
      body->update(in.api, in.record, in.target, in.preferences, in.headings, in.onOpenTarget, in.findController);
      // Taken out of the old body, the view survives when that is deleted. QWidget::setParent()
      // also hides the widget, which is why build() calls show() on it later.
      body->setParent(parent);
    } else {
      if (body)
        body->deleteLater();
      body = new MarkdownBodyView(in.api, in.record, in.target, in.preferences, in.headings, in.onOpenTarget,
                                  in.findController, parent);
      keep.markdownBody = body;
    }
    return body;
  }
  if (unit == u"event")
    return eventContent(in, parent);
  if (unit == u"schedule")
    return scheduleContent(in, parent);
  return new QWidget(parent);
}

QWidget* versionLine(const RecordBodyInputs& in, QWidget* parent) {
  const DiaryRecord& record = in.record;
  QWidget* box = stack(parent, 4);
  auto* row = new QWidget(box);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  const QString revision = QString::number(record.revision());
  layout->addWidget(plainText(QStringLiteral("읽는 버전 v") + revision, row, false));
  auto* current = new QPushButton(QStringLiteral("현재 정본 열기"), row);
  current->setIcon(appIcon(AppIcon::OpenInBrowser, ColorRole::Primary));
  current->setObjectName(QStringLiteral("diary-reader-current-canonical"));
  // Copied because `in` is only a reference and the click comes after this function has returned.
  // The lambdas call it without a check, so onOpenTarget must be set.
  const auto open = in.onOpenTarget;
  // Names no revision, unlike the pinned target below: for a record read at revision 3, this
  // button asks for the record as such and the other for version 3.
  const DiaryNavigationTarget latest(record.unit(), record.id());
  QObject::connect(current, &QPushButton::clicked, current, [open, latest] { open(latest); });
  layout->addWidget(current);
  if (record.revision() > 0) {
    auto* pinned =
        new QPushButton(exact_text::buttonText(QStringLiteral("이 버전 v") + revision + QStringLiteral(" 열기")), row);
    pinned->setObjectName(QStringLiteral("diary-reader-pinned-version"));
    const DiaryNavigationTarget exact(record.unit(), record.id(), {.revision = record.revision()});
    QObject::connect(pinned, &QPushButton::clicked, pinned, [open, exact] { open(exact); });
    layout->addWidget(pinned);
  }
  layout->addStretch(1);
  add(box, row);
  if (!record_sources::searchIndexCurrent(record)) {
    QLabel* warning =
        plainText(QStringLiteral("검색 색인: ") + diary_labels::diarySearchIndexAvailability(&record), box);
    warning->setObjectName(QStringLiteral("diary-reader-search-index-warning"));
    warning->setFont(AppDesign::current().text.bodySmall.font());
    add(box, warning);
  }
  return box;
}

// Adds only those sections for which the text has no heading of its own. A heading counts when it
// equals the section's title exactly; with just 자료 종류 present, the other two sections are made.
// With all three present it returns null, so that no empty collapsible section is shown, and the
// caller has to check for that.
QWidget* materialInformation(const RecordBodyInputs& in, const QSet<QString>& headingTexts, QWidget* parent) {
  const QString kinds = QStringLiteral("자료 종류");
  const QString context = QStringLiteral("설명·맥락");
  const QString dates = QStringLiteral("출처·관련 날짜");
  if (headingTexts.contains(kinds) && headingTexts.contains(context) && headingTexts.contains(dates))
    return nullptr;
  QWidget* box = stack(nullptr, 12);
  const DiaryRecord& record = in.record;
  if (!headingTexts.contains(kinds)) {
    add(box, titled(kinds,
                    plainText(record.kind() == u"diary" ? QStringLiteral("다이어리 원문 · 세부 종류 미확인")
                                                        : QStringLiteral("문서 · 세부 종류 미확인"),
                              nullptr),
                    box, diary_icons::unit(record.unit())));
  }
  if (!headingTexts.contains(context)) {
    add(box, titled(context, plainText(QStringLiteral("설명·맥락 미확인"), nullptr), box));
  }
  if (!headingTexts.contains(dates)) {
    QWidget* lines = stack(nullptr, 4);
    add(lines, plainText(QStringLiteral("출처·작성자·권리·이용 조건 미확인"), lines));
    add(lines, plainText(QStringLiteral("자료 작성일·촬영일·기준일·대상 기간 미확인"), lines));
    const QString recordedAt = record.string("recordedAt");
    if (!recordedAt.isEmpty())
      add(lines, plainText(QStringLiteral("시스템 기록 시각: ") + recordedAt, lines));
    const QString diaryDate = record.string("diaryDate");
    if (!diaryDate.isEmpty())
      add(lines, plainText(QStringLiteral("다이어리 분류 날짜: ") + diaryDate, lines));
    const QString legacyPath = lenient::string(record.map("provenance"), "legacyPath");
    if (!legacyPath.isEmpty()) {
      add(lines, plainText(QStringLiteral("원문 경로 (보존 여부 미확인): ") + legacyPath, lines));
    }
    add(box, titled(dates, lines, box));
  }
  auto* tile = new CollapsibleSection(QStringLiteral("자료 정보"), box, parent);
  tile->setObjectName(QStringLiteral("diary-reader-material-info"));
  // Keyed, so that the keyboard finds it again when the body is made anew.
  return tile;
}

// `source` is read only while the text is filled, before the dialog opens, so the reference need
// not outlive this call.
void showSourceInfo(const Json& source, const QWidget* opener) {
  // Not the button's: the body holding it is made anew when a late answer
  // (the related page, a refresh) arrives while the dialog is read.
  auto* dialog = new QDialog(dialog_end::ownerFor(opener));
  dialog->setWindowTitle(QStringLiteral("연결 정보"));
  dialog->setObjectName(QStringLiteral("diary-reader-source-info"));
  auto* layout = new QVBoxLayout(dialog);
  auto* text = new QPlainTextEdit(dialog);
  exact_text::fill(text, QString::fromStdString(source.dump(kJsonIndent)));
  text->setReadOnly(true);
  text->setFixedSize(kSourceInfoWidth, kSourceInfoHeight);
  layout->addWidget(text);
  auto* close = new QPushButton(QStringLiteral("닫기"), dialog);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignRight);
  dialog_end::openListed(dialog);
}

// Reuses the freshness views found in `keep` and notes each one it places in `used`; build()
// deletes those left only in `keep`. Without sources the section still appears, with one line
// saying so.
QWidget* savedSources(const RecordBodyInputs& in, RecordBodyKeep& keep, RecordBodyKeep& used, QWidget* parent) {
  QWidget* box = stack(nullptr, 8);
  const std::vector<record_sections::CitedSource> sources = record_sections::citedSources(in.record);
  if (sources.empty())
    add(box, plainText(QStringLiteral("이 버전에 연결된 출처 없음"), box));
  const DiaryRecord& record = in.record;
  for (const record_sections::CitedSource& cited : sources) {
    const record_sections::SourceTile tile =
        record_sections::sourceTile(record, cited.source, cited.isEvidence, cited.ordinal, in.relatedPage);
    QWidget* title = plainText(tile.title, nullptr, false);
    AppPanelListTile::Options options;
    const QString unit = lenient::string(cited.source, "unit");
    options.leading = record_views::leadingIcon(tile.broken ? AppIcon::LinkOff : diary_icons::unit(unit));
    options.subtitle = plainText(tile.subtitle.join(QLatin1Char('\n')), nullptr, false);
    auto* info = new QToolButton();
    // Named, so that the keyboard on it comes back to it when the body is
    // made anew while its dialog is read.
    info->setObjectName(QStringLiteral("diary-reader-source-info-") +
                        (cited.isEvidence ? QStringLiteral("evidence-") : QStringLiteral("link-")) +
                        QString::number(cited.ordinal));
    info->setIcon(appIcon(AppIcon::Info, ColorRole::OnSurfaceVariant));
    setPlainToolTip(info, QStringLiteral("연결 정보"));
    // Holds its own copy of the source, because the list it comes from ends with this function.
    QObject::connect(info, &QToolButton::clicked, info,
                     [source = cited.source, info] { showSourceInfo(source, info); });
    options.trailing = info;
    // Relies on sourceTile() to fill `target` whenever it sets `tappable`, as the target is
    // dereferenced unchecked.
    if (tile.tappable)
      options.onTap = [open = in.onOpenTarget, target = *tile.target] { open(target); };
    if (cited.isEvidence)
      options.key = QStringLiteral("diary-reader-source-evidence-") + QString::number(cited.ordinal);
    // Enabled even when it cannot be tapped: its "연결 정보" still opens.
    auto* row = new AppPanelListTile(title, false, false, true, std::move(options), box);
    if (cited.isEvidence) {
      row->setObjectName(QStringLiteral("diary-reader-source-evidence-") + QString::number(cited.ordinal));
    } else {
      // Named from what it shows, so that the keyboard on it comes back to it
      // when the body is made anew.
      row->setObjectName(QStringLiteral("diary-reader-source-link-%1-%2-%3")
                             .arg(QString::number(cited.ordinal), lenient::string(cited.source, "unit"),
                                  lenient::string(cited.source, "id")));
    }
    add(box, row);

    // Identifies a view by record, revision and position: evidence 2 of entry a1 at revision 3 has
    // the key source-freshness-entry-a1-3-evidence-2. A new revision gives new keys, so the view
    // of an earlier version is not reused, and the evidence or link part keeps equal ordinals
    // apart.
    const QString key = QStringLiteral("source-freshness-%1-%2-%3-%4-%5")
                            .arg(record.unit(), record.id(), QString::number(record.revision()),
                                 cited.isEvidence ? QStringLiteral("evidence") : QStringLiteral("link"),
                                 QString::number(cited.ordinal));
    RecordSourceFreshnessView* freshness = keep.freshness.value(key);
    if (freshness) {
      freshness->update(in.api, record, cited.source, in.onOpenTarget);
      freshness->setParent(box);
    } else {
      freshness = new RecordSourceFreshnessView(in.api, record, cited.source, cited.isEvidence, cited.ordinal,
                                                in.onOpenTarget, box);
    }
    // Without this note build() would delete a view that has just been placed in the new body.
    used.freshness.insert(key, freshness);
    add(box, freshness);
    // Also brings back a reused view, which setParent() has hidden. A suspended one stays out of
    // sight but is still kept for the next build.
    freshness->setVisible(!freshness->state()->suspended());
  }
  return titled(QStringLiteral("출처·근거"), box, parent);
}

// A material record always gets the referencing section, and the related one only if it has items.
// Any other record always gets the related section, with a text in place of items if there are
// none.
QWidget* relatedRecords(const RecordBodyInputs& in, QWidget* parent) {
  QWidget* box = stack(parent, 12);
  const bool material = record_sections::isMaterial(in.record);
  const record_sections::RelatedSplit split = record_sections::splitRelated(in.record, in.relatedPage);
  if (material) {
    add(box,
        record_views::relatedSection(QStringLiteral("참조하는 기록"), split.referencing,
                                     record_sections::relatedEmptyText(in.relatedPage, true), in.onOpenTarget, box));
    add(box, plainText(QStringLiteral("저장된 역링크 · 과거 버전 포함"), box, false));
  }
  if (!material || !split.related.empty()) {
    add(box,
        record_views::relatedSection(QStringLiteral("관련 기록"), split.related,
                                     record_sections::relatedEmptyText(in.relatedPage, false), in.onOpenTarget, box));
  }
  // A next cursor means that more can be fetched. With 20 items held of 57 the line reads 20 / 57;
  // without a cursor, line and button are both left out.
  if (in.relatedPage && in.relatedPage->nextCursor) {
    add(box,
        plainText(QStringLiteral("저장된 연결 %1 / %2개")
                      .arg(QString::number(in.relatedPage->items.size()), QString::number(in.relatedPage->totalCount)),
                  box, false));
    auto* more = new QPushButton(QStringLiteral("관련 기록 더 보기"), box);
    more->setIcon(appIcon(AppIcon::ExpandMore, ColorRole::Primary));
    more->setObjectName(QStringLiteral("diary-reader-related-more"));
    more->setEnabled(bool(in.onLoadMoreRelated));
    QObject::connect(more, &QPushButton::clicked, more, [load = in.onLoadMoreRelated] {
      if (load)
        load();
    });
    add(box, more);
  }
  return box;
}

}  // namespace

// Pass the same `keep` each time and delete the previous body only afterwards. The kept views are
// children of that body until they are moved here, so deleting it first would destroy them and
// their state.
QWidget* build(const RecordBodyInputs& in, RecordBodyKeep& keep, QWidget* parent) {
  QWidget* body = stack(parent, kGap);
  body->setObjectName(QStringLiteral("diary-record-body"));
  const DiaryRecord& record = in.record;
  const bool focus = in.preferences.focusMode();
  RecordBodyKeep used;
  // A record without evidence gets no notice. One marked as changed takes the error colour and an
  // object name; others stay plain.
  if (!record.list("evidence").empty()) {
    if (const auto notice = record_sections::summaryNotice(record)) {
      QLabel* text = notice->changed ? errorText(notice->text, nullptr) : plainText(notice->text, nullptr, false);
      auto* panel = new AppPanel(text, QMargins(16, 12, 16, 12), QMargins(), body);
      if (notice->changed)
        panel->setObjectName(QStringLiteral("diary-reader-stale-summary"));
      add(body, panel);
    }
  }
  QSet<QString> headingTexts;
  const bool material = record_sections::isMaterial(record);
  if (material) {
    for (const MarkdownHeading& heading : in.headings)
      headingTexts.insert(heading.text);
  }
  QWidget* shown = content(in, keep, body);
  // Read after content(), which may have just stored a new view there. Read earlier, that view
  // would be missing from `used` and be deleted below.
  if (record.unit() == u"entry")
    used.markdownBody = keep.markdownBody;
  // Leaves the outer title off when the text already has a heading of that name, so that it does
  // not stand twice.
  if (material && !headingTexts.contains(QStringLiteral("원본 본문·파일"))) {
    add(body, titled(QStringLiteral("원본 본문·파일"), shown, body));
  } else {
    add(body, shown);
  }
  shown->show();
  // Focus mode leaves `used.freshness` empty, so the loop below drops the kept freshness views,
  // and leaving focus mode makes new ones.
  if (!focus) {
    add(body, versionLine(in, body));
    if (material) {
      if (QWidget* information = materialInformation(in, headingTexts, body))
        add(body, information);
    }
    add(body, savedSources(in, keep, used, body));
    add(body, relatedRecords(in, body));
  }
  // Freshness elements no longer shown go with their checks.
  for (auto it = keep.freshness.begin(); it != keep.freshness.end(); ++it) {
    // An entry is null if its view went with an earlier tree. deleteLater() waits for the event
    // loop, so a view whose own signal led to this build is not destroyed while its handler runs.
    if (it.value() && !used.freshness.contains(it.key()))
      it.value()->deleteLater();
  }
  // Reached when an entry was shown before and the record is now of another unit.
  if (keep.markdownBody && !used.markdownBody)
    keep.markdownBody->deleteLater();
  // Comes last, since both clean-ups above compare against the old contents.
  keep = used;
  return body;
}

}  // namespace record_body
