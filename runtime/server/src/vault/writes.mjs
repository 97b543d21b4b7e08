// Writes: saving, deleting and restoring records, and the vault's settings.
// Each runs as one transaction that checks the expected revision first.
import { invalidInput, notFound, revisionConflict, VaultError } from './errors.mjs';
import {
  requireArgs, requireObject, requireId, requirePositiveInt, requireOneOf, requireBoolean, isInteger,
} from './validate.mjs';
import { checkRecord, WRITABLE_UNITS, UNITS } from './records.mjs';
import { written } from './store.mjs';

function expectedRevisionOf(value, path) {
  if (value === null) return null;
  if (value === undefined) throw invalidInput(path, '값이 없음');
  return requirePositiveInt(value, path);
}

export function saveRecord(unit) {
  return (store, args) => {
    requireArgs(args, 1);
    const request = requireObject(args[0], 'args[0]');
    const id = requireId(request.id, 'args[0].id');
    const expected = expectedRevisionOf(request.expectedRevision, 'args[0].expectedRevision');
    const record = checkRecord(unit, request.record, 'args[0].record');
    return store.write((writeSeq) => {
      const existing = store.row(unit, id);
      const current = existing ? existing.revision : null;
      if (current !== expected) throw revisionConflict(unit, id, current);
      const operation = existing ? 'update' : 'create';
      const { version } = store.putRevision(unit, id, record, operation, { writeSeq });
      return written(store.row(unit, id), version);
    });
  };
}

function readTarget(args, withFrom) {
  requireArgs(args, 1);
  const request = requireObject(args[0], 'args[0]');
  const unit = requireOneOf(request.unit, UNITS, 'args[0].unit');
  if (!WRITABLE_UNITS.includes(unit)) {
    throw new VaultError('invalid_input', '파일 기능이 일시 중지되었습니다.', { path: 'args[0].unit' });
  }
  const id = requireId(request.id, 'args[0].id');
  const expected = requirePositiveInt(request.expectedRevision, 'args[0].expectedRevision');
  const from = withFrom ? requirePositiveInt(request.fromRevision, 'args[0].fromRevision') : null;
  return { unit, id, expected, from };
}

export function deleteRecord(store, args) {
  const { unit, id, expected } = readTarget(args, false);
  return store.write((writeSeq) => {
    const existing = store.row(unit, id);
    if (!existing) throw notFound(unit, id);
    if (existing.revision !== expected) throw revisionConflict(unit, id, existing.revision);
    if (existing.deleted) throw new VaultError('invalid_input', '이미 삭제된 기록입니다.', { unit, id });
    const last = JSON.parse(store.version(existing.rid, existing.revision).body);
    const { version } = store.putRevision(unit, id, last, 'delete', { writeSeq });
    return written(store.row(unit, id), version);
  });
}

export function restoreRecord(store, args) {
  const { unit, id, expected, from } = readTarget(args, true);
  return store.write((writeSeq) => {
    const existing = store.row(unit, id);
    if (!existing) throw notFound(unit, id);
    if (existing.revision !== expected) throw revisionConflict(unit, id, existing.revision);
    const source = store.version(existing.rid, from);
    if (!source) throw notFound(unit, id, from);
    if (source.operation === 'delete') {
      throw new VaultError('invalid_input', '삭제 버전은 복원할 수 없습니다.', { unit, id, revision: from });
    }
    const { version } = store.putRevision(unit, id, JSON.parse(source.body), 'restore', { writeSeq });
    return written(store.row(unit, id), version);
  });
}

export const MCP_PERMISSIONS = ['disabled', 'read', 'write'];

export function setMcpPermission(store, args) {
  requireArgs(args, 1);
  const permission = requireOneOf(args[0], MCP_PERMISSIONS, 'args[0]');
  return store.write(() => {
    store.setMeta('mcpPermission', permission);
    return { mcpPermission: permission };
  });
}

function automationAnswer(store) {
  const setting = store.meta('scheduleAutomation');
  return { workspaceId: store.workspaceId, enabled: setting.enabled, revision: setting.revision, canEdit: true };
}

export function getScheduleAutomation(store, args) {
  requireArgs(args, 0);
  return automationAnswer(store);
}

export function setScheduleAutomation(store, args) {
  requireArgs(args, 1);
  const request = requireObject(args[0], 'args[0]');
  const enabled = requireBoolean(request.enabled, 'args[0].enabled');
  if (!isInteger(request.expectedRevision) || request.expectedRevision < 0) {
    throw invalidInput('args[0].expectedRevision', '0 이상의 정수가 아님');
  }
  return store.write(() => {
    const setting = store.meta('scheduleAutomation');
    if (setting.revision !== request.expectedRevision) {
      throw new VaultError('conflict', '다른 곳에서 설정을 먼저 바꾸었습니다.', { revision: setting.revision });
    }
    store.setMeta('scheduleAutomation', { enabled, revision: setting.revision + 1 });
    return automationAnswer(store);
  });
}

export function getImportMapping(store, args) {
  requireArgs(args, 0);
  const mapping = store.meta('importMapping');
  return mapping ?? { legacySourceVersions: [], legacyEvents: [], legacySchedules: [] };
}
