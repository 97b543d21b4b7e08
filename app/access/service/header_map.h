#pragma once

#include <optional>

#include <QList>
#include <QPair>
#include <QString>

// Request headers in the order they were set. Setting a name that is already
// present (compared without letter case, as HTTP does) replaces its value and
// keeps its first position.
class HeaderMap final {
 public:
  HeaderMap() = default;
  HeaderMap(std::initializer_list<QPair<QString, QString>> entries) {
    for (const auto& [name, value] : entries) {
      set(name, value);
    }
  }

  void set(const QString& name, const QString& value) {
    for (auto& entry : entries_) {
      if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
        entry.second = value;
        return;
      }
    }
    entries_.append({name, value});
  }

  void setAll(const HeaderMap& other) {
    for (const auto& [name, value] : other.entries_) {
      set(name, value);
    }
  }

  [[nodiscard]] std::optional<QString> value(const QString& name) const {
    for (const auto& entry : entries_) {
      if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
        return entry.second;
      }
    }
    return std::nullopt;
  }

  [[nodiscard]] const QList<QPair<QString, QString>>& entries() const { return entries_; }
  [[nodiscard]] qsizetype size() const { return entries_.size(); }
  [[nodiscard]] bool isEmpty() const { return entries_.isEmpty(); }

  // Same entries with equal values, in any order.
  friend bool operator==(const HeaderMap& a, const HeaderMap& b) {
    if (a.size() != b.size()) {
      return false;
    }
    for (const auto& [name, value] : a.entries_) {
      if (b.value(name) != value) {
        return false;
      }
    }
    return true;
  }

 private:
  QList<QPair<QString, QString>> entries_;
};
