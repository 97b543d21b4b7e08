#pragma once

#include <QString>
#include <QWidget>

// A sign-in provider's symbol: its image on its brand background, or a generic
// account icon for an id it does not know (ids compare exactly).
class SocialProviderIcon final : public QWidget {
  Q_OBJECT

 public:
  enum class Look { Google, Kakao, Naver, Apple, Generic };

  explicit SocialProviderIcon(QString provider, qreal size = 20, QWidget* parent = nullptr);

  [[nodiscard]] static Look lookFor(const QString& provider);
  [[nodiscard]] Look look() const { return lookFor(provider_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString provider_;
  qreal size_;
};
