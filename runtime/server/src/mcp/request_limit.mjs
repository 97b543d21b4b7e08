// The one bound on an MCP request, over HTTP and over standard streams alike,
// and the one answer to a request past it.
import { requestBodyTooLargeMessage } from '@modelcontextprotocol/sdk/server/requestBody.js';

import { MAX_ID_LENGTH, MAX_TEXT_LENGTH, MAX_TITLE_LENGTH } from '../vault/validate.mjs';

// Every request the vault takes must fit, in whatever JSON form a client
// writes it. The largest is a save_entry with an id, a title and a body at the
// vault's limits (UTF-16 code units); a code unit is at most six bytes of JSON
// (a control character or half a surrogate pair written as "\u0001"). The
// other members of a request are far below the margin.
const LARGEST_JSON_BYTES_PER_UNIT = 6;
const ENVELOPE_MARGIN_BYTES = 64 * 1024;
const MIB = 1024 * 1024;
export const MAX_MCP_REQUEST_BYTES = Math.ceil(
  (LARGEST_JSON_BYTES_PER_UNIT * (MAX_ID_LENGTH + MAX_TITLE_LENGTH + MAX_TEXT_LENGTH) + ENVELOPE_MARGIN_BYTES) / MIB,
) * MIB;

// The JSON-RPC error of a larger request: the words the SDK's HTTP transport
// uses for a body it reads past the bound, so that every refusal reads alike.
export const REQUEST_TOO_LARGE = Object.freeze({
  code: -32000,
  message: requestBodyTooLargeMessage(MAX_MCP_REQUEST_BYTES),
});
