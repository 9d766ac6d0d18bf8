// The calls of the QSX WebAssembly module, over one instance of it: shared by the
// npm package (Node and bundlers) and the page's workers.

// A conversion, decoding or description that failed. code is the reason code the
// command line gives for the same failure ("not_wave", "cut_short", "out_of_memory").
export class QsxError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'QsxError';
    this.code = code;
  }
}

function asBytes(what, value) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new TypeError(`${what} must be a Uint8Array, an ArrayBuffer or a typed array`);
}

// The API over a module made by createQsxModule.
export function bind(mod) {
  // Copies bytes into the module's memory and runs fn on them; the copy is freed.
  function withInput(bytes, fn) {
    const ptr = mod._malloc(Math.max(bytes.length, 1));
    if (!ptr) {
      throw new QsxError('out_of_memory',
        `out of memory: ${bytes.length} bytes do not fit the memory of this WebAssembly module (at most 2 GB, the output included)`);
    }
    try {
      mod.HEAPU8.set(bytes, ptr);
      return fn(ptr, bytes.length);
    } finally {
      mod._free(ptr);
    }
  }

  function answer(textPtr) {
    const a = JSON.parse(mod.UTF8ToString(textPtr));
    if (!a.ok) throw new QsxError(a.code, a.reason);
    return a;
  }

  // The bytes the last call made, copied out of the module's memory (a view would go
  // stale when the memory grows).
  function takeOutput() {
    const size = mod._qsx_output_size();
    const ptr = mod._qsx_output_data();
    const out = mod.HEAPU8.slice(ptr, ptr + size);
    mod._qsx_release();
    return out;
  }

  function text(fn, ...args) {
    return mod.UTF8ToString(fn(...args));
  }

  function withString(s, fn) {
    const n = mod.lengthBytesUTF8(s) + 1;
    const ptr = mod._malloc(n);
    if (!ptr) throw new QsxError('out_of_memory', 'out of memory');
    try {
      mod.stringToUTF8(s, ptr, n);
      return fn(ptr);
    } finally {
      mod._free(ptr);
    }
  }

  return {
    convert(wav, options = {}) {
      const bytes = asBytes('wav', wav);
      mod.qsxProgress = typeof options.onProgress === 'function' ? options.onProgress : null;
      let a;
      try {
        a = withInput(bytes, (p, n) => answer(mod._qsx_convert(p, n)));
      } finally {
        mod.qsxProgress = null;
      }
      return { qsx: takeOutput(), samples: a.samples, rate: a.rate, channels: a.channels, warnings: a.warnings };
    },
    decode(qsx, options = {}) {
      const bytes = asBytes('qsx', qsx);
      const channels = options.channels ?? 1;
      const rate = options.rate ?? 0;
      if (!Number.isInteger(channels) || channels < 1 || channels > 65535) {
        throw new QsxError('bad_channels', `channels must be a whole number from 1 to 65535, not ${channels}`);
      }
      if (!Number.isInteger(rate) || rate < 0 || rate > 0xFFFFFFFF) {
        throw new QsxError('bad_rate', `rate must be a whole number of hertz, not ${rate}`);
      }
      const a = withInput(bytes, (p, n) => answer(mod._qsx_decode(p, n, channels, rate)));
      return { wav: takeOutput(), samples: a.samples, rate: a.rate, channels: a.channels, warnings: a.warnings };
    },
    info(bytes) {
      const b = asBytes('bytes', bytes);
      const a = withInput(b, (p, n) => answer(mod._qsx_info(p, n, n)));
      delete a.ok;
      return a;
    },
    // The page's helpers: an item's output path ('' when it is no .wav file), the
    // run's summary line, and sizes and ratios as the command line writes them.
    outputName(path) {
      return withString(path, (p) => mod.UTF8ToString(mod._qsx_output_name(p)));
    },
    // The run's claims, the rule every front end keeps: claim(path, key, output) for
    // each item handed over (key tells two files of one path apart; output '' for one
    // that writes none) gives 'new', 'repeat' (the same file again: left out) or the
    // text of the refusal of a later file of a claimed output; clearClaims() starts a
    // new run.
    claim(path, key, output) {
      return withString(path, (p) => withString(key, (k) => withString(output,
        (o) => mod.UTF8ToString(mod._qsx_claim(p, k, o)))));
    },
    clearClaims() {
      mod._qsx_claims_clear();
    },
    summary(t) {
      return text(mod._qsx_summary, t.files, t.converted, t.failed, t.skipped, t.cutShort || 0, t.clipped || 0,
        t.bytesIn, t.bytesOut, t.seconds);
    },
    formatBytes(n) {
      return text(mod._qsx_format_bytes, n);
    },
    formatRatio(a, b) {
      return text(mod._qsx_format_ratio, a, b);
    },
  };
}
