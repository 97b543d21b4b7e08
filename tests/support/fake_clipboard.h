#pragma once

#include <QString>

#include "app/common/errors.h"
#include "app/common/text_clipboard.h"

namespace test_support {

// A clipboard that keeps the last copied text, or fails every copy while set to.
class FakeClipboard final : public TextClipboard {
 public:
  void setText(const QString& text) override {
    if (fails) {
      throw Failure(QStringLiteral("clipboard busy"));
    }
    text_ = text;
  }

  QString text_;
  bool fails = false;
};

}  // namespace test_support
