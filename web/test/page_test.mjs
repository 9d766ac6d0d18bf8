// The page in a real headless Chromium: a folder through #folder, then a real drop
// of a folder and files, then two files of one output; each run's #summary, its rows, and its zip against the tree
// qsx convert writes for the same items; the same outputs saved into a folder (the
// origin-private file system, through the Save to folder code); the scalar module
// against the SIMD one; and screenshots to look at.
//   node page_test.mjs QSX PAGE_DIR WORK CHROMIUM
import { chromium } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync, readdirSync, truncateSync } from 'node:fs';
import { join, extname, relative } from 'node:path';
import { cases, wav } from './fixtures.mjs';

const [qsx, pageDir, work, chromiumPath] = process.argv.slice(2);
let failures = 0;
const fail = (what) => { console.log(`FAILED: ${what}`); failures++; };
const sha = (b) => createHash('sha256').update(b).digest('hex');

// --- what is handed over ------------------------------------------------------------
// Voices/ (a tree with a damaged file, a foreign file and a nested folder) goes
// through #folder; Drums/ and two loose files through a drop.
const src = join(work, 'src');
const put = (path, bytes) => {
  mkdirSync(join(src, path, '..'), { recursive: true });
  writeFileSync(join(src, path), bytes);
};
const all = new Map(cases().filter(([, b]) => b));
put('Voices/stereo-16.wav', all.get('stereo-16.wav'));
put('Voices/01. Intro.wav', all.get('01. Intro.wav'));
put('Voices/Take 2/deep-24.WAV', all.get('deep-24.WAV'));
put('Voices/Take 2/float-32.wav', all.get('float-32.wav'));
put('Voices/Take 2/cut-short.wav', all.get('cut-short.wav'));
put('Voices/header-only.wav', all.get('header-only.wav'));
put('Voices/notes.txt', new TextEncoder().encode('take 2 is the good one\n'));
put('Drums/kick.wav', wav({ channels: 1, frames: 2205 }));
put('Drums/Room/snare.wav', all.get('eight-bit.wav'));
put('loose-mono.wav', all.get('mono-8k.wav'));
put('loose-long.wav', wav({ frames: 44100 * 3 }));
// Another file of loose-mono's name: handed over with it, it would write the same output.
put('twin/loose-mono.wav', wav({ channels: 1, frames: 1000 }));
// Past what the page holds in memory: refused by its size before it is read (a
// sparse file: no disk space; qsx convert refuses its zeros as no RIFF file).
put('huge.wav', new Uint8Array(0));
truncateSync(join(src, 'huge.wav'), 1100 * 1000 * 1000);

// The tree and summary qsx convert gives for the same items.
function native(name, items) {
  const out = join(work, `native-${name}`);
  // Some items fail by design: the exit code says so; the summary is on stderr.
  const r = spawnSync(qsx, ['convert', '-o', out, ...items.map((i) => join(src, i))], { encoding: 'utf8' });
  const text = `${r.stdout}\n${r.stderr}`;
  const summary = text.split('\n').find((l) => /^\d+ files?: /.test(l)) ?? '';
  const tree = new Map();
  const walk = (d) => readdirSync(d, { withFileTypes: true }).forEach((e) =>
    e.isDirectory() ? walk(join(d, e.name)) : tree.set(relative(out, join(d, e.name)), readFileSync(join(d, e.name))));
  walk(out);
  return { summary, tree };
}
// The summary up to its duration, which differs from run to run.
const figures = (s) => s.replace(/; [^;]*$/, '');

// The entries of a zip of stored files, checked as it is read.
function unzip(buf) {
  const entries = new Map();
  let at = 0;
  while (buf.readUInt32LE(at) === 0x04034b50) {
    const method = buf.readUInt16LE(at + 8);
    const size = buf.readUInt32LE(at + 18);
    const nameLen = buf.readUInt16LE(at + 26);
    const extra = buf.readUInt16LE(at + 28);
    const name = buf.toString('utf8', at + 30, at + 30 + nameLen);
    if (method !== 0) fail(`zip entry ${name}: method ${method}, not stored`);
    entries.set(name, buf.subarray(at + 30 + nameLen + extra, at + 30 + nameLen + extra + size));
    at += 30 + nameLen + extra + size;
  }
  if (buf.readUInt32LE(at) !== 0x02014b50) fail('zip: no central directory after the entries');
  return entries;
}

function sameTree(what, got, want) {
  const names = (m) => [...m.keys()].sort().join(' | ');
  if (names(got) !== names(want)) fail(`${what}: entries ${names(got)}\n  where qsx convert writes ${names(want)}`);
  for (const [name, bytes] of want) {
    if (got.has(name) && sha(got.get(name)) !== sha(bytes)) fail(`${what}: ${name} differs from qsx convert's`);
  }
}

