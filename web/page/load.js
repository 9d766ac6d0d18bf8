// Loads the converter module: the SIMD build where the browser runs WebAssembly
// SIMD, else the scalar one (same bytes out, several times slower).
import { bind } from './core.js';

// A one-function module returning a v128 made by two SIMD128 instructions: valid
// only where SIMD is supported.
const simdProbe = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);

export const hasSimd = WebAssembly.validate(simdProbe);

async function load(name) {
  const { default: create } = await import(`./${name}.mjs`);
  const wasmUrl = new URL(`./${name}.wasm`, import.meta.url).href;
  return bind(await create({ locateFile: () => wasmUrl }));
}

// The SIMD module also uses WebAssembly's exceptions, which a few early engines with
// SIMD lack: they fail to compile it and get the scalar one.
export async function loadQsx(simd = hasSimd) {
  if (simd) {
    try {
      return await load('qsx');
    } catch (e) {
      if (!(e instanceof WebAssembly.CompileError || e instanceof WebAssembly.LinkError || /CompileError|LinkError/.test(String(e)))) throw e;
    }
  }
  return load('qsx-scalar');
}
