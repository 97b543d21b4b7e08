// diary_state_commit.mjs prepare FOLDER
//
// Makes the app's private state folder exist and ready for files before a state
// commit: created with every missing parent, readable by the user only. Exit code
// 0 when the folder is ready; anything else means the app must not write there.
import {
  closeSync, constants, fchmodSync, fstatSync, lstatSync, mkdirSync, openSync,
} from 'node:fs';
import { isAbsolute } from 'node:path';
import process from 'node:process';

const EXIT_READY = 0;
const EXIT_FAILED = 1;
const EXIT_USAGE = 2;

const PRIVATE_MODE = 0o700;

function prepare(folder) {
  mkdirSync(folder, { recursive: true, mode: PRIVATE_MODE });
  // A link would send the app's private files, and the permission change
  // below, to wherever it points.
  if (lstatSync(folder).isSymbolicLink()) {
    throw new Error(`${folder} is a symbolic link`);
  }
  if (process.platform === 'win32') {
    if (!lstatSync(folder).isDirectory()) {
      throw new Error(`${folder} is not a folder`);
    }
    return;
  }
  // Checked and changed through one handle that refuses a link, so that a
  // link put in its place after the check above changes nothing.
  const handle = openSync(folder, constants.O_RDONLY | constants.O_DIRECTORY | constants.O_NOFOLLOW);
  try {
    const info = fstatSync(handle);
    if (!info.isDirectory()) {
      throw new Error(`${folder} is not a folder`);
    }
    // A folder that another user owns could be read or swapped under us.
    if (info.uid !== process.getuid()) {
      throw new Error(`${folder} belongs to another user`);
    }
    if ((info.mode & 0o077) !== 0) {
      fchmodSync(handle, PRIVATE_MODE);
    }
  } finally {
    closeSync(handle);
  }
}

function main(args) {
  if (args.length !== 2 || args[0] !== 'prepare' || !isAbsolute(args[1])) {
    process.stderr.write('usage: diary_state_commit.mjs prepare ABSOLUTE_FOLDER\n');
    return EXIT_USAGE;
  }
  try {
    prepare(args[1]);
    return EXIT_READY;
  } catch (error) {
    process.stderr.write(`cannot prepare the state folder: ${error.message}\n`);
    return EXIT_FAILED;
  }
}

process.exitCode = main(process.argv.slice(2));
