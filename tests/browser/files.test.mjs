// The development page's file sections in a real browser: an APK chosen with
// the file input and installed with the upload's progress shown, a file sent
// and one fetched back as a download, and a screenshot shown as an image.
// The connector runs with the fake adb, which keeps what it was given and
// hands back files of the test's own, so the test compares bytes at both ends.
// Run by run.sh inside a network namespace.
import { strict as assert } from 'node:assert';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { serve } from '../../web/serve.mjs';
import { callEnded, check, finish, launchChromium, navigate, start, stopChildren } from './harness.mjs';

const work = mkdtempSync(join(tmpdir(), 'korvane-files-'));
const serial = '192.168.1.20:5555';
const scenario = join(work, 'scenario.json'), record = join(work, 'record.jsonl');
const listing = { args: ['devices', '-l'],
                  steps: [{ out: `List of devices attached\n${serial}        device product:p model:Salon_TV transport_id:3\n\n` }] };
// Written whole and renamed, so that a run never reads half a scenario.
function adbPlays(rules) {
  writeFileSync(scenario + '.new', JSON.stringify({ rules: [listing, ...rules] }));
  renameSync(scenario + '.new', scenario);
}
const adbRuns = () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []);
const runsOf = (verb) => adbRuns().filter((a) => a[0] === '-s' && a[2] === verb);

// A real PNG of `width` x `height` grey pixels.
function png(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const len = Buffer.alloc(4), sum = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits per sample, RGB
  const rows = Buffer.concat(Array.from({ length: height }, () => Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x80)])));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

// An APK starts as every ZIP does; a few MiB give the upload time to report progress.
const apk = join(work, 'salon-tv.apk');
writeFileSync(apk, Buffer.concat([Buffer.from('PK\x03\x04', 'latin1'), randomBytes(6 * 1024 * 1024)]));
const notApk = join(work, 'notes.apk');
writeFileSync(notApk, 'these are notes, not an app\n');
const screen = join(work, 'screen.png');
writeFileSync(screen, png(4, 3));
const installRule = (steps, exit = 0) => ({ args: ['-s', serial, 'install', '-r'], prefix: true, steps, exit });
const screencapRule = (steps, exit = 0) => ({ args: ['-s', serial, 'exec-out', 'screencap', '-p'], steps, exit });
adbPlays([]);

const connector = start(process.env.CONNECTOR, ['-no-browser', '-adb', process.env.FAKE_ADB],
                        { FAKE_ADB_SCENARIO: scenario, FAKE_ADB_RECORD: record });
const code = (await connector.waitFor('Gotowe:')).match(/Session code: ([0-9a-f]{32})/)[1];
const pages = await serve(8765);
const browser = await launchChromium();
const page = await browser.newPage();
const ended = (id) => callEnded(page, id);
const progress = (name) => page.evaluate((n) => {
  const bar = document.getElementById(n + '-progress');
  return { value: bar.value, max: bar.max };
}, name);

