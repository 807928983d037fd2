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

// What to tell the user for each "hint" of a failed call (docs/api.md).
const ADVICE = {
  unauthorized: 'Accept the prompt on the TV: "Allow USB debugging?" (tick "Always allow from this computer"), then try again.',
  offline: 'The TV does not answer: wake it, check that it is on the same network, then connect again.',
  'not-found': 'adb does not know this device: connect to it first (scan, then pick it).',
  refused: 'Nothing on the TV accepts the connection: turn on network (wireless) debugging in its developer options, and check the port.',
  'not-announced': 'The TV does not announce itself: turn wireless debugging on again in its developer options ' +
    '(a reboot turns it off), then try again.',
  unreachable: 'The address cannot be reached: check that the TV is on and in the same network as this PC, and the address.',
  timeout: 'The device took too long: try again (for a shell command, with a longer time limit).',
  'adb-too-old': 'This adb is older than Platform-Tools 30 and cannot pair or list mDNS services: restart the connector ' +
    'while this PC is online and without -adb (it then downloads current Platform-Tools), or start it with -adb and a newer adb.',
  'output-cut': 'The command printed more than 64 MiB and was stopped: ask for less (filter on the device).',
  other: 'adb failed: see its words below.',
  // The package manager's own refusals of an install.
  downgrade: 'A newer version of this app is on the TV already: uninstall it there first (its data goes with it), or install a newer build.',
  'no-space': 'The TV has not enough free storage for this app: remove apps or files on it, then try again.',
  'not-apk': 'This file is not an Android app (APK), or it is damaged or unsigned: choose the right .apk file.',
  'signature-mismatch': 'The app on the TV was signed by someone else: uninstall it there first (its data goes with it), then install again.',
  incompatible: 'This app cannot run on this TV: it needs a newer Android, or was built for another processor.',
  'refused-by-device': 'The TV refused the app: allow installing over adb in its developer options (or accept its prompt), then try again.',
};
const PAIR_ADVICE = 'Check the six-digit code; it changes each time the TV shows it.';

// A text ended by one full stop.
const sentence = (text) => text.replace(/[\s.]+$/, '') + '.';

// The advice for a reply's hint; `path` picks the words where a route needs its own.
function advice(path, hint) {
  if (!hint) return '';
  if (path === '/v2/pair' && hint === 'other') return '[other] ' + PAIR_ADVICE;
  return '[' + hint + '] ' + (ADVICE[hint] || ADVICE.other);
}

// The greeting says what the connector's adb can do: pairing and mDNS came
// with Platform-Tools 30 ("29.0.6-debian" lacks them).
function showAdbWarning(hello) {
  const w = $('adb-warning');
  w.hidden = hello.canPair !== false;
  w.textContent = w.hidden ? '' : 'adb ' + hello.adbVersion + ' is older than Platform-Tools 30: pairing and the mDNS list ' +
    'will not work, and only TVs on port 5555 can be set up. ' + ADVICE['adb-too-old'];
}

// What the page tells the user when a file route refuses the input (docs/api.md).
const LIMIT_ADVICE = {
  411: 'The upload did not say its length: send the file as a File or Blob.',
  413: 'The file is larger than 4 GiB, more than the connector takes.',
  503: 'The connector is busy (at most two uploads at once): wait until one ends, then try again.',
  507: 'This PC has not enough free space for the file (its size plus 64 MiB): free some, then try again.',
};
const PATH_RULE = 'The device path must be absolute (begin with /), on one line, at most 1024 bytes.';
const FILE_ROUTES = ['/v2/install', '/v2/push', '/v2/pull', '/v2/screenshot'];

// What a file route's success says, in words.
function fileDone(route, reply) {
  if (route === '/v2/install') return 'Installed.';
  if (route === '/v2/push') return 'Sent.';
  if (route === '/v2/pull') return 'Fetched ' + reply.blob.size + ' bytes.';
  return 'Screenshot of ' + reply.blob.size + ' bytes.';
}

