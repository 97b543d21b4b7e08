#pragma once

#include <functional>

#include <QString>
#include <QWidget>

#include "app/reader/reader_contracts.h"

class QCheckBox;
class QLabel;
class QSlider;
class QToolButton;

// The sheet "읽기 설정": edits a copy of the reader's preferences. It emits
// `closed` with the edited copy on "적용", and with nothing on "취소".
class ReaderPreferencesSheet final : public QWidget {
  Q_OBJECT

 public:
  explicit ReaderPreferencesSheet(const ReaderPreferences& preferences, QWidget* parent = nullptr);

  [[nodiscard]] const ReaderPreferences& preferences() const { return preferences_; }
  void update(const ReaderPreferences& preferences);

  // "16 pt", "1.60", "720 px".
  [[nodiscard]] static QString fontSizeText(double size);
  [[nodiscard]] static QString lineHeightText(double height);
  [[nodiscard]] static QString proseWidthText(double width);

 signals:
  void applied(const ReaderPreferences& preferences);
  void cancelled();

 private:
  struct SliderRow {
    QLabel* value = nullptr;
    QSlider* slider = nullptr;
  };

  SliderRow addSlider(const QString& label, const QString& key, int divisions, std::function<void(int step)> onStep);
  void refresh();

  ReaderPreferences preferences_;
  SliderRow fontSize_;
  SliderRow lineHeight_;
  SliderRow proseWidth_;
  QCheckBox* focusMode_ = nullptr;
};

// Lowers, picks or raises a document font size in steps of 0.5 pt between 14
// and 22. Keeps no size of its own: the owner rebuilds it with the new size.
class DocumentFontSizeControl final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kStep = 0.5;

  DocumentFontSizeControl(double fontSize, std::function<void(double size)> onChanged, QWidget* parent = nullptr);

  // "16", "16.5".
  [[nodiscard]] static QString label(double size);
  [[nodiscard]] QToolButton* decrease() const { return decrease_; }
  [[nodiscard]] QToolButton* increase() const { return increase_; }
  [[nodiscard]] QToolButton* picker() const { return picker_; }

 private:
  QToolButton* decrease_;
  QToolButton* picker_;
  QToolButton* increase_;
};
