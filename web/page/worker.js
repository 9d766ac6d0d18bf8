// A converter worker of the page: one file at a time, from its File to its QSX bytes.
import { loadQsx } from './load.js';
import { QsxError } from './core.js';

// The module's memory ends at 2 GB and holds the source and the QSX file together:
// a larger source is refused before it is read, with the way out named.
const kMaxSource = 1000 * 1000 * 1000;

const ready = loadQsx();

self.onmessage = async (event) => {
  const { id, file } = event.data;
  let api;
  try {
    api = await ready;
  } catch (e) {
    self.postMessage({ id, ok: false, fatal: true, code: 'cannot_load', reason: `the converter could not be loaded: ${e.message || e}` });
    return;
  }
  if (file.size > kMaxSource) {
    self.postMessage({
      id, ok: false, code: 'out_of_memory',
      reason: `too large for this page (${api.formatBytes(file.size)}; it converts up to ${api.formatBytes(kMaxSource)} a file in the browser's memory): convert it with the qsx command line`,
    });
    return;
  }
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (e) {
    self.postMessage({ id, ok: false, code: 'read_error', reason: `cannot read the file: ${e.message || e}` });
    return;
  }
  try {
    // The share done, posted at most every 1 %.
    let shown = 0;
    const onProgress = (done) => {
      if (done - shown >= 0.01) {
        shown = done;
        self.postMessage({ id, progress: done });
      }
    };
    const r = api.convert(bytes, { onProgress });
    bytes = null;
    self.postMessage({ id, ok: true, qsx: r.qsx, samples: r.samples, warnings: r.warnings }, [r.qsx.buffer]);
  } catch (e) {
    if (e instanceof QsxError) {
      self.postMessage({ id, ok: false, code: e.code, reason: e.message });
    } else {
      // The module stopped (out of memory past its limit, or a fault): this worker is
      // replaced and the run goes on.
      self.postMessage({ id, ok: false, fatal: true, code: 'out_of_memory', reason: `the converter stopped on this file: ${e.message || e}` });
    }
  }
};
