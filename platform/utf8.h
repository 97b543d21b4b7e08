#pragma once

#include <QByteArrayView>

namespace platform {

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
[[nodiscard]] bool isValidUtf8(QByteArrayView bytes);

}  // namespace platform
