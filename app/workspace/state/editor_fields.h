#pragma once

#include <exception>
#include <optional>

#include <QString>
#include <QStringList>

#include "app/common/json.h"

// Rules the record editors share for reading what the user typed.
namespace diary_workspace {

// Text ending in "Z" or in a "+hh:mm"/"-hh:mm" offset that reads as a whole
// ISO 8601 date-time with a time of day. The text is taken as given: callers
// trim it first.
[[nodiscard]] bool isOffsetTimestamp(const QString& text);

// One item per line (a line feed, or a carriage return and line feed), each
// trimmed; empty lines and repeats dropped, the first occurrence keeping its
// place.
[[nodiscard]] QStringList editorLines(const QString& text);

// A copy of each item of a stored list, for a form to work on. Items keep their
// value whatever it is: a form that cannot edit an item still writes it back.
[[nodiscard]] Json copyItems(const Json& list);

// What a failed vault read shows: a vault failure's own message, else the
// fallback. Programming errors are thrown on, to the one handler of detached
// tasks.
[[nodiscard]] QString readFailureText(const std::exception_ptr& error, const QString& fallback);

// Where the item being changed stands once the item at `removed` is gone; none
// when it was that item.
[[nodiscard]] std::optional<int> indexAfterRemoval(std::optional<int> editing, int removed);

}  // namespace diary_workspace
