// Failures that the runtime answers as {"error": {"code", "message", "details"}}.
// The message is shown to the user unchanged, so it is always Korean.
export class VaultError extends Error {
  constructor(code, message, details = null) {
    super(message);
    this.name = 'VaultError';
    this.code = code;
    this.details = details;
  }
}

export function invalidInput(path, reason = '올바르지 않은 값') {
  const error = new VaultError('invalid_input', `잘못된 일기 요청입니다: ${path} (${reason})`, { path });
  // Kept for callers that say it again in the user's words (import_words.mjs).
  error.reason = reason;
  return error;
}

export function notFound(unit, id, revision = null) {
  const details = { unit, id };
  if (revision !== null) details.revision = revision;
  return new VaultError('not_found', '기록을 찾을 수 없습니다.', details);
}

export function revisionConflict(unit, id, currentRevision) {
  return new VaultError('conflict', '다른 곳에서 먼저 바뀐 기록입니다. 최신 버전을 확인해 주세요.', {
    unit, id, currentRevision,
  });
}

export function dataRevisionConflict(currentDataRevision) {
  return new VaultError('conflict', '보관함이 그사이 변경되었습니다. 다시 시도해 주세요.', {
    dataRevision: currentDataRevision,
  });
}

export function staleCursor(currentDataRevision) {
  return new VaultError('conflict', '기록이 변경되었습니다. 목록을 처음부터 다시 불러와 주세요.', {
    dataRevision: currentDataRevision,
  });
}

// A fault of the runtime itself, answered without blaming the disk.
export function internalError() {
  return new VaultError('internal', '로컬 일기 런타임에서 예기치 않은 오류가 났습니다.');
}

// The HTTP status of every code the runtime answers. The app reads the code;
// the status only says which side is at fault.
export const STATUS_BY_CODE = Object.freeze({
  invalid_input: 400,
  unauthorized: 401,
  forbidden: 403,
  not_found: 404,
  method_not_allowed: 405,
  conflict: 409,
  payload_too_large: 413,
  storage: 500,
  internal: 500,
  answer_too_large: 500,
  unavailable: 503,
});

export function statusOf(code) {
  // A code missing from the table is the runtime's own fault.
  return Object.hasOwn(STATUS_BY_CODE, code) ? STATUS_BY_CODE[code] : STATUS_BY_CODE.internal;
}
