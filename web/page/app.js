// The converter page: gathers what the user hands over, converts it in a pool of
// workers, shows a row per file and the run's summary, and hands the outputs back as
// a zip archive or into a folder.
import { loadQsx, hasSimd } from './load.js';
import { storedZip } from './zip.js';

const $ = (id) => document.getElementById(id);
const apiReady = loadQsx();
const poolSize = Math.max(1, Math.min(navigator.hardwareConcurrency || 4, 16));

// One run: what it was handed, in order, and how far it got. Items handed over while
// it runs join it; the first hand-over after it ended starts a new one.
let run = null;

function newRun() {
  run = {
    items: [],
    queue: [],
    totalBytes: 0,
    doneBytes: 0,
    started: performance.now(),
    finished: false,
  };
  $('rows').replaceChildren();
  $('run').hidden = false;
  $('summary').hidden = true;
  $('summary').textContent = '';
  $('message').hidden = true;
  $('download').disabled = true;
  $('save').disabled = true;
}

// --- workers ---------------------------------------------------------------------

const idle = [];
let workerCount = 0;

function makeWorker() {
  const w = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  w.onmessage = (event) => (event.data.progress !== undefined ? progressed(w, event.data.progress) : finished(w, event.data));
  w.onerror = (event) => {
    event.preventDefault();
    finished(w, { id: w.item?.id, ok: false, fatal: true, code: 'cannot_load', reason: `the converter stopped: ${event.message || 'worker error'}` });
  };
  workerCount++;
  return w;
}

function pump() {
  while (run.queue.length > 0) {
    let w = idle.pop();
    if (!w) {
      if (workerCount >= poolSize) return;
      w = makeWorker();
    }
    const item = run.queue.shift();
    w.item = item;
    setStatus(item, 'converting', 'converting');
    w.postMessage({ id: item.id, file: item.file });
  }
  maybeEnd();
}

// The bytes of the files in work count by the share each has done.
function progressed(w, done) {
  if (!w.item) return;
  w.item.done = done;
  showProgress();
}

function finished(w, answer) {
  const item = w.item;
  w.item = null;
  if (answer.fatal) {
    w.terminate();
    workerCount--;
  } else {
    idle.push(w);
  }
  if (item && item.state === 'converting') {
    if (answer.ok) {
      item.qsx = answer.qsx;
      item.warnings = answer.warnings || [];
      const notes = item.warnings.map((x) => x.message).join('; ');
      setStatus(item, 'converted', notes ? `converted (${notes})` : 'converted');
    } else {
      item.code = answer.code;
      setStatus(item, 'failed', answer.reason);
    }
    run.doneBytes += item.file.size;
    showProgress();
  }
  pump();
}

// --- rows and figures ------------------------------------------------------------

let api = null;

function cell(text, className, label) {
  const td = document.createElement('td');
  td.textContent = text;
  if (className) td.className = className;
  if (label) td.dataset.label = label;
  return td;
}

function addRow(item) {
  const tr = document.createElement('tr');
  item.row = tr;
  item.cells = {
    name: cell(item.path, 'name'),
    status: cell('', ''),
    source: cell(item.file ? api.formatBytes(item.file.size) : '', 'num', 'source'),
    out: cell('', 'num', 'QSX'),
    ratio: cell('', 'num', 'ratio'),
  };
  tr.append(item.cells.name, item.cells.status, item.cells.source, item.cells.out, item.cells.ratio);
  $('rows').append(tr);
}

function setStatus(item, state, text) {
  item.state = state;
  item.cells.status.textContent = text;
  item.cells.status.className = `status-${state}`;
  item.row.dataset.state = state;
  if (state === 'converted') {
    item.cells.out.textContent = api.formatBytes(item.qsx.length);
    item.cells.ratio.textContent = api.formatRatio(item.file.size, item.qsx.length);
  }
}

