import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initChannel } from './platform/channel';
import { selectAdapter } from './platform/adapter';
import { App } from './frame/App';
import './styles.css';

initChannel();
selectAdapter();

const root = document.getElementById('root');
if (!root) throw new Error('missing #root element');
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
