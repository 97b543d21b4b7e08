// The local MCP server of one vault over standard streams, started by an AI
// client from the configuration the app copies:
//   node diary_mcp.mjs --workspace ID
// Standard output carries MCP messages and nothing else; diagnostics go to
// standard error. It ends when its standard input closes or on the terminate
// signal.
import { isWorkspaceId } from './checks.mjs';
import { EXIT_FAILURE, EXIT_USAGE, UsageError, fail, keepStdoutForProtocol, parseOptions, stopOnSignals } from './launch.mjs';
import { openExistingVault } from './mcp/open_vault.mjs';
import { LineStdioServerTransport } from './mcp/stdio_transport.mjs';
import { createVaultMcpServer } from './mcp/vault_tools.mjs';

const PROGRAM = 'diary_mcp';

const writeStdout = keepStdoutForProtocol();

function parseArguments(argv) {
  const given = parseOptions(argv, { valued: ['--workspace'] });
  if (given['--workspace'] === undefined) {
    throw new UsageError('--workspace is required');
  }
  if (!isWorkspaceId(given['--workspace'])) {
    throw new UsageError('--workspace must be a lowercase UUID');
  }
  return { workspaceId: given['--workspace'] };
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
  let store;
  try {
    store = openExistingVault(options.workspaceId);
  } catch (error) {
    fail(PROGRAM, `cannot open vault ${options.workspaceId}: ${error?.message ?? error}`, EXIT_FAILURE);
  }
  const stop = () => {
    store.close();
    process.exit(0);
  };
  stopOnSignals(stop);
  process.stdin.on('end', stop);

  // The transport writes through the real standard output; everything else
  // that would reach it goes to standard error. A request past the bound is
  // answered with a refusal, and the requests after it as ever.
  const stdout = {
    write: (text) => writeStdout(text),
    once: (event, listener) => process.stdout.once(event, listener),
  };
  const transport = new LineStdioServerTransport(process.stdin, stdout);
  await createVaultMcpServer(store).connect(transport);
}

await main();
