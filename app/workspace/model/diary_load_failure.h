#pragma once

#include <exception>

#include <QString>

// How a failed vault load ends, read the same way by every loader that can
// start again: a "conflict" (the loader decides whether to restart), the
// vault's own text, or the loader's fallback text for anything else. Misuse
// is kept, so the loader can tidy its state before throwing it on.
struct DiaryLoadFailure {
  bool conflict = false;
  QString message;
  std::exception_ptr misuse;
};

[[nodiscard]] DiaryLoadFailure readLoadFailure(const std::exception_ptr& error, const QString& fallback);
