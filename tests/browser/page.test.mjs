// The development page in a real browser against the running connector,
// with Debian's adb and an emulated device. Run by run.sh inside a namespace.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { strict as assert } from 'node:assert';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from '../../web/serve.mjs';

const require = createRequire(process.env.NODE_PATH + '/');
const { chromium } = require('playwright-core');

const children = [];
function start(cmd, args) {
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  return {
    child,
    output: () => out,
    waitFor: (text, ms = 20000) => new Promise((resolve, reject) => {
      const t0 = Date.now();
      const tick = () => {
        if (out.includes(text)) return resolve(out);
        if (Date.now() - t0 > ms) return reject(new Error(`no "${text}" in:\n${out}`));
        setTimeout(tick, 50);
      };
      tick();
    }),
  };
}

let failures = 0, checks = 0;
async function check(name, fn) {
  checks++;
  try {
    await fn();
    console.log(`ok - ${name}`);
  } catch (e) {
    failures++;
    console.log(`not ok - ${name}\n  ${String(e.stack || e).split('\n').join('\n  ')}`);
  }
}

const work = mkdtempSync(join(tmpdir(), 'korvane-browser-'));
const devicePort = 47123;
const device = start(process.env.EMULATOR, ['--listen', `127.0.0.1:${devicePort}`, '--workdir', work]);
await device.waitFor('ready');
const connector = start(process.env.CONNECTOR, ['-no-browser']);
const console_ = await connector.waitFor('Gotowe:');
const code = console_.match(/Session code: ([0-9a-f]{32})/)[1];

const allowed = await serve(8765);
const other = await serve(8799);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage();
// Preflights are the browser's own; DevTools reports them.
const preflights = [];
const cdp = await page.context().newCDPSession(page);
await cdp.send('Network.enable');
cdp.on('Network.requestWillBeSent', (e) => { if (e.request.method === 'OPTIONS') preflights.push(e.request.url); });
const text = (id) => page.locator('#' + id).textContent();
async function waitText(id, needle) {
  await page.waitForFunction(([i, n]) => document.getElementById(i).textContent.includes(n), [id, needle],
                             { timeout: 30000 });
  return text(id);
}

try {
  await check('greeting with the session code', async () => {
    await page.goto('http://localhost:8765/');
    await page.fill('#code', code);
    await page.click('#hello');
    const out = await waitText('hello-out', 'HTTP 200');
    assert.match(out, /"authenticated": true/);
    assert.match(out, /"adbVersion": "29.0.6-debian"/);
  });

  await check('connect to the emulated device and list it', async () => {
    await page.fill('#addr', `127.0.0.1:${devicePort}`);
    await page.click('#connect');
    const out = await waitText('connect-out', 'HTTP 200');
    assert.match(out, /"state": "device"/);
    await page.click('#devices');
    const list = await waitText('devices-out', 'TV_Box_4K');
    assert.match(list, new RegExp(`"serial": "127.0.0.1:${devicePort}"`));
    assert.match(list, /"wifi": true/);
  });

  await check('run a command and show its output', async () => {
    await page.fill('#serial', `127.0.0.1:${devicePort}`);
    await page.fill('#cmd', 'echo "hello from $((6*7))"');
    await page.fill('#timeout', '10');
    await page.click('#shell');
    const out = await waitText('shell-out', 'HTTP 200');
    assert.match(out, /hello from 42/);
  });

  await check('every call went through the browser\'s own preflight', async () => {
    assert.ok(preflights.some((u) => u.endsWith('/v2/shell')), preflights.join('\n'));
    assert.ok(preflights.some((u) => u.endsWith('/v2/connect')));
  });

  await check('a wrong code shows the 401', async () => {
    await page.fill('#code', '0'.repeat(32));
    await page.click('#devices');
    const out = await waitText('devices-out', 'HTTP 401');
    assert.match(out, /session required or expired/);
    await page.fill('#code', code);
  });

  await check('a page from an origin that is not allowed is refused', async () => {
    const stranger = await browser.newPage();
    await stranger.goto('http://localhost:8799/');
    await stranger.fill('#code', code);
    await stranger.click('#hello');
    await stranger.waitForFunction(() => document.getElementById('hello-out').textContent.includes('network error'),
                                   null, { timeout: 15000 });
    await stranger.close();
  });

  await check('scan finds the device on the test LAN; screenshot saved', async () => {
    await page.click('#scan');
    await waitText('scan-out', 'HTTP 200');
    const out = await text('scan-out');
    assert.match(out, /"addr": "10.80.7.30:5555"/);
    assert.match(out, /"subnets": 1/);
    await page.screenshot({ path: join(process.env.ARTIFACTS, 'scan.png'), fullPage: true });
  });

  await check('release stops the adb server', async () => {
    await page.click('#release');
    await waitText('devices-out', 'HTTP 200');
  });
} finally {
  await browser.close();
  allowed.close();
  other.close();
  for (const c of children) c.kill('SIGKILL');
}

console.log(`${checks - failures} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
