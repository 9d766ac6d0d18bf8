// The qsx package in Node: the module is loaded from the package's own files, so
// nothing is downloaded and it works offline.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { bind, QsxError } from './core.js';

const require = createRequire(import.meta.url);
const createQsxModule = require('./qsx-node.cjs');
const wasmBinary = readFileSync(new URL('./qsx.wasm', import.meta.url));
const api = bind(await createQsxModule({ wasmBinary }));

export { QsxError };
export const convert = api.convert;
export const decode = api.decode;
export const info = api.info;