function showProgress() {
  const p = $('progress');
  let done = run.doneBytes;
  for (const item of run.items) if (item.state === 'converting' && item.done) done += item.file.size * item.done;
  p.max = Math.max(run.totalBytes, 1);
  p.value = done;
  $('progress-text').textContent = `${api.formatBytes(done)} of ${api.formatBytes(run.totalBytes)}`;
}

function tally() {
  const t = { files: 0, converted: 0, failed: 0, skipped: 0, cutShort: 0, clipped: 0, bytesIn: 0, bytesOut: 0 };
  for (const item of run.items) {
    if (item.state === 'note') continue;
    t.files++;
    if (item.state === 'converted') {
      t.converted++;
      t.bytesIn += item.file.size;
      t.bytesOut += item.qsx.length;
      if (item.warnings.some((x) => x.code === 'cut_short')) t.cutShort++;
      if (item.warnings.some((x) => x.code === 'clipped')) t.clipped++;
    } else if (item.state === 'failed') {
      t.failed++;
    } else if (item.state === 'skipped') {
      t.skipped++;
    }
  }
  return t;
}

function maybeEnd() {
  if (run.finished || run.queue.length > 0 || run.items.some((i) => i.state === 'converting')) return;
  run.finished = true;
  const t = tally();
  t.seconds = (performance.now() - run.started) / 1000;
  const s = $('summary');
  s.textContent = api.summary(t);
  s.className = t.failed > 0 ? 'failed' : '';
  s.hidden = false;
  document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
  $('download').disabled = t.converted === 0;
  $('save').disabled = t.converted === 0;
}

// --- what the user hands over ----------------------------------------------------

let nextId = 1;

// entries: [{ path, file }] in order, path with '/' between levels below what was
// handed over; notes: [{ path, text }] for folders with nothing in them to convert.
async function handOver(entries, notes = []) {
  api = await apiReady;
  if (!run || run.finished) {
    newRun();
    api.clearClaims();
  }
  for (const n of notes) {
    const item = { id: nextId++, path: n.path, file: null };
    run.items.push(item);
    addRow(item);
    setStatus(item, 'note', n.text);
  }
  for (const { path, file, problem, inFolder } of entries) {
    const output = file ? api.outputName(path) : '';
    // The claims of the module, as qsx convert and qsxdnd.exe make them: the same file
    // handed over again is one job; a later file of a claimed output is refused. A file
    // with a problem claims nothing, but is named once.
    const verdict = file ? api.claim(path, `${path}\n${file.size}\n${file.lastModified}`, problem ? '' : output) : 'new';
    if (verdict === 'repeat') continue;
    const item = { id: nextId++, path, file, output };
    run.items.push(item);
    addRow(item);
    if (problem) {
      setStatus(item, 'failed', problem);
    } else if (!item.output && inFolder) {
      // As the command line's folder walk does: named, but no file of the run.
      setStatus(item, 'note', 'not a .wav file: passed over');
    } else if (!item.output) {
      setStatus(item, 'failed', 'not a .wav file; not converted');
    } else if (verdict !== 'new') {
      setStatus(item, 'failed', verdict);
    } else {
      run.queue.push(item);
      run.totalBytes += file.size;
      setStatus(item, 'waiting', 'waiting');
    }
  }
  showProgress();
  pump();
}

const byName = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

// The files of an <input>: flat for #files; below the folder's name for #folder.
function fromInput(input) {
  const entries = [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file, inFolder: !!file.webkitRelativePath }));
  entries.sort(byName);
  input.value = '';
  const notes = input.id === 'folder' && entries.length === 0 ? [{ path: '(folder)', text: 'no files in this folder' }] : [];
  return handOver(entries, notes);
}

function readAll(reader) {
  return new Promise((resolve, reject) => {
    const all = [];
    const more = () => reader.readEntries((batch) => {
      if (batch.length === 0) resolve(all);
      else { all.push(...batch); more(); }
    }, reject);
    more();
  });
}

