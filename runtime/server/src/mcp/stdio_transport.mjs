// MCP over standard streams: one JSON-RPC message a line. A line longer than
// the request bound is never kept: its bytes are dropped as they arrive, its
// top-level "id" is picked out on the way, and the request is answered with
// the refusal the HTTP transport gives; the lines after it are read as before.
import { deserializeMessage, serializeMessage } from '@modelcontextprotocol/sdk/shared/stdio.js';

import { MAX_MCP_REQUEST_BYTES, REQUEST_TOO_LARGE } from './request_limit.mjs';

const LF = 0x0a;
const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COLON = 0x3a;
const COMMA = 0x2c;
const OPENERS = new Set([0x7b, 0x5b]);
const CLOSERS = new Set([0x7d, 0x5d]);
// JSON's white space: space, tab, line feed, carriage return.
const JSON_SPACE = new Set([0x20, 0x09, 0x0a, 0x0d]);
// Longest id kept while a refused line goes by; a longer one is no id a
// client numbers its requests with, and the refusal then names none.
const MAX_ID_BYTES = 1024;

/**
 * Finds the "id" member of the top-level object of a JSON text fed to it in
 * pieces, keeping nothing else. Structural characters are ASCII, so bytes of
 * UTF-8 can be scanned one at a time.
 */
class TopLevelIdScanner {
  depth = 0;
  inString = false;
  escaped = false;
  // At depth 1: whether a member's name or its value comes next.
  expectKey = true;
  key = null;
  // The bytes of a top-level name, or of the value of "id", being read; null
  // when nothing is kept.
  token = null;
  idText = null;

  feed(bytes) {
    for (const byte of bytes) this.step(byte);
  }

  keep(byte) {
    if (this.token === null) return;
    if (this.token.length < MAX_ID_BYTES) this.token.push(byte);
    else this.token = null;
  }

  step(byte) {
    if (this.inString) {
      if (this.escaped) {
        this.escaped = false;
      } else if (byte === BACKSLASH) {
        this.escaped = true;
      } else if (byte === QUOTE) {
        this.inString = false;
        if (this.depth === 1) this.endToken(true);
        return;
      }
      this.keep(byte);
      return;
    }
    if (byte === QUOTE) {
      this.inString = true;
      if (this.depth === 1 && (this.expectKey || this.key === 'id')) this.token = [];
    } else if (OPENERS.has(byte)) {
      // An object or a list is no id.
      if (this.depth === 1 && !this.expectKey) this.key = null;
      this.depth += 1;
    } else if (CLOSERS.has(byte)) {
      if (this.depth === 1) this.endToken(false);
      this.depth -= 1;
    } else if (this.depth !== 1 || JSON_SPACE.has(byte)) {
      // Inside a member's value, or between tokens.
    } else if (byte === COLON) {
      this.expectKey = false;
    } else if (byte === COMMA) {
      this.endToken(false);
      this.expectKey = true;
      this.key = null;
    } else if (!this.expectKey && this.key === 'id') {
      // A number (or a literal) as the value of "id".
      if (this.token === null && this.idText === null) this.token = [];
      this.keep(byte);
    }
  }

  // A top-level string, or a scalar at its end, has been read whole.
  endToken(quoted) {
    const bytes = this.token;
    this.token = null;
    if (bytes === null) return;
    const text = Buffer.from(bytes).toString('utf8');
    if (this.expectKey) {
      this.key = quoted ? text : null;
    } else if (this.key === 'id' && this.idText === null) {
      this.idText = quoted ? `"${text}"` : text;
    }
  }

  // The id as JSON-RPC takes one (a string or a number), or null.
  id() {
    if (this.idText === null) return null;
    try {
      const id = JSON.parse(this.idText);
      return typeof id === 'string' || typeof id === 'number' ? id : null;
    } catch {
      return null;
    }
  }
}

/** The server side of MCP over a readable and a writable stream. */
export class LineStdioServerTransport {
  constructor(stdin, stdout) {
    this.stdin = stdin;
    this.stdout = stdout;
    // The pieces of the line being read, and their size; a scanner instead
    // once the line has passed the bound.
    this.pieces = [];
    this.size = 0;
    this.scanner = null;
    this.ondata = (chunk) => this.read(chunk);
    this.onStreamError = (error) => this.onerror?.(error);
  }

  async start() {
    this.stdin.on('data', this.ondata);
    this.stdin.on('error', this.onStreamError);
  }

  read(chunk) {
    let from = 0;
    while (from < chunk.length) {
      const end = chunk.indexOf(LF, from);
      const piece = chunk.subarray(from, end < 0 ? chunk.length : end);
      if (this.scanner !== null) {
        this.scanner.feed(piece);
      } else if (this.size + piece.length > MAX_MCP_REQUEST_BYTES) {
        this.scanner = new TopLevelIdScanner();
        for (const kept of this.pieces) this.scanner.feed(kept);
        this.scanner.feed(piece);
        this.pieces = [];
      } else {
        this.pieces.push(piece);
        this.size += piece.length;
      }
      if (end < 0) return;
      this.endLine();
      from = end + 1;
    }
  }

  endLine() {
    const scanner = this.scanner;
    const line = scanner === null ? Buffer.concat(this.pieces, this.size).toString('utf8') : null;
    this.pieces = [];
    this.size = 0;
    this.scanner = null;
    if (scanner !== null) {
      this.send({ jsonrpc: '2.0', id: scanner.id(), error: REQUEST_TOO_LARGE }).catch((error) => this.onerror?.(error));
      return;
    }
    let message;
    try {
      message = deserializeMessage(line.endsWith('\r') ? line.slice(0, -1) : line);
    } catch (error) {
      this.onerror?.(error);
      return;
    }
    this.onmessage?.(message);
  }

  send(message) {
    return new Promise((resolve) => {
      if (this.stdout.write(serializeMessage(message))) resolve();
      else this.stdout.once('drain', resolve);
    });
  }

  async close() {
    this.stdin.off('data', this.ondata);
    this.stdin.off('error', this.onStreamError);
    this.pieces = [];
    this.scanner = null;
    this.onclose?.();
  }
}
