// The development page in a real browser against the running connector,
// with Debian's adb and an emulated device. Run by run.sh inside a namespace.
import { strict as assert } from 'node:assert';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from '../../web/serve.mjs';
import { callEnded, check, finish, launchChromium, navigate, start, stopChildren } from './harness.mjs';

const work = mkdtempSync(join(tmpdir(), 'korvane-browser-'));
const devicePort = 47123;
const device = start(process.env.EMULATOR, ['--listen', `127.0.0.1:${devicePort}`, '--workdir', work]);
await device.waitFor('ready');
const connector = start(process.env.CONNECTOR, ['-no-browser']);
const console_ = await connector.waitFor('Gotowe:');
const code = console_.match(/Session code: ([0-9a-f]{32})/)[1];

const allowed = await serve(8765);
const other = await serve(8799);
const browser = await launchChromium();
const page = await browser.newPage();
// Preflights are the browser's own; DevTools reports them.
const preflights = [];
const cdp = await page.context().newCDPSession(page);
await cdp.send('Network.enable');
cdp.on('Network.requestWillBeSent', (e) => { if (e.request.method === 'OPTIONS') preflights.push(e.request.url); });
// Every answer the page got that was a missing file (a favicon, say).
const missing = [];
page.on('response', (r) => { if (r.status() === 404) missing.push(r.url()); });
// An output area once its call has ended.
const ended = (id) => callEnded(page, id);