// What a reply means, in words. `kind` is 'ok' or 'failed'. `path` may carry
// a query string.
function verdict(path, reply) {
  const { status, data } = reply;
  path = path.split('?')[0];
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
      sentence(': ' + (data.error || '')) + ' ' + advice(path, data.hint || 'offline') };
  }
  if (status !== 200) {
    const limit = FILE_ROUTES.includes(path) && !(data && data.hint)
      ? LIMIT_ADVICE[status] || (status === 400 && ['/v2/push', '/v2/pull'].includes(path) ? PATH_RULE : '') : '';
    return { kind: 'failed', words: 'Failed: HTTP ' + status + (data && data.error ? ': ' + data.error : '') +
      (data && data.hint ? '. ' + advice(path, data.hint) : '') + (limit ? '. ' + limit : '') };
  }
  // By name: nobody announced the TV, and adb did not run.
  if (path === '/v2/connect' && data && data.hint === 'not-announced') {
    return { kind: 'failed', words: sentence('Not found on the network: ' + (data.error || 'not announced')) + ' ' +
      advice(path, data.hint) };
  }
  // A 200 reply may still carry the failure of the adb run.
  if (data && data.error) return { kind: 'failed', words: sentence('adb failed: ' + data.error) + ' ' + advice(path, data.hint) };
  if (path === '/v1/hello' && data) {
    if (data.authenticated) return { kind: 'ok', words: 'Connector ' + data.version + ' runs; the session code is right (adb ' + data.adbVersion + ').' };
    return { kind: 'failed', words: $('code').value.trim()
      ? 'The connector runs, but the session code is wrong or expired: type the one its console shows.'
      : 'The connector runs. Type the session code from its console.' };
  }
  if (path === '/v2/connect' && data && data.state === 'device' && data.addr) {
    return { kind: 'ok', words: 'Connected: the TV announced ' + data.addr + '.' };
  }
  if (path === '/v2/connect' && data && data.state !== 'device') {
    return { kind: 'failed', words: (data.state ? 'Not ready (' + data.state + ')' : 'Not connected') + ': ' +
      sentence(data.out || 'adb said nothing') + ' ' + advice(path, data.hint) };
  }
  if (path === '/v2/pair' && data && !data.ok) {
    return { kind: 'failed', words: sentence('Not paired: ' + (data.out || 'adb said nothing')) + ' ' + advice(path, data.hint) };
  }
  // Reboot and disconnect end well even when adb did not know the device.
  if (data && data.hint) return { kind: 'failed', words: sentence('Nothing happened: ' + (data.out || 'adb said nothing')) + ' ' + advice(path, data.hint) };
  if (path === '/v2/scan' && data && data.devices.length === 0) {
    return { kind: 'ok', words: data.subnets === 0 ? 'Nothing to search: this PC has no private IPv4 network.'
      : 'Nothing found on the ' + data.subnets + (data.subnets === 1 ? ' subnet' : ' subnets') + ' searched.' };
  }
  if (path === '/v2/scan' && data) {
    return { kind: 'ok', words: 'Found ' + data.devices.length + ' on ' + data.subnets + (data.subnets === 1 ? ' subnet' : ' subnets') + '.' };
  }
  if (FILE_ROUTES.includes(path)) return { kind: 'ok', words: fileDone(path, reply) };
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

const apiUrl = (path) => $('base').value.trim().replace(/\/+$/, '') + path;
// The page marker and the session code, on every call.
const apiHeaders = () => ({ 'X-Korvane-Pro': '1', 'X-Korvane-Session': $('code').value.trim() });

// A reply whose body is JSON, or the plain text of a refusal.
async function jsonReply(res) {
  const text = await res.text();
  let data = null;
  try { data = JSON.parse(text); } catch (_) { /* plain-text refusals */ }
  return { status: res.status, data, text };
}

// The browser refused (CORS, preflight, Local Network Access) or nothing listens.
async function noAnswer(e) {
  return { status: 0, data: null, text: '', networkError: e.message, access: await loopbackAccess() };
}

// A new call: numbered, shown as under way in the output area `outId` and in
// the call log. The function it returns ends it with its reply and hands the
// reply back; a file's bytes are shown as their type and size.
function startCall(outId, method, path) {
  const n = ++calls;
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
  return (reply) => {
    clearInterval(timer);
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
  };
}

