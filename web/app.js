// The development page: one function per route, every reply shown as it came.
'use strict';

const $ = (id) => document.getElementById(id);

async function call(path, body) {
  const headers = { 'X-Korvane-Pro': '1', 'X-Korvane-Session': $('code').value.trim() };
  const init = { method: body === undefined ? 'GET' : 'POST', headers };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let res;
  try {
    res = await fetch($('base').value.replace(/\/+$/, '') + path, init);
  } catch (e) {
    // The browser refused (CORS, preflight) or nothing listens.
    return { ok: false, text: 'network error: ' + e.message + ' (is the connector running, and is this origin allowed?)' };
  }
  const text = await res.text();
  let data = null;
  try { data = JSON.parse(text); } catch (_) { /* plain-text refusals */ }
  const shown = data ? JSON.stringify(data, null, 2) : text;
  return { ok: res.ok, status: res.status, data, text: 'HTTP ' + res.status + '\n' + shown };
}

function show(id, reply) {
  const el = $(id);
  el.textContent = reply.text;
  el.classList.toggle('error', !reply.ok);
}

const routes = {
  hello: () => call('/v1/hello').then((r) => show('hello-out', r)),
  devices: () => call('/v2/devices').then((r) => show('devices-out', r)),
  mdns: () => call('/v2/mdns').then((r) => show('devices-out', r)),
  release: () => call('/v2/release', {}).then((r) => show('devices-out', r)),
  connect: () => call('/v2/connect', { addr: $('addr').value }).then((r) => show('connect-out', r)),
  pair: () => call('/v2/pair', { addr: $('addr').value, code: $('paircode').value }).then((r) => show('connect-out', r)),
  disconnect: () => call('/v2/disconnect', { serial: $('serial').value }).then((r) => show('shell-out', r)),
  reboot: () => call('/v2/reboot', { serial: $('serial').value }).then((r) => show('shell-out', r)),
  shell: () => call('/v2/shell', { serial: $('serial').value, cmd: $('cmd').value, timeout: Number($('timeout').value) })
    .then((r) => show('shell-out', r)),
  scan: async () => {
    $('scan-out').textContent = 'scanning…';
    const r = await call('/v2/scan', {});
    show('scan-out', r);
    const body = $('scan-table').querySelector('tbody');
    body.textContent = '';
    for (const d of (r.data && r.data.devices) || []) {
      const row = body.insertRow();
      for (const key of ['addr', 'name', 'source', 'state']) row.insertCell().textContent = d[key] || '';
    }
  },
};

for (const [id, run] of Object.entries(routes)) $(id).addEventListener('click', run);
