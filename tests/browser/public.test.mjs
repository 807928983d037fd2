// The product page's own path: a public HTTPS page calling the connector on
// 127.0.0.1, which Chromium guards with its Local Network Access permission.
// The page is the development page served over HTTPS on 127.0.0.1:443 under
// a public-looking name; Chromium maps the name to 127.0.0.1 and treats that
// address and port as public. The connector runs with the fake adb, whose
// record shows every adb run. Run by run.sh inside a network namespace.
import { strict as assert } from 'node:assert';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from '../../web/serve.mjs';
import { callEnded, check, finish, launchChromium, navigate, start, stopChildren } from './harness.mjs';

const host = 'tv.korvane.example';
const origin = `https://${host}`;
const otherOrigin = `https://${host}:8443`;  // the same host on another port: another origin
const apiPort = 8767;

const work = mkdtempSync(join(tmpdir(), 'korvane-public-'));
const key = join(work, 'key.pem'), cert = join(work, 'cert.pem');
execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
                         '-subj', `/CN=${host}`, '-addext', `subjectAltName=DNS:${host}`], { stdio: 'ignore' });
const tls = { key: readFileSync(key), cert: readFileSync(cert) };

const scenario = join(work, 'scenario.json'), record = join(work, 'record.jsonl');
writeFileSync(scenario, JSON.stringify({ rules: [
  { args: ['devices', '-l'], steps: [{ out: 'List of devices attached\n192.168.1.20:5555      device product:p model:Salon_TV transport_id:3\n\n' }], exit: 0 },
] }));
const adbRuns = () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean) : []);

const connector = start(process.env.CONNECTOR, ['-no-browser', '-port', String(apiPort), '-adb', process.env.FAKE_ADB,
                                                '-origin', origin],
                        { FAKE_ADB_SCENARIO: scenario, FAKE_ADB_RECORD: record });
const console_ = await connector.waitFor('Gotowe:');
const code = console_.match(/Session code: ([0-9a-f]{32})/)[1];
const consoleLines = () => connector.output().split('\n').length;
const startupRuns = adbRuns().length;  // "version" and "start-server"

const pages = [await serve(443, '127.0.0.1', tls), await serve(8443, '127.0.0.1', tls)];
const browser = await launchChromium(['--ignore-certificate-errors', `--host-resolver-rules=MAP ${host} 127.0.0.1`,
                                       '--ip-address-space-overrides=127.0.0.1:443=public,127.0.0.1:8443=public']);
console.log(`# ${browser.version()}`);

// A page of `pageOrigin` in a context of its own, with what DevTools sees of
// the calls to the connector: every request as sent (headers included),
// every answer and every failure.
// `permission`: 'granted' or 'denied' for the page's origin, or null: as a
// new user has it (the prompt, which headless Chromium answers with a denial).
const browserCdp = await browser.newBrowserCDPSession();
async function openPage(pageOrigin, permission) {
  const before = (await browserCdp.send('Target.getBrowserContexts')).browserContextIds;
  const context = await browser.newContext();
  const contextId = (await browserCdp.send('Target.getBrowserContexts')).browserContextIds.find((id) => !before.includes(id));
  if (permission) {
    await browserCdp.send('Browser.setPermission', { permission: { name: 'loopback-network' }, setting: permission,
                                                     origin: pageOrigin, browserContextId: contextId });
  }
  const page = await context.newPage();
  const seen = { sent: [], answers: [], failed: [] };
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  const toApi = (url) => url.startsWith(`http://127.0.0.1:${apiPort}/`);
  const urls = new Map();
  cdp.on('Network.requestWillBeSent', (e) => {
    urls.set(e.requestId, e.request.url);
    if (toApi(e.request.url)) seen.sent.push({ method: e.request.method, url: e.request.url, headers: e.request.headers });
  });
  cdp.on('Network.requestWillBeSentExtraInfo', (e) => {
    if (e.headers[':path'] || e.headers.Origin || e.headers.origin) seen.sent.push({ extra: true, headers: e.headers });
  });
  cdp.on('Network.responseReceived', (e) => { if (toApi(e.response.url)) seen.answers.push(e.response.status); });
  cdp.on('Network.loadingFailed', (e) => {
    if (toApi(urls.get(e.requestId) || '')) seen.failed.push(e.errorText + (e.corsErrorStatus ? ' ' + e.corsErrorStatus.corsError : ''));
  });
  await navigate(() => page.goto(pageOrigin + '/'));
  await page.fill('#base', `http://127.0.0.1:${apiPort}`);
  await page.fill('#code', code);
  return { context, page, seen };
}

