// The development page: one function per route. Each call is numbered, shows
// that it is under way, and ends with a verdict in words above the reply as
// it came. The product page's authors may copy from here.
'use strict';

const $ = (id) => document.getElementById(id);
const CODE_KEY = 'korvane.sessionCode';
const BASE_KEY = 'korvane.base';

// The code lives in this tab's session storage (this origin only, never a
// cookie), so a reload keeps it and closing the tab forgets it.
function restoreSession() {
  $('code').value = sessionStorage.getItem(CODE_KEY) || '';
  $('base').value = sessionStorage.getItem(BASE_KEY) || $('base').value;
  $('code').addEventListener('input', () => sessionStorage.setItem(CODE_KEY, $('code').value.trim()));
  $('base').addEventListener('input', () => sessionStorage.setItem(BASE_KEY, $('base').value.trim()));
}

// What a reply means, in words. `kind` is 'ok' or 'failed'.
function verdict(path, reply) {
  const { status, data } = reply;
  if (status === 0) {
    // A public page that may not reach loopback looks like a connector that is not running.
    if (reply.access === 'denied') {
      return { kind: 'failed', words: 'No answer: ' + reply.networkError + '. The browser blocks this page from the ' +
        'connector: allow "Local network access" in the site settings (the icon left of the address), then try again.' };
    }
    return { kind: 'failed', words: 'No answer: ' + reply.networkError + '. Is the connector running on this address, ' +
      'and is this page\'s origin allowed?' + (reply.access === 'prompt'
        ? ' The browser may be asking for the Local Network Access permission: click Allow.' : '') };
  }
  if (status === 401) {
    return { kind: 'failed', words: 'Wrong or expired session code: type the code that the connector\'s console shows ' +
      'after "Session code:" (it changes at every start and lasts 8 hours).' };
  }
  if (status === 403) return { kind: 'failed', words: 'Refused: this page\'s origin is not allowed (or the marker header is missing).' };
  if (status === 502 && data && data.lost) {
    return { kind: 'failed', words: 'Device lost' + (data.state ? ' (adb lists it as ' + data.state + ')' : ' (adb no longer lists it)') +
      ': ' + (data.error || '') + '. Connect again.' };
  }
  if (status !== 200) return { kind: 'failed', words: 'Failed: HTTP ' + status + (data && data.error ? ': ' + data.error : '') };
  // A 200 reply may still carry the failure of the adb run.
  if (data && data.error) return { kind: 'failed', words: 'adb failed: ' + data.error };
  if (path === '/v1/hello' && data) {
    if (data.authenticated) return { kind: 'ok', words: 'Connector ' + data.version + ' runs; the session code is right (adb ' + data.adbVersion + ').' };
    return { kind: 'failed', words: $('code').value.trim()
      ? 'The connector runs, but the session code is wrong or expired: type the one its console shows.'
      : 'The connector runs. Type the session code from its console.' };
  }
  if (path === '/v2/connect' && data && !data.state) return { kind: 'failed', words: 'Not connected: ' + (data.out || 'adb said nothing') };
  if (path === '/v2/pair' && data && !data.ok) return { kind: 'failed', words: 'Not paired: ' + (data.out || 'adb said nothing') };
  if (path === '/v2/scan' && data && data.devices.length === 0) {
    return { kind: 'ok', words: data.subnets === 0 ? 'Nothing to search: this PC has no private IPv4 network.'
      : 'Nothing found on the ' + data.subnets + (data.subnets === 1 ? ' subnet' : ' subnets') + ' searched.' };
  }
  if (path === '/v2/scan' && data) {
    return { kind: 'ok', words: 'Found ' + data.devices.length + ' on ' + data.subnets + (data.subnets === 1 ? ' subnet' : ' subnets') + '.' };
  }
  return { kind: 'ok', words: 'Done.' };
}

// Chrome's Local Network Access permission for loopback addresses, or null
// where the browser does not know it (or the page is itself local).
async function loopbackAccess() {
  if (!window.isSecureContext || ['localhost', '127.0.0.1', '[::1]'].includes(location.hostname)) return null;
  try {
    return (await navigator.permissions.query({ name: 'loopback-network' })).state;
  } catch (_) {
    return null;
  }
}

let calls = 0;

