// The local MCP server of one vault over HTTP. The app starts it as
//   node diary_mcp_http.mjs --workspace ID --port PORT
// (port 0: a free one), writes {"capability": token} as one line on its
// standard input and waits for one line {"origin": "http://127.0.0.1:PORT"} on
// its standard output; nothing else is ever written there. AI clients post MCP
// messages to ORIGIN/mcp with "Bearer <token>". The server keeps no session:
// every request gets a fresh MCP server over the shared vault. It ends when its
// standard input closes or on the terminate signal.
import http from 'node:http';

import {
  EXIT_FAILURE,
  EXIT_USAGE,
  UsageError,
  fail,
  keepStdoutForProtocol,
  parseOptions,
  parsePort,
  readCapability,
  sameSecret,
  stopOnSignals,
} from './launch.mjs';
import { WORKSPACE_ID_PATTERN } from './local_paths.mjs';
import { openExistingVault } from './mcp/open_vault.mjs';

const PROGRAM = 'diary_mcp_http';
const MCP_PATH = '/mcp';
// MCP messages of these tools are small; a larger body is refused unread.
const MAX_REQUEST_BYTES = 4 * 1024 * 1024;

const writeStdout = keepStdoutForProtocol();

// The protocol layer takes longer to load than everything else together, and
// the app allows 5 s for the ready line: it loads while the vault opens and the
// port is bound, and requests wait for it.
const protocol = Promise.all([
  import('@modelcontextprotocol/sdk/server/streamableHttp.js'),
  import('./mcp/vault_tools.mjs'),
]).then(([{ StreamableHTTPServerTransport }, { createVaultMcpServer }]) => ({
  StreamableHTTPServerTransport,
  createVaultMcpServer,
}));

function parseArguments(argv) {
  const given = parseOptions(argv, { valued: ['--workspace', '--port'] });
  if (given['--workspace'] === undefined || given['--port'] === undefined) {
    throw new UsageError('--workspace and --port are required');
  }
  if (!WORKSPACE_ID_PATTERN.test(given['--workspace'])) {
    throw new UsageError('--workspace must be a lowercase UUID');
  }
  return { workspaceId: given['--workspace'], port: parsePort(given['--port']) };
}

function sendError(response, status, message, headers = {}) {
  const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', error: { code: -32000, message }, id: null }), 'utf8');
  response.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': body.length,
    'Cache-Control': 'no-store',
    ...headers,
  });
  response.end(body);
}

function createServer(capability, store, host) {
  const handle = async (request, response) => {
    // A page in a browser that rebinds some name to 127.0.0.1 still sends its
    // own name as the host: only the announced origin is ours.
    if (request.headers.host !== host()) {
      request.resume();
      sendError(response, 403, 'Forbidden host', { Connection: 'close' });
      return;
    }
    // The token is checked before the protocol layer sees anything.
    if (!sameSecret(request.headers.authorization ?? '', `Bearer ${capability}`)) {
      request.resume();
      sendError(response, 401, 'Unauthorized', { 'WWW-Authenticate': 'Bearer', Connection: 'close' });
      return;
    }
    if (new URL(request.url, 'http://127.0.0.1').pathname !== MCP_PATH) {
      request.resume();
      sendError(response, 404, 'Not found');
      return;
    }
    if (request.method !== 'POST') {
      // Without sessions there is no stream to open or session to end.
      request.resume();
      sendError(response, 405, 'Method not allowed', { Allow: 'POST' });
      return;
    }
    if (Number(request.headers['content-length'] ?? 0) > MAX_REQUEST_BYTES) {
      // Only a client holding the token gets here, so the body is read and
      // dropped: the client then sees the answer rather than a broken pipe.
      request.on('end', () => sendError(response, 413, 'Request body too large'));
      request.resume();
      return;
    }
    const { StreamableHTTPServerTransport, createVaultMcpServer } = await protocol;
    const server = createVaultMcpServer(store);
    const transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: undefined,
      enableJsonResponse: true,
      maxRequestBodySize: MAX_REQUEST_BYTES,
    });
    response.on('close', () => {
      transport.close().catch(() => {});
      server.close().catch(() => {});
    });
    await server.connect(transport);
    await transport.handleRequest(request, response);
  };

  return http.createServer((request, response) => {
    handle(request, response).catch((error) => {
      process.stderr.write(`${PROGRAM}: ${error?.stack ?? error}\n`);
      if (!response.headersSent) {
        sendError(response, 500, 'Internal error');
      } else {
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
      fail(PROGRAM, error.message, EXIT_USAGE);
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

  const capability = await readCapability(stop).catch((error) => fail(PROGRAM, error.message, EXIT_FAILURE));
  try {
    store = openExistingVault(options.workspaceId);
  } catch (error) {
    fail(PROGRAM, `cannot open vault ${options.workspaceId}: ${error?.message ?? error}`, EXIT_FAILURE);
  }
  if (stopping) {
    return;
  }

  let announcedHost = null;
  server = createServer(capability, store, () => announcedHost);
  server.on('error', (error) => fail(PROGRAM, `cannot listen: ${error.message}`, EXIT_FAILURE));
  server.listen({ host: '127.0.0.1', port: options.port }, () => {
    const { port } = server.address();
    announcedHost = `127.0.0.1:${port}`;
    writeStdout(`${JSON.stringify({ origin: `http://${announcedHost}` })}\n`);
  });
}

await main();
