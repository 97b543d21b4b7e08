// The reader over a real local vault: records saved through the runtime, read
// back with their versions, related records, links and cited sources.
#include <QCryptographicHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/reader/paged_markdown_view.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/markdown_body_view.h"
#include "app/workspace/views/record_source_freshness_view.h"
#include "tests/support/qt_printers.h"
#include "tests/workspace/runtime_vault.h"
#include "theme_shots.h"

namespace {

using namespace std::chrono_literals;
using test_support::waitUntil;

// Saves a record B and a long record A that links to and cites it, then walks the reader from A to
// B and back while B changes underneath. A is saved twice to give it two versions, and its
// evidence pins B at revision 1 with a hash of the body. The first source check therefore finds no
// change; after B is saved again, the same evidence must report one and show the differing line.
// The steps build on each other: the history, the revisions and the verdicts later on depend on
// the saves and openings before them.
const QString kB = QStringLiteral("entry-b");
const QString kA = QStringLiteral("entry-a");

// Hashes the UTF-8 bytes and gives lowercase hex. A single changed character or line break in the
// text gives another value.
QString sha256(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// 400 lines of Korean and English prose with headings, a table, a fence and
// two links to B: by id and by its imported path.
QString longBody(const QString& note) {
  // The note is the second line and the only part that differs between two bodies, so two versions
  // of A differ in one line.
  QStringList lines{QStringLiteral("# 안내 Guide"), note};
  // Section 1 brings the count to 30 lines: 2 at the start, 8 of heading, links, table and fence,
  // and 20 sentences. Sections 2 to 18 add 21 each, which makes 387, and section 19 stops after
  // its heading and 12 sentences at exactly 400.
  for (int section = 1; lines.size() < 400; ++section) {
    lines << QStringLiteral("## 구획 %1 Section").arg(section);
    if (section == 1) {
      lines << QStringLiteral("참고: [[%1|B 문서]] 그리고 [B 원문](notes/b.md)").arg(kB);
      lines << QStringLiteral("| 항목 | 값 |") << QStringLiteral("|---|---|") << QStringLiteral("| 하나 | 1 |");
      // Inside a fence the link syntax is plain code text, so this path is not a third link.
      lines << QStringLiteral("```") << QStringLiteral("[무시](notes/none.md)") << QStringLiteral("```");
    }
    for (int i = 0; i < 20 && lines.size() < 400; ++i) {
      lines << QStringLiteral("문장 %1.%2 — a sentence of English text, 한국어 문장도 함께.").arg(section).arg(i);
    }
  }
  return lines.join(QLatin1Char('\n'));
}

class ReaderOverRuntime : public form_test::RuntimeVault {
 protected:
  void SetUp() override {
    form_test::RuntimeVault::SetUp();
    app_motion::setAnimationsEnabled(false);
  }
  void TearDown() override {
    // The view holds the vault's API, so it goes before the base class takes the vault down.
    view_.reset();
    app_motion::setAnimationsEnabled(true);
    form_test::RuntimeVault::TearDown();
  }

  // An empty expected revision is for the first save of an id; a later save passes the revision it
  // replaces. The write returns an error text on failure and nothing on success.
  void save(const QString& id, std::optional<std::int64_t> expected, Json record) {
    const auto write = saving(QStringLiteral("saveEntry"), id, expected);
    const std::optional<QString> failure = test_support::runTask(write(std::move(record)));
    ASSERT_FALSE(failure) << failure->toStdString();
  }

  bool settled() {
    // The record, its versions and its related records load separately, so all three flags must be
    // down before the test reads any of them. A timeout gives false.
    return waitUntil([&] { return !state().readerLoading && !state().versionsLoading && !state().relatedLoading; },
                     20s);
  }
  DiaryWorkspaceState& state() const { return view_->state(); }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return view_->findChild<T*>(key);
  }

  std::unique_ptr<DiaryWorkspace> view_;
};

TEST_F(ReaderOverRuntime, ARecordReadsWithOutlinePagesLinksVersionsRelatedAndSources) {
  const QString bBody = QStringLiteral("B 본문\n둘째 줄");
  save(kB, std::nullopt,
       Json{{"kind", "wiki"},
            {"title", "B 문서"},
            {"body", bBody.toStdString()},
            {"provenance", {{"legacyPath", "notes/b.md"}}}});
  // The evidence quotes B as it stands after its first save. The hash comes from the same string
  // that was saved as the body, so the two must stay in step.
  const Json evidence = Json::array({Json{{"unit", "entry"},
                                          {"id", kB.toStdString()},
                                          {"revision", 1},
                                          {"representation", "markdown"},
                                          {"sha256", sha256(bBody).toStdString()},
                                          {"role", "quote"}}});
  const Json links = Json::array({Json{{"relation", "context"}, {"unit", "entry"}, {"id", kB.toStdString()}}});
  Json a = {{"kind", "wiki"},
            {"title", "A 문서"},
            {"body", longBody(QStringLiteral("첫 판")).toStdString()},
            {"links", links},
            {"evidence", evidence}};
  save(kA, std::nullopt, a);
  a["body"] = longBody(QStringLiteral("둘째 판")).toStdString();
  // Replaces revision 1, so the reader must show version 2 as the current one below.
  save(kA, 1, a);

  DiaryWorkspaceParameters parameters;
  parameters.api = api_;
  parameters.initialNavigation = std::make_shared<const Json>(Json::object());
  parameters.onNavigationChanged = [](Json) -> QCoro::Task<void> { co_return; };
  view_ = std::make_unique<DiaryWorkspace>(std::move(parameters));
  AppDesign::install(view_.get(), AppDesign::theme(Brightness::Light));
  view_->resize(1280, 900);
  view_->show();
  ASSERT_TRUE(waitUntil([&] { return !state().opening; }, 20s));
  state().openTarget(DiaryNavigationTarget(QStringLiteral("entry"), kA));
  ASSERT_TRUE(settled());
  ASSERT_TRUE(state().openRecord) << state().errorMessage.value_or(QString()).toStdString();
  EXPECT_EQ(state().readerVersionLabel(), QStringLiteral("버전 2"));
  EXPECT_TRUE(state().readerIsCurrent());
  EXPECT_EQ(find<QLabel>(QStringLiteral("diary-reader-editability"))->text(), QStringLiteral("편집 가능"));
  // The title "A 문서" differs from the first heading, "안내 Guide".
  EXPECT_TRUE(state().titleIsFirstHeading == false);

  // The outline and the first of three pages.
  auto* body = view_->findChild<MarkdownBodyView*>();
  ASSERT_NE(body, nullptr);
  // The body has 20 headings, one at the top level and 19 sections. Entry 1 is therefore the first
  // section, numbered 1.1 under the top heading.
  EXPECT_GE(body->state()->contentsOutline().size(), 10u);
  EXPECT_EQ(body->state()->contentsOutline()[1].number, QStringLiteral("1.1"));
  ASSERT_NE(body->pages(), nullptr);
  EXPECT_EQ(body->pages()->state().pageCount(), 3);
  EXPECT_EQ(body->pages()->state().page(), 0);

  // Both links resolve once B has been read for its path.
  const QString sourceId = body->state()->source().id();
  // A's body holds only the path, and the path is stored in B's provenance, so this link cannot
  // resolve at once and has to be polled.
  ASSERT_TRUE(waitUntil(
      [&] {
        return body->state()->projection().archive().resolveLink(QStringLiteral("notes/b.md"), sourceId).has_value();
      },
      20s));
  const auto byId = body->state()->projection().archive().resolveLink(kB, sourceId);
  ASSERT_TRUE(byId);
  const auto byPath = body->state()->projection().archive().resolveLink(QStringLiteral("notes/b.md"), sourceId);
  // The link resolves to a document of the archive, and targetFor maps that document's id back to
  // the record's own id.
  EXPECT_EQ(body->state()->projection().targetFor(byPath->id())->id(), kB);

  // The sources: stored freshness, then a check of both revisions.
  auto* freshness = find<RecordSourceFreshnessView>(QStringLiteral("diary-source-freshness-evidence-0"));
  ASSERT_NE(freshness, nullptr);
  // Looks the label up on each call, because the source rows are rebuilt after a check and a kept
  // pointer could be stale.
  const auto verdict = [&] { return find<QLabel>(QStringLiteral("diary-source-verdict-evidence-0"))->text(); };
  EXPECT_EQ(verdict(), QStringLiteral("인용 표현 변경 없음"));
  QTest::mouseClick(find<QPushButton>(QStringLiteral("diary-source-check-evidence-0")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return freshness->state()->hasResult; }, 20s));
  // The result is set in the state first; a few turns of the event loop let the row's labels
  // follow.
  test_support::processEventsFor(20ms);
  EXPECT_EQ(verdict(), QStringLiteral("인용 표현 변경 없음"));

