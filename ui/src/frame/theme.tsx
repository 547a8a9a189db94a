// Light/dark theme and compact/comfortable density. The theme is also
// mirrored to localStorage, which the entry document reads before first paint.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { storeSet } from './persist';

export type Theme = 'dark' | 'light';
export type Density = 'comfortable' | 'compact';

export const THEME_KEY = 'kestova.studio.theme';
export const DENSITY_KEY = 'kestova.studio.density';

function asTheme(v: unknown): Theme | null {
  return v === 'light' || v === 'dark' ? v : null;
}

function systemPrefersLight(): boolean {
  try {
    return window.matchMedia('(prefers-color-scheme: light)').matches;
  } catch {
    return false;
  }
}

/** The theme at start and whether one is stored (a stored theme ignores the system). */
export function startTheme(rootValue: string | null, stored: string | null | undefined, prefersLight: boolean): { theme: Theme; stored: boolean } {
  const s = asTheme(stored);
  const root = asTheme(rootValue);
  if (root) return { theme: root, stored: s !== null };
  if (s) return { theme: s, stored: true };
  return { theme: prefersLight ? 'light' : 'dark', stored: false };
}

export function startDensity(stored: string | null | undefined): Density {
  return stored === 'compact' ? 'compact' : 'comfortable';
}

function applyTheme(t: Theme): void {
  document.documentElement.setAttribute('data-theme', t);
}

function applyDensity(d: Density): void {
  document.documentElement.setAttribute('data-density', d);
}

interface Appearance {
  theme: Theme;
  density: Density;
  toggleTheme(): void;
  toggleDensity(): void;
}

const Ctx = createContext<Appearance | null>(null);

export function AppearanceProvider({ storedTheme, storedDensity, children }: { storedTheme: string | null | undefined; storedDensity: string | null | undefined; children: ReactNode }) {
  const [start] = useState(() => {
    let local: string | null = null;
    try {
      local = localStorage.getItem(THEME_KEY);
    } catch {
      local = null;
    }
    const t = startTheme(document.documentElement.getAttribute('data-theme'), asTheme(storedTheme) ?? asTheme(local), systemPrefersLight());
    applyTheme(t.theme);
    const d = startDensity(storedDensity);
    applyDensity(d);
    storeSet(DENSITY_KEY, d);
    return { theme: t.theme, themeStored: t.stored, density: d };
  });
  const [theme, setTheme] = useState<Theme>(start.theme);
  const [density, setDensity] = useState<Density>(start.density);
  const themeStored = useRef(start.themeStored);
  const current = useRef({ theme: start.theme, density: start.density });

  useEffect(() => {
    let mq: MediaQueryList;
    try {
      mq = window.matchMedia('(prefers-color-scheme: light)');
    } catch {
      return;
    }
    const onChange = () => {
      if (themeStored.current) return;
      const t: Theme = mq.matches ? 'light' : 'dark';
      current.current.theme = t;
      applyTheme(t);
      setTheme(t);
    };
    mq.addEventListener('change', onChange);
    return () => mq.removeEventListener('change', onChange);
  }, []);

  const toggleTheme = useCallback(() => {
    const next: Theme = current.current.theme === 'dark' ? 'light' : 'dark';
    current.current.theme = next;
    applyTheme(next);
    setTheme(next);
    themeStored.current = true;
    storeSet(THEME_KEY, next);
    try {
      localStorage.setItem(THEME_KEY, next);
    } catch {
      /* the core's copy still holds it */
    }
  }, []);

  const toggleDensity = useCallback(() => {
    const next: Density = current.current.density === 'compact' ? 'comfortable' : 'compact';
    current.current.density = next;
    applyDensity(next);
    setDensity(next);
    storeSet(DENSITY_KEY, next);
  }, []);

  const value = useMemo(() => ({ theme, density, toggleTheme, toggleDensity }), [theme, density, toggleTheme, toggleDensity]);
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}

export function useAppearance(): Appearance {
  const v = useContext(Ctx);
  if (!v) throw new Error('useAppearance outside AppearanceProvider');
  return v;
}
