#pragma once

class QAbstractButton;

// A button that asks for something that takes a while (a "more" asking for
// the next page) is unavailable until the answer comes. Disabled while it
// holds the keyboard, it would hand the keyboard on down the chain: in a list,
// round to its first row, and the list scrolls there. A button that holds the
// keyboard is kept enabled instead and waits: it looks disabled, takes no
// press (mouse, Space or Enter) and keeps the keyboard. Once the keyboard
// leaves it, it is disabled; once it is available again, it takes presses.
namespace waiting_button {

void setAvailable(QAbstractButton* button, bool available);

// The button takes presses: neither disabled nor waiting.
[[nodiscard]] bool isAvailable(const QAbstractButton* button);

// The property the theme's style sheet selects to draw a waiting button.
inline constexpr char kProperty[] = "waiting";

}  // namespace waiting_button
