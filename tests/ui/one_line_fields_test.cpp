// The app's one-line fields keep one line: a line break pasted, inserted or
// set into them becomes a space, on every screen.
#include <functional>
#include <memory>
#include <string_view>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "app/account/billing_panel_state.h"
#include "app/account/billing_refund_dialog.h"
#include "app/account/organization_dialogs.h"
#include "app/common/detached.h"
#include "app/shell/diary_app_dialogs.h"
#include "app/ui/exact_text.h"
#include "app/ui/line_field.h"
#include "app/workspace/views/reader_find_bar.h"
#include "qt_printers.h"
#include "test_support.h"
#include "user_input.h"
#include "typing.h"

namespace {

using test_support::waitUntil;

// Opens a screen over `host`, which is shown.
using Open = std::function<void(QWidget* host)>;

// One screen of the app and the way to its field. `key` is the field's object name; null means the
// screen's QLineEdit is looked up by type alone.
struct Field {
  const char* screen;
  Open open;
  const char* key;
};

// Built once and shared by the tests. An opener keeps no state between calls, so it can run again
// over a fresh host.
const std::vector<Field>& fields() {
  static const std::vector<Field> all = {
      {"organization name",
       [](QWidget* host) {
         // The coroutine reads `host` from this closure, which is gone once the opener returns, so
         // nothing after the co_await may use it. The opener returns void and cannot wait for the
         // dialog's answer, so the task is handed to detached::start.
         const auto wait = [host]() -> QCoro::Task<void> {
           (void)co_await organization_dialogs::showOrganizationCreateDialog(host);
         };
         detached::start(wait());
       },
       "organization-create-name"},
      {"new vault name", [](QWidget* host) { (new NewVaultDialog(host))->show(); }, "diary-new-vault-name"},
      {"refund amount",
       [](QWidget* host) {
         // partialAllowed is set in this case, which looks for the amount field; the case for the
         // reason leaves it at its default.
         RefundRequest request;
         request.paymentId = QStringLiteral("p1");
         request.refundable = 5000;
         request.partialAllowed = true;
         (new BillingRefundDialog(request, host))->show();
       },
       "billing-refund-amount"},
      {"refund reason",
       [](QWidget* host) {
         RefundRequest request;
         request.paymentId = QStringLiteral("p1");
         request.refundable = 5000;
         (new BillingRefundDialog(request, host))->show();
       },
       "billing-refund-reason"},
      {"reader find query", [](QWidget* host) { (new ReaderFindBar(host))->show(); }, nullptr},
  };
  return all;
}

// The field, focused, or null after a failure was added.
QLineEdit* focusedField(QWidget* host, const Field& field) {
  field.open(host);
  QLineEdit* line =
      field.key == nullptr ? host->findChild<QLineEdit*>() : host->findChild<QLineEdit*>(QString::fromUtf8(field.key));
  if (line == nullptr) {
    ADD_FAILURE() << field.screen << ": no field";
    return nullptr;
  }
  // window() is the top-level widget around the field: the dialog, or the host when the field is
  // embedded in it. It must become the active window, because QApplication::focusWidget() does not
  // name a field in an inactive one. Activation may arrive late, so the focus is waited for.
  line->window()->show();
  line->window()->activateWindow();
  line->setFocus(Qt::OtherFocusReason);
  if (!waitUntil([&] { return QApplication::focusWidget() == line; })) {
    ADD_FAILURE() << field.screen << ": the field never took the keyboard";
    return nullptr;
  }
  return line;
}

// All five must give the same "a b", so CR LF counts as one break and not as two spaces.
const struct {
  const char* name;
  QString text;
} kBreaks[] = {
    {"line feed", QStringLiteral("a\nb")},
    {"CR LF", QStringLiteral("a\r\nb")},
    {"lone CR", QStringLiteral("a\rb")},
    {"line separator", QStringLiteral("a\u2028b")},
    {"paragraph separator", QStringLiteral("a\u2029b")},
};

TEST(OneLineFields, APastedLineBreakBecomesOneSpace) {
  for (const Field& field : fields()) {
    QWidget host;
    host.show();
    QLineEdit* line = focusedField(&host, field);
    // focusedField has already recorded the failure, so the remaining screens are still tried.
    if (line == nullptr) {
      continue;
    }
    for (const auto& c : kBreaks) {
      QApplication::clipboard()->setText(c.text);
      // Selecting everything first makes the paste replace what the case before left in the field.
      QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
      QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
      EXPECT_EQ(line->text(), QStringLiteral("a b")) << field.screen << ", " << c.name;
    }
    // Pasted into the middle, with a break at its end as a copied cell has.
    line->setText(QStringLiteral("xy"));
    // The cursor stands between x and y. "1\r\n2\n" comes in as the four characters "1 2 ", which
    // gives "x1 2 y" and moves the cursor from 1 to 5.
    line->setCursorPosition(1);
    QApplication::clipboard()->setText(QStringLiteral("1\r\n2\n"));
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
    EXPECT_EQ(line->text(), QStringLiteral("x1 2 y")) << field.screen;
    EXPECT_EQ(line->cursorPosition(), 5) << field.screen;
  }
}

TEST(OneLineFields, TextSetOrInsertedKeepsOneLine) {
  for (const Field& field : fields()) {
    QWidget host;
    host.show();
    // setText and insert act on the field directly, so unlike the paste test this one needs no
    // focus and only has to find the field.
    field.open(&host);
    auto* line =
        field.key == nullptr ? host.findChild<QLineEdit*>() : host.findChild<QLineEdit*>(QString::fromUtf8(field.key));
    ASSERT_NE(line, nullptr) << field.screen;
    for (const auto& c : kBreaks) {
      line->setText(c.text);
      EXPECT_EQ(line->text(), QStringLiteral("a b")) << field.screen << ", set " << c.name;
      // insert adds to what is there; without the clear the field would hold the text twice.
      line->clear();
      line->insert(c.text);
      EXPECT_EQ(line->text(), QStringLiteral("a b")) << field.screen << ", inserted " << c.name;
    }
  }
}

// A dialog that asks for one name is as wide as the refund dialog, the app's
// form of one-line fields whose width is fixed, so its field shows a good
// part of a long name instead of a dozen characters.
TEST(OneLineFields, ANameDialogIsAsWideAsTheAppsFieldDialogs) {
  const QString twenty = QStringLiteral("가").repeated(20);
  for (const Field& field : fields()) {
    const std::string_view screen = field.screen;
    // The refund reason is the reference that the two name dialogs are measured against. The
    // filter also keeps out the find bar, whose null key could not be looked up by name below.
    // string_view makes the comparison go by content and not by pointer.
    if (screen != "organization name" && screen != "new vault name" && screen != "refund reason") {
      continue;
    }
    QWidget host;
    host.show();
    field.open(&host);
    auto* line = host.findChild<QLineEdit*>(QString::fromUtf8(field.key));
    ASSERT_NE(line, nullptr) << field.screen;
    QWidget* dialog = line->window();
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); })) << field.screen;
    // Runs the pending layout now, so the widths read next are final ones.
    dialog->layout()->activate();
    EXPECT_EQ(dialog->width(), BillingRefundDialog::kWidth) << field.screen;
    // Margins hold no text, so they are taken off before the field's width is compared with that
    // of twenty syllables in its own font.
    const QMargins padding = line->textMargins() + line->contentsMargins();
    EXPECT_GE(line->width() - padding.left() - padding.right(), QFontMetrics(line->font()).horizontalAdvance(twenty))
        << field.screen;
  }
}

