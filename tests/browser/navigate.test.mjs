// The navigation retry on its own, with stand-ins for page.goto.
import { strict as assert } from 'node:assert';
import { test } from 'node:test';
import { navigate, navigationsRepeated } from './navigate.mjs';

const changed = () => new Error('page.goto: net::ERR_NETWORK_CHANGED at https://tv.korvane.example/');
// A stand-in that fails with the given errors in turn, then answers 'loaded'.
function failing(...errors) {
  const go = async () => {
    go.calls++;
    if (errors.length) throw errors.shift();
    return 'loaded';
  };
  go.calls = 0;
  return go;
}
const quiet = { pauseMs: 1, log: () => {} };

test('a network change is waited out and the navigation made again', async () => {
  const before = navigationsRepeated();
  const go = failing(changed(), changed());
  assert.equal(await navigate(go, quiet), 'loaded');
  assert.equal(go.calls, 3);
  assert.equal(navigationsRepeated() - before, 2);
});

test('a navigation that keeps meeting network changes fails after its tries', async () => {
  const go = failing(changed(), changed(), changed(), changed(), changed());
  await assert.rejects(navigate(go, { ...quiet, tries: 4 }), /ERR_NETWORK_CHANGED/);
  assert.equal(go.calls, 4);
});

test('any other failure fails at once', async () => {
  for (const e of [new Error('page.goto: net::ERR_CONNECTION_REFUSED at http://localhost:8765/'),
                   new Error('page.goto: Timeout 30000ms exceeded.'), 'not even an Error']) {
    const go = failing(e);
    await assert.rejects(navigate(go, quiet), (got) => got === e);
    assert.equal(go.calls, 1);
  }
});

test('a first navigation that works is made once', async () => {
  const go = failing();
  assert.equal(await navigate(go, quiet), 'loaded');
  assert.equal(go.calls, 1);
});
