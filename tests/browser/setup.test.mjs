// The development page's set-up without typing an address, in a real browser:
// a scan, then one TV picked. The connector runs with the fake adb, whose
// scenario the test rewrites as the TV would change (the prompt accepted);
// the scan finds two TVs in the test LAN that run.sh made: the emulated
// device on 10.80.7.30:5555 (adb on port 5555), and on 10.80.7.31, added
// here to the same namespace, a real mDNS responder that announces pairing
// and, once "wireless debugging" is on, its connect service.
import { strict as assert } from 'node:assert';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../../web/serve.mjs';
import { callEnded, check, finish, launchChromium, start, stopChildren } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ip = existsSync('/usr/sbin/ip') ? '/usr/sbin/ip' : 'ip';
const tvNs = execFileSync(ip, ['netns', 'identify', process.env.TV_PID]).toString().trim();
assert.ok(tvNs, 'the TV namespace of run.sh');
// The second TV's address, on the link that run.sh gave the first.
const link = execFileSync(ip, ['-n', tvNs, '-o', '-4', 'addr', 'show']).toString()
  .split('\n').find((l) => l.includes('10.80.7.30/')).split(/\s+/)[1];
execFileSync(ip, ['-n', tvNs, 'addr', 'add', '10.80.7.31/24', 'dev', link]);
// The connector believes an mDNS answer only about its sender's own address,
// so the responder's datagrams must leave from 10.80.7.31, as a second TV's
// would; the emulated device's TCP answers keep the address they were sent to.
execFileSync(ip, ['-n', tvNs, 'route', 'replace', '10.80.7.0/24', 'dev', link, 'src', '10.80.7.31']);

const pairingAddr = '10.80.7.31:37001', connectAddr = '10.80.7.31:41234', portAddr = '10.80.7.30:5555';
const responder = async (args) => {
  const p = start(ip, ['netns', 'exec', tvNs, '/usr/bin/python3', join(here, '../fakes/mdns_responder.py'),
                       '--ip', '10.80.7.31', ...args]);
  await p.waitFor('ready');
  return p;
};

