// The local runtime of one vault. The app starts it as
//   node diary_local_runtime.mjs --workspace ID --name NAME --time-zone ZONE [--no-create]
// writes {"capability": token} as one line on its standard input, and waits for
// one line {"origin": "http://127.0.0.1:PORT"} on its standard output. From then on
// the app posts {"method", "args"} to /diary/operations with "Bearer <token>".
// Standard output carries that one line and nothing else, ever: the app treats
// any further output as a fault. The runtime ends when its standard input closes
// or on the terminate signal.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import v8 from 'node:v8';
import vm from 'node:vm';

import { isDisplayName, isTimeZone, isWorkspaceId } from './checks.mjs';
import { VAULT_DATABASE_NAME, VAULT_MANIFEST_NAME, vaultDir } from './local_paths.mjs';
import { EXIT_FAILURE, UsageError, fail, keepStdoutForProtocol, parseOptions } from './launch.mjs';
import { admitted, faultAnsweringServer, runLoopbackService, sendJson } from './loopback_http.mjs';
import { VaultError, internalError, statusOf } from './vault/errors.mjs';
import { openVaultStore } from './vault/index.mjs';

// Requests and answers are at most 128 MiB, as the app limits them. A test
// may name a smaller limit in KORVID_RUNTIME_MAX_BODY_BYTES, never a larger one.
const MAX_BODY_BYTES = (() => {
  const limit = 134_217_728;
  const chosen = process.env.KORVID_RUNTIME_MAX_BODY_BYTES;
  return /^[1-9][0-9]{0,8}$/.test(chosen ?? '') ? Math.min(Number(chosen), limit) : limit;
})();
const OPERATIONS_PATH = '/diary/operations';
const PROGRAM = 'diary_local_runtime';

// A large request leaves its text, its parsed record and what a write made
// of them as garbage, which the engine collects only when it next wants room:
// after a few large writes that can be in the middle of the next one, on top
// of all that one takes (a record at the size limit holds hundreds of
// megabytes of index while it is written). So once a large write has
// answered, the engine's heap is collected if it holds more than the bound.
// Not after every one: a collection gives the memory back, and the next large
// request then pays to take it again.
const LARGE_REQUEST_BYTES = 1_048_576;
const HEAP_BOUND_BYTES = 64 * 1_048_576;
v8.setFlagsFromString('--expose-gc');
const collectGarbage = vm.runInNewContext('gc');

function boundHeap() {
  const heap = v8.getHeapStatistics();
  if (heap.used_heap_size + heap.external_memory > HEAP_BOUND_BYTES) collectGarbage();
}

const writeStdout = keepStdoutForProtocol();

function parseArguments(argv) {
  const given = parseOptions(argv, { valued: ['--workspace', '--name', '--time-zone'], flags: ['--no-create'] });
  const options = {
    workspaceId: given['--workspace'] ?? null,
    name: given['--name'] ?? null,
    timeZone: given['--time-zone'] ?? null,
    create: !given['--no-create'],
  };
  if (options.workspaceId === null || options.name === null || options.timeZone === null) {
    throw new UsageError('--workspace, --name and --time-zone are required');
  }
  if (!isWorkspaceId(options.workspaceId)) {
    throw new UsageError('--workspace must be a lowercase UUID');
  }
  if (!isDisplayName(options.name)) {
    throw new UsageError('--name must be nonblank text without control characters');
  }
  if (!isTimeZone(options.timeZone)) {
    throw new UsageError('--time-zone must name a time zone');
  }
  return options;
}

function writeManifest(folder, workspaceId, name) {
  const target = path.join(folder, VAULT_MANIFEST_NAME);
  const temporary = `${target}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`;
  fs.writeFileSync(temporary, `${JSON.stringify({ id: workspaceId, name })}\n`, { mode: 0o600 });
  fs.renameSync(temporary, target);
}

function sendError(response, status, code, message, details = null, headers = {}) {
  sendJson(response, status, { error: { code, message, details } }, headers);
}

function answerInternally(response) {
  const failure = internalError();
  sendError(response, statusOf(failure.code), failure.code, failure.message);
}

// A fault of the runtime itself: its stack goes to standard error, and the
// answer does not blame the disk.
function failInternally(response, error) {
  process.stderr.write(`${PROGRAM}: ${error?.stack ?? error}\n`);
  answerInternally(response);
}

const REFUSALS = {
  unauthorized: '로컬 일기 런타임의 인증에 실패했습니다.',
  not_found: '찾을 수 없는 경로입니다.',
  method_not_allowed: '허용되지 않는 요청 방식입니다.',
};

function refuse(response, reason, headers) {
  sendError(response, statusOf(reason), reason, REFUSALS[reason], null, headers);
}

// Refuses a request whose body is not read: the answer goes out at once, the
// rest of the body is read and dropped, and the connection ends after the
// client has ended its side.
// How long a refused request's connection may go without a byte from the
// client before it is cut.
const REFUSED_IDLE_MS = 5000;

