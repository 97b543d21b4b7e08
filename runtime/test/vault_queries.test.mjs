import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openVault, entry, event, schedule, save, failureOf } from '../testing/vault_fixture.mjs';

const ids = (page) => page.items.map((item) => item.id);

function fillEvents(store, count) {
  for (let i = 0; i < count; i += 1) {
    const day = String(1 + (i % 28)).padStart(2, '0');
    save(store, 'event', `v${String(i).padStart(3, '0')}`, event({ title: `사건 ${i}`, time: { kind: 'date', date: `2026-02-${day}` } }));
  }
}

test('pages are stable at one data revision and a later write makes their cursor stale', (t) => {
  const store = openVault(t);
  fillEvents(store, 7);
  const query = { unit: 'all', collection: 'all', filters: {}, search: '' };
  const first = store.call('queryItems', [query, { cursor: null, limit: 3 }]);
  assert.equal(first.totalCount, 7);
  assert.equal(first.items.length, 3);
  const second = store.call('queryItems', [query, { cursor: first.nextCursor, limit: 3 }]);
  const secondAgain = store.call('queryItems', [query, { cursor: first.nextCursor, limit: 3 }]);
  assert.deepEqual(secondAgain, second);
  const third = store.call('queryItems', [query, { cursor: second.nextCursor, limit: 3 }]);
  assert.equal(third.nextCursor, undefined);
  assert.deepEqual(new Set([...ids(first), ...ids(second), ...ids(third)]).size, 7);

  save(store, 'entry', 'w-new', entry({ title: '새 문서' }));
  const stale = failureOf(() => store.call('queryItems', [query, { cursor: first.nextCursor, limit: 3 }]));
  assert.equal(stale.code, 'conflict');
  const fresh = store.call('queryItems', [query, { cursor: null, limit: 3 }]);
  assert.equal(fresh.dataRevision, first.dataRevision + 1);
  assert.equal(fresh.totalCount, 8);
});

test('lists keep newest first, and the side collections narrow by format and kind', (t) => {
  const store = openVault(t);
  save(store, 'event', 'old', event({ time: { kind: 'date', date: '2025-01-01' } }));
  save(store, 'event', 'new', event({ time: { kind: 'date', date: '2026-03-01' } }));
  save(store, 'entry', 'diary', entry({ kind: 'diary', diaryDate: '2026-02-01' }));
  save(store, 'entry', 'wiki', entry({ kind: 'wiki' }));
  save(store, 'entry', 'ref', entry({ kind: 'reference' }));
  save(store, 'schedule', 'plan', schedule({ localDate: '2026-04-01' }));
  const diary = store.call('queryItems', [{ unit: 'all', formats: ['event', 'schedule', 'diary'] }, {}]);
  assert.deepEqual(ids(diary), ['plan', 'new', 'diary', 'old']);
  const wiki = store.call('queryItems', [{ unit: 'entry', entryKinds: ['wiki', 'reference'] }, {}]);
  assert.deepEqual(ids(wiki).sort(), ['ref', 'wiki']);
  const oldest = store.call('queryItems', [{ unit: 'event', order: 'oldest' }, {}]);
  assert.deepEqual(ids(oldest), ['old', 'new']);
  const updates = store.call('listRecentUpdates', [{ cursor: null, limit: 2 }]);
  assert.deepEqual(ids(updates), ['plan', 'ref']);
  assert.equal(updates.totalCount, 6);
});

test('Korean text is found by substring in titles, summaries and bodies', (t) => {
  const store = openVault(t);
  save(store, 'entry', 'w1', entry({ title: '프로젝트 회고', body: '이번 분기 서비스 출시를 돌아보았다.' }));
  save(store, 'event', 'v1', event({ title: '주간 회의', summary: '출시 일정 조율' }));
  save(store, 'entry', 'w2', entry({ title: 'Release notes', body: 'Shipped the SERVICE on time.' }));
  const search = (text) => ids(store.call('queryItems', [{ unit: 'all', search: text }, {}])).sort();
  const cases = [
    ['출시', ['v1', 'w1']],
    ['서비스 출', ['w1']],
    ['회', ['v1', 'w1']],
    ['분기 서비스', ['w1']],
    ['비스 출시를', ['w1']],
    ['service', ['w2']],
    ['100%', []],
    ['"회의" OR', []],
    ['없는말', []],
  ];
  for (const [text, expected] of cases) assert.deepEqual(search(text), expected, text);
  const page = store.call('queryItems', [{ unit: 'all', search: '출시' }, {}]);
  const event1 = page.items.find((item) => item.id === 'v1');
  assert.deepEqual(event1.searchMatches, [{ field: 'summary', snippet: '출시 일정 조율' }]);
  assert.equal(page.totalCount, 2);

  save(store, 'entry', 'w1', entry({ title: '프로젝트 회고', body: '내용을 지웠다.' }), 1);
  assert.deepEqual(search('출시를'), []);
});

