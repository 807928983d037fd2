// What the browser tests share: child processes whose output they watch,
// named checks that report TAP-like lines, navigations that outlast a change
// of the network, and playwright-core.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { navigationsRepeated } from './navigate.mjs';

export { navigate } from './navigate.mjs';

const require = createRequire(process.env.NODE_PATH + '/');
const { chromium } = require('playwright-core');

// Debian's Chromium, headless, quiet; `args` are added to ours.
export function launchChromium(args = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', ...args],
  });
}

// Waits until the development page's call in output area `id` has ended;
// its class, its verdict line and all its text.
export async function callEnded(page, id) {
  await page.waitForFunction((i) => !document.getElementById(i).classList.contains('pending') &&
                                    document.getElementById(i).textContent.includes('→'), id, { timeout: 30000 });
  const area = page.locator('#' + id);
  return { cls: await area.getAttribute('class'), verdict: await area.locator('.verdict').textContent(),
           all: await area.textContent() };
}

const children = [];

// A child process; `env` is added to the test's own environment.
export function start(cmd, args, env = {}) {
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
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

export function stopChildren() {
  for (const c of children) c.kill('SIGKILL');
}

let failures = 0, checks = 0;
export async function check(name, fn) {
  checks++;
  try {
    await fn();
    console.log(`ok - ${name}`);
  } catch (e) {
    failures++;
    console.log(`not ok - ${name}\n  ${String(e.stack || e).split('\n').join('\n  ')}`);
  }
}

// Prints the tally and ends the process with its status.
export function finish() {
  console.log(`# navigations made again after a network change: ${navigationsRepeated()}`);
  console.log(`${checks - failures} passed, ${failures} failed`);
  process.exit(failures ? 1 : 0);
}
