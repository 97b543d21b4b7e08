// The checks that the runtime's programs and the vault apply to what they are
// given: vault ids, display names, control characters and time zones.

// A vault id: a lowercase UUID. It also names the vault's folder.
const WORKSPACE_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

// A display name is at most 255 UTF-16 code units, as the app limits it.
const MAX_NAME_LENGTH = 255;

// C0 and C1 control characters and DEL.
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f-\u009f]/;

export function isWorkspaceId(value) {
  return typeof value === 'string' && WORKSPACE_ID_PATTERN.test(value);
}

export function hasControlCharacter(text) {
  return CONTROL_CHARACTER.test(text);
}

// Nonblank text of at most MAX_NAME_LENGTH code units without control characters.
export function isDisplayName(value) {
  return (
    typeof value === 'string' &&
    value.trim().length > 0 &&
    value.length <= MAX_NAME_LENGTH &&
    !hasControlCharacter(value)
  );
}

// A time zone that the platform's time-zone database knows, such as "Asia/Seoul".
export function isTimeZone(value) {
  if (typeof value !== 'string') {
    return false;
  }
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: value });
    return true;
  } catch {
    return false;
  }
}
