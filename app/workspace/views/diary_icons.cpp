/*
 * Turns an icon name into an AppIcon by walking a fixed table until a key matches.
 */
#include "app/workspace/views/diary_icons.h"

#include <utility>

namespace diary_icons {

AppIcon named(const QString& name) {
  // Several names may share a picture, as calendar_month and period_year do. Keys must stay
  // unique, since the first match wins.
  static const std::pair<const char16_t*, AppIcon> kIcons[] = {
      {u"history", AppIcon::History},
      {u"adjust", AppIcon::Adjust},
      {u"trending_up", AppIcon::TrendingUp},
      {u"article", AppIcon::Article},
      {u"event_note", AppIcon::EventNote},
      {u"calendar_month", AppIcon::Calendar},
      {u"link_off", AppIcon::LinkOff},
      {u"period_year", AppIcon::Calendar},
      {u"period_month", AppIcon::EventAvailable},
      {u"period_week", AppIcon::EventNote},
      {u"file", AppIcon::File},
  };
  for (const auto& [key, icon] : kIcons) {
    if (name == QStringView(key)) {
      return icon;
    }
  }
  return AppIcon::Document;
}

}  // namespace diary_icons
