// The MCP tools over one local vault, shared by the HTTP and the standard-stream
// servers. Reads and the one write go through the vault store's operations, so
// a write is one transaction that raises the data revision, exactly as the app's
// own writes do, and the app notices it.
import crypto from 'node:crypto';

import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { z } from 'zod';

import { VaultError } from '../vault/errors.mjs';
import { ANSWER_MEMBERS } from '../vault/store.mjs';

export const SERVER_NAME = 'quillon-local';
const SERVER_VERSION = '1.0.14';

// A page an AI client asks for: small enough to read, as the vault pages allow.
const DEFAULT_PAGE_LIMIT = 20;
const MAX_PAGE_LIMIT = 100;
// Search text as the vault's search accepts it.
const MAX_QUERY_LENGTH = 1000;
const MAX_ID_LENGTH = 200;
const MAX_TITLE_LENGTH = 1000;

const READ_UNITS = ['entry', 'event', 'schedule'];
const GET_BY_UNIT = { entry: 'getEntry', event: 'getEvent', schedule: 'getSchedule' };

export const DISABLED_MESSAGE = '이 보관함은 AI 접근이 꺼져 있습니다. 앱에서 AI 접근을 허용해 주세요.';
export const READ_ONLY_MESSAGE = '이 보관함은 AI에게 읽기만 허용되어 있습니다. 앱에서 쓰기를 허용한 뒤 다시 시도해 주세요.';
const FAILURE_MESSAGE = '로컬 보관함 작업에 실패했습니다.';

function textResult(value) {
  return { content: [{ type: 'text', text: JSON.stringify(value, null, 2) }] };
}

function errorResult(message, details) {
  const text = details ? `${message}\n${JSON.stringify(details)}` : message;
  return { content: [{ type: 'text', text }], isError: true };
}

const paging = {
  limit: z.number().int().min(1).max(MAX_PAGE_LIMIT).optional()
    .describe(`How many records to return (default ${DEFAULT_PAGE_LIMIT}).`),
  cursor: z.string().max(4096).optional().describe('The nextCursor of the previous page, to read on.'),
};

function pageArgument({ limit, cursor }) {
  return { cursor: cursor ?? null, limit: limit ?? DEFAULT_PAGE_LIMIT };
}

// The record's own members: those the vault adds to every record it answers
// (its revision, times, search state, the freshness of its sources) are not
// the record's, and a write sends the record without them.
function withoutVaultMembers(record) {
  const kept = { ...record };
  for (const key of ANSWER_MEMBERS) {
    delete kept[key];
  }
  return kept;
}

function newEntry(kind) {
  return {
    kind, title: '', body: '', diaryDate: null, facetTargetKind: null, knowledgeMetadata: {},
    memberships: [], links: [], evidence: [], provenance: { source: 'mcp' },
  };
}

/**
 * A fresh MCP server with the vault tools over `store`. The HTTP server makes
 * one per request (it keeps no session); the standard-stream server one for
 * its life.
 */
export function createVaultMcpServer(store) {
  const server = new McpServer({ name: SERVER_NAME, version: SERVER_VERSION });

  // Every call reads the permission afresh, so a change in the app applies to
  // the next call without a restart.
  const permission = () => store.call('state', []).mcpPermission;

  const tool = (name, config, needs, run) => {
    server.registerTool(name, config, async (args) => {
      try {
        const granted = permission();
        if (granted !== 'read' && granted !== 'write') {
          return errorResult(DISABLED_MESSAGE);
        }
        if (needs === 'write' && granted !== 'write') {
          return errorResult(READ_ONLY_MESSAGE);
        }
        return textResult(await run(args));
      } catch (error) {
        if (error instanceof VaultError) {
          return errorResult(error.message, error.details);
        }
        process.stderr.write(`${SERVER_NAME}: ${error?.stack ?? error}\n`);
        return errorResult(FAILURE_MESSAGE);
      }
    });
  };

  tool('search_records', {
    title: 'Search records',
    description: 'Finds records whose title, summary or body holds every word of the query (Korean included), newest first.',
    inputSchema: { query: z.string().min(1).max(MAX_QUERY_LENGTH).describe('Words to find.'), ...paging },
    annotations: { readOnlyHint: true },
  }, 'read', ({ query, ...page }) => store.call('queryItems', [{ unit: 'all', search: query }, pageArgument(page)]));

  tool('recent_updates', {
    title: 'Recent updates',
    description: 'Lists the most recently written records, newest first.',
    inputSchema: { ...paging },
    annotations: { readOnlyHint: true },
  }, 'read', (page) => store.call('listRecentUpdates', [pageArgument(page)]));

  tool('read_record', {
    title: 'Read a record',
    description: 'Reads one record with its body: the current revision, or the revision given.',
    inputSchema: {
      unit: z.enum(READ_UNITS).describe('entry, event or schedule.'),
      id: z.string().min(1).max(MAX_ID_LENGTH),
      revision: z.number().int().positive().optional(),
    },
    annotations: { readOnlyHint: true },
  }, 'read', ({ unit, id, revision }) => {
    const args = revision === undefined ? [id] : [id, { revision }];
    return store.call(GET_BY_UNIT[unit], args);
  });

  tool('related_records', {
    title: 'Related records',
    description: 'Lists the live records linked to or from a record.',
    inputSchema: { unit: z.enum(READ_UNITS), id: z.string().min(1).max(MAX_ID_LENGTH), ...paging },
    annotations: { readOnlyHint: true },
  }, 'read', ({ unit, id, ...page }) => store.call('listRelated', [{ unit, id, direction: 'both' }, pageArgument(page)]));

  tool('save_entry', {
    title: 'Save an entry',
    description: 'Creates a wiki, diary or reference entry (expectedRevision null), or updates one at its current revision. '
      + 'An update keeps the members it does not name. A revision that moved on is a conflict: read the entry again.',
    inputSchema: {
      id: z.string().min(1).max(MAX_ID_LENGTH).optional().describe('The entry to update; a new id when absent.'),
      expectedRevision: z.number().int().positive().nullable()
        .describe('null to create; the revision read last to update.'),
      kind: z.enum(['wiki', 'diary', 'reference']).optional(),
      title: z.string().min(1).max(MAX_TITLE_LENGTH).optional(),
      body: z.string().optional().describe('Markdown.'),
      diaryDate: z.string().regex(/^\d{4}-\d{2}-\d{2}$/).nullable().optional(),
    },
  }, 'write', async ({ id, expectedRevision, kind, title, body, diaryDate }) => {
    let record;
    if (expectedRevision === null) {
      record = newEntry(kind ?? 'wiki');
    } else {
      if (id === undefined) {
        throw new VaultError('invalid_input', '고칠 문서의 id가 필요합니다.', { path: 'id' });
      }
      record = withoutVaultMembers(store.call('getEntry', [id]));
    }
    const changes = { kind, title, body, diaryDate };
    for (const [key, value] of Object.entries(changes)) {
      if (value !== undefined) {
        record[key] = value;
      }
    }
    // While another process holds the vault (the app's runtime in an import
    // or a long save), the write waits between turns of the event loop: other
    // clients, pings and a stop are answered meanwhile.
    const saved = await store.callWrite('saveEntry', [{ id: id ?? crypto.randomUUID(), expectedRevision, record }]);
    return { id: saved.id, revision: saved.revision, operation: saved.operation };
  });

  return server;
}
