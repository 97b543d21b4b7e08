#include "app/shell/diary_app_dialogs.h"

#include "app/shell/getting_started_dialog.h"

#include <algorithm>
#include <memory>

#include <QFontMetrics>
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/common/lenient_json.h"
#include "app/common/unicode_text.h"
#include "app/ui/exact_text.h"
#include "app/ui/live_line.h"
#include "app/ui/app_design.h"
#include "app/ui/focus_ring.h"
#include "app/ui/app_icons.h"
#include "app/ui/elided_text.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/theme_follow.h"
#include "app/ui/text_label.h"
#include "app/ui/line_field.h"

namespace {

constexpr int kPadding = 24;
constexpr int kRowSpacing = 4;
constexpr int kTitleLines = 2;
constexpr int kMaxListHeight = 480;

// A vault row: clickable as a whole, reachable by keyboard, sized by its
// layout.
class VaultRow final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit VaultRow(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty(focus_ring::kPaintsOwn, true);
    setAttribute(Qt::WA_Hover);
    // A button's least width is its preferred one; a row's is what its name
    // needs at its fewest characters, so that a long name keeps to the
    // dialog's width and ends in an ellipsis instead of running past it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = AppDesign::current();
    const bool ring = focus_ring::showsFocusRing(this);
    if (!underMouse() && !ring && !isDown()) {
      return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ring ? theme.focusColor() : theme.hoverColor());
    painter.drawRoundedRect(rect(), AppMetrics::kControlRadius, AppMetrics::kControlRadius);
  }
};

AppIcon iconOf(VaultChoiceRow::Kind kind) {
  switch (kind) {
    case VaultChoiceRow::Kind::Local:
      return AppIcon::Computer;
    case VaultChoiceRow::Kind::Server:
      return AppIcon::Cloud;
    case VaultChoiceRow::Kind::Remembered:
      return AppIcon::Note;
  }
  return AppIcon::Computer;
}

}  // namespace

VaultChooserDialog::VaultChooserDialog(VaultChooserModel model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setObjectName(QStringLiteral("diary-vault-chooser"));
  setWindowTitle(QStringLiteral("보관함"));
  setFixedWidth(kWidth);
  const TextTheme& text = AppDesign::current().text;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->addWidget(styledLabel(QStringLiteral("보관함"), text.titleLarge, this));

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The keyboard goes to the rows, the first of them when the chooser opens,
  // so that Enter opens a vault; the row it reaches is scrolled to.
  scroll->setFocusPolicy(Qt::NoFocus);
  // The rows lie on the dialog's own surface.
  scroll->viewport()->setAutoFillBackground(false);
  auto* column = new QWidget(scroll);
  column->setAutoFillBackground(false);
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(kRowSpacing);
  for (std::size_t i = 0; i < model_.rows.size(); ++i) {
    QWidget* row = buildRow(model_.rows[i], static_cast<int>(i), column);
    firstRow_ = firstRow_ != nullptr ? firstRow_ : row;
    rows->addWidget(row);
  }
  for (const QString& note : model_.notes) {
    auto* label = styledLabel(note, text.bodySmall, column);
    label->setObjectName(QStringLiteral("diary-vault-note"));
    rows->addWidget(label);
  }
  rows->addStretch(1);
  scroll->setWidget(column);
  // setWidget() makes the column paint its own background; it lies on the
  // dialog's instead.
  column->setAutoFillBackground(false);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // As tall as the rows need, up to a height that keeps the dialog on screen.
  scroll->setMinimumHeight(qMin(column->sizeHint().height(), kMaxListHeight));
  layout->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("닫기"), this);
  close->setObjectName(QStringLiteral("diary-vault-chooser-close"));
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(close);
  layout->addLayout(buttons);
}

bool VaultChooserDialog::event(QEvent* event) {
  // On its first activation the first vault takes the keyboard, ringed when
  // the chooser was opened from the keyboard; later activations leave the
  // focus where the user put it.
  if (event->type() == QEvent::WindowActivate && !activated_) {
    activated_ = true;
    if (firstRow_ != nullptr) {
      focus_ring::giveFocus(firstRow_);
    }
  }
  return QDialog::event(event);
}