// A stored text shown in a line field keeps its own line breaks, as the
// editors save it, while what is pasted into it still comes in as one line.
TEST(OneLineFields, AStoredTextKeepsItsBreaksAndOnlyThePasteIsOneLine) {
  const QString stored = QStringLiteral("첫 줄\r\n둘째\u2028셋째");
  // `at` is the cursor position in UTF-16 units, with -1 for the end. The stored text has CR at 3
  // and LF at 4, so 5 lies just before the second word, and "\nx" pasted there becomes " x" while
  // the CR LF before it stays.
  const struct {
    const char* name;
    int at;
    QString pasted;
    QString held;
  } cases[] = {
      {"at the end", -1, QStringLiteral("a\nb"), stored + QStringLiteral("a b")},
      {"at the start", 0, QStringLiteral("a\r\n"), QStringLiteral("a ") + stored},
      {"between the stored CR LF and the next word", 5, QStringLiteral("\nx"),
       QStringLiteral("첫 줄\r\n x둘째\u2028셋째")},
  };
  for (const auto& c : cases) {
    QWidget host;
    auto* field = new LineField(&host);
    exact_text::fillLine(field, stored);
    // Checked before any edit, so that a break lost while filling is not blamed on the paste.
    EXPECT_EQ(field->text(), stored) << c.name;
    host.show();
    host.activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; })) << c.name;
    field->setCursorPosition(c.at < 0 ? static_cast<int>(stored.size()) : c.at);
    QApplication::clipboard()->setText(c.pasted);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
    EXPECT_EQ(field->text(), c.held) << c.name;
  }
}