  // Following the id link opens B with history; B lists A as related.
  body->state()->openDocument({byId->id(), std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(settled());
  ASSERT_EQ(state().openRecord->id(), kB);
  EXPECT_EQ(state().history.back().id(), kB);
  ASSERT_TRUE(state().relatedPage);
  bool listsA = false;
  for (const DiaryPreview& preview : state().relatedPage->items) {
    // A points to B, so seen from B the relation is incoming.
    listsA = listsA || (preview.id == kA && preview.direction == u"incoming");
  }
  EXPECT_TRUE(listsA);

  // B changes; back in A a new check finds the change and shows it.
  save(kB, 1,
       Json{{"kind", "wiki"},
            {"title", "B 문서"},
            {"body", "B 본문 바뀜\n둘째 줄"},
            {"provenance", {{"legacyPath", "notes/b.md"}}}});
  state().goHistory(-1);
  ASSERT_TRUE(settled());
  ASSERT_EQ(state().openRecord->id(), kA);
  // The reader has shown another record since, so the widget is looked up again and the earlier
  // pointer is not reused.
  freshness = find<RecordSourceFreshnessView>(QStringLiteral("diary-source-freshness-evidence-0"));
  ASSERT_NE(freshness, nullptr);
  auto* check = find<QPushButton>(QStringLiteral("diary-source-check-evidence-0"));
  ASSERT_NE(check, nullptr);
  QTest::mouseClick(check, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return freshness->state()->hasResult; }, 20s));
  // The rows are made anew after the click; the old ones go on the next turn.
  test_support::processEventsFor(20ms);
  EXPECT_EQ(find<QPushButton>(QStringLiteral("diary-source-check-evidence-0"))->text(), QStringLiteral("다시 확인"));
  QTest::mouseClick(find<QPushButton>(QStringLiteral("diary-source-check-evidence-0")), Qt::LeftButton);
  // The first check has already set hasResult, so that flag alone could pass before the second
  // check is done; checking must be false too.
  ASSERT_TRUE(waitUntil([&] { return freshness->state()->hasResult && !freshness->state()->checking; }, 20s));
  test_support::processEventsFor(20ms);
  EXPECT_EQ(verdict(), QStringLiteral("인용 원본 표현 변경 · 요약 재검토 필요"));
  QTest::mouseClick(find<QPushButton>(QStringLiteral("diary-source-compare-evidence-0")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return freshness->comparison() != nullptr; }));
  auto* diff = freshness->comparison()->findChild<QPlainTextEdit*>(QStringLiteral("diary-source-diff-evidence-0"));
  ASSERT_NE(diff, nullptr);
  // Only the changed line appears, once as pinned and once as current. The second line, "둘째 줄", is
  // equal in both revisions and is left out.
  EXPECT_EQ(diff->toPlainText(), QStringLiteral("@@ 고정 1행부터 1행 / 현재 1행부터 1행 @@\n-B 본문\n+B 본문 바뀜"));
  test_support::processEventsFor(50ms);
  test_support::saveInBothThemes(freshness->window(), freshness->comparison(), QStringLiteral("reader-source-compare"));
  freshness->comparison()->close();
}

}  // namespace
