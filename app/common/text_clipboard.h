#pragma once

#include <QString>

// Where copied text goes. The system clipboard cannot report a failure, so
// screens copy through this and tests see what was copied or make it fail.
class TextClipboard {
 public:
  virtual ~TextClipboard() = default;

  // Throws Failure when the text could not be placed.
  virtual void setText(const QString& text) = 0;
};
