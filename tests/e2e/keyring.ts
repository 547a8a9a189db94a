// A private D-Bus session with a fresh, unlocked gnome-keyring, so the studio
// can keep a session in a real Secret Service without touching the user's own.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export interface Keyring {
  env: NodeJS.ProcessEnv;
  stop(): void;
}

export function keyringAvailable(): boolean {
  const probe = (bin: string) => spawnSync('sh', ['-c', `command -v ${bin}`]).status === 0;
  return probe('gnome-keyring-daemon') && probe('dbus-daemon');
}

export async function startKeyring(home: string): Promise<Keyring> {
  const run = join(home, 'run');
  mkdirSync(run, { recursive: true, mode: 0o700 });
  const base: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: run,
    XDG_DATA_HOME: join(home, 'data'),
  };
  const bus: ChildProcess = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: base,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('dbus-daemon printed no address')), 10_000);
    createInterface({ input: bus.stdout! }).once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
  });
  const env = { ...base, DBUS_SESSION_BUS_ADDRESS: address };
  // --unlock reads the keyring password on stdin; the daemon then serves the bus.
  spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    env,
    input: 'e2e-keyring',
    stdio: ['pipe', 'ignore', 'ignore'],
    timeout: 10_000,
  });
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: run },
    stop: () => {
      // The keyring daemon leaves when its bus goes away.
      bus.kill('SIGTERM');
    },
  };
}