test('horizons, needs and goals select the dashboard lists', (t) => {
  const store = openVault(t);
  save(store, 'event', 'past', event({ time: { kind: 'date', date: '2026-01-01' } }));
  save(store, 'event', 'now', event({ time: { kind: 'date', date: '2026-03-12' } }));
  save(store, 'event', 'later', event({ time: { kind: 'date', date: '2026-06-01' } }));
  save(store, 'event', 'vague', event({ time: { kind: 'unknown' } }));
  save(store, 'schedule', 'unsure', schedule({ status: 'needs_confirmation' }));
  save(store, 'schedule', 'undated', schedule({ localDate: null, rawWhen: '언젠가' }));
  save(store, 'entry', 'goal', entry({ knowledgeMetadata: { goal: { status: 'active', targetDate: null } } }));
  const basis = (horizon) => ({ date: '2026-03-10', timeZone: 'Asia/Seoul', horizon });
  const events = (horizon) => ids(store.call('queryItems', [{ unit: 'event', basis: basis(horizon) }, {}]));
  assert.deepEqual(events('past'), ['past']);
  assert.deepEqual(events('current'), ['now']);
  assert.deepEqual(events('future'), ['later']);
  assert.deepEqual(ids(store.call('queryItems', [{ unit: 'event', collection: 'needs_confirmation', search: '' }, {}])), ['vague']);
  assert.deepEqual(ids(store.call('queryItems', [{ unit: 'schedule', collection: 'needs_confirmation' }, {}])).sort(), ['undated', 'unsure']);
  const goals = store.call('queryItems', [{ unit: 'entry', entryKinds: ['wiki'], goalOnly: true, basis: null }, {}]);
  assert.deepEqual(ids(goals), ['goal']);
  assert.deepEqual(goals.items[0].knowledgeMetadata.goal, { status: 'active', targetDate: null });
});

function facetVault(t) {
  const store = openVault(t);
  save(store, 'entry', 'kim', entry({ title: '김서연', body: '동료', facetTargetKind: 'person' }));
  save(store, 'entry', 'alpha', entry({ title: '알파 프로젝트', facetTargetKind: 'project' }));
  save(store, 'event', 'meet', event({
    title: '킥오프', memberships: [{ kind: 'person', targetId: 'kim', role: '발표' }, { kind: 'project', targetId: 'alpha' }],
  }));
  save(store, 'event', 'lunch', event({ title: '점심', memberships: [{ kind: 'person', targetId: 'lee', label: '이도윤' }] }));
  save(store, 'entry', 'design', entry({ title: '설계 문서', links: [{ relation: 'context', unit: 'entry', id: 'alpha', revision: null }] }));
  save(store, 'schedule', 'demo', schedule({ title: '시연', links: [{ relation: 'realization', unit: 'event', id: 'meet', revision: 1 }] }));
  return store;
}

test('facet targets list written entries and bare membership targets with counts', (t) => {
  const store = facetVault(t);
  const people = store.call('listTargets', ['relationships', { unit: 'all', collection: 'all', basis: null, search: '' }, { cursor: null, limit: 100 }]);
  assert.deepEqual(people.items.map((f) => [f.id, f.label, f.bodyState, f.linkedRecordCount, f.target?.id ?? null]),
    [['kim', '김서연', 'written', 1, 'kim'], ['lee', '이도윤', 'missing', 1, null]]);
  const projects = store.call('listTargets', ['projects', {}, {}]);
  assert.deepEqual(projects.items[0].counts, { diary: 1, wiki: 1 });
  const found = store.call('listTargets', ['relationships', { targetSearch: '서연' }, {}]);
  assert.deepEqual(found.items.map((f) => f.id), ['kim']);
  const important = store.call('listTargets', ['relationships', { importantTargetIds: ['lee'] }, {}]);
  assert.equal(important.items[0].id, 'lee');
  assert.equal(important.items[0].important, true);

  const years = store.call('listTargets', ['time', { timeGrain: 'year' }, { cursor: null, limit: 100 }]);
  assert.deepEqual(years.items.map((f) => f.id), ['2026']);
  const months = store.call('listTargets', ['time', { timeGrain: 'month' }, { cursor: null, limit: 100 }]);
  assert.deepEqual(months.items.map((f) => [f.id, f.label]), [['2026-03', '2026년 3월']]);

  const firstTarget = store.call('listTargets', ['relationships', {}, { cursor: null, limit: 1 }]);
  const secondTarget = store.call('listTargets', ['relationships', {}, { cursor: firstTarget.nextCursor, limit: 1 }]);
  assert.deepEqual([...ids(firstTarget), ...ids(secondTarget)], ['kim', 'lee']);
  save(store, 'entry', 'park', entry({ title: '박지우', facetTargetKind: 'person' }));
  assert.equal(failureOf(() => store.call('listTargets', ['relationships', {}, { cursor: firstTarget.nextCursor, limit: 1 }])).code, 'conflict');
  assert.deepEqual(ids(store.call('listTargets', ['relationships', {}, { cursor: null, limit: 10 }])).sort(), ['kim', 'lee', 'park']);
});

