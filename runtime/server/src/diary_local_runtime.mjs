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

import {
  VAULT_DATABASE_NAME,
  VAULT_MANIFEST_NAME,
  WORKSPACE_ID_PATTERN,
  vaultDir,
} from './local_paths.mjs';
import { VaultError, internalError, statusOf } from './vault/errors.mjs';
import { openVaultStore } from './vault/index.mjs';

// Requests and answers are at most 128 MiB, as the app limits them.
const MAX_BODY_BYTES = 134_217_728;
// The capability line is about 60 bytes; anything far longer is not one.
const MAX_CAPABILITY_LINE_BYTES = 4096;
// A display name the app accepts: at most 255 UTF-16 code units.
const MAX_NAME_LENGTH = 255;
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f-\u009f]/;
const OPERATIONS_PATH = '/diary/operations';
const EXIT_USAGE = 2;
const EXIT_FAILURE = 1;

// Keep standard output for the ready line alone: whatever else would go there
// (a stray console.log in a dependency) goes to standard error instead.
const writeStdout = process.stdout.write.bind(process.stdout);
process.stdout.write = process.stderr.write.bind(process.stderr);

class UsageError extends Error {}

function fail(message, exitCode) {
  process.stderr.write(`diary_local_runtime: ${message}\n`);
  process.exit(exitCode);
}

function isDisplayText(text) {
  return text.trim().length > 0 && text.length <= MAX_NAME_LENGTH && !CONTROL_CHARACTER.test(text);
}

function isTimeZone(text) {
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: text });
    return true;
  } catch {
    return false;
  }
}

function parseArguments(argv) {
  const options = { workspaceId: null, name: null, timeZone: null, create: true };
  const valued = { '--workspace': 'workspaceId', '--name': 'name', '--time-zone': 'timeZone' };
  let noCreateSeen = false;
  for (let i = 0; i < argv.length; i += 1) {
    const argument = argv[i];
    if (Object.hasOwn(valued, argument)) {
      const key = valued[argument];
      if (options[key] !== null) {
        throw new UsageError(`${argument} given twice`);
      }
      if (i + 1 >= argv.length) {
        throw new UsageError(`${argument} needs a value`);
      }
      // The value is taken as it stands, even when it starts with "--".
      options[key] = argv[i + 1];
      i += 1;
    } else if (argument === '--no-create' && !noCreateSeen) {
      noCreateSeen = true;
      options.create = false;
    } else {
      throw new UsageError(`unexpected argument ${JSON.stringify(argument)}`);
    }
  }
  if (options.workspaceId === null || options.name === null || options.timeZone === null) {
    throw new UsageError('--workspace, --name and --time-zone are required');
  }
  if (!WORKSPACE_ID_PATTERN.test(options.workspaceId)) {
    throw new UsageError('--workspace must be a lowercase UUID');
  }
  if (!isDisplayText(options.name)) {
    throw new UsageError('--name must be nonblank text without control characters');
  }
  if (!isTimeZone(options.timeZone)) {
    throw new UsageError('--time-zone must name a time zone');
  }
  return options;
}

// Reads the first line of standard input, {"capability": token}. Standard input
// stays open afterwards; its end is the signal to stop.
function readCapability(onEnd) {
  return new Promise((resolve, reject) => {
    let kept = Buffer.alloc(0);
    let settled = false;
    process.stdin.on('data', (chunk) => {
      if (settled) {
        return;
      }
      kept = Buffer.concat([kept, chunk]);
      const end = kept.indexOf(10);
      if (end < 0) {
        if (kept.length > MAX_CAPABILITY_LINE_BYTES) {
          settled = true;
          reject(new Error('the capability line is too long'));
        }
        return;
      }
      settled = true;
      try {
        let line = new TextDecoder('utf-8', { fatal: true }).decode(kept.subarray(0, end));
        if (line.endsWith('\r')) {
          line = line.slice(0, -1);
        }
        const value = JSON.parse(line);
        const capability = value?.capability;
        if (typeof capability !== 'string' || !/^[A-Za-z0-9_-]{32,512}$/.test(capability)) {
          throw new Error('the capability line holds no capability');
        }
        kept = null;
        resolve(capability);
      } catch (error) {
        reject(error);
      }
    });
    process.stdin.on('end', () => {
      if (!settled) {
        settled = true;
        reject(new Error('standard input ended before the capability line'));
      }
      onEnd();
    });
    process.stdin.on('error', () => onEnd());
  });
}

function writeManifest(folder, workspaceId, name) {
  const target = path.join(folder, VAULT_MANIFEST_NAME);
  const temporary = `${target}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`;
  fs.writeFileSync(temporary, `${JSON.stringify({ id: workspaceId, name })}\n`, { mode: 0o600 });
  fs.renameSync(temporary, target);
}

