/**
 * A refused or failed vault operation. The runtime answers it as
 * {"error": {"code", "message", "details"}}; the app shows the message as it stands,
 * so messages are Korean.
 */
export class VaultError extends Error {
  constructor(code, message, details = null) {
    super(message);
    this.name = 'VaultError';
    this.code = code;
    this.details = details;
  }
}
