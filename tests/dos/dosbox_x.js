// Runs one DOSBox-X session, headless under node, with the WebAssembly
// DOSBox-X of the npm package "emulators": the files under ROOT become the
// emulator's own file system, which CONF's [autoexec] mounts as drives
// (MOUNT C C, IMGMOUNT A A.IMG ...); the session runs until its batch file
// says END_MARK on the console; then ROOT is made to hold what the
// emulator's file system holds, files written, made and removed alike.
//
//   node dosbox_x.js EMULATORS_DIST ROOT CONF SECONDS [KEYS]
//
// KEYS are typed at the keyboard once the batch file says TYPE_MARK on
// the console: a letter or digit is its key (letters come out in lower
// case), | is Enter, and ^ before a letter holds Ctrl down with it.
//
// EMULATORS_DIST is the package's dist folder. Exit status: 0 when the
// session ended and ROOT holds its files; 3 when the emulator crashed, and
// 4 when the batch file did not end within SECONDS: ROOT is then left as it
// was, so that the session can run again from the same start.

"use strict";

const fs = require("fs");
const path = require("path");

const END_MARK = "PAGEIDX-SESSION-END";
const TYPE_MARK = "PAGEIDX-TYPE-NOW";
const CRASHED = 3;
const TIMED_OUT = 4;

const [dist, root, confPath, seconds, keys] = process.argv.slice(2);
if (seconds === undefined) {
  process.stderr.write(
    "usage: node dosbox_x.js EMULATORS_DIST ROOT CONF SECONDS\n");
  process.exit(2);
}

// A crash of the emulator shows as an exception that nothing catches
// (RuntimeError: unreachable, or a null function): it is reported as
// such, never as the end of a session.
let console_text = "";
function crashed(what) {
  process.stdout.write(shown(console_text));
  process.stderr.write("DOSBox-X crashed: " + what + "\n");
  process.exit(CRASHED);
}

// What the console showed, from the first prompt on: the package's
// welcome banner left out.
function shown(text) {
  const start = text.indexOf("Z:\\>");
  return start < 0 ? text : text.slice(start);
}
process.on("uncaughtException", (e) => crashed(e && e.stack ? e.stack : e));
process.on("unhandledRejection", (e) => crashed(e && e.stack ? e.stack : e));
// Or the package catches it and says so on the console ("[panic]Backend
// crashed, cause: ...").
for (const method of ["log", "warn", "error"]) {
  const original = console[method];
  console[method] = (...args) => {
    const text = args.map(String).join(" ");
    if (/Backend crashed|RuntimeError/.test(text))
      crashed(text);
    original.apply(console, args);
  };
}

// Every file under `dir`, as paths relative to `base` with / between parts.
function filesUnder(dir, base = dir) {
  let files = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory())
      files = files.concat(filesUnder(full, base));
    else
      files.push(path.relative(base, full).split(path.sep).join("/"));
  }
  return files;
}

// Every file of the emulator's tree, as the same relative paths; the
// package's own folder .jsdos left out.
function filesOf(node, prefix = "") {
  let files = [];
  for (const child of node.nodes || []) {
    const name = prefix + child.name;
    if (child.nodes === null)
      files.push(name);
    else if (name !== ".jsdos")
      files = files.concat(filesOf(child, name + "/"));
  }
  return files;
}

// The emulator's codes for the keys: those of letters and digits are their
// upper-case ASCII codes.
const KEY_ENTER = 257;
const KEY_LEFT_CONTROL = 341;

function typeKeys(ci, text) {
  let at = 0;
  const next = () => {
    if (at >= text.length)
      return;
    let ctrl = false;
    if (text[at] === "^") {
      ctrl = true;
      ++at;
    }
    const c = text[at++];
    const code = c === "|" ? KEY_ENTER : c.toUpperCase().charCodeAt(0);
    if (ctrl)
      ci.sendKeyEvent(KEY_LEFT_CONTROL, true);
    ci.sendKeyEvent(code, true);
    setTimeout(() => {
      ci.sendKeyEvent(code, false);
      if (ctrl)
        ci.sendKeyEvent(KEY_LEFT_CONTROL, false);
      setTimeout(next, 60);
    }, 60);
  };
  next();
}

async function main() {
  require(path.join(dist, "emulators.js"));
  const emulators = global.emulators;
  emulators.pathPrefix = dist + "/";

  const init = filesUnder(root).map((name) => ({
    path: name,
    contents: new Uint8Array(fs.readFileSync(path.join(root, name))),
  }));
  init.push({
    dosboxConf: fs.readFileSync(confPath, "utf8"),
    jsdosConf: { version: "8" },
  });

  const ci = await emulators.dosboxXNode(init);
  let typing = keys !== undefined && keys !== "";
  const ended = new Promise((resolve) => {
    ci.events().onStdout((text) => {
      console_text += text;
      if (typing && console_text.includes(TYPE_MARK)) {
        typing = false;
        setTimeout(() => typeKeys(ci, keys), 200);
      }
      if (console_text.includes(END_MARK))
        resolve();
    });
  });
  const limit = new Promise((resolve) =>
    setTimeout(() => resolve("late"), Number(seconds) * 1000));
  if ((await Promise.race([ended, limit])) === "late") {
    process.stdout.write(shown(console_text));
    process.stderr.write(
      `DOSBox-X: the batch file did not end within ${seconds} s\n`);
    process.exit(TIMED_OUT);
  }

  // Read everything first: a crash while reading leaves ROOT untouched.
  const names = filesOf(await ci.fsTree());
  const contents = [];
  for (const name of names)
    contents.push(await ci.fsReadFile(name));
  const kept = new Set(names);
  for (const name of filesUnder(root))
    if (!kept.has(name))
      fs.rmSync(path.join(root, name));
  names.forEach((name, i) => {
    const target = path.join(root, name);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, contents[i]);
  });
  process.stdout.write(shown(console_text));
  process.exit(0);
}

main();
