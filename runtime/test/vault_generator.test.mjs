import { test } from 'node:test';
import assert from 'node:assert/strict';
import { generateBundle, generateRecords, searchToken } from '../tools/generate_vault.mjs';
import { openVault, WORKSPACE_ID } from '../testing/vault_fixture.mjs';

test('the generator is seeded: one seed, one vault; another seed, another', () => {
  assert.deepEqual(generateRecords({ count: 300, seed: 4 }), generateRecords({ count: 300, seed: 4 }));
  assert.notDeepEqual(generateRecords({ count: 300, seed: 4 }), generateRecords({ count: 300, seed: 5 }));
});

test('a generated vault holds every unit, facets, links and findable Korean text', (t) => {
  const store = openVault(t);
  const bundle = generateBundle({ workspaceId: WORKSPACE_ID, count: 600, seed: 9 });
  assert.equal(store.call('importBundle', [{ bundle, expectedDataRevision: 0 }]).imported, 600);
  for (const unit of ['event', 'schedule', 'entry']) {
    assert.ok(store.call('queryItems', [{ unit }, { limit: 1 }]).totalCount > 20, unit);
  }
  for (const axis of ['relationships', 'projects', 'resources', 'topics']) {
    const targets = store.call('listTargets', [axis, {}, { limit: 500 }]);
    assert.ok(targets.items.some((f) => f.linkedRecordCount > 0), axis);
  }
  const linked = bundle.records.find((r) => r.versions[0].record.links.length > 0);
  assert.ok(store.call('listRelated', [{ unit: linked.unit, id: linked.id, direction: 'both' }, {}]).totalCount > 0);
  const event = bundle.records.find((r) => r.unit === 'event');
  const found = store.call('queryItems', [{ unit: 'all', search: searchToken(Number(event.id.split('-').pop())) }, {}]);
  assert.deepEqual(found.items.map((i) => i.id), [event.id]);
});