// One call of the API, shown in the output area `outId` and in the call log.
async function call(outId, path, body) {
  const method = body === undefined ? 'GET' : 'POST';
  const headers = apiHeaders();
  const init = { method, headers };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const end = startCall(outId, method, path);
  let reply;
  try {
    reply = await jsonReply(await fetch(apiUrl(path), init));
  } catch (e) {
    reply = await noAnswer(e);
  }
  return end(reply);
}

// The live device list (/v2/devices/watch): a streamed reply of events, each
// ended by a blank line. EventSource cannot send the marker and the session
// code, so fetch reads it. `onEvent` gets each event's name and data;
// comment lines (": keep-alive") are skipped. Ends when the stream does.
async function readEvents(res, onEvent) {
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffer += decoder.decode(value, { stream: true });
    let end;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      const event = { name: 'message', data: [] };
      for (const line of block.split('\n')) {
        if (line === '' || line.startsWith(':')) continue;
        const colon = line.indexOf(':');
        const field = colon < 0 ? line : line.slice(0, colon);
        const text = colon < 0 ? '' : line.slice(colon + 1).replace(/^ /, '');
        if (field === 'event') event.name = text;
        if (field === 'data') event.data.push(text);
      }
      if (event.data.length) onEvent(event.name, event.data.join('\n'));
    }
  }
}

// One stream for the whole page, shared by all that follow the list: the
// connector takes four at most, for all pages together. It opens with the
// first follower and is stopped (its fetch aborted, which ends the
// connector's adb run) when the last one leaves.
const LIVE = { reopenMs: 2000 };
const live = { followers: new Set(), stop: null, devices: null, events: 0 };

function liveStatus(text, kind = '') {
  $('live-status').textContent = text;
  $('live-status').className = kind;
}

// Follows the list: `f.list(devices)` with each list, the first one as it
// is now; `f.failed(reply)` once when the stream cannot be had (busy, no
// connector), after which `f` is no longer followed. Never calls back
// before it has returned. Returns the function that stops following.
function followDevices(f) {
  live.followers.add(f);
  if (!live.stop) openLive();
  else if (live.devices) setTimeout(() => live.followers.has(f) && f.list(live.devices));
  return () => {
    live.followers.delete(f);
    if (live.followers.size === 0 && live.stop) {
      live.stop.abort();
      live.stop = null;
      live.devices = null;
      liveStatus('Live list stopped.');
    }
  };
}

async function openLive() {
  const stop = new AbortController();
  live.stop = stop;
  const entry = document.createElement('li');
  $('log').prepend(entry);
  const n = ++calls;
  const show = (text, kind) => { entry.textContent = '#' + n + ' GET /v2/devices/watch → ' + text; entry.className = kind; };
  while (!stop.signal.aborted) {
    show('opening…', 'pending');
    let res;
    try {
      res = await fetch(apiUrl('/v2/devices/watch'), { headers: apiHeaders(), signal: stop.signal });
    } catch (e) {
      if (stop.signal.aborted) break;
      return liveFailed(stop, await noAnswer(e), show);
    }
    if (res.status !== 200) return liveFailed(stop, await jsonReply(res), show);
    let reopen = false;
    try {
      await readEvents(res, (name, data) => {
        if (name === 'reopen') return (reopen = true);
        live.devices = JSON.parse(data).devices;
        live.events++;
        show('HTTP 200, live: ' + live.devices.length + ' device(s), event ' + live.events, 'ok');
        liveStatus('Live: ' + live.devices.length + ' device(s), updated ' + new Date().toLocaleTimeString() + '.', 'ok');
        for (const f of [...live.followers]) f.list(live.devices);
      });
    } catch (_) {
      // Aborted, or the connection broke: the loop decides.
    }
    if (stop.signal.aborted) break;
    // After its hour the connector asks to be asked again; a stream that
    // ended otherwise (adb's server stopped) is opened again after a pause.
    show(reopen ? 'reopened after its hour' : 'ended; opening again', 'pending');
    if (!reopen) await sleep(LIVE.reopenMs);
  }
  show('stopped (' + live.events + ' events)', 'ok');
}

