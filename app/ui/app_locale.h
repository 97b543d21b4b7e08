#pragma once

// The app speaks Korean whatever language the system runs in: dates and month
// names (a calendar, a formatted date) follow the Korean locale, and Qt's own
// standard buttons ("OK", "Cancel", "Yes", ...) and dialogs read in Korean.
namespace app_locale {

// Sets the default locale and installs the translations on the running
// application. Once per run; later calls do nothing.
void install();

}  // namespace app_locale
