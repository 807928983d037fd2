// A static file server for the development page: node web/serve.mjs [PORT]
// (default 8765), on 127.0.0.1 only. Also used by the browser tests.
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { createServer as createNetServer } from 'node:net';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css', '.svg': 'image/svg+xml' };

// `tls`, when given ({ key, cert }), serves HTTPS.
export function serve(port, host = '127.0.0.1', tls = null) {
  const handler = async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(root, path.endsWith('/') ? path + 'index.html' : path);
    if (!file.startsWith(root)) { res.writeHead(403).end(); return; }
    try {
      const data = await readFile(file);
      res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' }).end(data);
    } catch {
      res.writeHead(404).end('not found\n');
    }
  };
  const server = tls ? createTlsServer(tls, handler) : createServer(handler);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => { server.off('error', reject); resolve(server); });
  });
}

// The connector's own port is never proposed, even while it is free.
const connectorPort = 8766;

// The first port after `port` that can be listened on now, or null.
async function freePortAfter(port) {
  for (let p = port + 1; p < port + 100 && p < 65536; p++) {
    if (p === connectorPort) continue;
    const free = await new Promise((resolve) => {
      const probe = createNetServer();
      probe.once('error', () => resolve(false));
      probe.listen(p, '127.0.0.1', () => probe.close(() => resolve(true)));
    });
    if (free) return p;
  }
  return null;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const port = Number(process.argv[2] || 8765);
  try {
    await serve(port);
  } catch (e) {
    // A port already taken is the usual cause: say so in words, not a stack trace.
    if (e.code === 'EADDRINUSE') {
      const other = await freePortAfter(port);
      console.error(`Port ${port} on 127.0.0.1 is taken (another dev-page.sh, or another program). Stop that one` +
        (other ? `, or give a port that is free now: ./scripts/dev-page.sh ${other}` : ', or give another port') +
        ' (the connector allows pages only from port 8765, unless started with -origin http://localhost:PORT).');
    } else {
      console.error(`Cannot serve on 127.0.0.1:${port}: ${e.message}`);
    }
    process.exit(1);
  }
  console.log(`development page on http://localhost:${port}/ (the connector allows this origin on port 8765)`);
}
