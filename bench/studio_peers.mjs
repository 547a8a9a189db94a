// What the benches that drive a served studio against the dev bridge share:
// start both peers in a private home, the command channel with its token,
// the login, and the median.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function start(build, bin, args, env, pattern) {
  return new Promise((ok, fail) => {
    const proc = spawn(join(build, 'bin', bin), args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
    proc.once('exit', (code) => fail(new Error(`${bin} exited with ${code}`)));
    createInterface({ input: proc.stdout }).on('line', (line) => {
      const m = pattern.exec(line);
      if (m) ok({ proc, m });
    });
  });
}

// The dev bridge and `studioBin` serving on loopback, the studio connected to
// the bridge. `ipc(command, args)` answers the result or throws; stop() ends both.
export async function startPeers(build, studioBin = 'kestova-studio') {
  const home = mkdtempSync(join(tmpdir(), 'studio-bench-'));
  const bridge = await start(build, 'kestova-devbridge', ['--port', '0', '--password', 'bench'], {}, /^Kestova dev bridge at http:\/\/127\.0\.0\.1:(\d+) user=(\S+)/);
  const studio = await start(build, studioBin, ['--serve', '--port', '0'], { HOME: home, XDG_DATA_HOME: join(home, 'data') }, /^Kestova Studio serving at (\S+)$/).catch(
    (e) => {
      bridge.proc.kill('SIGTERM');
      throw e;
    },
  );
  const url = new URL(studio.m[1]);
  const ipc = async (command, args) => {
    const res = await fetch(`${url.origin}/ipc/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${url.searchParams.get('token')}` },
      body: JSON.stringify(args),
    });
    const answer = await res.json();
    if (!answer.ok) throw new Error(`${command}: ${JSON.stringify(answer.error)}`);
    return answer.result;
  };
  const stop = () => {
    studio.proc.kill('SIGTERM');
    bridge.proc.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  };
  try {
    await ipc('connections.connect', { host: '127.0.0.1', port: Number(bridge.m[1]), username: bridge.m[2], password: 'bench', mock: false });
  } catch (e) {
    stop();
    throw e;
  }
  return { url, pid: studio.proc.pid, ipc, stop };
}
