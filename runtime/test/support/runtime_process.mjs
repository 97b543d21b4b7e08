// Starts the runtime's scripts as the app does, for the tests, and keeps track
// of every child so that a test file can check that none outlives it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../server/src');
export const LOCAL_RUNTIME = path.join(sourceDir, 'diary_local_runtime.mjs');
export const CATALOG = path.join(sourceDir, 'diary_catalog.mjs');
export const MCP_HTTP = path.join(sourceDir, 'diary_mcp_http.mjs');
export const MCP_STDIO = path.join(sourceDir, 'diary_mcp.mjs');
export const CAPABILITY = 'Zm9yLXRoZS10ZXN0cy1vbmx5LW5vdC1hLXJlYWwtb25l_-';

const children = new Set();
const dataFolders = [];

process.on('exit', () => {
  for (const folder of dataFolders) {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

/** A fresh folder to serve as LOCALAPPDATA, removed when the tests end. */
export function makeDataFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'korvid-runtime-test-'));
  dataFolders.push(folder);
  return folder;
}

/** Spawns a script; resolves `exited` with {code, signal, stdout, stderr}. */
export function spawnScript(script, args, dataFolder) {
  const child = spawn(process.execPath, [script, ...args], {
    env: { ...process.env, LOCALAPPDATA: dataFolder },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  children.add(child);
  let stdout = Buffer.alloc(0);
  let stderr = '';
  child.stdout.on('data', (chunk) => {
    stdout = Buffer.concat([stdout, chunk]);
  });
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => {
    child.on('close', (code, signal) => {
      children.delete(child);
      resolve({ code, signal, stdout: stdout.toString('utf8'), stderr });
    });
  });
  return { child, exited, stdout: () => stdout.toString('utf8') };
}

// How long a test waits for a ready line. Far above a start's usual second, so
// that a busy machine does not fail the test; a start that takes longer is
// ended, so that no child keeps the test run waiting.
const READY_DEADLINE_MS = 20_000;

/** Starts the local runtime and waits for its ready line. */
export function startRuntime(args, dataFolder) {
  return startWithCapability(LOCAL_RUNTIME, args, dataFolder);
}

/** Starts a script as the app does (the capability line first) and waits for its ready line. */
export async function startWithCapability(script, args, dataFolder, capability = CAPABILITY) {
  const run = spawnScript(script, args, dataFolder);
  run.child.stdin.write(`${JSON.stringify({ capability })}\n`);
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      run.child.kill('SIGKILL');
      reject(new Error(`no ready line within ${READY_DEADLINE_MS} ms`));
    }, READY_DEADLINE_MS);
    const look = () => {
      const text = run.stdout();
      const end = text.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        run.child.stdout.off('data', look);
        resolve(JSON.parse(text.slice(0, end)).origin);
      }
    };
    run.child.stdout.on('data', look);
    run.exited.then((result) => {
      clearTimeout(timer);
      reject(new Error(`runtime exited with ${result.code}: ${result.stderr}`));
    });
  });
  return { ...run, origin };
}

/** Stops a runtime the way the app does first: by closing its standard input. */
export async function stopRuntime(run) {
  run.child.stdin.end();
  return run.exited;
}

/** One HTTP request; resolves {status, headers, body (parsed JSON or text)}. */
export function request(origin, { method = 'POST', path: target = '/diary/operations', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(`${origin}${target}`, { method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let parsed = text;
        try {
          parsed = JSON.parse(text);
        } catch {
          // kept as text
        }
        resolve({ status: res.statusCode, headers: res.headers, body: parsed });
      });
    });
    req.on('error', reject);
    if (body !== undefined) {
      req.end(body);
    } else {
      req.end();
    }
  });
}

export function operation(origin, method, args = [], capability = CAPABILITY) {
  return request(origin, {
    headers: {
      Authorization: `Bearer ${capability}`,
      'Content-Type': 'application/json; charset=utf-8',
    },
    body: JSON.stringify({ method, args }),
  });
}

/** The children still running. */
export function livingChildren() {
  return [...children];
}