function liveFailed(stop, reply, show) {
  const v = verdict('/v2/devices/watch', reply);
  show((reply.status ? 'HTTP ' + reply.status : 'no answer') + ': ' + v.words, 'failed');
  liveStatus('No live list: ' + v.words, 'failed');
  if (live.stop === stop) {
    live.stop = null;
    live.devices = null;
  }
  const followers = [...live.followers];
  live.followers.clear();
  for (const f of followers) f.failed(reply);
}

// The Devices section's table, fed by the live list while it is watched.
const devicesView = { unfollow: null };

function showDevices(list) {
  fillTable('devices-table', list, [(d) => d.serial, (d) => d.state, (d) => (d.info.model || '').replace(/_/g, ' '),
                                    (d) => (d.wifi ? 'Wi-Fi' : 'USB')], (d) => useSerial(d.serial));
}

function toggleDevicesView() {
  const button = $('devices-watch');
  if (devicesView.unfollow) {
    devicesView.unfollow();
    devicesView.unfollow = null;
    button.textContent = 'Watch live';
    return;
  }
  button.textContent = 'Stop watching';
  liveStatus('Opening the live list…', 'pending');
  devicesView.unfollow = followDevices({
    list: showDevices,
    failed: () => {
      devicesView.unfollow = null;
      button.textContent = 'Watch live';
    },
  });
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

// Files: install, send, fetch and screenshot, on the device of the serial
// typed for the shell. Their parameters travel in the query string, the body
// is the file itself.
const query = (params) => '?' + Object.entries(params).map(([k, v]) => k + '=' + encodeURIComponent(v)).join('&');
const serialNow = () => $('serial').value.trim();

// Ends a call that never left the page: the input is missing.
function notSent(outId, words) {
  const out = $(outId);
  delete out.dataset.call;
  out.className = 'out failed';
  out.querySelector('.verdict').textContent = words;
  out.querySelector('.reply').textContent = '';
}

// `file` as the body of a POST to `path`, by XMLHttpRequest: fetch reports
// no upload progress. The <progress> `name`-progress follows the bytes sent.
function upload(outId, path, file, name) {
  const bar = $(name + '-progress'), percent = $(name + '-percent');
  bar.max = Math.max(file.size, 1);
  bar.value = 0;
  percent.textContent = '';
  const end = startCall(outId, 'POST', path);
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', apiUrl(path));
    for (const [k, v] of Object.entries(apiHeaders())) xhr.setRequestHeader(k, v);
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    xhr.upload.addEventListener('progress', (e) => {
      if (!e.lengthComputable) return;
      bar.max = Math.max(e.total, 1);
      bar.value = e.loaded;
      percent.textContent = Math.floor((100 * e.loaded) / bar.max) + ' % of ' + e.total + ' bytes sent' +
        (e.loaded === e.total ? '; adb is at work…' : '');
    });
    xhr.addEventListener('load', () => {
      percent.textContent = percent.textContent.replace(/; adb is at work…$/, '');
      let data = null;
      try { data = JSON.parse(xhr.responseText); } catch (_) { /* plain-text refusals */ }
      resolve(end({ status: xhr.status, data, text: xhr.responseText }));
    });
    // No status: the browser refused, nothing listens, or the connection broke.
    xhr.addEventListener('error', async () => resolve(end(await noAnswer(new Error('the upload failed')))));
    // A File body gives the browser its length for Content-Length.
    xhr.send(file);
  });
}

// A GET whose reply is a file's bytes, or JSON when it failed: the
// Content-Type tells them apart.
async function download(outId, path) {
  const end = startCall(outId, 'GET', path);
  try {
    const res = await fetch(apiUrl(path), { headers: apiHeaders() });
    if (res.status !== 200 || (res.headers.get('Content-Type') || '').startsWith('application/json')) {
      return end(await jsonReply(res));
    }
    const blob = await res.blob();
    return end({ status: res.status, data: null, blob, text: (blob.type || 'no type') + ', ' + blob.size + ' bytes' });
  } catch (e) {
    return end(await noAnswer(e));
  }
}

async function installApp() {
  const file = $('install-file').files[0];
  if (!file) return notSent('install-out', 'Choose an APK file first.');
  await upload('install-out', '/v2/install' + query({ serial: serialNow() }), file, 'install');
}

