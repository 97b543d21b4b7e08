/*
 * Copies typography settings with chosen fields replaced, and raises the find signal.
 */
#include "app/reader/reader_contracts.h"

// Unset fields fall back to this object's values; nothing is clamped.
ReaderPreferences ReaderPreferences::copyWith(const ReaderPreferencesChanges& changes) const {
  return ReaderPreferences(changes.fontSize.value_or(fontSize_), changes.lineHeight.value_or(lineHeight_),
                           changes.proseWidth.value_or(proseWidth_), changes.focusMode.value_or(focusMode_));
}

void ReaderCommandController::requestFind() { emit findRequested(); }
