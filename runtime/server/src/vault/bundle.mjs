export function exportBundle() { throw new Error('todo'); }
export function importBundle() { throw new Error('todo'); }
export function importLegacyArchive() { throw new Error('todo'); }
