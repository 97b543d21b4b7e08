// The local MCP server of one vault over HTTP. The app starts it as
//   node diary_mcp_http.mjs --workspace ID --port PORT
// (port 0: a free one), writes {"capability": token} as one line on its
// standard input and waits for one line {"origin": "http://127.0.0.1:PORT"} on
// its standard output; nothing else is ever written there. AI clients post MCP
// messages to ORIGIN/mcp with "Bearer <token>". The server keeps no session:
// every request gets a fresh MCP server over the shared vault. It ends when its
// standard input closes or on the terminate signal.
import { isWorkspaceId } from './checks.mjs';
import { UsageError, keepStdoutForProtocol, parseOptions, parsePort } from './launch.mjs';
import { admitted, faultAnsweringServer, runLoopbackService, sendJson } from './loopback_http.mjs';
import { openExistingVault } from './mcp/open_vault.mjs';
import { MAX_MCP_REQUEST_BYTES, REQUEST_TOO_LARGE } from './mcp/request_limit.mjs';

const PROGRAM = 'diary_mcp_http';
const MCP_PATH = '/mcp';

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
  if (!isWorkspaceId(given['--workspace'])) {
    throw new UsageError('--workspace must be a lowercase UUID');
  }
  return { workspaceId: given['--workspace'], port: parsePort(given['--port']) };
}

function sendError(response, status, message, headers = {}) {
  sendJson(response, status, { jsonrpc: '2.0', error: { code: -32000, message }, id: null }, headers);
}

const REFUSALS = {
  host: [403, 'Forbidden host'],
  unauthorized: [401, 'Unauthorized'],
  not_found: [404, 'Not found'],
  // Without sessions there is no stream to open or session to end.
  method_not_allowed: [405, 'Method not allowed'],
};

function refuse(response, reason, headers) {
  const [status, message] = REFUSALS[reason];
  sendError(response, status, message, headers);
}

const pathOf = (url) => new URL(url, 'http://127.0.0.1').pathname;

function createServer(capability, store, host) {
  const handle = async (request, response) => {
    // The token is checked before the protocol layer sees anything.
    if (!admitted(request, response, { capability, path: MCP_PATH, host, pathOf, refuse })) {
      return;
    }
    if (Number(request.headers['content-length'] ?? 0) > MAX_MCP_REQUEST_BYTES) {
      // Only a client holding the token gets here, so the body is read and
      // dropped: the client then sees the answer rather than a broken pipe.
      request.on('end', () => sendJson(response, 413, { jsonrpc: '2.0', error: REQUEST_TOO_LARGE, id: null }));
      request.resume();
      return;
    }
    const { StreamableHTTPServerTransport, createVaultMcpServer } = await protocol;
    const server = createVaultMcpServer(store);
    const transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: undefined,
      enableJsonResponse: true,
      // A body without a length is cut at the same bound, with the same answer.
      maxRequestBodySize: MAX_MCP_REQUEST_BYTES,
    });
    response.on('close', () => {
      transport.close().catch(() => {});
      server.close().catch(() => {});
    });
    await server.connect(transport);
    await transport.handleRequest(request, response);
  };

  return faultAnsweringServer(PROGRAM, handle, (response) => sendError(response, 500, 'Internal error'));
}

await runLoopbackService({
  program: PROGRAM,
  writeStdout,
  parseArguments,
  openStore: (options) => openExistingVault(options.workspaceId),
  portOf: (options) => options.port,
  createServer: ({ capability, store, host }) => createServer(capability, store, host),
  // A client closes the connections it keeps idle itself; the server closing
  // them would race the client's next request, which then fails unanswered.
  configure: (server) => { server.keepAliveTimeout = 0; },
});
