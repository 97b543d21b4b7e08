import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import {
  CATALOG,
  livingChildren,
  makeDataFolder,
  spawnScript,
  startRuntime,
  stopRuntime,
} from './support/runtime_process.mjs';

after(() => {
  assert.deepEqual(livingChildren(), [], 'a script outlived the tests');
});

async function catalog(data, args = []) {
  const { code, stdout, stderr } = await spawnScript(CATALOG, args, data).exited;
  assert.equal(code, 0, stderr);
  return JSON.parse(stdout);
}

test('lists nothing where no vault was ever made', async () => {
  assert.deepEqual(await catalog(makeDataFolder()), []);
});

test('lists the vaults by name and passes over damaged folders', async () => {
  const data = makeDataFolder();
  const vaults = [
    ['b2721c91-23b0-41ce-9843-dc5a9c902386', '하나'],
    ['0f8fad5b-d9cb-469f-a165-70867728950e', '가나다'],
  ];
  for (const [id, name] of vaults) {
    await stopRuntime(await startRuntime(['--workspace', id, '--name', name, '--time-zone', 'Asia/Seoul'], data));
  }
  const root = path.join(data, 'korvid', 'vaults');
  const damaged = {
    'not-a-vault': { 'vault.json': '{"id":"not-a-vault","name":"x"}', 'vault.db': '' },
    '11111111-1111-4111-8111-111111111111': {},
    '22222222-2222-4222-8222-222222222222': { 'vault.json': '{broken', 'vault.db': '' },
    '33333333-3333-4333-8333-333333333333': { 'vault.json': '{"id":"33333333-3333-4333-8333-333333333334","name":"x"}', 'vault.db': '' },
    '44444444-4444-4444-8444-444444444444': { 'vault.json': '{"id":"44444444-4444-4444-8444-444444444444","name":"x"}' },
    '55555555-5555-4555-8555-555555555555': { 'vault.json': '{"id":"55555555-5555-4555-8555-555555555555","name":""}', 'vault.db': '' },
  };
  for (const [folder, files] of Object.entries(damaged)) {
    fs.mkdirSync(path.join(root, folder), { recursive: true });
    for (const [file, text] of Object.entries(files)) {
      fs.writeFileSync(path.join(root, folder, file), text);
    }
  }
  fs.writeFileSync(path.join(root, '66666666-6666-4666-8666-666666666666'), 'a file');

  assert.deepEqual(await catalog(data), [
    { id: vaults[1][0], name: vaults[1][1] },
    { id: vaults[0][0], name: vaults[0][1] },
  ]);
});

test('takes no arguments', async () => {
  const { code, stdout } = await spawnScript(CATALOG, ['--all'], makeDataFolder()).exited;
  assert.equal(code, 2);
  assert.equal(stdout, '');
});
