// What every long-running script the app starts shares: strict arguments, the
// capability line on standard input, standard output kept for the protocol,
// and ending on the end of standard input or a terminate signal.
import crypto from 'node:crypto';

export const EXIT_USAGE = 2;
export const EXIT_FAILURE = 1;

// The capability line is about 60 bytes; anything far longer is not one.
const MAX_CAPABILITY_LINE_BYTES = 4096;
const CAPABILITY_PATTERN = /^[A-Za-z0-9_-]{32,512}$/;

export class UsageError extends Error {}

/** Writes one line to standard error and exits; never returns. */
export function fail(program, message, exitCode) {
  process.stderr.write(`${program}: ${message}\n`);
  process.exit(exitCode);
}

/**
 * Keeps standard output for the script's own protocol: whatever else would go
 * there (a stray console.log in a dependency) goes to standard error instead.
 * Returns the writer of the real standard output.
 */
export function keepStdoutForProtocol() {
  const writeStdout = process.stdout.write.bind(process.stdout);
  process.stdout.write = process.stderr.write.bind(process.stderr);
  return writeStdout;
}

/**
 * Reads the command line strictly: every valued option at most once with a
 * value (taken as it stands, even when it starts with "--"), every flag at most
 * once, nothing else. Missing options are the caller's to check.
 */
export function parseOptions(argv, { valued, flags = [] }) {
  const options = {};
  for (let i = 0; i < argv.length; i += 1) {
    const argument = argv[i];
    if (Object.hasOwn(options, argument)) {
      throw new UsageError(`${argument} given twice`);
    }
    if (valued.includes(argument)) {
      if (i + 1 >= argv.length) {
        throw new UsageError(`${argument} needs a value`);
      }
      options[argument] = argv[i + 1];
      i += 1;
    } else if (flags.includes(argument)) {
      options[argument] = true;
    } else {
      throw new UsageError(`unexpected argument ${JSON.stringify(argument)}`);
    }
  }
  return options;
}

/** A port as the app writes it: decimal 0 to 65535 without a leading zero. */
export function parsePort(text) {
  if (!/^(0|[1-9][0-9]{0,4})$/.test(text) || Number(text) > 65535) {
    throw new UsageError('--port must be a port from 0 to 65535');
  }
  return Number(text);
}

/**
 * Reads the first line of standard input, {"capability": token}. Standard input
 * stays open afterwards; its end (or an error on it) calls `onEnd`.
 */
export function readCapability(onEnd) {
  return new Promise((resolve, reject) => {
    let kept = Buffer.alloc(0);
    let settled = false;
    process.stdin.on('data', (chunk) => {
      if (settled) {
        return;
      }
      kept = Buffer.concat([kept, chunk]);
      const end = kept.indexOf(10);
      if (end < 0) {
        if (kept.length > MAX_CAPABILITY_LINE_BYTES) {
          settled = true;
          reject(new Error('the capability line is too long'));
        }
        return;
      }
      settled = true;
      try {
        let line = new TextDecoder('utf-8', { fatal: true }).decode(kept.subarray(0, end));
        if (line.endsWith('\r')) {
          line = line.slice(0, -1);
        }
        const value = JSON.parse(line);
        const capability = value?.capability;
        if (typeof capability !== 'string' || !CAPABILITY_PATTERN.test(capability)) {
          throw new Error('the capability line holds no capability');
        }
        kept = null;
        resolve(capability);
      } catch (error) {
        // The parser's message may quote the line, and the line holds the secret.
        reject(new Error(error instanceof SyntaxError ? 'the capability line is not JSON' : error.message));
      }
    });
    process.stdin.on('end', () => {
      if (!settled) {
        settled = true;
        reject(new Error('standard input ended before the capability line'));
      }
      onEnd();
    });
    process.stdin.on('error', () => onEnd());
  });
}

/** Compares a given secret with the expected one in constant time. */
export function sameSecret(given, expected) {
  // Digests of equal length, so the comparison takes the same time whatever
  // the given text is.
  const a = crypto.createHash('sha256').update(given, 'utf8').digest();
  const b = crypto.createHash('sha256').update(expected, 'utf8').digest();
  return crypto.timingSafeEqual(a, b);
}

/** Runs `stop` on the terminate, interrupt and hang-up signals. */
export function stopOnSignals(stop) {
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.on('SIGHUP', stop);
}