const work = mkdtempSync(join(tmpdir(), 'korvane-setup-'));
const scenario = join(work, 'scenario.json'), record = join(work, 'record.jsonl');
const listing = (lines) => 'List of devices attached\n' + lines.map((l) => l + '\n').join('') + '\n';
const rule = (args, out, exit = 0) => ({ args, steps: [{ out }], exit });
// Written whole and renamed, so that a run never reads half a scenario.
function adbPlays(rules) {
  writeFileSync(scenario + '.new', JSON.stringify({ rules }));
  renameSync(scenario + '.new', scenario);
}
const adbRuns = () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []);
// Waits until `ok()` holds, at most `ms`.
async function until(ok, ms, what) {
  const t0 = Date.now();
  while (!ok()) {
    if (Date.now() - t0 > ms) throw new Error('never: ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}
const ran = (args) => adbRuns().some((a) => JSON.stringify(a) === JSON.stringify(args));
adbPlays([rule(['devices', '-l'], listing([]))]);

let tv31 = await responder(['--pairing', 'adb-salon-Q1w2E3:37001']);
const connector = start(process.env.CONNECTOR, ['-no-browser', '-adb', process.env.FAKE_ADB],
                        { FAKE_ADB_SCENARIO: scenario, FAKE_ADB_RECORD: record });
const console_ = await connector.waitFor('Gotowe:');
const code = console_.match(/Session code: ([0-9a-f]{32})/)[1];

const pages = await serve(8765);
const browser = await launchChromium();
const page = await browser.newPage();

const steps = () => page.locator('#setup-steps li').allTextContents();
const result = async () => {
  await page.waitForFunction(() => document.getElementById('setup-result').textContent !== '', null, { timeout: 90000 });
  return { cls: await page.getAttribute('#setup-result', 'class'), text: await page.textContent('#setup-result') };
};
async function waitStep(text) {
  try {
    await page.waitForFunction((t) => [...document.querySelectorAll('#setup-steps li')]
      .some((li) => li.textContent.includes(t)), text, { timeout: 60000 });
  } catch (e) {
    throw new Error(`no step "${text}" in:\n${(await steps()).join('\n')}\n${await page.textContent('#setup-out')}`);
  }
}
// Scans, then picks the TV at `ip` from the list. As a user would, it scans
// again when the TV is missing: an mDNS answer may come late on a busy machine.
async function pick(tvIp) {
  const row = page.locator(`#setup-tvs li[data-ip="${tvIp}"]`);
  for (let i = 0; i < 3 && (i === 0 || await row.count() === 0); i++) {
    await page.click('#setup-find');
    await callEnded(page, 'setup-out');
  }
  assert.equal(await row.count(), 1, 'listed: ' + (await page.locator('#setup-tvs').textContent()));
  const text = await row.textContent();
  await row.locator('button').click();
  return text;
}

try {
  await check('hello with a current adb gives no warning', async () => {
    await page.goto('http://localhost:8765/');
    await page.fill('#code', code);
    await page.click('#hello');
    const r = await callEnded(page, 'hello-out');
    assert.match(r.all, /"adbVersion": "35.0.2-fake"/);
    assert.ok(await page.locator('#adb-warning').isHidden());
  });

  await check('a port-5555 TV: a refused connect shows its hint and advice; then connect and a first command', async () => {
    adbPlays([rule(['devices', '-l'], listing([])),
              rule(['connect', portAddr], `failed to connect to '${portAddr}': Connection refused\n`)]);
    const listed = await pick('10.80.7.30');
    assert.match(listed, /10\.80\.7\.30 \(port\)/);
    assert.equal(listed.match(/10\.80\.7\.30/g).length, 1, 'a TV without a name shows its address once: ' + listed);
    const failed = await result();
    assert.equal(failed.cls, 'failed');
    assert.match(failed.text, /\[refused\] Nothing on the TV accepts the connection/);
    const shown = await page.locator('#setup').innerText();
    assert.equal(shown.split('[refused]').length - 1, 1, 'the failure is shown once:\n' + shown);
    assert.ok(ran(['connect', portAddr]));
    assert.ok(await page.locator('#setup-code-row').isHidden(), 'no code asked for a port-5555 TV');

    adbPlays([rule(['devices', '-l'], listing([`${portAddr}        device product:p model:Port_TV transport_id:1`])),
              rule(['connect', portAddr], `connected to ${portAddr}\n`),
              rule(['-s', portAddr, 'shell', 'getprop ro.product.model'], 'Port_TV\n')]);
    await pick('10.80.7.30');
    const done = await result();
    assert.equal(done.cls, 'ok', done.text);
    assert.equal(done.text, `Ready: Port_TV answers as ${portAddr}.`);
    assert.ok(!adbRuns().some((a) => a[0] === 'pair'), 'no pairing');
  });

  await check('a pairing TV: only the code is asked; a wrong one says so; then pair, scan again for the connect ' +
              'address, wait for the prompt to be accepted, first command', async () => {
    adbPlays([rule(['devices', '-l'], listing([])),
              rule(['pair', pairingAddr, '000000'], 'Failed: Wrong password or connection was dropped.\n'),
              rule(['pair', pairingAddr, '123456'], `Successfully paired to ${pairingAddr} [guid=adb-salon-Q1w2E3]\n`),
              rule(['connect', connectAddr], `connected to ${connectAddr}\n`)]);
    const listed = await pick('10.80.7.31');
    assert.match(listed, /10\.80\.7\.31 \(pairing\)/, 'only the pairing service is announced yet');
    await page.waitForSelector('#setup-code-row', { state: 'visible' });
    assert.equal(await page.locator('#setup-code-row input').count(), 1, 'the code and nothing else');

    await page.fill('#setup-code', '000000');
    await page.click('#setup-pair');
    await waitStep('Not paired');
    assert.match((await steps()).join('\n'), /Not paired: Failed: Wrong password.*\[other\] Check the six-digit code/);
    assert.ok(await page.locator('#setup-code-row').isVisible(), 'the code may be typed again');

    // Wireless debugging announces its connect service now, as after pairing.
    // Once connected, and until the user accepts the prompt, adb lists the
    // TV as unauthorized.
    tv31.child.kill('SIGKILL');
    tv31 = await responder(['--pairing', 'adb-salon-Q1w2E3:37001', '--connect', 'adb-salon-Q1w2E3:41234']);
    const connected = join(work, 'connected');
    adbPlays([{ args: ['devices', '-l'], steps: [{ out: 'List of devices attached\n' },
                                                 { spawn: `[ ! -e ${connected} ] || echo '${connectAddr}       unauthorized transport_id:2'` },
                                                 { out: '\n' }] },
              rule(['pair', pairingAddr, '123456'], `Successfully paired to ${pairingAddr} [guid=adb-salon-Q1w2E3]\n`),
              { args: ['connect', connectAddr], steps: [{ spawn: `touch ${connected}` }, { out: `connected to ${connectAddr}\n` }] }]);
    await page.fill('#setup-code', '123456');
    await page.click('#setup-pair');
    await waitStep('Accept the prompt on the TV');
    const listings = () => adbRuns().filter((a) => a[0] === 'devices').length;
    const polls = listings();
    await until(() => listings() > polls + 1, 20000, 'the device list is polled while it waits');

    adbPlays([rule(['devices', '-l'], listing([`${connectAddr}       device product:s model:Salon_TV transport_id:2`])),
              rule(['-s', connectAddr, 'shell', 'getprop ro.product.model'], 'Salon_TV\n')]);
    const done = await result();
    assert.equal(done.cls, 'ok', done.text + '\n' + (await steps()).join('\n'));
    assert.equal(done.text, `Ready: Salon_TV answers as ${connectAddr}.`);
    const all = (await steps()).join('\n');
    assert.match(all, /not listed yet: scanning again \(1 of 3\)/);
    assert.match(all, new RegExp(`Connecting to ${connectAddr}`));
    assert.ok(ran(['pair', pairingAddr, '123456']));
    assert.ok(ran(['connect', connectAddr]));
    assert.ok(!ran(['connect', pairingAddr]), 'never connects to the pairing port');
    assert.equal(await page.inputValue('#addr'), '', 'no address was typed');
    await page.screenshot({ path: join(process.env.ARTIFACTS, 'setup.png'), fullPage: true });
  });

  await check('with an adb that cannot pair, a TV that offers only pairing is told at once, and no code is asked', async () => {
    // A second connector, whose adb is Debian's 29.
    const oldScenario = join(work, 'old-adb.json'), oldRecord = join(work, 'old-adb.jsonl');
    writeFileSync(oldScenario, JSON.stringify({ rules: [
      rule(['version'], 'Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\n'),
      rule(['devices', '-l'], listing([])), rule(['mdns', 'services'], 'adb: unknown command mdns\n', 1)] }));
    const old = start(process.env.CONNECTOR, ['-no-browser', '-adb', process.env.FAKE_ADB, '-port', '8767'],
                      { FAKE_ADB_SCENARIO: oldScenario, FAKE_ADB_RECORD: oldRecord });
    const oldCode = (await old.waitFor('Gotowe:')).match(/Session code: ([0-9a-f]{32})/)[1];
    tv31.child.kill('SIGKILL');
    tv31 = await responder(['--pairing', 'adb-salon-Q1w2E3:37001']);
    await page.fill('#base', 'http://127.0.0.1:8767');
    await page.fill('#code', oldCode);
    await page.click('#hello');
    await callEnded(page, 'hello-out');
    assert.ok(await page.locator('#adb-warning').isVisible(), 'the greeting warns');
    await pick('10.80.7.31');
    const r = await result();
    assert.equal(r.cls, 'failed', r.text);
    assert.match(r.text, /adb cannot pair .*Restart the connector while this PC is online/);
    assert.ok(await page.locator('#setup-code-row').isHidden(), 'no code is asked for');
    const oldRuns = readFileSync(oldRecord, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse);
    assert.ok(!oldRuns.some((a) => a[0] === 'pair' || a[0] === 'connect'), JSON.stringify(oldRuns));
    const shown = await page.locator('#setup').innerText();
    assert.equal(shown.split('adb cannot pair').length - 1, 1, 'the outcome is shown once:\n' + shown);
    await page.fill('#base', 'http://127.0.0.1:8766');
    await page.fill('#code', code);
  });

  await check('the development page\'s server says plainly when its port is taken', async () => {
    const r = spawnSync('node', [join(here, '../../web/serve.mjs'), '8765'], { encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 1);
    assert.match(r.stderr, /Port 8765 on 127\.0\.0\.1 is taken/);
    // The port it proposes is free, and never the connector's own 8766 (which runs here).
    const proposed = Number((r.stderr.match(/dev-page\.sh (\d+)/) || [])[1]);
    assert.ok(proposed > 0 && proposed !== 8766, r.stderr);
    const probe = createNetServer();
    await new Promise((resolve, reject) => { probe.once('error', reject); probe.listen(proposed, '127.0.0.1', resolve); });
    probe.close();
    assert.doesNotMatch(r.stderr + r.stdout, /^\s+at /m, 'no stack trace');
  });
} finally {
  await browser.close();
  pages.close();
  stopChildren();
}

finish();