function refuseAndDrop(request, response, status, code, message) {
  // A client may read no answer before its whole request is sent, and take
  // an end of the connection before then for a failure; cutting the
  // connection with the client's bytes unread resets it, which can take the
  // answer with it; and the server, once it stops taking in a body nobody
  // reads, may not start again. So the connection is taken from the server:
  // the answer is written on it directly, everything the client still sends
  // is read and dropped, and the connection ends once the client has ended
  // its side, or is cut when the client stops sending for a while.
  const socket = request.socket;
  socket.removeAllListeners('data');
  request.removeAllListeners('data');
  request.resume();
  request.on('error', () => {});
  response.on('error', () => {});
  const body = Buffer.from(JSON.stringify({ error: { code, message, details: null } }), 'utf8');
  socket.write(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nContent-Type: application/json; charset=utf-8\r\n`
    + `Content-Length: ${body.length}\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n`);
  socket.write(body);
  let idle = null;
  const awake = () => {
    clearTimeout(idle);
    idle = setTimeout(() => socket.destroy(), REFUSED_IDLE_MS);
    idle.unref();
  };
  awake();
  socket.on('data', awake);
  socket.once('end', () => socket.end());
  socket.once('close', () => clearTimeout(idle));
  socket.resume();
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let count = 0;
    request.on('data', (chunk) => {
      count += chunk.length;
      if (count > MAX_BODY_BYTES) {
        request.removeAllListeners('data');
        reject(new VaultError('payload_too_large', '일기 요청이 너무 큽니다.'));
        return;
      }
      chunks.push(chunk);
    });
    request.on('end', () => resolve(Buffer.concat(chunks, count)));
    request.on('error', reject);
  });
}

function parseEnvelope(body) {
  let value;
  try {
    value = JSON.parse(new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(body));
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return null;
  }
  const keys = Object.keys(value);
  if (keys.length !== 2 || typeof value.method !== 'string' || !Array.isArray(value.args)) {
    return null;
  }
  return { method: value.method, args: value.args };
}

function createServer(capability, store) {
  // The store sees one operation at a time, in the order the requests arrived,
  // but for one case: while a write waits for another process's write lock
  // (another window's runtime, an AI access server), reads are answered at
  // once from the last commit instead of waiting behind it for up to the busy
  // bound. Writes keep their order, each one transaction.
  let queue = Promise.resolve();
  let lockWait = false;
  const perform = (method, args) => {
    if (!store.writes(method)) return store.call(method, args);
    return store.callWrite(method, args, { onWait: () => { lockWait = true; } })
      .finally(() => { lockWait = false; });
  };
  const run = (method, args) => {
    if (lockWait && !store.writes(method)) {
      return new Promise((resolve) => { resolve(store.call(method, args)); });
    }
    const result = queue.then(() => perform(method, args));
    queue = result.catch(() => {});
    return result;
  };
  // What a write added to the vault's log is copied into its database once
  // its answer has gone out, rather than inside the write: a large write
  // answers sooner, and the next operation waits for the copy as it would have.
  const settle = (large) => {
    queue = queue.then(() => {
      store.checkpoint();
      if (large) boundHeap();
    }).catch(() => {});
  };

  const handle = async (request, response) => {
    if (!admitted(request, response, { capability, path: OPERATIONS_PATH, refuse })) {
      return;
    }
    const declared = Number(request.headers['content-length'] ?? 0);
    if (declared > MAX_BODY_BYTES) {
      refuseAndDrop(request, response, statusOf('payload_too_large'), 'invalid_input', '일기 요청이 너무 큽니다.');
      return;
    }

    // Only the parsed request is kept: its bytes may be many megabytes.
    let envelope;
    try {
      envelope = parseEnvelope(await readBody(request));
    } catch (error) {
      if (error instanceof VaultError) {
        refuseAndDrop(request, response, statusOf('payload_too_large'), 'invalid_input', error.message);
      } else {
        request.destroy();
      }
      return;
    }
    if (!envelope) {
      sendError(response, statusOf('invalid_input'), 'invalid_input', '잘못된 일기 요청입니다.');
      return;
    }

    let answer;
    try {
      const result = await run(envelope.method, envelope.args);
      answer = Buffer.from(JSON.stringify({ result: result === undefined ? null : result }), 'utf8');
    } catch (error) {
      if (error instanceof VaultError) {
        const status = statusOf(error.code);
        sendError(response, status, error.code, error.message, error.details ?? null);
      } else {
        failInternally(response, error);
      }
      return;
    }
    if (answer.length > MAX_BODY_BYTES) {
      sendError(response, statusOf('answer_too_large'), 'answer_too_large', '일기 응답이 너무 큽니다.');
      return;
    }
    response.writeHead(200, {
      'Content-Type': 'application/json; charset=utf-8',
      'Content-Length': answer.length,
      'Cache-Control': 'no-store',
    });
    if (store.writes(envelope.method)) {
      response.on('finish', () => settle(declared >= LARGE_REQUEST_BYTES));
    }
    response.end(answer);
  };

  return faultAnsweringServer(PROGRAM, handle, answerInternally);
}

async function openStore(options) {
  const folder = vaultDir(options.workspaceId);
  if (!folder) {
    fail(PROGRAM, 'no local data folder: set LOCALAPPDATA or HOME', EXIT_FAILURE);
  }
  const databasePath = path.join(folder, VAULT_DATABASE_NAME);
  if (!options.create && !fs.existsSync(databasePath)) {
    fail(PROGRAM, `vault ${options.workspaceId} does not exist`, EXIT_FAILURE);
  }
  const store = await openVaultStore({
    databasePath,
    workspaceId: options.workspaceId,
    name: options.name,
    timeZone: options.timeZone,
    create: options.create,
    deferCheckpoints: true,
  });
  try {
    // The catalogue lists vaults by this manifest, named as the vault names itself.
    const state = await store.call('state', []);
    writeManifest(folder, options.workspaceId, typeof state?.name === 'string' ? state.name : options.name);
  } catch (error) {
    store.close();
    throw error;
  }
  return store;
}

await runLoopbackService({
  program: PROGRAM,
  writeStdout,
  parseArguments,
  openStore,
  createServer: ({ capability, store }) => createServer(capability, store),
  // The app is the only client and keeps its connections for the vault's life;
  // closing idle ones would only race its next request.
  configure: (server) => { server.keepAliveTimeout = 0; },
});
