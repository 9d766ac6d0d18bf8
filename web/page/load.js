// Loads the converter module: the SIMD build where the browser runs WebAssembly
// SIMD, else the scalar one (same bytes out, several times slower).
import { bind } from './core.js';

// A one-function module returning a v128 made by two SIMD128 instructions: valid
// only where SIMD is supported.
const simdProbe = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);

export const hasSimd = WebAssembly.validate(simdProbe);

export async function loadQsx(simd = hasSimd) {
  const name = simd ? 'qsx' : 'qsx-scalar';
  const { default: create } = await import(`./${name}.mjs`);
  const wasmUrl = new URL(`./${name}.wasm`, import.meta.url).href;
  return bind(await create({ locateFile: () => wasmUrl }));
}