async function sendFile() {
  const file = $('push-file').files[0];
  if (!file) return notSent('push-out', 'Choose a file first.');
  await upload('push-out', '/v2/push' + query({ serial: serialNow(), path: $('push-path').value.trim() }), file, 'push');
}

// The last name of a device path, for the saved file.
const baseName = (path) => path.split('/').filter(Boolean).pop() || 'file';

// The fetched bytes are saved under the file's own name through a blob URL,
// which lives until the next fetch replaces it (the link saves them again).
async function fetchFile() {
  const path = $('pull-path').value.trim();
  const r = await download('pull-out', '/v2/pull' + query({ serial: serialNow(), path }));
  const link = $('pull-link');
  if (link.getAttribute('href')) URL.revokeObjectURL(link.href);
  link.removeAttribute('href');
  link.hidden = !r.blob;
  if (!r.blob) return;
  link.href = URL.createObjectURL(r.blob);
  link.download = baseName(path);
  link.textContent = 'Save ' + link.download + ' again';
  link.click();
}

// The image holds its blob URL only until it has read it.
async function takeScreenshot() {
  const img = $('screenshot-img');
  const r = await download('screenshot-out', '/v2/screenshot' + query({ serial: serialNow() }));
  img.hidden = !r.blob;
  if (!r.blob) return img.removeAttribute('src');
  const url = URL.createObjectURL(r.blob);
  img.onload = () => URL.revokeObjectURL(url);
  img.onerror = () => {
    URL.revokeObjectURL(url);
    img.hidden = true;
    notSent('screenshot-out', 'The reply is not an image that this browser can show (' + r.text + ').');
  };
  img.src = url;
}

const routes = {
  hello: async () => {
    const r = await call('hello-out', '/v1/hello');
    if (r.data && r.data.authenticated) showAdbWarning(r.data);
  },
  'devices-watch': toggleDevicesView,
  devices: async () => {
    const r = await call('devices-out', '/v2/devices');
    showDevices((r.data && r.data.devices) || []);
  },
  mdns: () => call('devices-out', '/v2/mdns'),
  release: () => call('devices-out', '/v2/release', {}),
  connect: () => call('connect-out', '/v2/connect', { addr: $('addr').value }),
  'connect-by-name': () => call('connect-out', '/v2/connect', { name: $('connect-name').value }),
  pair: () => call('connect-out', '/v2/pair', { addr: $('addr').value, code: $('paircode').value }),
  disconnect: () => call('shell-out', '/v2/disconnect', { serial: $('serial').value }),
  reboot: () => call('shell-out', '/v2/reboot', { serial: $('serial').value }),
  shell: () => call('shell-out', '/v2/shell', { serial: $('serial').value, cmd: $('cmd').value, timeout: Number($('timeout').value) }),
  install: installApp,
  push: sendFile,
  pull: fetchFile,
  screenshot: takeScreenshot,
  scan: async () => {
    const r = await call('scan-out', '/v2/scan', {});
    const list = (r.data && r.data.devices) || [];
    fillTable('scan-table', list, [(d) => d.addr, (d) => d.name, (d) => d.source, (d) => d.state || ''], (d) => {
      $('addr').value = d.addr;
      if (d.source === 'mdns') $('connect-name').value = d.name;
      if (d.source === 'connected') useSerial(d.addr);
    });
  },
};