QWidget* VaultChooserDialog::buildRow(const VaultChoiceRow& row, int index, QWidget* parent) {
  const AppTheme& theme = AppDesign::current();
  auto* button = new VaultRow(parent);
  button->setObjectName(QStringLiteral("diary-vault-row-") + QString::number(index));
  setPlainToolTip(button, row.title);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(16);
  auto* icon = new QLabel(button);
  setThemedPixmap(icon, iconOf(row.kind), ColorRole::OnSurfaceVariant, kRowIconSize);
  layout->addWidget(icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new ElidedText(row.title, kTitleLines, button);
  title->setFont(theme.text.bodyLarge.font());
  // The row shows the whole name as its tooltip.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The parts carry the vault's id: rows of one chooser never share a name.
  const QString id = lenient::string(row.choice, "id");
  const QString key = id.isEmpty() ? QString::number(index) : id;
  title->setObjectName(QStringLiteral("diary-vault-row-title-") + key);
  texts->addWidget(title);
  auto* subtitle = styledLabel(row.subtitle, theme.text.bodySmall, button);
  subtitle->setObjectName(QStringLiteral("diary-vault-row-subtitle-") + key);
  texts->addWidget(subtitle);
  layout->addLayout(texts, 1);
  const Json choice = row.choice;
  connect(button, &QAbstractButton::clicked, this, [this, choice] {
    choice_ = choice;
    accept();
  });
  return button;
}

NewVaultDialog::NewVaultDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("diary-new-vault"));
  setWindowTitle(QStringLiteral("새 보관함"));
  setFixedWidth(AppMetrics::kFieldDialogWidth);
  const TextTheme& text = AppDesign::current().text;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(16);
  layout->addWidget(styledLabel(QStringLiteral("새 보관함"), text.titleLarge, this));
  layout->addWidget(styledLabel(QStringLiteral("이름"), text.labelMedium, this));
  field_ = new LineField(QStringLiteral("새 보관함"), this);
  field_->setObjectName(QStringLiteral("diary-new-vault-name"));
  field_->setAccessibleName(QStringLiteral("이름"));
  // The local vault opener counts a name in UTF-16 units.
  exact_text::limitLength(field_, kMaxNameLength, exact_text::Count::Utf16Units);
  field_->selectAll();
  connect(field_, &QLineEdit::returnPressed, this, &NewVaultDialog::create);
  layout->addWidget(field_);
  // A pasted tab or line break is not a name the vault takes: said here, in
  // place of the opener's own words.
  error_ = styledLabel(QStringLiteral("이름에 줄바꿈이나 탭 같은 제어 문자는 넣을 수 없습니다."), text.bodySmall, this);
  error_->setObjectName(QStringLiteral("diary-new-vault-error"));
  setLabelColor(error_, ColorRole::Error);
  error_->hide();
  connect(field_, &QLineEdit::textEdited, this, [this] { showError(false); });
  layout->addWidget(error_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("취소"), this);
  cancel->setObjectName(QStringLiteral("diary-new-vault-cancel"));
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* create = new QPushButton(QStringLiteral("만들기"), this);
  create->setObjectName(QStringLiteral("diary-new-vault-create"));
  create->setProperty("appButton", QStringLiteral("filled"));
  create->setAutoDefault(false);
  connect(create, &QPushButton::clicked, this, &NewVaultDialog::create);
  buttons->addWidget(cancel);
  buttons->addWidget(create);
  layout->addLayout(buttons);
  setFocusProxy(field_);
}

void NewVaultDialog::create() {
  const QString trimmed = unicode_text::trimmed(field_->text());
  if (trimmed.isEmpty()) {
    return;
  }
  if (unicode_text::hasControlCharacter(trimmed)) {
    showError(true);
    // The dialog grows to show the wrapped line whole.
    resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
    return;
  }
  name_ = trimmed;
  accept();
}

void NewVaultDialog::showError(bool shown) {
  error_->setVisible(shown);
  // A window's least height is its layout's least height at no particular
  // width, which counts the wrapped refusal as one line: at the dialog's
  // least width, where the refusal takes the most lines, is what it needs.
  setMinimumHeight(0);
  layout()->activate();
  if (shown) {
    setMinimumHeight(layout()->totalHeightForWidth(minimumWidth()));
    announceLine(error_);
  }
}

void DiaryAppDialogHost::setParentWidget(QWidget* parent) {
  parent_ = parent;
  registry_ = parent != nullptr ? new OpenDialogs(parent) : nullptr;
}

void DiaryAppDialogHost::closeAll() {
  if (registry_) {
    registry_->closeAll();
  }
  // The workspace stays across a vault switch; a sheet left open on it would
  // act on the vault that is closing.
  if (parent_) {
    for (BottomSheetHost* sheets : parent_->findChildren<BottomSheetHost*>()) {
      sheets->finish(QVariant());
    }
  }
}

bool DiaryAppDialogHost::anyOpen() const {
  if (registry_ && !registry_->open().isEmpty()) {
    return true;
  }
  if (!parent_) {
    return false;
  }
  const QList<QDialog*> dialogs = parent_->findChildren<QDialog*>();
  const QList<BottomSheetHost*> sheets = parent_->findChildren<BottomSheetHost*>();
  return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog* dialog) { return dialog->isVisible(); }) ||
         std::any_of(sheets.begin(), sheets.end(), [](const BottomSheetHost* host) { return host->isOpen(); });
}

QCoro::Task<std::optional<Json>> DiaryAppDialogHost::chooseWorkspace(VaultChooserModel model) {
  if (parent_.isNull()) {
    co_return std::nullopt;
  }
  auto* dialog = new VaultChooserDialog(std::move(model), parent_);
  // The choice is taken when a row is tapped, before the dialog goes.
  auto choice = std::make_shared<std::optional<Json>>();
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, choice] { *choice = dialog->choice(); });
  const int result = co_await dialog_end::openAndWait(dialog);
  if (result != QDialog::Accepted) {
    co_return std::nullopt;
  }
  co_return *choice;
}

QCoro::Task<std::optional<QString>> DiaryAppDialogHost::askVaultName() {
  if (parent_.isNull()) {
    co_return std::nullopt;
  }
  auto* dialog = new NewVaultDialog(parent_);
  auto name = std::make_shared<std::optional<QString>>();
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, name] { *name = dialog->name(); });
  dialog->setFocus();
  const int result = co_await dialog_end::openAndWait(dialog);
  if (result != QDialog::Accepted) {
    co_return std::nullopt;
  }
  co_return *name;
}

QCoro::Task<std::optional<DiaryTutorialAction>> DiaryAppDialogHost::showTutorial(DiaryGettingStartedFields fields) {
  if (parent_.isNull()) {
    co_return std::nullopt;
  }
  auto chosen = co_await DiaryGettingStartedDialog::ask(parent_, fields);
  co_return chosen;
}

#include "diary_app_dialogs.moc"
