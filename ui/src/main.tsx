import { options } from 'preact';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initChannel, invoke } from './platform/channel';
import { selectAdapter } from './platform/adapter';
import { App } from './frame/App';
import './styles.css';

// The view runs on preact/compat (ui/vite.config.ts), which runs effects
// after the next frame. React runs the effects of an update made by a click or
// a key before the next event is handled, and the view relies on that: a key
// typed the moment a dialog, menu or the palette opened must find it focused,
// and a handler an effect adds must be there for it. So effects run as soon as
// the task that rendered them ends, before any later event.
options.requestAnimationFrame = (flush) => queueMicrotask(flush);

initChannel();
selectAdapter();
// End-to-end tests call the channel as the pages do; only builds made with
// STUDIO_TEST_HOOKS=1 carry this.
if (__STUDIO_TEST_HOOKS__) (globalThis as { __kestovaStudioTest?: unknown }).__kestovaStudioTest = { invoke };

const root = document.getElementById('root');
if (!root) throw new Error('missing #root element');
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