// Set-up without typing an address, the model for the product page: from a
// scan result to a first command. A TV is every scan result of one IP: a
// `pairing` entry (its pairing dialog is open), an `mdns` connect entry
// (wireless debugging), a `port` entry (adb on 5555), a `connected` one.
// A responder holds back an answer it has just sent: rescans wait 2 s.
const SETUP = { rescans: 3, rescanMs: 2000, authorizeSeconds: 60, pollMs: 1000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function tvsOf(devices) {
  const byIp = new Map();
  for (const d of devices) {
    if (!byIp.has(d.ip)) byIp.set(d.ip, { ip: d.ip, entries: [] });
    byIp.get(d.ip).entries.push(d);
  }
  const tvs = [...byIp.values()];
  // A Cast or model name says more than an mDNS instance name.
  for (const tv of tvs) {
    const named = ['connected', 'port', 'mdns', 'pairing'].map((s) => entryOf(tv, s)).find((d) => d && d.name);
    tv.name = named ? named.name : '';
  }
  return tvs;
}

// A TV as the user reads it: its name and address, or the address alone.
const tvLabel = (tv) => (tv.name ? tv.name + ' – ' + tv.ip : tv.ip);

const CANNOT_PAIR = 'This connector\'s adb cannot pair (it is older than Platform-Tools 30), and this TV offers only ' +
  'pairing. Restart the connector while this PC is online and without -adb: it then downloads current Platform-Tools. ' +
  'Or turn on adb over the network on port 5555 on the TV, and find it again.';

function entryOf(tv, source) {
  return tv && tv.entries.find((d) => d.source === source);
}

// The set-up's state: one set-up at a time, and the pairing offer whose code
// is awaited.
const setup = { running: false, pairing: null };

function setupStep(text, kind = '') {
  const li = document.createElement('li');
  li.textContent = text;
  li.className = kind;
  $('setup-steps').append(li);
  return li;
}

// The outcome, shown once: below the steps, not as one more of them.
function setupFinish(kind, text) {
  $('setup-result').className = kind;
  $('setup-result').textContent = text;
  setup.running = false;
}

async function scanTvs() {
  const r = await call('setup-out', '/v2/scan', {});
  return r.status === 200 && r.data ? tvsOf(r.data.devices) : null;
}

async function firstCommand(serial) {
  setupStep('Asking the TV for its model…');
  const r = await call('setup-out', '/v2/shell', { serial, cmd: 'getprop ro.product.model', timeout: 15 });
  if (r.status !== 200 || !r.data || r.data.error) {
    return setupFinish('failed', 'The first command failed: ' + verdict('/v2/shell', r).words);
  }
  setupFinish('ok', 'Ready: ' + (r.data.out.trim() || 'the TV') + ' answers as ' + serial + '.');
}

const PROMPT = 'Accept the prompt on the TV: "Allow USB debugging?" (tick "Always allow from this computer"). ';
const stateIn = (devices, serial) => {
  const dev = (devices || []).find((x) => x.serial === serial);
  return dev ? dev.state : '';
};

// Waits on the live list until `serial` is a `device`, at most until
// `until`: 'device', 'timeout', or 'no-stream' when the list cannot be had.
function awaitOnLiveList(serial, until, waiting) {
  return new Promise((resolve) => {
    let unfollow = null;
    const tell = () => {
      waiting.textContent = PROMPT + 'Waiting for it on the live device list, ' +
        Math.max(0, Math.ceil((until - Date.now()) / 1000)) + ' s left…';
    };
    const done = (how) => {
      clearInterval(timer);
      if (unfollow) unfollow();
      unfollow = () => {};
      resolve(how);
    };
    const timer = setInterval(() => (Date.now() >= until ? done('timeout') : tell()), 250);
    tell();
    unfollow = followDevices({
      list: (devices) => stateIn(devices, serial) === 'device' && done('device'),
      failed: () => { unfollow = () => {}; done('no-stream'); },
    });
  });
}

// Waits while the TV asks its user to allow this PC: on the live list, or
// by polling the device list when no stream can be had (four are open).
async function authorized(serial) {
  const waiting = setupStep('', 'pending');
  const until = Date.now() + SETUP.authorizeSeconds * 1000;
  let state = await awaitOnLiveList(serial, until, waiting);
  if (state === 'no-stream') setupStep('The live device list is not available: asking for the list every second.');
  while (state === 'no-stream' || (state !== 'device' && state !== 'timeout' && Date.now() < until)) {
    waiting.textContent = PROMPT + 'Waiting for it, ' + Math.ceil((until - Date.now()) / 1000) + ' s left…';
    await sleep(SETUP.pollMs);
    const d = await call('setup-out', '/v2/devices');
    state = stateIn(d.data && d.data.devices, serial);
    if (state !== 'device' && Date.now() >= until) state = 'timeout';
  }
  waiting.className = state === 'device' ? 'ok' : 'failed';
  if (state === 'device') waiting.textContent = 'Accepted on the TV: this PC may debug it now.';
  return state === 'device';
}

// Where to connect: after pairing only the announced connect entry will do;
// port 5555 needs no pairing. A TV announces it a moment after pairing, so it
// is scanned for again.
async function connectTarget(tv, paired) {
  const pick = (t) => entryOf(t, 'mdns') || entryOf(t, 'connected') || (!paired && entryOf(t, 'port'));
  let target = pick(tv);
  for (let i = 1; !target && i <= SETUP.rescans; i++) {
    setupStep('The TV\'s connect address is not listed yet: scanning again (' + i + ' of ' + SETUP.rescans + ')…');
    await sleep(SETUP.rescanMs);
    target = pick((await scanTvs() || []).find((t) => t.ip === tv.ip));
  }
  return target;
}

async function connectTo(tv, paired) {
  const target = await connectTarget(tv, paired);
  if (!target) {
    return setupFinish('failed', 'The TV does not announce where to connect: check that wireless debugging is on ' +
      'and the TV is in the same network, then try again.');
  }
  setupStep('Connecting to ' + target.addr + '…');
  const r = await call('setup-out', '/v2/connect', { addr: target.addr });
  // After pairing only the announced connect entry is connected to: its
  // instance name finds the TV again after its port changed.
  const mdns = target.source === 'mdns' ? target : entryOf(tv, 'mdns');
  return connected(r, mdns && mdns.name ? { name: mdns.name, label: tv.name || mdns.name } : null);
}

// What a connect answered: a ready TV (or one whose user accepts the prompt)
// is kept under `known` for a reconnect by name, then asked for its model.
async function connected(r, known) {
  if (r.status !== 200 || !r.data) return setupFinish('failed', 'Not connected: ' + verdict('/v2/connect', r).words);
  if (r.data.hint === 'not-announced') {
    return setupFinish('failed', 'Nobody on the network answered for ' + known.name + ' within 1.5 s. ' +
      advice('/v2/connect', 'not-announced'));
  }
  const serial = r.data.serial;
  if (r.data.state === 'unauthorized' || (r.data.state !== 'device' && r.data.hint === 'unauthorized')) {
    if (!await authorized(serial)) {
      return setupFinish('failed', 'The TV did not allow this PC within ' + SETUP.authorizeSeconds + ' s. ' +
        advice('/v2/connect', 'unauthorized'));
    }
  } else if (r.data.state !== 'device') {
    return setupFinish('failed', verdict('/v2/connect', r).words);
  }
  setupStep('Connected as ' + serial + (r.data.addr ? ', where the TV announced itself' : '') + '.', 'ok');
  if (known) rememberTv({ ...known, addr: r.data.addr || serial });
  return firstCommand(serial);
}

// TVs set up before, by their mDNS service instance name, in this origin's
// own storage (never a cookie; no code or key is kept): a TV's connect port
// changes at every reboot, its instance name does not.
const TVS_KEY = 'korvane.tvs';

function rememberedTvs() {
  try {
    const list = JSON.parse(localStorage.getItem(TVS_KEY) || '[]');
    return Array.isArray(list) ? list.filter((t) => t && typeof t.name === 'string' && t.name) : [];
  } catch (_) {
    return [];
  }
}

function keepTvs(list) {
  localStorage.setItem(TVS_KEY, JSON.stringify(list.slice(0, 10)));
  showRemembered();
}

const rememberTv = (tv) => keepTvs([tv, ...rememberedTvs().filter((t) => t.name !== tv.name)]);
const forgetTv = (name) => keepTvs(rememberedTvs().filter((t) => t.name !== name));

function showRemembered() {
  const tvs = rememberedTvs();
  const list = $('setup-known');
  list.textContent = '';
  for (const tv of tvs) {
    const li = document.createElement('li');
    li.dataset.name = tv.name;
    const again = document.createElement('button');
    again.textContent = 'Reconnect ' + (tv.label || tv.name);
    again.addEventListener('click', () => reconnect(tv));
    const forget = document.createElement('button');
    forget.textContent = 'Forget';
    forget.addEventListener('click', () => forgetTv(tv.name));
    li.append(again, forget, ' ' + tv.name + (tv.addr ? ', last at ' + tv.addr : ''));
    list.append(li);
  }
  $('setup-known-row').hidden = tvs.length === 0;
}

// The connector asks the network where the TV's connect service is now,
// and connects there.
async function reconnect(tv) {
  const label = tv.label && tv.label !== tv.name ? tv.label + ' by its name, ' + tv.name : tv.name + ' by its name';
  if (!beginSetup('Reconnecting ' + label + '.')) return;
  setupStep('Asking the network where ' + tv.name + ' is now…');
  const r = await call('setup-out', '/v2/connect', { name: tv.name });
  return connected(r, { name: tv.name, label: tv.label || tv.name });
}

// A TV that offers pairing: the code is asked for only when this
// connector's adb can pair.
async function offerPairing(tv, offer) {
  const hello = await call('setup-out', '/v1/hello');
  if (hello.data && hello.data.canPair === false) {
    // A TV paired before announces where to connect (or adb has it already);
    // port 5555 needs no pairing.
    if (!entryOf(tv, 'mdns') && !entryOf(tv, 'port') && !entryOf(tv, 'connected')) return setupFinish('failed', CANNOT_PAIR);
    setupStep('This connector\'s adb cannot pair; trying the TV without pairing.');
    return connectTo(tv, false);
  }
  setup.pairing = { tv, offer };
  setupStep('The TV offers pairing: type the six-digit code that it shows.');
  $('setup-code').value = '';
  $('setup-code-row').hidden = false;
  $('setup-code').focus();
  setup.running = false;  // another TV may still be picked while the code is awaited
}

// A new set-up (or reconnect) with its first step; false while one runs.
function beginSetup(first) {
  if (setup.running) return false;
  setup.running = true;
  setup.pairing = null;
  $('setup-steps').textContent = '';
  $('setup-result').textContent = '';
  $('setup-result').className = '';
  $('setup-code-row').hidden = true;
  setupStep(first);
  return true;
}

async function startSetup(tv) {
  if (!beginSetup('Setting up ' + tvLabel(tv) + '.')) return;
  const connected = tv.entries.find((d) => d.source === 'connected' && d.state === 'device');
  if (connected) {
    setupStep('adb is connected to it already, as ' + connected.addr + '.', 'ok');
    return firstCommand(connected.addr);
  }
  const offer = entryOf(tv, 'pairing');
  if (offer) return offerPairing(tv, offer);
  return connectTo(tv, false);
}

async function pairWithCode() {
  if (!setup.pairing || setup.running) return;
  const code = $('setup-code').value.trim();
  if (!/^[0-9]{6}$/.test(code)) {
    setupStep('The code is six digits, as the TV shows it.', 'failed');
    return;
  }
  setup.running = true;
  const { tv, offer } = setup.pairing;
  setupStep('Pairing with ' + offer.addr + '…');
  const r = await call('setup-out', '/v2/pair', { addr: offer.addr, code });
  if (r.data && r.data.hint === 'adb-too-old') {
    // No code will do: this adb has no pair command.
    setup.pairing = null;
    $('setup-code-row').hidden = true;
    return setupFinish('failed', CANNOT_PAIR);
  }
  if (!(r.status === 200 && r.data && r.data.ok)) {
    // The dialog stays open on the TV: the user may type the code again.
    setupStep(verdict('/v2/pair', r).words, 'failed');
    setup.running = false;
    return;
  }
  setup.pairing = null;
  $('setup-code-row').hidden = true;
  setupStep('Paired.', 'ok');
  return connectTo(tv, true);
}

async function findTvs() {
  if (setup.running) return;
  const tvs = await scanTvs();
  const list = $('setup-tvs');
  list.textContent = '';
  for (const tv of tvs || []) {
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.textContent = 'Set up';
    b.addEventListener('click', () => startSetup(tv));
    li.append(b, ' ' + tvLabel(tv) + ' (' + tv.entries.map((d) => d.source).join(', ') + ')');
    li.dataset.ip = tv.ip;
    list.append(li);
  }
  if (tvs && tvs.length === 0) setupStep('No TV found: check that it is on, in this network, with debugging on.', 'failed');
}

function setupFlow() {
  $('setup-pair').addEventListener('click', pairWithCode);
  $('setup-find').addEventListener('click', findTvs);
  showRemembered();
}

restoreSession();
for (const [id, run] of Object.entries(routes)) $(id).addEventListener('click', run);
setupFlow();
