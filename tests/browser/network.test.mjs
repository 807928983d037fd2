// Chromium and a change of the network, as the browser tests meet it: a
// page load whose TLS handshake is under way when an address of the machine
// changes ends with net::ERR_NETWORK_CHANGED, and the tests' navigation helper
// makes it again. The handshake is held until the address has changed, so the
// change always lands inside it. Run by run.sh inside a network namespace,
// whose interface LAN_IF the test may change.
import { strict as assert } from 'node:assert';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from '../../web/serve.mjs';
import { check, finish, launchChromium, navigate } from './harness.mjs';
import { navigationsRepeated } from './navigate.mjs';

const work = mkdtempSync(join(tmpdir(), 'korvane-network-'));
const key = join(work, 'key.pem'), cert = join(work, 'cert.pem');
execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
                         '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
const page443 = await serve(8443, '127.0.0.1', { key: readFileSync(key), cert: readFileSync(cert) });

// In front of the page: the next connection, when `holdNext` is set, waits
// until `change` has run and for at most 20 s more before it is passed on.
let holdNext = null, connections = 0;
const front = net.createServer((client) => {
  connections++;
  client.on('error', () => {});
  const pass = () => {
    if (client.destroyed) return;
    const page = net.connect(8443, '127.0.0.1');
    page.on('error', () => client.destroy());
    client.pipe(page).pipe(client);
  };
  const change = holdNext;
  holdNext = null;
  if (!change) return pass();
  change();
  const t = setTimeout(pass, 20000);
  client.on('close', () => clearTimeout(t));
});
await new Promise((resolve) => front.listen(8444, '127.0.0.1', resolve));
const ip = (...args) => () => execFileSync('ip', args);
const url = 'https://127.0.0.1:8444/';

const browser = await launchChromium(['--ignore-certificate-errors']);
try {
  await check('a load whose handshake meets an address change fails with ERR_NETWORK_CHANGED', async () => {
    const page = await browser.newPage();
    holdNext = ip('addr', 'add', '10.80.9.2/24', 'dev', process.env.LAN_IF);
    await assert.rejects(page.goto(url), /net::ERR_NETWORK_CHANGED/);
    await page.close();
  });

  await check('the navigation helper makes that navigation again, and the page loads', async () => {
    const page = await browser.newPage();
    const before = navigationsRepeated(), connectionsBefore = connections;
    holdNext = ip('addr', 'del', '10.80.9.2/24', 'dev', process.env.LAN_IF);
    await navigate(() => page.goto(url));
    assert.equal(await page.title(), 'Korvane Pro Connector – development page');
    assert.equal(navigationsRepeated() - before, 1);
    assert.ok(connections - connectionsBefore >= 2, `${connections - connectionsBefore} connections`);
    await page.close();
  });
} finally {
  await browser.close();
  front.close();
  page443.close();
}

finish();