const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));

// A dropped folder, walked depth first, each folder's items in order of their names.
async function walk(dirEntry, prefix, out, notes) {
  let children;
  try {
    children = await readAll(dirEntry.createReader());
  } catch (e) {
    out.push({ path: `${prefix}/`, file: null, problem: `cannot list the folder: ${e.message || e.name}` });
    return 0;
  }
  children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  let wav = 0;
  for (const child of children) {
    const path = `${prefix}/${child.name}`;
    if (child.isDirectory) {
      wav += await walk(child, path, out, null);
    } else {
      try {
        out.push({ path, file: await fileOf(child), inFolder: true });
        if (/\.wav$/i.test(child.name)) wav++;
      } catch (e) {
        out.push({ path, file: null, problem: `cannot read: ${e.message || e.name}` });
      }
    }
  }
  if (notes && wav === 0) notes.push({ path: `${prefix}/`, text: 'no .wav files in this folder' });
  return wav;
}

async function fromDrop(dataTransfer) {
  // The items' entries must be taken before the event returns: the list empties then.
  const taken = [...dataTransfer.items].filter((i) => i.kind === 'file').map((i) => ({
    entry: i.webkitGetAsEntry ? i.webkitGetAsEntry() : null,
    file: i.getAsFile(),
  }));
  const entries = [];
  const notes = [];
  for (const { entry, file } of taken) {
    if (entry && entry.isDirectory) {
      await walk(entry, entry.name, entries, notes);
    } else if (file) {
      entries.push({ path: file.name, file });
    }
  }
  return handOver(entries, notes);
}

// --- handing the outputs back -----------------------------------------------------

function converted() {
  return run.items.filter((i) => i.state === 'converted');
}

function showMessage(text) {
  const m = $('message');
  m.textContent = text;
  m.hidden = false;
}

function downloadAll() {
  let blob;
  try {
    blob = storedZip(converted().map((i) => ({ name: i.output, bytes: i.qsx })));
  } catch (e) {
    showMessage(`Download all: ${e.message}`);
    return;
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = 'qsx-files.zip';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

// Writes every output below folder (a FileSystemDirectoryHandle), mirroring the
// tree. Each file is written to the browser's temporary copy and put in place when
// closed, so a failure leaves no partial file. Returns the failures, each naming the file.
export async function saveToFolder(folder) {
  const failures = [];
  for (const item of converted()) {
    const levels = item.output.split('/');
    const name = levels.pop();
    try {
      let dir = folder;
      for (const level of levels) dir = await dir.getDirectoryHandle(level, { create: true });
      const handle = await dir.getFileHandle(name, { create: true });
      const writable = await handle.createWritable();
      try {
        await writable.write(item.qsx);
        await writable.close();
      } catch (e) {
        await writable.abort().catch(() => {});
        throw e;
      }
    } catch (e) {
      failures.push(`${item.output}: not saved: ${e.message || e.name}`);
    }
  }
  return failures;
}

async function saveClicked() {
  let folder;
  try {
    folder = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch (e) {
    if (e.name !== 'AbortError') showMessage(`Save to folder: ${e.message}`);
    return;
  }
  const failures = await saveToFolder(folder);
  if (failures.length > 0) showMessage(failures.join('\n'));
}

// --- wiring --------------------------------------------------------------------------

const drop = $('drop');
for (const input of [$('files'), $('folder')]) input.addEventListener('change', () => fromInput(input));
window.addEventListener('dragover', (e) => {
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
  drop.classList.add('over');
});
window.addEventListener('dragleave', (e) => {
  if (!e.relatedTarget) drop.classList.remove('over');
});
window.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  fromDrop(e.dataTransfer);
});
$('download').addEventListener('click', downloadAll);
if ('showDirectoryPicker' in window) {
  $('save').hidden = false;
  $('save').addEventListener('click', saveClicked);
}
window.qsxPage = { saveToFolder, hasSimd };
