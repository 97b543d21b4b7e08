/*
 * Draws a square icon chosen by a provider's name. Three of the looks are image assets clipped to
 * a rounded box, one or the other over a fixed background colour; the remaining two are drawn as
 * icons in a colour of the current design, which setInk() can override. The colours are read at
 * paint time, so a repaint is enough to pick up a change.
 */
#include "app/ui/social_provider_icon.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"

namespace {

constexpr qreal kImageRadius = 4;
// The providers' own brand backgrounds.
constexpr QRgb kKakaoBackground = 0xFFFEE500;
constexpr QRgb kNaverBackground = 0xFF03A94D;

}  // namespace

SocialProviderIcon::SocialProviderIcon(QString provider, qreal size, QWidget* parent)
    : QWidget(parent), provider_(std::move(provider)), size_(size) {
  // Rounded up so that a fractional size is not cut off: 20.5 gives a widget of 21, while the
  // drawing box stays 20.5.
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
}

SocialProviderIcon::Look SocialProviderIcon::lookFor(const QString& provider) {
  // The match is exact and case-sensitive: "Google" falls through to Generic, like any unknown
  // name.
  if (provider == QStringLiteral("google"))
    return Look::Google;
  if (provider == QStringLiteral("kakao"))
    return Look::Kakao;
  if (provider == QStringLiteral("naver"))
    return Look::Naver;
  if (provider == QStringLiteral("apple"))
    return Look::Apple;
  return Look::Generic;
}

void SocialProviderIcon::setInk(ColorRole role) {
  ink_ = role;
  update();
}

void SocialProviderIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, size_, size_);
  const ColorScheme& colors = AppDesign::current().colors;
  const auto image = [&](const QString& asset, std::optional<QColor> background) {
    QPainterPath clip;
    clip.addRoundedRect(box, kImageRadius, kImageRadius);
    // Set before both the fill and the pixmap, so the two share the same rounded corners.
    painter.setClipPath(clip);
    if (background) {
      painter.fillRect(box, *background);
    }
    // The pixel ratio goes along with the size so the asset can suit the screen's density.
    painter.drawPixmap(box.toRect(), appAsset(asset, static_cast<int>(std::ceil(size_)), devicePixelRatioF()));
  };
  switch (look()) {
    case Look::Google:
      image(QStringLiteral("assets/google-g.png"), std::nullopt);
      break;
    case Look::Kakao:
      image(QStringLiteral("assets/kakao-symbol.png"), QColor::fromRgba(kKakaoBackground));
      break;
    case Look::Naver:
      image(QStringLiteral("assets/naver-n.png"), QColor::fromRgba(kNaverBackground));
      break;
    case Look::Apple:
      // The ink applies only to this look and Generic, each with its own default role; the image
      // looks ignore it.
      paintAppIcon(painter, AppIcon::Apple, box, colors.role(ink_.value_or(ColorRole::OnSurface)));
      break;
    case Look::Generic:
      paintAppIcon(painter, AppIcon::Account, box, colors.role(ink_.value_or(ColorRole::OnSurfaceVariant)));
      break;
  }
}
