/*
 * Lets code written against TextClipboard write to the system clipboard.
 */
#pragma once

#include "app/common/text_clipboard.h"

// The desktop's clipboard.
class SystemClipboard final : public TextClipboard {
 public:
  void setText(const QString& text) override;
};
