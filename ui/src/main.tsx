import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initChannel, invoke } from './platform/channel';
import { selectAdapter } from './platform/adapter';
import { App } from './frame/App';
import './styles.css';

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
