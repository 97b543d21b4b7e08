// What the runtime's benchmarks share: the quick run ("--quick": the whole
// road once at a small size, without a goal), sides that must measure
// something, and the last line. A failure ends the program with a non-zero
// code and without a ratio line, so that a broken road never reads as a
// measurement.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';

export const quick = process.argv.includes('--quick');

const PINNED_MARK = 'KORVID_BENCH_ONE_PROCESSOR';

// The processor this process runs on now, or null where that cannot be read.
function currentProcessor() {
  try {
    const stat = fs.readFileSync('/proc/self/stat', 'utf8');
    // The fields after the program's name, which may hold spaces, start at
    // the third; the processor is the 39th.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const processor = Number(fields[39 - 3]);
    return Number.isInteger(processor) && processor >= 0 ? processor : null;
  } catch {
    return null;
  }
}

// Keeps the benchmark, and every process it starts, on the processor it runs
// on now: the processors of a shared virtual machine run at speeds that
// differ by half, and two sides timed on two of them compare the processors.
// Node cannot pin itself, so the first call runs this same script again
// under `taskset` and ends with its exit code; in that run it answers true.
// Where pinning is not possible it answers false and nothing changes. The
// quick run is not pinned: it times nothing.
export function onOneProcessor() {
  if (process.env[PINNED_MARK] === '1') return true;
  if (quick || process.platform !== 'linux') return false;
  const processor = currentProcessor();
  if (processor === null) return false;
  const pinned = spawnSync('taskset', ['-c', String(processor), process.execPath, ...process.execArgv, ...process.argv.slice(1)], {
    stdio: 'inherit',
    env: { ...process.env, [PINNED_MARK]: '1' },
  });
  if (pinned.error) return false;
  process.exit(pinned.status ?? 1);
}

// The full run's size, or the quick run's.
export function size(full, small) {
  return quick ? small : full;
}

// A side's measurement, which must be a positive, finite number.
export function measured(side, value) {
  if (!(Number.isFinite(value) && value > 0)) throw new Error(`${side} measured nothing`);
  return value;
}

// Runs the benchmark's road: a failure is said on the error stream and sets
// the exit code.
export async function run(name, road) {
  try {
    await road();
  } catch (error) {
    process.stderr.write(`${name} failed: ${error?.stack ?? error}\n`);
    process.exitCode = 1;
  }
}

// The last line: "NAME ratio R goal G". A ratio that is not a number means a
// side measured nothing; one over every bound is a goal missed, not a failure.
// A quick run has no goal: it says that its road ran instead.
export function report(name, ratio, goal) {
  if (Number.isNaN(ratio) || !(ratio > 0)) throw new Error(`the ratio measured nothing (${ratio})`);
  console.log(quick ? `${name} quick run passed` : `${name} ratio ${ratio.toFixed(2)} goal ${goal.toFixed(2)}`);
}