// One call of the API, shown in the output area `outId` and in the call log.
async function call(outId, path, body) {
  const n = ++calls;
  const method = body === undefined ? 'GET' : 'POST';
  const headers = { 'X-Korvane-Pro': '1', 'X-Korvane-Session': $('code').value.trim() };
  const init = { method, headers };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const label = '#' + n + ' ' + method + ' ' + path;
  const out = $(outId);
  const entry = document.createElement('li');
  $('log').prepend(entry);
  const t0 = performance.now();
  const seconds = () => ((performance.now() - t0) / 1000).toFixed(1) + ' s';
  const showPending = () => {
    const text = label + ' … waiting ' + seconds();
    entry.textContent = text;
    entry.className = 'pending';
    // A newer call in the same area owns it.
    if (out.dataset.call === String(n)) out.querySelector('.verdict').textContent = text;
  };
  out.dataset.call = String(n);
  out.className = 'out pending';
  out.querySelector('.reply').textContent = '';
  showPending();
  const timer = setInterval(showPending, 250);

  let reply;
  try {
    const res = await fetch($('base').value.trim().replace(/\/+$/, '') + path, init);
    const text = await res.text();
    let data = null;
    try { data = JSON.parse(text); } catch (_) { /* plain-text refusals */ }
    reply = { status: res.status, data, text };
  } catch (e) {
    // The browser refused (CORS, preflight, Local Network Access) or nothing listens.
    reply = { status: 0, data: null, text: '', networkError: e.message, access: await loopbackAccess() };
  } finally {
    clearInterval(timer);
  }
  const v = verdict(path, reply);
  const summary = label + ' → ' + (reply.status ? 'HTTP ' + reply.status : 'no answer') + ' in ' + seconds() + ': ' + v.words;
  entry.textContent = summary;
  entry.className = v.kind;
  if (out.dataset.call === String(n)) {
    out.className = 'out ' + v.kind;
    out.querySelector('.verdict').textContent = summary;
    out.querySelector('.reply').textContent = reply.data ? JSON.stringify(reply.data, null, 2) : reply.text;
  }
  return reply;
}

// A table of records; clicking a row hands the record to `pick`.
function fillTable(id, records, columns, pick) {
  const body = $(id).querySelector('tbody');
  body.textContent = '';
  for (const r of records) {
    const row = body.insertRow();
    for (const col of columns) row.insertCell().textContent = col(r);
    row.title = 'Click to use this one';
    row.addEventListener('click', () => pick(r));
  }
  $(id).hidden = records.length === 0;
}

function useSerial(serial) {
  $('serial').value = serial;
  $('serial').focus();
}

const routes = {
  hello: () => call('hello-out', '/v1/hello'),
  devices: async () => {
    const r = await call('devices-out', '/v2/devices');
    const list = (r.data && r.data.devices) || [];
    fillTable('devices-table', list, [(d) => d.serial, (d) => d.state, (d) => (d.info.model || '').replace(/_/g, ' '),
                                      (d) => (d.wifi ? 'Wi-Fi' : 'USB')], (d) => useSerial(d.serial));
  },
  mdns: () => call('devices-out', '/v2/mdns'),
  release: () => call('devices-out', '/v2/release', {}),
  connect: () => call('connect-out', '/v2/connect', { addr: $('addr').value }),
  pair: () => call('connect-out', '/v2/pair', { addr: $('addr').value, code: $('paircode').value }),
  disconnect: () => call('shell-out', '/v2/disconnect', { serial: $('serial').value }),
  reboot: () => call('shell-out', '/v2/reboot', { serial: $('serial').value }),
  shell: () => call('shell-out', '/v2/shell', { serial: $('serial').value, cmd: $('cmd').value, timeout: Number($('timeout').value) }),
  scan: async () => {
    const r = await call('scan-out', '/v2/scan', {});
    const list = (r.data && r.data.devices) || [];
    fillTable('scan-table', list, [(d) => d.addr, (d) => d.name, (d) => d.source, (d) => d.state || ''], (d) => {
      $('addr').value = d.addr;
      if (d.source === 'connected') useSerial(d.addr);
    });
  },
};

restoreSession();
for (const [id, run] of Object.entries(routes)) $(id).addEventListener('click', run);
