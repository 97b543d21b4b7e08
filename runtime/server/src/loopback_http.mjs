// What the loopback HTTP services the app starts share: JSON answers, the
// checks a request passes before its body is read, answering a fault of a
// handler, and the start itself (arguments, capability, store, listening on
// 127.0.0.1 and the ready line) with the stop on the end of standard input or
// a terminate signal.
import http from 'node:http';

import {
  EXIT_FAILURE, EXIT_USAGE, UsageError, fail, readCapability, sameSecret, stopOnSignals,
} from './launch.mjs';

export function sendJson(response, status, value, headers = {}) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  response.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': body.length,
    'Cache-Control': 'no-store',
    ...headers,
  });
  response.end(body);
}

/**
 * Lets a request through when it names the announced `host()` (when given),
 * carries the capability, asks for `path` and is a POST. Otherwise its body is
 * left unread, `refuse(response, reason, headers)` answers it and this returns
 * false; reasons: "host", "unauthorized", "not_found", "method_not_allowed".
 * `pathOf` reads the path from the request's URL.
 */
export function admitted(request, response, { capability, path, host = null, pathOf = (url) => url, refuse }) {
  const refusal = (reason, headers = {}) => {
    request.resume();
    refuse(response, reason, headers);
    return false;
  };
  // A page in a browser that rebinds some name to 127.0.0.1 still sends its
  // own name as the host: only the announced origin is ours.
  if (host !== null && request.headers.host !== host()) return refusal('host', { Connection: 'close' });
  if (!sameSecret(request.headers.authorization ?? '', `Bearer ${capability}`)) {
    return refusal('unauthorized', { 'WWW-Authenticate': 'Bearer', Connection: 'close' });
  }
  if (pathOf(request.url) !== path) return refusal('not_found');
  if (request.method !== 'POST') return refusal('method_not_allowed', { Allow: 'POST' });
  return true;
}

/**
 * A server that runs `handle(request, response)` for each request. A fault it
 * throws goes to standard error; `answerFault(response)` answers it while the
 * answer has not begun, otherwise the connection is dropped.
 */
export function faultAnsweringServer(program, handle, answerFault) {
  return http.createServer((request, response) => {
    handle(request, response).catch((error) => {
      process.stderr.write(`${program}: ${error?.stack ?? error}\n`);
      if (!response.headersSent) {
        answerFault(response);
      } else {
        response.destroy();
      }
    });
  });
}

/**
 * Starts a service: its arguments (a usage error exits with 2), the capability
 * line, the vault store (`openStore(options)`; a failure exits with 1), then the
 * server `createServer({capability, store, host})` listening on 127.0.0.1 at
 * `portOf(options)` and the one ready line {"origin"} on `writeStdout`.
 * `host()` is the announced host and port once listening, null before.
 */
export async function runLoopbackService({
  program, writeStdout, parseArguments, openStore, portOf = () => 0, createServer, configure = () => {},
}) {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    if (error instanceof UsageError) {
      fail(program, error.message, EXIT_USAGE);
    }
    throw error;
  }

  let store = null;
  let server = null;
  let stopping = false;
  const stop = () => {
    if (stopping) {
      return;
    }
    stopping = true;
    if (server) {
      server.close();
      server.closeAllConnections();
    }
    store?.close();
    process.exit(0);
  };
  stopOnSignals(stop);

  const capability = await readCapability(stop).catch((error) => fail(program, error.message, EXIT_FAILURE));
  try {
    store = await openStore(options);
  } catch (error) {
    fail(program, `cannot open vault ${options.workspaceId}: ${error?.message ?? error}`, EXIT_FAILURE);
  }
  if (stopping) {
    return;
  }

  let announcedHost = null;
  server = createServer({ capability, store, host: () => announcedHost });
  configure(server);
  server.on('error', (error) => fail(program, `cannot listen: ${error.message}`, EXIT_FAILURE));
  server.listen({ host: '127.0.0.1', port: portOf(options) }, () => {
    const { port } = server.address();
    announcedHost = `127.0.0.1:${port}`;
    writeStdout(`${JSON.stringify({ origin: `http://${announcedHost}` })}\n`);
  });
}
