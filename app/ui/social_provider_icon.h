#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "app/ui/app_design.h"

// A sign-in provider's symbol: its image on its brand background, or a generic
// account icon for an id it does not know (ids compare exactly).
class SocialProviderIcon final : public QWidget {
  Q_OBJECT

 public:
  enum class Look { Google, Kakao, Naver, Apple, Generic };

  explicit SocialProviderIcon(QString provider, qreal size = 20, QWidget* parent = nullptr);

  [[nodiscard]] static Look lookFor(const QString& provider);
  [[nodiscard]] Look look() const { return lookFor(provider_); }
  // The Apple logo and the generic icon are drawn in the role's colour of the
  // theme in effect instead of their own: for a symbol on a coloured button,
  // in the button's text colour.
  void setInk(ColorRole role);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString provider_;
  qreal size_;
  std::optional<ColorRole> ink_;
};
