// What the runtime's benchmarks share: the quick run ("--quick": the whole
// road once at a small size, without a goal), sides that must measure
// something, and the last line. A failure ends the program with a non-zero
// code and without a ratio line, so that a broken road never reads as a
// measurement.

export const quick = process.argv.includes('--quick');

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