test('filters narrow records to a target, a role or a period', (t) => {
  const store = facetVault(t);
  const items = (filters, unit = 'all') => ids(store.call('queryItems', [{ unit, filters }, {}])).sort();
  assert.deepEqual(items({ projects: ['alpha'] }), ['design', 'meet']);
  assert.deepEqual(items({ relationships: [{ kind: 'person', id: 'kim', role: '발표' }] }), ['meet']);
  assert.deepEqual(items({ relationships: [{ kind: 'person', id: 'kim', role: '청중' }] }), []);
  assert.deepEqual(items({ relationships: [{ kind: 'person', id: 'kim' }], projects: ['alpha'] }), ['meet']);
  assert.deepEqual(items({ dates: ['2026-03'] }, 'event'), ['lunch', 'meet']);
  assert.deepEqual(items({ dateRange: { startDate: '2026-03-12', endDate: '2026-03-31' } }), ['demo']);
  assert.equal(failureOf(() => store.call('queryItems', [{ filters: { dates: ['spring'] } }, {}])).code, 'invalid_input');
});

test('the dashboard index answers the sections it is asked for', (t) => {
  const store = facetVault(t);
  const query = { unit: 'event', basis: { date: '2026-03-10', timeZone: 'Asia/Seoul', horizon: 'current' }, filters: {}, search: '' };
  const counts = store.call('queryIndex', [query, { sections: ['counts'], axes: [], categories: ['diary'] }]);
  assert.deepEqual(counts, { dataRevision: 6, counts: { diary: 3 } });
  const axisCounts = store.call('queryIndex', [query, { sections: ['axisCounts'], axes: ['time', 'relationships', 'projects', 'resources', 'topics'], categories: ['diary', 'wiki'] }]);
  assert.deepEqual(axisCounts.axisCounts, { time: 1, relationships: 2, projects: 1, resources: 0, topics: 0 });
  const first = store.call('queryIndex', [query, { sections: ['axes'], axes: ['relationships'], categories: ['diary', 'wiki'], limit: 1 }]);
  assert.equal(first.axes.relationships.length, 1);
  assert.equal(first.axisPages.relationships.totalCount, 2);
  const more = store.call('queryIndex', [query, { sections: ['axes'], axes: ['relationships'], categories: ['diary', 'wiki'], limit: 1, cursor: first.axisPages.relationships.nextCursor, expectedDataRevision: 6 }]);
  assert.notEqual(more.axes.relationships[0].id, first.axes.relationships[0].id);
  assert.equal(more.axisPages.relationships.nextCursor, null);
  const moved = failureOf(() => store.call('queryIndex', [query, { sections: ['counts'], expectedDataRevision: 5 }]));
  assert.equal(moved.code, 'conflict');
});

test('related records are those linked either way, with direction and relation', (t) => {
  const store = facetVault(t);
  const related = (unit, id) => store.call('listRelated', [{ unit, id, direction: 'both' }, { cursor: null, limit: 30 }]);
  const meet = related('event', 'meet');
  assert.deepEqual(meet.items.map((i) => [i.id, i.direction, i.via, i.relation, i.role]), [
    ['kim', 'outgoing', 'membership', 'person', '발표'],
    ['alpha', 'outgoing', 'membership', 'project', null],
    ['demo', 'incoming', 'link', 'realization', null],
  ]);
  const alpha = related('entry', 'alpha');
  assert.deepEqual(alpha.items.map((i) => [i.id, i.direction, i.via]).sort(), [['design', 'incoming', 'link'], ['meet', 'incoming', 'membership']]);
  const pinned = store.call('listRelated', [{ unit: 'event', id: 'meet', revision: 1, direction: 'both' }, {}]);
  assert.equal(pinned.totalCount, 3);
  save(store, 'event', 'meet', event({ title: '킥오프', memberships: [] }), 1);
  assert.deepEqual(ids(related('event', 'meet')), ['demo']);
  assert.deepEqual(ids(store.call('listRelated', [{ unit: 'event', id: 'meet', revision: 1, direction: 'both' }, {}])), ['kim', 'alpha', 'demo']);
  assert.equal(failureOf(() => store.call('listRelated', [{ unit: 'event', id: 'meet', revision: 9, direction: 'both' }, {}])).code, 'not_found');
  store.call('deleteRecord', [{ unit: 'schedule', id: 'demo', expectedRevision: 1 }]);
  assert.deepEqual(ids(related('event', 'meet')), []);
  assert.equal(related('entry', 'ghost').totalCount, 0);
});
