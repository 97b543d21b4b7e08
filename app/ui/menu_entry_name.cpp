/*
 * Keeps a spoken name on a menu action as a dynamic property and answers assistive technology with
 * an interface that reads it back. The first call to the setter installs a factory, which takes on
 * only actions carrying that property and leaves other objects to Qt. The interface copies
 * nothing: name, geometry and state are read at each query from the action and from the menu that
 * menu() finds for it.
 */
#include "app/ui/menu_entry_name.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QMenu>
#include <QPointer>

namespace {

constexpr char kNameProperty[] = "menuEntryName";

// A menu entry as assistive technology sees it, as Qt's own entries are, but
// named by the name it was given.
class NamedMenuEntry final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit NamedMenuEntry(QAction* action) : action_(action) {}

  [[nodiscard]] bool isValid() const override { return action_ != nullptr && menu() != nullptr; }
  [[nodiscard]] QObject* object() const override { return action_; }
  [[nodiscard]] QWindow* window() const override {
    QMenu* owner = menu();
    return owner != nullptr ? owner->windowHandle() : nullptr;
  }
  [[nodiscard]] QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu()); }
  [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
  [[nodiscard]] int childCount() const override { return 0; }
  [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  [[nodiscard]] QString text(QAccessible::Text kind) const override {
    if (action_ == nullptr) {
      return {};
    }
    switch (kind) {
      case QAccessible::Name:
        return action_->property(kNameProperty).toString();
      case QAccessible::Accelerator:
        return action_->shortcut().toString(QKeySequence::NativeText);
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  [[nodiscard]] QRect rect() const override {
    QMenu* owner = menu();
    if (owner == nullptr) {
      return {};
    }
    // actionGeometry is relative to the menu, while accessibility wants screen coordinates: an
    // entry at (0, 24) in a menu whose corner is at (300, 200) is reported at (300, 224).
    return owner->actionGeometry(action_).translated(owner->mapToGlobal(QPoint(0, 0)));
  }
  [[nodiscard]] QAccessible::Role role() const override { return QAccessible::MenuItem; }
  [[nodiscard]] QAccessible::State state() const override {
    QAccessible::State state;
    QMenu* owner = menu();
    if (action_ == nullptr || owner == nullptr) {
      state.invalid = true;
      return state;
    }
    state.invisible = !owner->isVisible() || !action_->isVisible();
    state.focused = owner->activeAction() == action_;
    state.disabled = !action_->isEnabled();
    state.checkable = action_->isCheckable();
    state.checked = action_->isChecked();
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters because the result travels as void*: the two base classes sit at different
    // addresses in the object, and the caller reads the pointer as the action interface.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  [[nodiscard]] QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && action_ != nullptr && action_->isEnabled()) {
      action_->trigger();
    }
  }
  [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Takes the first QMenu among the objects the action was added to, so an action shared by two
  // menus reports the parent, geometry and state of that one. Null when the action is gone or in
  // no menu, which makes isValid() false.
  [[nodiscard]] QMenu* menu() const {
    if (action_ == nullptr) {
      return nullptr;
    }
    for (QObject* holder : action_->associatedObjects()) {
      if (auto* owner = qobject_cast<QMenu*>(holder)) {
        return owner;
      }
    }
    return nullptr;
  }

  // Becomes null when the action is destroyed, since assistive technology may still hold this
  // interface then.
  QPointer<QAction> action_;
};

// Asked before a menu makes Qt's own interface for an entry.
QAccessibleInterface* namedEntries(const QString& key, QObject* object) {
  auto* action = qobject_cast<QAction*>(object);
  // A null answer lets Qt go on to its own interface, so unnamed actions keep their usual
  // behaviour.
  if (key != QLatin1String("QAction") || action == nullptr || !action->property(kNameProperty).isValid()) {
    return nullptr;
  }
  return new NamedMenuEntry(action);
}

}  // namespace

void setMenuEntryName(QAction* action, const QString& name) {
  // The static's initializer runs once, so naming many entries registers the factory a single
  // time.
  static const bool installed = [] {
    QAccessible::installFactory(&namedEntries);
    return true;
  }();
  (void)installed;
  action->setProperty(kNameProperty, name);
}
