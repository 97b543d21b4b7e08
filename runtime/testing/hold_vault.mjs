// Another process's write transaction on a vault: takes the write lock, adds
// one to the data revision as a write would, says "held" on standard output,
// and commits when standard input ends or, with a time, that many
// milliseconds after saying "held".
//
//   node hold_vault.mjs DATABASE [MILLISECONDS]
import Database from 'better-sqlite3';

const [databasePath, holdFor] = process.argv.slice(2);
const db = new Database(databasePath);
db.exec('BEGIN IMMEDIATE');
db.prepare("UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'dataRevision'").run();
const release = () => {
  db.exec('COMMIT');
  db.close();
  process.exit(0);
};
process.stdout.write('held\n');
if (holdFor === undefined) {
  process.stdin.resume();
  process.stdin.on('end', release);
} else {
  setTimeout(release, Number(holdFor));
}