const ended = async (page, id) => (await callEnded(page, id)).all;

// What the Permissions API says of each name the browser might know.
const permissionStates = (page) => page.evaluate(async () => {
  const out = {};
  for (const name of ['loopback-network', 'local-network', 'local-network-access']) {
    try { out[name] = (await navigator.permissions.query({ name })).state; } catch (e) { out[name] = e.name; }
  }
  return out;
});

const privateNetworkHeader = (headers) => Object.keys(headers).some((h) => /private-network|local-network/i.test(h));

try {
  await check('the page is a public secure context', async () => {
    const { context, page } = await openPage(origin, null);
    assert.equal(await page.evaluate(() => window.isSecureContext), true);
    await context.close();
  });

  await check('permission granted: hello and the device list arrive after a plain CORS preflight', async () => {
    const { context, page, seen } = await openPage(origin, 'granted');
    const states = await permissionStates(page);
    console.log('# granted: ' + JSON.stringify(states));
    assert.equal(states['loopback-network'], 'granted');
    await page.click('#hello');
    assert.match(await ended(page, 'hello-out'), /"authenticated": true/);
    await page.click('#devices');
    const list = await ended(page, 'devices-out');
    assert.match(list, /"serial": "192.168.1.20:5555"/);
    assert.ok(seen.sent.some((r) => r.method === 'OPTIONS'), 'a preflight: ' + JSON.stringify(seen.sent));
    for (const r of seen.sent) assert.ok(!privateNetworkHeader(r.headers), 'no Private-Network header: ' + JSON.stringify(r));
    assert.ok(seen.answers.includes(204) && seen.answers.includes(200), JSON.stringify(seen.answers));
    assert.deepEqual(adbRuns().slice(startupRuns), ['["devices","-l"]']);
    await context.close();
  });

  for (const permission of ['denied', null]) {
    const name = permission ? 'denied' : 'never asked (headless answers the prompt with a denial)';
    await check(`permission ${name}: the fetch fails inside the browser and nothing reaches the connector`, async () => {
      const runsBefore = adbRuns().length, linesBefore = consoleLines();
      const { context, page, seen } = await openPage(origin, permission);
      const states = await permissionStates(page);
      console.log(`# ${permission || 'not asked'}: ` + JSON.stringify(states));
      assert.equal(states['loopback-network'], permission || 'prompt');
      const t0 = Date.now();
      await page.click('#devices');
      const out = await ended(page, 'devices-out');
      const took = Date.now() - t0;
      assert.match(out, /no answer/);
      assert.match(out, /Failed to fetch/);
      // The page tells this from a connector that is not running by the
      // permission's state, which the headless prompt also leaves denied.
      assert.match(out, /allow "Local network access" in the site settings/);
      assert.equal((await permissionStates(page))['loopback-network'], 'denied');
      assert.ok(seen.failed.some((f) => f.includes('ERR_BLOCKED_BY_LOCAL_NETWORK_ACCESS_CHECKS')), JSON.stringify(seen.failed));
      assert.deepEqual(seen.answers, [], 'no answer came from the connector');
      assert.equal(adbRuns().length, runsBefore, 'no adb run');
      assert.equal(consoleLines(), linesBefore, 'no console line');
      console.log(`# ${permission || 'not asked'}: failed after ${took} ms; DevTools: ${seen.failed.join('; ')}`);
      if (permission) await page.screenshot({ path: join(process.env.ARTIFACTS, 'public-denied.png'), fullPage: true });
      await context.close();
    });
  }

  await check('an origin that is not allowed (another port): 403 to the preflight, no adb run', async () => {
    const runsBefore = adbRuns().length;
    const { context, page, seen } = await openPage(otherOrigin, 'granted');
    await page.click('#devices');
    const out = await ended(page, 'devices-out');
    assert.match(out, /no answer/);
    assert.ok(seen.answers.includes(403), JSON.stringify(seen.answers));
    assert.ok(!seen.answers.includes(200));
    assert.equal(adbRuns().length, runsBefore, 'no adb run');
    await context.close();
  });
} finally {
  await browser.close();
  for (const p of pages) p.close();
  stopChildren();
}

finish();