// Whatever the edits, their order and places, a line field shown with a
// stored text changes only what each edit typed, pasted or took away: undo
// and redo bring back the stored text's own breaks.
TEST(OneLineFields, AStoredTextKeepsItsBreaksThroughEveryEdit) {
  // These helpers send their keys to whatever widget has the focus, so the cases may run only
  // after the field has taken it.
  const auto paste = [](const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
  };
  const auto undo = [] { QTest::keySequence(QApplication::focusWidget(), QKeySequence::Undo); };
  const auto redo = [] { QTest::keySequence(QApplication::focusWidget(), QKeySequence::Redo); };
  // Undo and redo from the field's own menu, as a mouse user gives them.
  const auto fromMenu = [](LineField* field, const char* action) {
    // The event is sent straight to the field, which opens its menu and returns, so the menu can
    // then be found among its children by object name.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, field->rect().center(),
                                field->mapToGlobal(field->rect().center()));
    QApplication::sendEvent(field, &menuEvent);
    auto* menu = field->findChild<QMenu*>(QStringLiteral("qt_edit_menu"));
    ASSERT_NE(menu, nullptr);
    // The menu's own text for it, before the shortcut it shows.
    QAction* chosen = nullptr;
    // An entry's text may carry its shortcut after a tab, so the part before the tab is compared.
    // The wanted name goes through QLineEdit::tr, so the match holds in a translated interface
    // too.
    for (QAction* each : menu->actions()) {
      if (each->text().section(QLatin1Char('\t'), 0, 0) == QLineEdit::tr(action)) {
        chosen = each;
      }
    }
    ASSERT_NE(chosen, nullptr) << action;
    chosen->trigger();
    // Deleted at once, so that the next call finds its own new menu and not this one.
    delete menu;
  };
  const struct {
    const char* name;
    QString stored;
    std::function<void(LineField*)> edit;
    QString held;
  } cases[] = {
      {"a break pasted beside a stored break of its kind", QStringLiteral("a\n\nb"),
       [&](LineField* f) {
         // The pasted break is the same character as the two stored ones, so only its place tells
         // it apart. The space must stand right after a, with both stored breaks behind it.
         f->setCursorPosition(1);
         paste(QStringLiteral("\n"));
       },
       QStringLiteral("a \n\nb")},
      {"a paste over a selection that starts with a stored break", QStringLiteral("a\nxb"),
       [&](LineField* f) {
         // The selection covers the stored break and x. Both go, and the pasted break that takes
         // the same place is still turned into a space: "a" + " y" + "b".
         f->setSelection(1, 2);
         paste(QStringLiteral("\ny"));
       },
       QStringLiteral("a yb")},
      {"pastes at both ends around stored CR LF", QStringLiteral("첫 줄\r\n둘째\r셋째"),
       [&](LineField* f) {
         // The first paste shifts the stored breaks by one place and the second follows them;
         // neither may change the CR LF or the lone CR between.
         f->setCursorPosition(0);
         paste(QStringLiteral("\r\n"));
         f->end(false);
         paste(QStringLiteral("\u2029x"));
       },
       QStringLiteral(" 첫 줄\r\n둘째\r셋째 x")},
      {"undo brings a deleted stored text back whole", QStringLiteral("첫 줄\r\n둘째\u2028셋째"),
       [&](LineField* f) {
         f->selectAll();
         QTest::keyClick(f, Qt::Key_Delete);
         undo();
       },
       QStringLiteral("첫 줄\r\n둘째\u2028셋째")},
      {"a stored break deleted, undone and redone", QStringLiteral("a\r\nb"),
       [&](LineField* f) {
         // The cursor starts behind the LF. After undo, redo and undo, just one undo is in effect,
         // so that single step must restore all that the two backspaces took.
         f->setCursorPosition(3);
         QTest::keyClick(f, Qt::Key_Backspace);
         QTest::keyClick(f, Qt::Key_Backspace);
         undo();
         redo();
         undo();
       },
       QStringLiteral("a\r\nb")},
      {"a paste after undo and redo comes in at the end, with no space before it", QStringLiteral("a\r\nb"),
       [&](LineField* f) {
         // The end of the text goes bc, b, bc, bcd, bc, b, bc, bce. The paste of d is undone and
         // then lost when e is pasted. Redo must leave the cursor at the end, or d and e would
         // land elsewhere.
         f->end(false);
         paste(QStringLiteral("c"));
         undo();
         redo();
         paste(QStringLiteral("d"));
         undo();
         undo();
         redo();
         paste(QStringLiteral("e"));
       },
       QStringLiteral("a\r\nbce")},
      {"undo and redo from the field's menu", QStringLiteral("a\nb"),
       [&](LineField* f) {
         // Three menu calls in a row end on an undo, so the text removed by the backspace must be
         // back with its stored break.
         f->selectAll();
         QTest::keyClick(f, Qt::Key_Backspace);
         fromMenu(f, "&Undo");
         fromMenu(f, "&Redo");
         fromMenu(f, "&Undo");
       },
       QStringLiteral("a\nb")},
  };
  for (const auto& c : cases) {
    QWidget host;
    auto* field = new LineField(&host);
    exact_text::fillLine(field, c.stored);
    host.show();
    host.activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    // The edits paste, undo and redo through the focused widget; without this wait their keys
    // could miss the field.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; })) << c.name;
    c.edit(field);
    EXPECT_EQ(field->text(), c.held) << c.name;
  }
}

