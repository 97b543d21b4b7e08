// What a refused import tells its user. The vault's checks name what they
// refuse by its request path ("args[0].bundle.records[3].versions[0].recordedAt"),
// which is right for a request the app built; an import carries a file the
// user chose, so its refusal names the record of the file and what is wrong
// with it, in words. The code and the path stay as they were.
import { VaultError } from './errors.mjs';
import { sliceWhole } from './text.mjs';

// Long enough to tell records apart, short enough for one line of a banner.
const MAX_TITLE_SHOWN = 40;

const BUNDLE_FIELDS = {
  records: '기록 목록', format: '형식', workspace: '보관함 정보', exportedAt: '내보낸 시각', importMapping: '이전 기록 연결표',
};
const ITEM_FIELDS = { unit: '기록 종류', id: '기록 ID', versions: '버전 목록' };
const VERSION_FIELDS = { revision: '버전 번호', operation: '작업 종류', recordedAt: '저장 시각', record: '내용' };
const RECORD_FIELDS = {
  title: '제목', body: '본문', kind: '종류', diaryDate: '날짜', localDate: '날짜', links: '연결', memberships: '분류',
  facetTargetKind: '분류 종류', summary: '요약', time: '시간', status: '상태',
};

// "이" after a closed Hangul syllable, "가" after an open one.
function subjectParticle(words) {
  const last = words.codePointAt(words.length - 1);
  if (last >= 0xac00 && last <= 0xd7a3) return (last - 0xac00) % 28 === 0 ? '가' : '이';
  return '이(가)';
}

function shortened(text) {
  const flat = text.replace(/\s+/gu, ' ').trim();
  return flat.length > MAX_TITLE_SHOWN ? `${sliceWhole(flat, 0, MAX_TITLE_SHOWN)}…` : flat;
}

// The record as its user knows it: its title, else its id, else its place.
function recordName(item, index) {
  const versions = item !== null && typeof item === 'object' && Array.isArray(item.versions) ? item.versions : [];
  for (let i = versions.length - 1; i >= 0; i -= 1) {
    const title = versions[i]?.record?.title;
    if (typeof title === 'string' && title.trim() !== '') return `기록 “${shortened(title)}”`;
  }
  if (typeof item?.id === 'string' && item.id.trim() !== '') return `ID가 “${shortened(item.id)}”인 기록`;
  return `${index + 1}번째 기록`;
}

function recordFieldWords(rest) {
  if (rest.length === 0) return VERSION_FIELDS.record;
  const [name] = rest;
  return Object.hasOwn(RECORD_FIELDS, name) ? `${RECORD_FIELDS[name]} 항목` : `“${name}” 항목`;
}

// Where in the file and what: [place, field], or null for a path outside it.
function placeOf(path, bundle) {
  const parts = path.replace(/\[(\d+)\]/gu, '.$1').split('.');
  if (parts[0] !== 'args' || parts[1] !== '0') return null;
  if (parts[2] === 'archive') return ['가져올 파일', parts.length > 3 ? `“${parts[3]}” 항목` : '내용'];
  if (parts[2] !== 'bundle') return null;
  const inBundle = parts.slice(3);
  if (inBundle.length === 0) return ['백업 파일', '내용'];
  if (inBundle[0] !== 'records' || inBundle.length < 2) {
    return ['백업 파일', BUNDLE_FIELDS[inBundle[0]] ?? `“${inBundle[0]}” 항목`];
  }
  const index = Number(inBundle[1]);
  const item = Array.isArray(bundle?.records) ? bundle.records[index] : undefined;
  const record = recordName(item, index);
  const field = inBundle[2];
  if (field === undefined) return [record, '내용'];
  if (field !== 'versions' || inBundle.length < 4) return [record, ITEM_FIELDS[field] ?? `“${field}” 항목`];
  const place = `${record}의 ${Number(inBundle[3]) + 1}번째 버전`;
  const inVersion = inBundle[4];
  if (inVersion === undefined) return [place, '내용'];
  if (inVersion === 'record') return [place, recordFieldWords(inBundle.slice(5))];
  return [place, VERSION_FIELDS[inVersion] ?? `“${inVersion}” 항목`];
}

// The refusal of an import in its user's words; any other failure as it is.
export function inImportWords(error, bundle) {
  if (!(error instanceof VaultError) || error.code !== 'invalid_input' || typeof error.reason !== 'string') return error;
  const place = placeOf(String(error.details?.path ?? ''), bundle);
  if (place === null) return error;
  const [where, field] = place;
  const message = `${where}의 ${field}${subjectParticle(field)} 올바르지 않아 가져오지 않았습니다(${error.reason}).`;
  return new VaultError(error.code, message, error.details);
}