try {
  await navigate(() => page.goto('http://localhost:8765/'));
  await page.fill('#code', code);
  await page.fill('#serial', serial);

  await check('an APK chosen with the file input is installed: the progress reaches the file\'s size, the outcome ' +
              'says so, and adb got the very bytes', async () => {
    const kept = join(work, 'kept.apk');
    adbPlays([installRule([{ keep: 4, to: kept }, { out: 'Performing Streamed Install\nSuccess\n' }])]);
    await page.setInputFiles('#install-file', apk);
    await page.click('#install');
    const r = await ended('install-out');
    assert.equal(r.cls, 'out ok', r.all);
    assert.match(r.verdict, /POST \/v2\/install\?serial=192\.168\.1\.20%3A5555 → HTTP 200 in .*: Installed\./);
    assert.match(r.all, /Performing Streamed Install\\nSuccess/);
    const size = readFileSync(apk).length;
    assert.deepEqual(await progress('install'), { value: size, max: size });
    assert.match(await page.textContent('#install-percent'), new RegExp(`100 % of ${size} bytes sent`));
    const runs = runsOf('install');
    assert.equal(runs.length, 1, JSON.stringify(runs));
    assert.deepEqual(runs[0].slice(0, 4), ['-s', serial, 'install', '-r']);
    assert.ok(readFileSync(kept).equals(readFileSync(apk)), 'the bytes that reached adb are the chosen file\'s');
    await page.screenshot({ path: join(process.env.ARTIFACTS, 'files-install.png'), fullPage: true });
  });

  await check('an install that the device refuses shows the hint\'s advice, and adb\'s words below it', async () => {
    adbPlays([installRule([{ out: 'Performing Streamed Install\n' },
                           { err: 'adb: failed to install /tmp/x.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE: ' +
                                  'Downgrade detected: Update version code 3 is older than current 7]\n' }], 1)]);
    await page.setInputFiles('#install-file', apk);
    await page.click('#install');
    const r = await ended('install-out');
    assert.equal(r.cls, 'out failed', r.all);
    assert.match(r.verdict, /HTTP 200 .*adb failed: .*\[downgrade\] A newer version of this app is on the TV already/);
    assert.match(r.all, /INSTALL_FAILED_VERSION_DOWNGRADE/);
  });

  await check('a file that is not an APK is refused before adb runs, with the not-apk advice; without a file ' +
              'nothing is sent', async () => {
    const before = runsOf('install').length;
    await page.setInputFiles('#install-file', notApk);
    await page.click('#install');
    const r = await ended('install-out');
    assert.equal(r.cls, 'out failed', r.all);
    assert.match(r.verdict, /HTTP 400.*\[not-apk\] This file is not an Android app/);
    await page.setInputFiles('#install-file', []);
    const calls = await page.locator('#log li').count();
    await page.click('#install');
    assert.equal(await page.textContent('#install-out .verdict'), 'Choose an APK file first.');
    assert.equal(await page.locator('#log li').count(), calls, 'no call was made');
    assert.equal(runsOf('install').length, before, 'adb never ran');
  });

  await check('a file is sent to a device path with blanks and Polish letters, and fetched back as a download ' +
              'under its own name', async () => {
    const devicePath = '/sdcard/Download/zażółć notatki.txt';
    const sent = join(work, 'sent.txt'), kept = join(work, 'kept.txt'), onDevice = join(work, 'on-device.txt');
    writeFileSync(sent, 'sent from the page\n'.repeat(1000));
    writeFileSync(onDevice, Buffer.concat([randomBytes(70000), Buffer.from('\n')]));
    adbPlays([{ args: ['-s', serial, 'push'], prefix: true, steps: [{ keep: 3, to: kept }, { out: '1 file pushed.\n' }] },
              { args: ['-s', serial, 'pull'], prefix: true, steps: [{ fill: 4, from: onDevice }, { out: '1 file pulled.\n' }] }]);
    await page.setInputFiles('#push-file', sent);
    await page.fill('#push-path', devicePath);
    await page.click('#push');
    const p = await ended('push-out');
    assert.equal(p.cls, 'out ok', p.all);
    assert.match(p.verdict, /Sent\./);
    assert.deepEqual(await progress('push'), { value: readFileSync(sent).length, max: readFileSync(sent).length });
    assert.deepEqual(runsOf('push')[0].slice(0, 3), ['-s', serial, 'push']);
    assert.equal(runsOf('push')[0][4], devicePath, 'the path arrives decoded, whole');
    assert.ok(readFileSync(kept).equals(readFileSync(sent)));

    await page.fill('#pull-path', devicePath);
    const downloaded = page.waitForEvent('download', { timeout: 30000 });
    await page.click('#pull');
    const f = await ended('pull-out');
    assert.equal(f.cls, 'out ok', f.all);
    assert.match(f.verdict, new RegExp(`Fetched ${readFileSync(onDevice).length} bytes\\.`));
    const d = await downloaded;
    assert.equal(d.suggestedFilename(), 'zażółć notatki.txt');
    assert.ok(readFileSync(await d.path()).equals(readFileSync(onDevice)), 'the download holds the device\'s bytes');
    assert.equal(runsOf('pull')[0][3], devicePath);
  });

  await check('a fetch that fails is shown as text, with no download offered', async () => {
    adbPlays([{ args: ['-s', serial, 'pull'], prefix: true,
                steps: [{ err: "adb: error: failed to stat remote object '/sdcard/none': No such file or directory\n" }], exit: 1 }]);
    await page.fill('#pull-path', '/sdcard/none');
    await page.click('#pull');
    const f = await ended('pull-out');
    assert.equal(f.cls, 'out failed', f.all);
    assert.match(f.verdict, /adb failed: /);
    assert.match(f.all, /No such file or directory/);
    assert.ok(await page.locator('#pull-link').isHidden());
  });

  await check('a screenshot is shown as an image from a blob URL that is revoked once read', async () => {
    adbPlays([screencapRule([{ cat: screen }])]);
    await page.click('#screenshot');
    const r = await ended('screenshot-out');
    assert.equal(r.cls, 'out ok', r.all);
    assert.match(r.all, new RegExp(`image/png, ${readFileSync(screen).length} bytes`));
    await page.waitForFunction(() => document.getElementById('screenshot-img').naturalWidth > 0, null, { timeout: 10000 });
    const img = await page.evaluate(() => {
      const i = document.getElementById('screenshot-img');
      return { width: i.naturalWidth, height: i.naturalHeight, hidden: i.hidden, src: i.src };
    });
    assert.deepEqual({ width: img.width, height: img.height, hidden: img.hidden }, { width: 4, height: 3, hidden: false });
    assert.match(img.src, /^blob:/);
    const stillThere = await page.evaluate((src) => fetch(src).then(() => true, () => false), img.src);
    assert.equal(stillThere, false, 'the blob URL is revoked after the image read it');
    await page.screenshot({ path: join(process.env.ARTIFACTS, 'files-screenshot.png'), fullPage: true });
  });

  await check('a screenshot that fails says why in words and hides the image', async () => {
    adbPlays([screencapRule([{ err: `error: device '${serial}' not found\n` }], 1)]);
    await page.click('#screenshot');
    const r = await ended('screenshot-out');
    assert.equal(r.cls, 'out failed', r.all);
    assert.match(r.verdict, /\[not-found\] adb does not know this device/);
    assert.ok(await page.locator('#screenshot-img').isHidden());
  });
} finally {
  await browser.close();
  pages.close();
  stopChildren();
}

finish();