try {
  await check('greeting with the session code', async () => {
    await navigate(() => page.goto('http://localhost:8765/'));
    await page.fill('#code', code);
    await page.click('#hello');
    const r = await ended('hello-out');
    assert.match(r.all, /HTTP 200/);
    assert.match(r.all, /"authenticated": true/);
    assert.match(r.all, /"adbVersion": "29.0.6-debian"/);
    assert.equal(r.cls, 'out ok');
    assert.match(r.verdict, /the session code is right/);
    // Debian's adb 29 has neither pair nor mdns: the page says so before they fail.
    assert.ok(await page.locator('#adb-warning').isVisible());
    assert.match(await page.textContent('#adb-warning'),
                 /adb 29\.0\.6-debian is older than Platform-Tools 30: pairing and the mDNS list will not work/);
  });

  await check('the session code survives a reload, in session storage only', async () => {
    await navigate(() => page.reload());
    assert.equal(await page.inputValue('#code'), code);
    assert.equal(await page.evaluate(() => document.cookie), '');
    await page.click('#hello');
    const r = await ended('hello-out');
    assert.match(r.all, /"authenticated": true/);
  });

  await check('connect to the emulated device and list it in a table; a row fills the serial', async () => {
    await page.fill('#addr', `127.0.0.1:${devicePort}`);
    await page.click('#connect');
    const out = await ended('connect-out');
    assert.match(out.all, /"state": "device"/);
    assert.equal(out.cls, 'out ok');
    await page.click('#devices');
    const list = await ended('devices-out');
    assert.match(list.all, new RegExp(`"serial": "127.0.0.1:${devicePort}"`));
    assert.match(list.all, /"wifi": true/);
    const row = page.locator('#devices-table tbody tr', { hasText: `127.0.0.1:${devicePort}` });
    assert.match(await row.textContent(), /device.*TV Box 4K.*Wi-Fi/);
    await page.fill('#serial', '');
    await row.click();
    assert.equal(await page.inputValue('#serial'), `127.0.0.1:${devicePort}`);
  });

  await check('a call in progress shows it, and each call has its own number', async () => {
    await page.fill('#cmd', 'sleep 2; echo "hello from $((6*7))"');
    await page.fill('#timeout', '10');
    await page.click('#shell');
    await page.waitForFunction(() => document.getElementById('shell-out').classList.contains('pending'), null,
                               { timeout: 1000 });
    const pending = await page.locator('#shell-out .verdict').textContent();
    const m = pending.match(/^#(\d+) POST \/v2\/shell … waiting/);
    assert.ok(m, pending);
    await page.waitForTimeout(1200);
    assert.match(await page.locator('#shell-out .verdict').textContent(), /waiting [1-9]\.\d s/, 'the time runs on');
    const done = await ended('shell-out');
    assert.match(done.verdict, new RegExp(`^#${m[1]} POST /v2/shell → HTTP 200 in`));
    assert.match(done.all, /hello from 42/);
    assert.equal(done.cls, 'out ok');
    await page.click('#devices');
    const next = await ended('devices-out');
    assert.match(next.verdict, new RegExp(`^#${Number(m[1]) + 1} GET /v2/devices`));
    const log = await page.locator('#log li').allTextContents();
    assert.ok(log.some((l) => l.startsWith(`#${m[1]} POST /v2/shell → HTTP 200`)), log.join('\n'));
  });

  await check('a 200 reply that carries "error" is shown as a failure', async () => {
    // Debian's adb 29 has no pair command: 200 with "error".
    await page.fill('#addr', '127.0.0.1:9');
    await page.fill('#paircode', '123456');
    await page.click('#pair');
    const r = await ended('connect-out');
    assert.match(r.all, /HTTP 200/);
    assert.match(r.all, /"error": "exit status 1"/);
    assert.equal(r.cls, 'out failed');
    assert.match(r.verdict, /adb failed: exit status 1\. \[adb-too-old\] This adb is older than Platform-Tools 30/);
    // adb's connect ends well even when it does not connect: the empty state tells.
    await page.click('#connect');
    const c = await ended('connect-out');
    assert.equal(c.cls, 'out failed');
    assert.match(c.verdict, /Not connected: failed to connect.*\[refused\] Nothing on the TV accepts the connection/);
  });

  await check('a disconnect that did nothing is a failure with its hint', async () => {
    await page.fill('#serial', '127.0.0.1:9');
    await page.click('#disconnect');
    const r = await ended('shell-out');
    assert.match(r.all, /HTTP 200/);
    assert.match(r.all, /"hint": "not-found"/);
    assert.equal(r.cls, 'out failed');
    assert.match(r.verdict, /Nothing happened: error: no such device.*\[not-found\] adb does not know this device/);
  });

  await check('every call went through the browser\'s own preflight', async () => {
    assert.ok(preflights.some((u) => u.endsWith('/v2/shell')), preflights.join('\n'));
    assert.ok(preflights.some((u) => u.endsWith('/v2/connect')));
  });

  await check('a wrong code says so in words', async () => {
    await page.fill('#code', '0'.repeat(32));
    await page.click('#devices');
    const r = await ended('devices-out');
    assert.match(r.all, /HTTP 401/);
    assert.match(r.all, /session required or expired/);
    assert.equal(r.cls, 'out failed');
    assert.match(r.verdict, /Wrong or expired session code/);
    await page.click('#hello');
    const h = await ended('hello-out');
    assert.equal(h.cls, 'out failed');
    assert.match(h.verdict, /the session code is wrong or expired/);
    await page.fill('#code', code);
  });

  await check('a page from an origin that is not allowed is refused', async () => {
    const stranger = await browser.newPage();
    await navigate(() => stranger.goto('http://localhost:8799/'));
    await stranger.fill('#code', code);
    await stranger.click('#hello');
    await stranger.waitForFunction(() => document.getElementById('hello-out').textContent.includes('No answer'),
                                   null, { timeout: 15000 });
    assert.equal(await stranger.locator('#hello-out').getAttribute('class'), 'out failed');
    await stranger.close();
  });

  await check('scan finds the device on the test LAN; a row fills the address; screenshot saved', async () => {
    await page.click('#scan');
    const r = await ended('scan-out');
    assert.match(r.all, /HTTP 200/);
    assert.match(r.all, /"addr": "10.80.7.30:5555"/);
    assert.match(r.all, /"subnets": 1/);
    await page.locator('#scan-table tbody tr', { hasText: '10.80.7.30:5555' }).click();
    assert.equal(await page.inputValue('#addr'), '10.80.7.30:5555');
    await page.screenshot({ path: join(process.env.ARTIFACTS, 'scan.png'), fullPage: true });
  });

  await check('release stops the adb server', async () => {
    await page.click('#release');
    const r = await ended('devices-out');
    assert.match(r.all, /HTTP 200/);
    assert.equal(r.cls, 'out ok');
  });

  await check('an empty scan says nothing was found and how many subnets were searched', async () => {
    process.kill(Number(process.env.TV_PID), 'SIGKILL');
    await page.click('#scan');
    const r = await ended('scan-out');
    assert.match(r.all, /"devices": \[\]/);
    assert.match(r.verdict, /Nothing found on the 1 subnet searched\./);
    assert.ok(await page.locator('#scan-table').isHidden());
  });

  await check('the page has a favicon, and nothing it asked for was missing', async () => {
    const icon = await page.evaluate(async () => {
      const r = await fetch(document.querySelector('link[rel=icon]').href);
      return { status: r.status, type: r.headers.get('content-type') };
    });
    assert.deepEqual(icon, { status: 200, type: 'image/svg+xml' });
    assert.deepEqual(missing, []);
    await page.screenshot({ path: join(process.env.ARTIFACTS, 'page.png'), fullPage: true });
  });
} finally {
  await browser.close();
  allowed.close();
  other.close();
  stopChildren();
}

finish();
