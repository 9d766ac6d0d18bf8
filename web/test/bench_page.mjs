// Seconds the page takes for FILES handed over at once through #files (its workers,
// one file each), in headless Chromium: the first run after the page loaded, and the
// best of the three after it.
//   node bench_page.mjs PAGE_DIR CHROMIUM FILE...
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join, extname } from 'node:path';

const [pageDir, chromiumPath, ...files] = process.argv.slice(2);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  const file = join(pageDir, path === '/' ? 'index.html' : path);
  try {
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const browser = await chromium.launch({
  executablePath: chromiumPath,
  chromiumSandbox: process.getuid() !== 0,
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
});
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
const times = [];
for (let run = 1; run <= 4; run++) {
  const t0 = performance.now();
  await page.setInputFiles('#files', files);
  await page.waitForFunction((k) => document.body.dataset.runs === String(k), run, { timeout: 600000 });
  times.push((performance.now() - t0) / 1000);
}
const workers = await page.evaluate(() => navigator.hardwareConcurrency);
await browser.close();
server.close();
console.log(times[0].toFixed(4), Math.min(...times.slice(1)).toFixed(4), workers);
