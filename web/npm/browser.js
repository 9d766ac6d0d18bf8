// The qsx package for bundlers and browsers: the module's .wasm is found beside this
// file (bundlers follow the new URL(..., import.meta.url) form).
import createQsxModule from './qsx.mjs';
import { bind, QsxError } from './core.js';

const wasmUrl = new URL('./qsx.wasm', import.meta.url).href;
const api = bind(await createQsxModule({ locateFile: () => wasmUrl }));

export { QsxError };
export const convert = api.convert;
export const decode = api.decode;
export const info = api.info;
