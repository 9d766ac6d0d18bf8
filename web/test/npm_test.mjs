// The installed npm package against the native qsx: the same bytes for every file
// that converts, the same reason code for every one that does not, the same WAV
// files decoded. Run from a folder where the packed tarball is installed:
//   node npm_test.mjs QSX WORK [SHARED_CORPUS]
import { convert, decode, info, QsxError } from 'qsx';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync, readdirSync, statSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { cases, wav } from './fixtures.mjs';

const [qsx, work, corpus] = process.argv.slice(2);
let failures = 0;
const fail = (what) => { console.log(`FAILED: ${what}`); failures++; };
const same = (a, b) => a.length === b.length && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

const src = join(work, 'src');
const out = join(work, 'native');
mkdirSync(src, { recursive: true });
mkdirSync(out, { recursive: true });
const files = [];
for (const [name, bytes] of cases()) {
  const b = bytes ?? convert(cases()[0][1]).qsx; // a QSX file handed over under a .wav name
  writeFileSync(join(src, name), b);
  files.push(join(src, name));
}
// A few files of the shared sample set, when it is here (small ones: the matrix of
// formats is above; these are real recordings).
if (corpus && existsSync(corpus)) {
  const walk = (d) => readdirSync(d, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(join(d, e.name)) : /\.wav$/i.test(e.name) ? [join(d, e.name)] : []);
  const picked = walk(corpus).filter((f) => statSync(f).size < 8e6).sort().filter((_, i) => i % 3 === 0).slice(0, 12);
  files.push(...picked);
  console.log(`npm test: ${picked.length} files of ${corpus}`);
} else {
  console.log('npm test: the shared sample set is absent; built files only');
}

// One native run over all of them; its JSON names each file's outcome.
let lines;
try {
  lines = execFileSync(qsx, ['convert', '--json', '-o', out, ...files], { encoding: 'utf8', stdio: 'pipe' });
} catch (e) {
  lines = e.stdout; // some files fail by design: the exit code says so
}
const native = new Map();
const warned = new Map(); // a file's warnings come before its own object
for (const line of lines.split('\n').filter(Boolean)) {
  const ev = JSON.parse(line);
  if (ev.type === 'file') native.set(ev.source, { ...ev, warnings: warned.get(ev.source) ?? [] });
  if (ev.type === 'warning' && ev.source) warned.set(ev.source, [...(warned.get(ev.source) ?? []), ev.code]);
}

let converted = 0;
for (const file of files) {
  const n = native.get(file);
  if (!n) { fail(`${file}: no result from qsx convert`); continue; }
  const bytes = readFileSync(file);
  let r = null;
  let err = null;
  try {
    r = convert(bytes);
  } catch (e) {
    err = e;
  }
  if (n.status === 'converted') {
    if (!r) { fail(`${file}: qsx converts it, the package throws ${err?.code}: ${err?.message}`); continue; }
    if (!same(r.qsx, readFileSync(n.output))) fail(`${file}: the package's QSX bytes differ from qsx convert's`);
    const codes = r.warnings.map((w) => w.code).filter((c) => c !== 'clipped').sort().join(',');
    if (codes !== n.warnings.sort().join(',')) fail(`${file}: warnings ${codes} where qsx convert gives ${n.warnings}`);
    if (r.samples !== n.samples) fail(`${file}: ${r.samples} samples, qsx convert ${n.samples}`);
    const i = info(r.qsx);
    if (i.kind !== 'qsx' || i.samples !== r.samples || i.rate !== r.rate) fail(`${file}: info of the QSX file: ${JSON.stringify(i)}`);
    // Decoded as qsx decode does (a file without a rate needs one given).
    const channels = r.channels || 1;
    const rate = r.rate ? [] : ['--rate', '8000'];
    const wavOut = join(work, `decoded-${converted}.wav`);
    try {
      execFileSync(qsx, ['decode', '-q', '-c', String(channels), ...rate, '-o', wavOut, n.output], { stdio: 'pipe' });
      const d = decode(r.qsx, { channels, rate: r.rate ? 0 : 8000 });
      if (!same(d.wav, readFileSync(wavOut))) fail(`${file}: the package's decoded WAV differs from qsx decode's`);
    } catch (e) {
      fail(`${file}: decode: ${e.message}`);
    }
    converted++;
  } else {
    if (r) { fail(`${file}: qsx fails it (${n.reason_code}), the package converts it`); continue; }
    if (!(err instanceof QsxError)) { fail(`${file}: threw ${err} instead of a QsxError`); continue; }
    if (err.code !== n.reason_code) fail(`${file}: code ${err.code}, qsx convert ${n.reason_code}`);
  }
}

// Progress: the share done, rising to 1 (a 3 s file has several blocks).
{
  const shares = [];
  convert(wav({ frames: 44100 * 3 }), { onProgress: (d) => shares.push(d) });
  const rising = shares.every((d, i) => i === 0 || d >= shares[i - 1]);
  if (shares.length < 2 || !rising || shares[shares.length - 1] !== 1) fail(`progress: ${shares.join(' ')}`);
}

// Arguments the package refuses by itself, each with its code.
for (const [what, call, code] of [
  ['decode of a WAV file', () => decode(cases()[0][1], { channels: 2 }), 'not_qsx'],
  ['decode with 0 channels', () => decode(convert(cases()[0][1]).qsx, { channels: 0 }), 'bad_channels'],
  ['decode of a cut QSX file', () => decode(convert(cases()[0][1]).qsx.slice(0, 100)), 'truncated'],
  ['info of text', () => info(new TextEncoder().encode('hello, this is text')), 'not_wave'],
]) {
  try {
    call();
    fail(`${what}: no error`);
  } catch (e) {
    if (!(e instanceof QsxError) || e.code !== code) fail(`${what}: ${e.code ?? e} where ${code} was due`);
  }
}
try {
  convert('a string');
  fail('convert of a string: no error');
} catch (e) {
  if (!(e instanceof TypeError)) fail(`convert of a string: ${e}`);
}

console.log(`npm test: ${files.length} files, ${converted} converted and decoded alike, ${failures} failures`);
process.exit(failures ? 1 : 0);
