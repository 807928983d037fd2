// The development page's set-up without typing an address, in a real browser:
// a scan, then one TV picked. The connector runs with the fake adb, whose
// scenario the test rewrites as the TV would change (the prompt accepted);
// the scan finds two TVs in the test LAN that run.sh made: the emulated
// device on 10.80.7.30:5555 (adb on port 5555), and on 10.80.7.31, added
// here to the same namespace, a real mDNS responder that announces pairing
// and, once "wireless debugging" is on, its connect service; after a
// "reboot", on another port. The fake adb's track-devices plays the live
// list: frames of four hex digits of length and a listing, held back until
// the test lets the change happen.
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
// One list of track-devices: its length in four hex digits, then the lines.
const frame = (lines) => {
  const body = lines.map((l) => l + '\n').join('');
  return Buffer.byteLength(body).toString(16).padStart(4, '0') + body;
};
// A track-devices run that tells `before`, waits until the file `gate`
// exists (at most 60 s), tells `after`, and stays, as adb's does. Each run
// writes its process id to `pids`.
const tracking = (before, gate, after, pids) => ({ args: ['track-devices', '-l'], steps: [
  { spawn: `echo $PPID >> ${pids}` }, { out: frame(before) },
  { spawn: `for i in $(seq 600); do [ -e ${gate} ] && break; sleep 0.1; done` },
  { out: frame(after) }, { sleep: 240 }] });
const pidsIn = (file) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean).map(Number) : []);
// A process that has ended (or is a zombie, ended but not yet reaped).
const ended = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch (_) {
    return true;
  }
};
adbPlays([rule(['devices', '-l'], listing([]))]);

let tv31 = await responder(['--pairing', 'adb-salon-Q1w2E3:37001']);
const connector = start(process.env.CONNECTOR, ['-no-browser', '-adb', process.env.FAKE_ADB],
                        { FAKE_ADB_SCENARIO: scenario, FAKE_ADB_RECORD: record });
const console_ = await connector.waitFor('Gotowe:');
const code = console_.match(/Session code: ([0-9a-f]{32})/)[1];