// --- a static server, no special headers ----------------------------------------------
const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = join(pageDir, path === '/' ? 'index.html' : path);
  if (!file.startsWith(pageDir)) { res.writeHead(403).end(); return; }
  try {
    const body = readFileSync(file);
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  // Playwright passes --no-sandbox unless asked for the sandbox, which root cannot have.
  chromiumSandbox: process.getuid() !== 0,
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
});
try {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => fail(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') fail(`console error: ${m.text()}`); });
  await page.goto(url);
  if (!(await page.evaluate(() => window.qsxPage?.hasSimd))) fail('Chromium was not given the SIMD module');

  const endOfRun = (n) => page.waitForFunction((k) => document.body.dataset.runs === String(k), n, { timeout: 120000 });
  const zipOfRun = async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    return unzip(readFileSync(await download.path()));
  };
  const rows = () => page.$$eval('#rows tr', (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.dataset.state]));

  // 1. A folder through #folder.
  await page.setInputFiles('#folder', join(src, 'Voices'));
  await endOfRun(1);
  const one = native('folder', ['Voices']);
  const s1 = await page.textContent('#summary');
  if (figures(s1) !== figures(one.summary)) fail(`#summary after the folder: "${s1}"\n  qsx convert: "${one.summary}"`);
  const r1 = await rows();
  if (r1.length !== 7) fail(`${r1.length} rows for the folder's 7 files: ${JSON.stringify(r1)}`);
  const state = Object.fromEntries(r1);
  if (state['Voices/header-only.wav'] !== 'failed') fail(`the damaged file's row: ${state['Voices/header-only.wav']}`);
  if (state['Voices/notes.txt'] !== 'note') fail(`the text file's row: ${state['Voices/notes.txt']}`);
  sameTree('the zip of the folder', await zipOfRun(), one.tree);
  await page.screenshot({ path: join(work, 'page-desktop-light.png'), fullPage: true });

  // The same outputs saved into a folder, through the code of Save to folder.
  const saved = await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const problems = await window.qsxPage.saveToFolder(root);
    const found = {};
    const walk = async (dir, prefix) => {
      for await (const [name, handle] of dir.entries()) {
        if (handle.kind === 'directory') await walk(handle, `${prefix}${name}/`);
        else {
          const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
          const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          found[prefix + name] = [...hash].map((b) => b.toString(16).padStart(2, '0')).join('');
        }
      }
    };
    await walk(root, '');
    return { problems, found };
  });
  if (saved.problems.length) fail(`saving to a folder: ${saved.problems.join('; ')}`);
  const savedNames = Object.keys(saved.found).sort().join(' | ');
  const wantNames = [...one.tree.keys()].sort().join(' | ');
  if (savedNames !== wantNames) fail(`saved to a folder: ${savedNames}\n  where qsx convert writes ${wantNames}`);
  for (const [name, bytes] of one.tree) if (saved.found[name] && saved.found[name] !== sha(bytes)) fail(`saved ${name} differs`);

  // 2. A real drop (the browser's own drag data, with folder entries) of a folder and
  // two files.
  const dropped = ['Drums', 'loose-mono.wav', 'loose-long.wav', 'huge.wav'];
  const box = await page.locator('#drop').boundingBox();
  const cdp = await context.newCDPSession(page);
  const data = { items: [], files: dropped.map((d) => join(src, d)), dragOperationsMask: 1 };
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
  await endOfRun(2);
  const two = native('drop', dropped);
  const s2 = await page.textContent('#summary');
  if (figures(s2) !== figures(two.summary)) fail(`#summary after the drop: "${s2}"\n  qsx convert: "${two.summary}"`);
  sameTree('the zip of the drop', await zipOfRun(), two.tree);
  const huge = await page.$$eval('#rows tr', (trs) => trs.filter((tr) => tr.cells[0].textContent === 'huge.wav')
    .map((tr) => [tr.dataset.state, tr.cells[1].textContent]));
  if (huge.length !== 1 || huge[0][0] !== 'failed' || !/too large for this page/.test(huge[0][1])) {
    fail(`the 1.1 GB file's row: ${JSON.stringify(huge)}`);
  }

  // 3. Through #files, a file, another of its name and the first again: the module's
  // claims, the rule of qsx convert and qsxdnd.exe (the same file again is one job;
  // the second source of one output is refused and named).
  await page.setInputFiles('#files', ['loose-mono.wav', 'twin/loose-mono.wav', 'loose-mono.wav'].map((f) => join(src, f)));
  await endOfRun(3);
  const three = native('twins', ['loose-mono.wav', 'twin/loose-mono.wav', 'loose-mono.wav']);
  const s3 = await page.textContent('#summary');
  if (figures(s3) !== figures(three.summary)) fail(`#summary after the twins: "${s3}"\n  qsx convert: "${three.summary}"`);
  const twins = await page.$$eval('#rows tr', (trs) => trs.map((tr) => [tr.dataset.state, tr.cells[1].textContent]));
  const refusal = 'would write loose-mono.qsx too, the output of loose-mono.wav; not converted';
  if (twins.length !== 2 || twins[0][0] !== 'converted' || twins[1][0] !== 'failed' || twins[1][1] !== refusal) {
    fail(`the rows of a file and its twin: ${JSON.stringify(twins)}`);
  }

  // The scalar module, for browsers without SIMD, makes the same bytes.
  const stereo = [...all.get('stereo-16.wav')];
  const sameBytes = await page.evaluate(async (bytes) => {
    const { loadQsx } = await import('./load.js');
    const w = new Uint8Array(bytes);
    const a = (await loadQsx(true)).convert(w).qsx;
    const b = (await loadQsx(false)).convert(w).qsx;
    return a.length === b.length && a.every((x, i) => x === b[i]);
  }, stereo);
  if (!sameBytes) fail('the scalar module and the SIMD one make different bytes');

  // Looks: a phone in the dark scheme, and the empty page.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.screenshot({ path: join(work, 'page-phone-dark.png'), fullPage: true });
  const fresh = await context.newPage();
  await fresh.goto(url);
  await fresh.screenshot({ path: join(work, 'page-empty-light.png') });
} finally {
  await browser.close();
  server.close();
}
console.log(`page test: ${failures} failures; screenshots in ${work}`);
process.exit(failures ? 1 : 0);