function sameSecret(given, expected) {
  // Digests of equal length, so the comparison takes the same time whatever
  // the given text is.
  const a = crypto.createHash('sha256').update(given, 'utf8').digest();
  const b = crypto.createHash('sha256').update(expected, 'utf8').digest();
  return crypto.timingSafeEqual(a, b);
}


function sendJson(response, status, value, headers = {}) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  response.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': body.length,
    'Cache-Control': 'no-store',
    ...headers,
  });
  response.end(body);
}

function sendError(response, status, code, message, details = null, headers = {}) {
  sendJson(response, status, { error: { code, message, details } }, headers);
}

// A fault of the runtime itself: its stack goes to standard error, and the
// answer does not blame the disk.
function failInternally(response, error) {
  process.stderr.write(`diary_local_runtime: ${error?.stack ?? error}\n`);
  const failure = internalError();
  sendError(response, statusOf(failure.code), failure.code, failure.message);
}

// Refuses a request whose body is not read: the answer goes out first, then the
// connection is dropped so that no more of the body is taken in.
function refuseAndDrop(request, response, status, code, message) {
  response.on('finish', () => request.destroy());
  sendError(response, status, code, message, null, { Connection: 'close' });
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
  // The store sees one operation at a time, in the order the requests arrived.
  let queue = Promise.resolve();
  const run = (method, args) => {
    const result = queue.then(() => store.call(method, args));
    queue = result.catch(() => {});
    return result;
  };

  const handle = async (request, response) => {
    const authorization = request.headers.authorization ?? '';
    if (!sameSecret(authorization, `Bearer ${capability}`)) {
      sendError(response, statusOf('unauthorized'), 'unauthorized', '로컬 일기 런타임의 인증에 실패했습니다.', null, {
        'WWW-Authenticate': 'Bearer',
        Connection: 'close',
      });
      request.resume();
      return;
    }
    if (request.url !== OPERATIONS_PATH) {
      sendError(response, statusOf('not_found'), 'not_found', '찾을 수 없는 경로입니다.');
      request.resume();
      return;
    }
    if (request.method !== 'POST') {
      sendError(response, statusOf('method_not_allowed'), 'method_not_allowed', '허용되지 않는 요청 방식입니다.', null, {
        Allow: 'POST',
      });
      request.resume();
      return;
    }
    const declared = Number(request.headers['content-length'] ?? 0);
    if (declared > MAX_BODY_BYTES) {
      refuseAndDrop(request, response, statusOf('payload_too_large'), 'invalid_input', '일기 요청이 너무 큽니다.');
      return;
    }

    let body;
    try {
      body = await readBody(request);
    } catch (error) {
      if (error instanceof VaultError) {
        refuseAndDrop(request, response, statusOf('payload_too_large'), 'invalid_input', error.message);
      } else {
        request.destroy();
      }
      return;
    }
    const envelope = parseEnvelope(body);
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
    response.end(answer);
  };

  return http.createServer((request, response) => {
    handle(request, response).catch((error) => {
      if (!response.headersSent) {
        failInternally(response, error);
      } else {
        process.stderr.write(`diary_local_runtime: ${error?.stack ?? error}\n`);
        response.destroy();
      }
    });
  });
}

async function main() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    if (error instanceof UsageError) {
      fail(error.message, EXIT_USAGE);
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
    if (store) {
      store.close();
    }
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.on('SIGHUP', stop);

  const capability = await readCapability(stop).catch((error) => fail(error.message, EXIT_FAILURE));

  const folder = vaultDir(options.workspaceId);
  if (!folder) {
    fail('no local data folder: set LOCALAPPDATA or HOME', EXIT_FAILURE);
  }
  const databasePath = path.join(folder, VAULT_DATABASE_NAME);
  if (!options.create && !fs.existsSync(databasePath)) {
    fail(`vault ${options.workspaceId} does not exist`, EXIT_FAILURE);
  }
  try {
    store = await openVaultStore({
      databasePath,
      workspaceId: options.workspaceId,
      name: options.name,
      timeZone: options.timeZone,
      create: options.create,
    });
    // The catalogue lists vaults by this manifest, named as the vault names itself.
    const state = await store.call('state', []);
    writeManifest(folder, options.workspaceId, typeof state?.name === 'string' ? state.name : options.name);
  } catch (error) {
    fail(`cannot open vault ${options.workspaceId}: ${error?.message ?? error}`, EXIT_FAILURE);
  }
  if (stopping) {
    return;
  }

  server = createServer(capability, store);
  // The app is the only client and keeps its connections for the vault's life;
  // closing idle ones would only race its next request.
  server.keepAliveTimeout = 0;
  server.on('error', (error) => fail(`cannot listen: ${error.message}`, EXIT_FAILURE));
  server.listen({ host: '127.0.0.1', port: 0 }, () => {
    const { port } = server.address();
    writeStdout(`${JSON.stringify({ origin: `http://127.0.0.1:${port}` })}\n`);
  });
}

await main();