const pages = await serve(8765);
const browser = await launchChromium();
const page = await browser.newPage();
// The page's own calls, to tell the live list from a poll of the device list.
const calls = [];
page.on('request', (req) => calls.push({ path: new URL(req.url()).pathname, method: req.method(), body: req.postData() }));
const polls = () => calls.filter((c) => c.path === '/v2/devices').length;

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
              'address, wait on the live list for the prompt to be accepted, first command', async () => {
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
    const connected = join(work, 'connected'), accepted = join(work, 'accepted'), trackPids = join(work, 'track-pids');
    const ready = `${connectAddr}\tdevice product:s model:Salon_TV transport_id:2`;
    adbPlays([{ args: ['devices', '-l'], steps: [{ out: 'List of devices attached\n' },
                                                 { spawn: `[ ! -e ${connected} ] || echo '${connectAddr}       unauthorized transport_id:2'` },
                                                 { out: '\n' }] },
              rule(['pair', pairingAddr, '123456'], `Successfully paired to ${pairingAddr} [guid=adb-salon-Q1w2E3]\n`),
              { args: ['connect', connectAddr], steps: [{ spawn: `touch ${connected}` }, { out: `connected to ${connectAddr}\n` }] },
              tracking([`${connectAddr}\tunauthorized transport_id:2`], accepted, [ready], trackPids),
              rule(['-s', connectAddr, 'shell', 'getprop ro.product.model'], 'Salon_TV\n')]);
    await page.fill('#setup-code', '123456');
    await page.click('#setup-pair');
    await waitStep('Accept the prompt on the TV');
    const pollsBefore = polls();
    await until(() => ran(['track-devices', '-l']), 20000, 'the page opens the live list while it waits');
    // Long enough for a page that polls once a second to have polled.
    await new Promise((r) => setTimeout(r, 3000));
    assert.equal((await page.textContent('#setup-result')), '', 'still waiting for the prompt');
    // The user accepts: only the live list tells; the device list stays as it was.
    const t0 = Date.now();
    writeFileSync(accepted, '');
    await waitStep('Accepted on the TV');
    console.log(`# the acceptance reached the page ${Date.now() - t0} ms after adb's track-devices was let tell it`);
    const done = await result();
    assert.equal(done.cls, 'ok', done.text + '\n' + (await steps()).join('\n'));
    assert.equal(done.text, `Ready: Salon_TV answers as ${connectAddr}.`);
    assert.equal(polls(), pollsBefore, 'no poll of /v2/devices while waiting on the live list');
    // The set-up no longer follows the list: its stream, and with it adb's run, ends.
    const [trackPid] = pidsIn(trackPids);
    assert.ok(trackPid > 0, 'the track-devices run wrote its id');
    await until(() => ended(trackPid), 15000, 'the track-devices run ends when the set-up stops following');
    const all = (await steps()).join('\n');
    assert.match(all, /not listed yet: scanning again \(1 of 3\)/);
    assert.match(all, new RegExp(`Connecting to ${connectAddr}`));
    assert.ok(ran(['pair', pairingAddr, '123456']));
    assert.ok(ran(['connect', connectAddr]));
    assert.ok(!ran(['connect', pairingAddr]), 'never connects to the pairing port');
    assert.equal(await page.inputValue('#addr'), '', 'no address was typed');
    await page.screenshot({ path: join(process.env.ARTIFACTS, 'setup.png'), fullPage: true });
  });

  await check('the Devices view follows the live list without a click, and its stop ends the connector\'s adb run', async () => {
    const changed = join(work, 'changed'), trackPids = join(work, 'view-pids');
    const tv = `${connectAddr}\tdevice product:s model:Salon_TV transport_id:2`;
    const usb = 'R58M123ABC\tunauthorized usb:1-1 transport_id:4';
    adbPlays([rule(['devices', '-l'], listing([])), tracking([tv], changed, [tv, usb], trackPids)]);
    const pollsBefore = polls();
    await page.click('#devices-watch');
    const rows = () => page.locator('#devices-table tbody tr').allInnerTexts();
    await page.waitForFunction(() => document.querySelectorAll('#devices-table tbody tr').length === 1, null, { timeout: 20000 });
    assert.match((await rows())[0], /10\.80\.7\.31:41234\s+device\s+Salon TV\s+Wi-Fi/);
    writeFileSync(changed, '');
    await page.waitForFunction(() => document.querySelectorAll('#devices-table tbody tr').length === 2, null, { timeout: 20000 });
    assert.match((await rows())[1], /R58M123ABC\s+unauthorized\s+USB/);
    assert.match(await page.textContent('#live-status'), /Live: 2 device/);
    assert.equal(polls(), pollsBefore, 'the view polls nothing');
    assert.equal(calls.filter((c) => c.path === '/v2/devices/watch').length >= 1, true);

    await page.click('#devices-watch');
    const [trackPid] = pidsIn(trackPids);
    assert.ok(trackPid > 0, 'the track-devices run wrote its id');
    await until(() => ended(trackPid), 15000, 'the track-devices run ends when the view stops');
    assert.equal(await page.textContent('#devices-watch'), 'Watch live');
    assert.match(await page.textContent('#live-status'), /stopped/);
  });

  await check('a TV set up once is kept by its name and reconnected with one click after its port changed; ' +
              'when it does not announce itself, the page says what to do', async () => {
    const kept = JSON.parse(await page.evaluate(() => localStorage.getItem('korvane.tvs')));
    assert.deepEqual(kept.map((t) => [t.name, t.addr]), [['adb-salon-Q1w2E3', connectAddr]]);
    // The TV reboots: wireless debugging comes back with a new connect port.
    const newAddr = '10.80.7.31:42345';
    tv31.child.kill('SIGKILL');
    tv31 = await responder(['--connect', 'adb-salon-Q1w2E3:42345']);
    adbPlays([rule(['devices', '-l'], listing([`${newAddr}       device product:s model:Salon_TV transport_id:3`])),
              rule(['connect', newAddr], `connected to ${newAddr}\n`),
              rule(['connect', connectAddr], `failed to connect to '${connectAddr}': Connection refused\n`),
              rule(['-s', newAddr, 'shell', 'getprop ro.product.model'], 'Salon_TV\n')]);
    // What the page keeps outlives it.
    await page.reload();
    const connects = (to) => adbRuns().filter((a) => a[0] === 'connect' && a[1] === to).length;
    const oldConnects = connects(connectAddr);
    const again = page.locator('#setup-known li[data-name="adb-salon-Q1w2E3"] button', { hasText: 'Reconnect' });
    assert.equal(await again.textContent(), 'Reconnect adb-salon-Q1w2E3');
    await again.click();
    const done = await result();
    assert.equal(done.cls, 'ok', done.text + '\n' + (await steps()).join('\n'));
    assert.equal(done.text, `Ready: Salon_TV answers as ${newAddr}.`);
    assert.ok(ran(['connect', newAddr]), 'adb connected to the port announced now');
    assert.equal(connects(connectAddr), oldConnects, 'the old port is not tried');
    assert.deepEqual(calls.filter((c) => c.path === '/v2/connect').map((c) => JSON.parse(c.body)).at(-1),
                     { name: 'adb-salon-Q1w2E3' });
    const keptNow = JSON.parse(await page.evaluate(() => localStorage.getItem('korvane.tvs')));
    assert.deepEqual(keptNow.map((t) => [t.name, t.addr]), [['adb-salon-Q1w2E3', newAddr]], 'the new address is kept');

    // Wireless debugging is off after another reboot: nobody announces it.
    tv31.child.kill('SIGKILL');
    const before = adbRuns().filter((a) => a[0] === 'connect').length;
    await again.click();
    const lost = await result();
    assert.equal(lost.cls, 'failed', lost.text);
    assert.match(lost.text, /adb-salon-Q1w2E3.*\[not-announced\] .*turn wireless debugging on again .*a reboot turns it off/);
    assert.equal(adbRuns().filter((a) => a[0] === 'connect').length, before, 'adb does not run');
    assert.equal(await page.locator('#setup-known li').count(), 1, 'the TV stays kept for the next try');
    await page.screenshot({ path: join(process.env.ARTIFACTS, 'setup-reconnect.png'), fullPage: true });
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