// A paste that holds a line break comes in as one line and keeps the field's
// undo history: the paste is undone on its own, then what was typed before it.
TEST(OneLineFields, APasteWithALineBreakIsUndoneOnItsOwn) {
  // Takes the field without using it, so that the key, the menu and the drop can share one
  // signature in the table.
  const auto byKey = [](LineField*, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
  };
  const auto byMenu = [](LineField* field, const QString& text) {
    QApplication::clipboard()->setText(text);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, field->rect().center(),
                                field->mapToGlobal(field->rect().center()));
    QApplication::sendEvent(field, &menuEvent);
    auto* menu = field->findChild<QMenu*>(QStringLiteral("qt_edit_menu"));
    ASSERT_NE(menu, nullptr);
    for (QAction* each : menu->actions()) {
      if (each->text().section(QLatin1Char('\t'), 0, 0) == QLineEdit::tr("&Paste")) {
        each->trigger();
      }
    }
    delete menu;
  };
  // Dropped at the field's start, as text dragged from another program.
  const auto byDrop = [](LineField* field, const QString& text) {
    // Two pixels from the left edge lies before the first character, so the dropped text is
    // expected in front of what was typed.
    test_support::dropText(field, text, QPointF(2, field->height() / 2.0));
  };
  const struct {
    const char* name;
    std::function<void(LineField*, const QString&)> paste;
    QString pasted;
    bool overSelection;
    QString held;
  } cases[] = {
      {"a CR LF by the key", byKey, QStringLiteral("x\r\ny"), false, QStringLiteral("첫 ab x y")},
      {"a line separator and a trailing break by the menu", byMenu, QStringLiteral("x\u2028y\n"), false,
       QStringLiteral("첫 ab x y ")},
      {"a lone CR over a selection by the key", byKey, QStringLiteral("x\ry"), true, QStringLiteral("첫 x y")},
      {"a paragraph separator dropped", byDrop, QStringLiteral("x\u2029y"), false, QStringLiteral("x y첫 ab ")},
  };
  for (const auto& c : cases) {
    QWidget host;
    auto* field = new LineField(&host);
    host.show();
    host.activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; })) << c.name;
    typing::type(field, QStringLiteral("첫 "));
    // Moving left and back right leaves the cursor where it was but ends the first run of typing,
    // so "첫 " and "ab " are undone as two steps.
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Right);
    typing::type(field, QStringLiteral("ab "));
    const QString typed = field->text();
    if (c.overSelection) {
      // Units 2 to 4 of "첫 ab " are "ab ", so the paste leaves "첫 x y".
      field->setSelection(2, 3);
    }
    c.paste(field, c.pasted);
    EXPECT_EQ(field->text(), c.held) << c.name;
    ASSERT_TRUE(field->isUndoAvailable()) << c.name;
    // One undo must take back the whole paste, its converted breaks and any selection it replaced
    // included; a paste stored as several steps would stop halfway here.
    QTest::keySequence(field, QKeySequence::Undo);
    EXPECT_EQ(field->text(), typed) << c.name << ": the paste undone";
    QTest::keySequence(field, QKeySequence::Undo);
    EXPECT_EQ(field->text(), QStringLiteral("첫 ")) << c.name << ": the typing undone";
    // One redo for the typing and one for the paste, in the order they were made.
    QTest::keySequence(field, QKeySequence::Redo);
    QTest::keySequence(field, QKeySequence::Redo);
    EXPECT_EQ(field->text(), c.held) << c.name << ": both redone";
  }
}

}  // namespace
