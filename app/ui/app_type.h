#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

// The design's type: one family for all text and the ten text styles every
// screen draws its words in. Kept apart from the theme's colours so that tools
// which measure a screen can read it without the app.
namespace app_type {

// One text style's measures. Sizes are logical pixels; height is the line
// height as a multiple of the size.
struct Measures {
  qreal size;
  int weight;
  qreal height;
  qreal letterSpacing = 0;
};

inline constexpr Measures kHeadlineSmall{24, 700, 1.25, -0.3};
inline constexpr Measures kTitleLarge{20, 700, 1.35, -0.2};
inline constexpr Measures kTitleMedium{16, 600, 1.3};
inline constexpr Measures kTitleSmall{14, 600, 1.3};
inline constexpr Measures kBodyLarge{16, 400, 1.6};
inline constexpr Measures kBodyMedium{14, 400, 1.5};
inline constexpr Measures kBodySmall{12.5, 400, 1.45};
inline constexpr Measures kLabelLarge{14, 600, 1.2};
inline constexpr Measures kLabelMedium{12.5, 600, 1.2};
inline constexpr Measures kLabelSmall{11.5, 500, 1.2};
inline constexpr Measures kAll[] = {kHeadlineSmall, kTitleLarge, kTitleMedium, kTitleSmall,  kBodyLarge,
                                    kBodyMedium,    kBodySmall,  kLabelLarge,  kLabelMedium, kLabelSmall};

// A size in logical pixels as Qt's fonts take it: points, at 96 logical
// pixels to 72 points.
inline constexpr qreal kPointsPerPixel = 72.0 / 96.0;

// The typeface for all text: the design's own when installed, else a family
// that has Korean glyphs, else the system's default.
[[nodiscard]] inline QString family() {
  static const QString chosen = [] {
    const QStringList installed = QFontDatabase::families();
    for (const QString& wanted :
         {QStringLiteral("Pretendard"), QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans KR"),
          QStringLiteral("Source Han Sans KR"), QStringLiteral("NanumGothic"), QStringLiteral("Malgun Gothic")}) {
      if (installed.contains(wanted, Qt::CaseInsensitive)) {
        return wanted;
      }
    }
    // Qt's default family, with its own fallback for Hangul.
    return QFont().family();
  }();
  return chosen;
}

// The dynamic property through which a widget that shows text in a type of its
// own says which: kReaderType, the reader's chosen size in the design's family;
// kCodeType, a monospaced family at a size of the design's; kBoldType, a text
// style's size in bold where the screen fixes that weight.
inline constexpr char kOwnTypeProperty[] = "appOwnType";
inline constexpr char kReaderType[] = "reader";
inline constexpr char kCodeType[] = "code";
inline constexpr char kBoldType[] = "bold";

}  // namespace app_type
