// Seconds of one conversion in the WebAssembly module under Node, best of three
// (the module loaded and compiled before the clock starts).
//   node bench_node.mjs MODULE.cjs MODULE.wasm CORE.js FILE.wav
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [glue, wasm, core, file] = process.argv.slice(2);
const { bind } = await import(pathToFileURL(core).href);
const create = createRequire(import.meta.url)(glue);
const api = bind(await create({ wasmBinary: readFileSync(wasm) }));
const bytes = readFileSync(file);
let best = Infinity;
for (let i = 0; i < 3; i++) {
  const t0 = performance.now();
  api.convert(bytes);
  best = Math.min(best, performance.now() - t0);
}
console.log((best / 1000).toFixed(4));
